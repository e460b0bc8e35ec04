#include "core/Finisher.h"
#include "platform/Platform.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool asksForHelp(const std::vector<std::string>& arguments)
{
    return arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h");
}

int finish(const std::vector<std::string>& arguments)
{
    // Answered without the question, the log or any change to the folder.
    if (asksForHelp(arguments)) {
        std::puts("Usage: updfinish UPDATE.zip  (unpacks the update into updfinish's own folder; see updfinish(1))");
        return 0;
    }
    return updfinish::Finisher(updfinish::platform::programFolder()).run(arguments);
}

} // namespace

#ifdef _WIN32
// main() would get the arguments in the ANSI code page, which cannot hold
// every name; in UTF-16 they can, and become UTF-8 here once.
int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(std::size_t(length > 0 ? length : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), length, nullptr, nullptr);
        argument.pop_back();
        arguments.push_back(std::move(argument));
    }
    return finish(arguments);
}
#else
int main(int argc, char* argv[])
{
    return finish(std::vector<std::string>(argv, argv + argc));
}
#endif
