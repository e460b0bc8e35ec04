#include "CommandLine.h"

#include <QCommandLineParser>

namespace {

CommandLine finishWith(int exitCode, const QString& output, const QString& errorOutput = QString())
{
    CommandLine line;
    line.runAgent = false;
    line.exitCode = exitCode;
    line.output = output;
    line.errorOutput = errorOutput;
    return line;
}

CommandLine usageError(const QString& why, const QCommandLineParser& parser)
{
    return finishWith(exitcode::kUsage, QString(), QStringLiteral("padagent: %1\n\n%2").arg(why, parser.helpText()));
}

// padagent's options on a parser of its own.
struct AgentOptions
{
    AgentOptions()
    {
        parser.setApplicationDescription(
            QStringLiteral("Drives the signing pad for host applications, hidden in the background.\n"
                           "Only one padagent runs in a user session."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(console);
        parser.addOption(workDir);
    }

    QCommandLineParser parser;
    // Our own help option: Qt's adds --help-all, which only process() can answer.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version.")};
    const QCommandLineOption console{
        QStringLiteral("console"),
        QStringLiteral("Show the service console: the running padagent shows it, or padagent starts with it shown.")};
    const QCommandLineOption workDir{
        QStringLiteral("workdir"),
        QStringLiteral("Work in <folder> (result files land in its parent). Default: the folder padagent is started "
                       "in, and for --console the session's, $XDG_DATA_HOME/padagent/work."),
        QStringLiteral("folder")};
};

// Options QGuiApplication, QApplication and the xcb platform take out of the
// arguments themselves, with one or two dashes; those in the first list take
// the next argument as their value.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("title"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("icon"),
    QStringLiteral("session"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("display"),
    QStringLiteral("name"),
};
const QStringList kQtSwitches = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("sync"),
    QStringLiteral("nograb"),  QStringLiteral("dograb"),      QStringLiteral("testability"),
};
// Taken with their value joined by "=" only.
const QStringList kQtJoinedOptions = {QStringLiteral("style="), QStringLiteral("stylesheet="),
                                      QStringLiteral("qmljsdebugger=")};

QString qtOptionName(const QString& argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    return argument.startsWith(QLatin1Char('-')) ? argument.mid(1) : QString();
}

bool isJoinedQtOption(const QString& name)
{
    for (const QString& option : kQtJoinedOptions) {
        if (name.startsWith(option))
            return true;
    }
    return false;
}

QStringList withoutQtOptions(const QStringList& arguments)
{
    QStringList ours = arguments.mid(0, 1);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString name = qtOptionName(arguments[i]);
        if (kQtOptionsWithValue.contains(name) && i + 1 < arguments.size())
            ++i;
        else if (!kQtSwitches.contains(name) && !isJoinedQtOption(name))
            ours << arguments[i];
    }
    return ours;
}

} // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    AgentOptions options;
    QCommandLineParser& parser = options.parser;
    if (!parser.parse(withoutQtOptions(arguments)))
        return usageError(parser.errorText(), parser);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), parser);
    if (parser.isSet(options.help))
        return finishWith(exitcode::kSuccess, parser.helpText());
    if (parser.isSet(options.version))
        return finishWith(exitcode::kSuccess, QStringLiteral("padagent %1\n").arg(QStringLiteral(PADAGENT_VERSION)));

    CommandLine line;
    line.showConsole = parser.isSet(options.console);
    line.workDir = parser.value(options.workDir);
    if (parser.isSet(options.workDir) && line.workDir.isEmpty())
        return usageError(QStringLiteral("--workdir needs a folder"), parser);
    return line;
}
