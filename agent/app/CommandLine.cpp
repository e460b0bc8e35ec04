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
    }

    QCommandLineParser parser;
    // Our own help option: Qt's adds --help-all, which only process() can answer.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version.")};
    const QCommandLineOption console{
        QStringLiteral("console"),
        QStringLiteral("Show the service console: the running padagent shows it, or padagent starts with it shown.")};
};

} // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    AgentOptions options;
    QCommandLineParser& parser = options.parser;
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), parser);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), parser);
    if (parser.isSet(options.help))
        return finishWith(exitcode::kSuccess, parser.helpText());
    if (parser.isSet(options.version))
        return finishWith(exitcode::kSuccess, QStringLiteral("padagent %1\n").arg(QStringLiteral(PADAGENT_VERSION)));

    CommandLine line;
    line.showConsole = parser.isSet(options.console);
    return line;
}

bool asksOnlyForHelpOrVersion(const QStringList& arguments)
{
    AgentOptions options;
    return options.parser.parse(arguments) && options.parser.positionalArguments().isEmpty()
           && (options.parser.isSet(options.help) || options.parser.isSet(options.version));
}
