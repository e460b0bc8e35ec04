#pragma once
// One run of the update finisher: ask, unpack the archive into the program's
// folder, remove the archive when everything was unpacked, start the host
// application on Yes.

#include <string>
#include <vector>

namespace updfinish {

namespace exitcode {
constexpr int kDone = 0;
constexpr int kNotInitialised = 1;
constexpr int kUpdateIncomplete = 2;
} // namespace exitcode

class Finisher
{
public:
    explicit Finisher(std::string programFolder);

    // arguments[1], when present, is the archive path, relative to the
    // program's folder unless absolute.
    int run(const std::vector<std::string>& arguments);

private:
    std::string m_programFolder;
};

} // namespace updfinish
