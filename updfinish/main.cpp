#include "core/Finisher.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>

namespace {

bool asksForHelp(int argc, char* argv[])
{
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered without the question, the log or any change to the folder.
    if (asksForHelp(argc, argv)) {
        std::puts("Usage: updfinish UPDATE.zip  (unpacks the update into updfinish's own folder; see updfinish(1))");
        return 0;
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    return updfinish::Finisher(updfinish::platform::programFolder()).run(arguments);
}
