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
    QString workDir; // --workdir; empty when not given
    int exitCode = exitcode::kSuccess;
    QString output;
    QString errorOutput;
};

// arguments as the program got them, the program first; Qt's own options
// (-platform xcb, -style=fusion ...) are passed over, as QApplication takes
// them. Read before any display is needed; the texts need an application
// object all the same (Qt takes the program's name from it).
CommandLine readCommandLine(const QStringList& arguments);
