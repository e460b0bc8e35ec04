#include "Agent.h"
#include "AgentMessages.h"
#include "CommandLine.h"
#include "ImageFolder.h"
#include "TerminationSignals.h"
#include "USBHIDWidget.h"
#include "WinMsg.h"
#include "WindowMessageReceiver.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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

// Read before anything needs a display; the texts take the program's name
// from an application object, and a core one needs no display.
CommandLine readArguments(int argc, char* argv[])
{
    QCoreApplication textOnly(argc, argv);
    return readCommandLine(QCoreApplication::arguments());
}

// Qt ends a program it cannot give a display with an abort, after lines of its
// own; padagent says so in one line instead. Qt's messages while the
// application is made are held back and passed on once it stands.
class DisplayGuard
{
public:
    DisplayGuard() { m_previous = qInstallMessageHandler(&DisplayGuard::hold); }
    ~DisplayGuard()
    {
        qInstallMessageHandler(m_previous);
        for (const auto& [type, message] : held())
            passOn(type, message);
    }

private:
    static std::vector<std::pair<QtMsgType, QString>>& held()
    {
        static std::vector<std::pair<QtMsgType, QString>> messages;
        return messages;
    }
    static void hold(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtFatalMsg) {
            held().emplace_back(type, message);
            return;
        }
        const QByteArray display = qgetenv("DISPLAY");
        std::fprintf(stderr, "padagent: cannot open the display%s; padagent needs a graphical session\n",
                     display.isEmpty() ? " (DISPLAY is not set)" : qPrintable(" " + display));
        std::_Exit(exitcode::kFailure);
    }
    static void passOn(QtMsgType type, const QString& message)
    {
        if (type == QtDebugMsg)
            qDebug().noquote() << message;
        else if (type == QtInfoMsg)
            qInfo().noquote() << message;
        else
            qWarning().noquote() << message;
    }

    QtMessageHandler m_previous = nullptr;
};

// argc stays main's own: QApplication keeps a reference to it.
std::unique_ptr<QApplication> openDisplay(int& argc, char* argv[])
{
    const DisplayGuard guard;
    return std::make_unique<QApplication>(argc, argv);
}

// padagent draws nothing with OpenGL; Qt's xcb GL integration would load the
// GPU driver (and with Mesa, LLVM) into every hidden agent all the same.
void leaveOutOpenGl()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

// The folder the session's autostart works in (packaging/desktop/padagent-session).
QString sessionWorkingFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/padagent/work");
}

// Result files land in the parent of the working folder, so a console started
// from a shell must not work in the shell's folder.
bool enterWorkingFolder(const CommandLine& commandLine)
{
    QString folder = commandLine.workDir;
    if (folder.isEmpty() && commandLine.showConsole) {
        folder = sessionWorkingFolder();
        QDir().mkpath(folder);
    }
    if (folder.isEmpty() || QDir::setCurrent(folder))
        return true;
    std::fprintf(stderr, "padagent: cannot work in %s\n", qPrintable(folder));
    return false;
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
    const CommandLine commandLine = readArguments(argc, argv);
    if (!commandLine.runAgent)
        return finishWithoutStarting(commandLine);
    if (!commandLine.workDir.isEmpty() && !QFileInfo(commandLine.workDir).isDir()) {
        std::fprintf(stderr, "padagent: no such working folder: %s\n", qPrintable(commandLine.workDir));
        return exitcode::kFailure;
    }

    leaveOutOpenGl();
    const std::unique_ptr<QApplication> app = openDisplay(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(PADAGENT_VERSION));
    qDebug() << "main thread:" << QThread::currentThreadId();

    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // Claimed before the window exists, because the window opens the pad.
    auto hostMessages = std::make_unique<WindowMessageReceiver>();
    if (hostMessages->claim(kAgentName) == WindowMessageReceiver::PublishResult::NameOwned)
        return deferToRunningAgent(commandLine.showConsole);
    if (!enterWorkingFolder(commandLine))
        return exitcode::kFailure;
    prepareImageFolder();

    app::Agent agent;
    USBHIDWidget& window = *agent.window();
    // The brief show gives the window the native handle that host messages address.
    window.show();
    agent.publishToHosts(hostMessages.release());
    agent.openWebDoor();
    agent.openDbusDoor();
    QMetaObject::invokeMethod(&window, "on_pushButton_13_clicked", Qt::DirectConnection);
    window.setVisible(false);
    window.hide();
    if (commandLine.showConsole)
        window.showConsole();

    // SIGTERM and SIGINT end the loop, so the agent's destructor releases the pad.
    quitOnTerminationSignals(app.get());
    return app->exec();
}
