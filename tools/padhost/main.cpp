// padhost: a host application for padagent on the command line, speaking the
// window messages of docs/window-messages.md.

#include "HostCommands.h"
#include "ResultFile.h"
#include "TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

// Shown by --help. The defaults and exit statuses named here and in the option texts are plain
// text, so a change to the values in the code has to be repeated by hand. Keep it to Latin-1, as
// main decodes it that way.
const char* const kDescription =
    "Host client for padagent's window messages.\n"
    "\n"
    "Commands:\n"
    "  listen                    Publish a window (--name) and print each notice it\n"
    "                            receives, one line each:\n"
    "                              notice kind=<dwData> wParam=<wParam> payload=\"<bytes>\" (<n> bytes)\n"
    "                            until SIGINT or SIGTERM, or for --timeout seconds.\n"
    "  send <kind> <payload>     Send one request to padagent (--to): dwData <kind>,\n"
    "                            lpData <payload> in UTF-8 with a terminating zero\n"
    "                            byte. Prints \"reply 1\" when it was handled.\n"
    "  request <kind> <payload>  kind 1 or 2 (signature) or 3 (fingerprint): publish a\n"
    "                            window (--name), send the request, wait for notice 4\n"
    "                            (signature) or 3 (fingerprint) and print the path of\n"
    "                            the result file, resolved against padagent's working\n"
    "                            folder (--workdir). With a third payload field\n"
    "                            \"ink\" (\";A17;ink\") a signature's InkML path follows.\n"
    "  status                    Ask padagent (--to) whether the pad is there; prints\n"
    "                            connected, absent or busy (a request is running).\n"
    "\n"
    "The payload is \"drive;base name\", for example \";A17\" or \"D;A17\".\n"
    "\n"
    "Exit status: 0 done; 1 no such window, the request was not handled, no\n"
    "notice in time or no result file; 2 wrong usage.";

// Where an option has a default value, the parser returns it when the option is not given, so main
// can read name, to and workdir without asking whether they were set.
struct Options
{
    QCommandLineOption name{QStringLiteral("name"),
                            QStringLiteral("Name of the window to publish (default \"PrintDlg\")."),
                            QStringLiteral("name"), QStringLiteral("PrintDlg")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("Window to send requests to (default \"padagent\")."),
                          QStringLiteral("name"), QStringLiteral("padagent")};
    // The default is the folder padhost was started in, which fits only when padagent runs in the
    // same one.
    QCommandLineOption workdir{
        QStringLiteral("workdir"),
        QStringLiteral("padagent's working folder, for the result path (default: the current folder)."),
        QStringLiteral("folder"), QDir::currentPath()};
    // Has no default value because its meaning differs by command: main tells "not given" apart
    // with isSet and then uses 60 seconds for request and no limit for listen.
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("request: wait at most this long for the notice (default 60); "
                                              "listen: stop after this long (default: until stopped)."),
                               QStringLiteral("seconds")};
    QCommandLineOption noZero{QStringLiteral("no-zero"),
                              QStringLiteral("Send the payload without its terminating zero byte.")};
};

// Only prints and returns the status for wrong usage; the caller has to return it from main to end
// the program.
int usageError(const QString& message)
{
    QTextStream(stderr) << "padhost: " << message << "\n(see padhost --help)" << Qt::endl;
    return exitstatus::kUsage;
}

// Decimal digits only: an empty text, "-1" or "5s" is refused, and value is then 0.
bool parseCount(const QString& text, quint64* value)
{
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to exist before the arguments are read from it and before a command runs the event loop.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("padhost"));
    quitOnTerminationSignals(&application);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = parser.addHelpOption();
    const Options options;
    parser.addOptions({options.name, options.to, options.workdir, options.timeout, options.noZero});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("listen, status, send or request."));
    parser.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("send, request: the request kind."),
                                 QStringLiteral("[kind]"));
    parser.addPositionalArgument(QStringLiteral("payload"), QStringLiteral("send, request: the payload text."),
                                 QStringLiteral("[payload]"));
    // parse() is used and not process(), which would end the program by itself on a bad option,
    // with status 1 and not the 2 promised for wrong usage. The price is that --help has to be
    // handled here as well.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // showHelp ends the process, so nothing below runs after it.
    if (parser.isSet(help))
        parser.showHelp(exitstatus::kSuccess);

    const QStringList arguments = parser.positionalArguments();
    // Empty when no command was given, which matches none of the commands and ends in the usage
    // error below.
    const QString command = arguments.value(0);
    // Stays 0 when --timeout is absent, which runListen takes as no limit.
    quint64 timeout = 0;
    if (parser.isSet(options.timeout) && !parseCount(parser.value(options.timeout), &timeout))
        return usageError(QStringLiteral("--timeout takes a number of seconds"));

    if (command == QLatin1String("listen") && arguments.size() == 1)
        return runListen(parser.value(options.name), int(timeout));
    if (command == QLatin1String("status") && arguments.size() == 1)
        return runStatus(parser.value(options.to));

    // Also catches listen or status with surplus arguments, since the tests above accept them only
    // when they stand alone.
    if ((command != QLatin1String("send") && command != QLatin1String("request")) || arguments.size() != 3)
        return usageError(QStringLiteral("expected listen, status, send <kind> <payload> or request <kind> <payload>"));
    RequestCommand request;
    if (!parseCount(arguments.at(1), &request.kind))
        return usageError(QStringLiteral("the kind must be a number"));
    request.target = parser.value(options.to);
    request.ownName = parser.value(options.name);
    request.payload = arguments.at(2).toUtf8();
    // The zero byte counts towards the payload's size: ";A17" is sent as 5 bytes, or as 4 with
    // --no-zero.
    if (!parser.isSet(options.noZero))
        request.payload.append('\0');
    request.workdir = parser.value(options.workdir);
    // The 60 applies only when the option is absent; a given value is kept, even 0.
    request.timeoutSeconds = parser.isSet(options.timeout) ? int(timeout) : 60;
    if (command == QLatin1String("send"))
        return runSend(request);
    // Checked only after send has been dealt with: send passes on any number as the kind, while
    // request needs a kind that has a notice to wait for.
    if (resultfile::noticeFor(request.kind) == 0)
        return usageError(QStringLiteral("request takes kind 1, 2 or 3"));
    return runRequest(request);
}
