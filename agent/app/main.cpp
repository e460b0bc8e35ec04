#include "AgentMessages.h"
#include "CommandLine.h"
#include "EngineState.h"
#include "TerminationSignals.h"
#include "USBHIDWidget.h"
#include "WinMsg.h"
#include "WindowMessageReceiver.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QTextCodec>
#include <QThread>

#include <cstdio>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The window's name for hosts, and the token of the one agent of a user session.
const QString kAgentName = QStringLiteral("padagent");

// The folder lies below the working directory, not beside the program.
void prepareImageFolder()
{
    g_imageFolder = QStringLiteral(".%1").arg(QStringLiteral("/sigstash/"));
    QDir current;
    if (!current.exists(g_imageFolder) && !current.mkdir(g_imageFolder))
        qDebug().noquote() << QStringLiteral("文件夹创建失败!") << g_imageFolder;
}

int finishWithoutStarting(const CommandLine& commandLine)
{
    std::fputs(qPrintable(commandLine.output), stdout);
    std::fputs(qPrintable(commandLine.errorOutput), stderr);
    return commandLine.exitCode;
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The running agent has the pad; two agents must never read one pad.
int deferToRunningAgent(bool showConsole)
{
    if (!showConsole) {
        std::fputs("padagent: another padagent already runs in this session; not starting a second one\n", stderr);
        return exitcode::kFailure;
    }
    const HWND running = FindWindowW(nullptr, kAgentName.toStdWString().c_str());
    if (SendMessageW(running, showConsoleMessage(), 0, 0) == 1)
        return exitcode::kSuccess;
    std::fputs("padagent: the running padagent did not show its console\n", stderr);
    return exitcode::kFailure;
}

// Every signature passes through image buffers of a few megabytes. glibc's
// sliding threshold would serve them from the heap after the first one is
// freed and keep them there, so the resident size of an agent that runs for
// days would creep up with each signature; a fixed threshold returns them.
void returnLargeBuffersToTheSystem()
{
#ifdef __GLIBC__
    constexpr int kLargeBufferBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    returnLargeBuffersToTheSystem();
    qDebug() << "main thread:" << QThread::currentThreadId();
    if (asksOnlyForHelpOrVersion(argumentsOf(argc, argv))) {
        // A technician on a remote shell has no display; the texts need none.
        QCoreApplication textOnly(argc, argv);
        return finishWithoutStarting(readCommandLine(QCoreApplication::arguments()));
    }
    // Anything else is read once Qt has taken its own options out.
    QApplication app(argc, argv);
    const CommandLine commandLine = readCommandLine(QCoreApplication::arguments());
    if (!commandLine.runAgent)
        return finishWithoutStarting(commandLine);

    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // Claimed before the window exists, because the window opens the pad.
    auto hostMessages = std::make_unique<WindowMessageReceiver>();
    if (hostMessages->claim(kAgentName) == WindowMessageReceiver::PublishResult::NameOwned)
        return deferToRunningAgent(commandLine.showConsole);
    prepareImageFolder();

    USBHIDWidget window;
    // The brief show gives the window the native handle that host messages address.
    window.show();
    window.publishToHosts(hostMessages.release());
    QMetaObject::invokeMethod(&window, "on_pushButton_13_clicked", Qt::DirectConnection);
    window.setVisible(false);
    window.hide();
    if (commandLine.showConsole)
        window.showConsole();

    // SIGTERM and SIGINT end the loop, so the window's destructor releases the pad.
    quitOnTerminationSignals(&app);
    return app.exec();
}
