#pragma once
// Reads of an archive through a few cached windows: the many small reads of
// headers and small entries that lie close together cost one system call
// per window instead of one each.

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace updfinish {

class CachedInput
{
public:
    CachedInput(InputFile& file, std::size_t windows, std::size_t windowSize);

    std::uint64_t size() const { return m_file.size(); }

    // Bytes copied; fewer only at the end of the file or after a read error.
    std::size_t read(std::uint64_t offset, char* data, std::size_t size);

    // Up to `wanted` bytes at `offset` without copying them; `available` is
    // 0 at the end of the file. Valid until the next call.
    const char* view(std::uint64_t offset, std::size_t wanted, std::size_t& available);

private:
    struct Window
    {
        std::uint64_t offset = 0;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
        std::vector<char> bytes;
    };

    Window* windowHolding(std::uint64_t offset);
    Window& load(std::uint64_t offset);

    InputFile& m_file;
    std::size_t m_windowSize;
    std::vector<Window> m_windows;
    std::uint64_t m_clock = 0;
};

} // namespace updfinish
