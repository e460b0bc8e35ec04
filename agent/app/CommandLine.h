#pragma once
// What padagent's command line asks for. Read before anything of the agent
// starts, so that a wrong argument never reaches the pad.

#include <QString>
#include <QStringList>

namespace exitcode {
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
} // namespace exitcode

struct CommandLine
{
    // False: print the texts below and end with exitCode.
    bool runAgent = true;
    bool showConsole = false;
    int exitCode = exitcode::kSuccess;
    QString output;
    QString errorOutput;
};

// arguments as QCoreApplication::arguments() gives them, the program first.
// The texts need an application object (Qt takes the program's name from it).
CommandLine readCommandLine(const QStringList& arguments);
// True when the arguments, as the program got them, are answered by a text
// alone (--help, --version): that needs no display.
bool asksOnlyForHelpOrVersion(const QStringList& arguments);
