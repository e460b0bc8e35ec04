#include "core/Finisher.h"
#include "platform/Platform.h"

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv, argv + argc);
    return updfinish::Finisher(updfinish::platform::programFolder()).run(arguments);
}
