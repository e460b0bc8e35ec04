#pragma once
// The scripted device list behind the stand-in Win32 calls, and what the code
// under test did with it.

#include <cstdint>
#include <string>
#include <vector>

namespace fakewin32 {

struct Interface
{
    std::wstring path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The size the size query answers; negative: the size the detail really needs.
    long sizeAnswer = -1;
    bool detailFails = false;
    bool openFails = false;
};

struct World
{
    std::vector<Interface> interfaces;
    bool deviceSetFails = false;

    int deviceSetsMade = 0;
    int deviceSetsDestroyed = 0;
    int filesOpened = 0;
    int filesClosed = 0;
    // Calls that handed a detail buffer smaller than its fixed part, or one
    // whose size field was not set to the fixed part.
    std::vector<std::string> misuses;
};

World& world();
void reset(std::vector<Interface> interfaces);

} // namespace fakewin32
