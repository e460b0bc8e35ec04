// The service console of the shipped padagent on a real X server: a second
// padagent asks the running one to show it, the technician closes it again,
// and through all of it the agent keeps its pad and its hosts. A second plain
// padagent never starts.

#include "AgentProcess.h"
#include "XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// The hand-over is a message and a reply; a second is generous.
constexpr int kHandOverMs = 1000;
constexpr int kWindowWaitMs = 10000;
constexpr int kToolTimeoutMs = 10000;
constexpr int kPollMs = 50;
const QSize kConsoleSize(1366, 897);
const QString kScreen = QStringLiteral("1600x1000x24");

struct WindowInfo
{
    QSize size;
    bool viewable = false;
    bool topLevel = false;
};

constexpr int kLightGray = 200;

int lightPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) > kLightGray;
    }
    return count;
}

// Sets or, for an empty value, unsets.
void setVariable(const char* name, const QByteArray& value)
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

Q_DECLARE_METATYPE(AgentProcess::Display)

class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void consoleOnRunningAgent();
    void closingOnlyHides();
    void secondAgentNeverStarts();
    void consoleAtStart();
    void argumentsDecideBeforeStart_data();
    void argumentsDecideBeforeStart();
    void workingFolder_data();
    void workingFolder();
    void consoleOnASmallScreen();
    void noGpuStackWhenHidden_data();
    void noGpuStackWhenHidden();

private:
    ToolResult runOnDisplay(const QString& program, const QStringList& args);
    QStringList visibleWindows();
    QString waitForConsole();
    bool waitUntilHidden();
    WindowInfo windowInfo(const QString& window);
    void expectConsole(const QString& window);
    void expectOneOpen();
    void sendRequest(int kind, const QString& payload);
    bool grabPaintedConsole(const QString& file);
    QString emptyFolder(const QString& name);

    std::unique_ptr<XServer> m_server;
    std::unique_ptr<XServer> m_smallServer; // a 1280 x 800 desktop, for the test that needs one
    QString m_display; // where the agent and the tools run: the shared server's unless a test has its own
    std::unique_ptr<AgentProcess> m_agent;
    // The session's folders (settings, data) of every agent started here.
    QTemporaryDir m_session;
};

void TestConsole::initTestCase()
{
    // Inherited by every agent: nothing here reads or writes the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_session.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_session.filePath("data")));
    m_server = std::make_unique<XServer>();
    QVERIFY2(m_server->start(kScreen), "Xvfb did not start");
    m_display = m_server->display();
    QVERIFY(QDir().mkpath(ARTIFACT_DIR));
}

void TestConsole::init()
{
    m_agent = std::make_unique<AgentProcess>();
    m_agent->setDisplay(m_server->display());
}

void TestConsole::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
    m_smallServer.reset();
    m_display = m_server->display();
}

ToolResult TestConsole::runOnDisplay(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.remove("XAUTHORITY");
    process.setProcessEnvironment(env);
    process.start(program, args);
    ToolResult result;
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// The mapped windows that the running agent made, as xdotool finds them.
QStringList TestConsole::visibleWindows()
{
    const QString pid = QString::number(m_agent->processId());
    return runOnDisplay("xdotool", {"search", "--onlyvisible", "--pid", pid}).out.split('\n', Qt::SkipEmptyParts);
}

QString TestConsole::waitForConsole()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWindowWaitMs) {
        const QStringList windows = visibleWindows();
        if (!windows.isEmpty())
            return windows.first();
        QTest::qWait(kPollMs);
    }
    return QString();
}

bool TestConsole::waitUntilHidden()
{
    QElapsedTimer clock;
    clock.start();
    while (!visibleWindows().isEmpty()) {
        if (clock.elapsed() > kWindowWaitMs)
            return false;
        QTest::qWait(kPollMs);
    }
    return true;
}

WindowInfo TestConsole::windowInfo(const QString& window)
{
    const QString text =
        runOnDisplay("xwininfo", {"-tree", "-id", window}).out + '\n' + runOnDisplay("xwininfo", {"-id", window}).out;
    WindowInfo info;
    const QRegularExpression width(R"(Width: (\d+))");
    const QRegularExpression height(R"(Height: (\d+))");
    info.size = QSize(width.match(text).captured(1).toInt(), height.match(text).captured(1).toInt());
    info.viewable = text.contains("Map State: IsViewable");
    info.topLevel = text.contains(QRegularExpression(R"(Parent window id: 0x[0-9a-f]+ \(the root window\))"));
    return info;
}

void TestConsole::expectConsole(const QString& window)
{
    QVERIFY2(!window.isEmpty(), "no visible window of padagent");
    const WindowInfo info = windowInfo(window);
    QVERIFY(info.viewable);
    QVERIFY(info.topLevel);
    QCOMPARE(info.size, kConsoleSize);
}

// The agent kept the connection it made at start-up.
void TestConsole::expectOneOpen()
{
    const ToolResult status = m_agent->pad({"status"});
    QVERIFY2(status.out.contains(" opens=1 "), qPrintable(status.out));
    QVERIFY2(status.out.contains(" open=1 "), qPrintable(status.out));
}

void TestConsole::sendRequest(int kind, const QString& payload)
{
    const ToolResult sent = m_agent->padhost({"send", QString::number(kind), payload});
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(sent.out, QString("reply 1"));
}

// Mapping comes before painting; the screen counts once most of the console
// shows the light face of its widgets.
bool TestConsole::grabPaintedConsole(const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWindowWaitMs) {
        if (runOnDisplay(XWIN_PATH, {"grab", file}).exitCode != 0)
            return false;
        if (lightPixels(QImage(file)) > kConsoleSize.width() * kConsoleSize.height() / 2)
            return true;
        QTest::qWait(kPollMs);
    }
    return false;
}

QString TestConsole::emptyFolder(const QString& name)
{
    const QString folder = m_agent->root() + '/' + name;
    QDir().mkpath(folder);
    return folder;
}

void TestConsole::consoleOnRunningAgent()
{
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    QVERIFY(visibleWindows().isEmpty());

    const ToolResult asked = m_agent->otherAgent({"--console"}, emptyFolder("second"), kHandOverMs);
    QVERIFY2(asked.exitCode == 0, qPrintable(asked.err));
    const QString window = waitForConsole();
    expectConsole(window);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(grabPaintedConsole(QStringLiteral(ARTIFACT_DIR "/console-opened.png")), "the console was never painted");

    expectOneOpen();
    sendRequest(1, ";CONSOLE");
    QCOMPARE(m_agent->pad({"wait", "81", "10000"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"sign"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"confirm"}).exitCode, 0);
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QVERIFY(QFileInfo::exists(m_agent->root() + "/CONSOLE_sig.png"));
    expectOneOpen();
    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
}

void TestConsole::closingOnlyHides()
{
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    QCOMPARE(m_agent->otherAgent({"--console"}, emptyFolder("second"), kHandOverMs).exitCode, 0);
    const QString window = waitForConsole();
    QVERIFY(!window.isEmpty());

    QCOMPARE(runOnDisplay(XWIN_PATH, {"close", window}).exitCode, 0);
    QVERIFY(waitUntilHidden());
    QVERIFY(m_agent->isRunning());
    QVERIFY(QFileInfo::exists(m_agent->padagentSocket()));
    sendRequest(9, ";after");
    QVERIFY(m_agent->waitForLog("收到COPYDATA1！", 5000));
    expectOneOpen();

    // The technician can open it again.
    QCOMPARE(m_agent->otherAgent({"--console"}, emptyFolder("third"), kHandOverMs).exitCode, 0);
    expectConsole(waitForConsole());
    expectOneOpen();
}

void TestConsole::secondAgentNeverStarts()
{
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    const QString folder = emptyFolder("second");

    const ToolResult second = m_agent->otherAgent({}, folder, kHandOverMs);
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains("padagent: another padagent already runs in this session"), qPrintable(second.err));
    // Nothing of the start-up ran: no image folder, no connection attempt.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY2(!second.err.contains("正在连接设备"), qPrintable(second.err));

    QVERIFY(visibleWindows().isEmpty());
    expectOneOpen();
    sendRequest(9, ";still");
}

void TestConsole::consoleAtStart()
{
    QVERIFY2(m_agent->start({"--console", "--workdir", m_agent->workDir()}), qPrintable(m_agent->log()));
    expectConsole(waitForConsole());
    expectOneOpen();
    sendRequest(9, ";shown");
}

void TestConsole::argumentsDecideBeforeStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorOutput"); // empty: no usage on stderr
    QTest::addColumn<AgentProcess::Display>("display");

    using Display = AgentProcess::Display;
    const QString version = QStringLiteral("padagent " PADAGENT_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--console"
                            << "" << Display::Shared;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "" << Display::Shared;
    // A technician on a remote shell has no display.
    QTest::newRow("--help without a display") << QStringList{"--help"} << 0 << "--console"
                                              << "" << Display::None;
    QTest::newRow("-v without a display") << QStringList{"-v"} << 0 << version << "" << Display::None;
    QTest::newRow("Qt's own option before --help")
        << QStringList{"-platform", "offscreen", "--help"} << 0 << "--console"
        << "" << Display::Shared;
    QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << ""
                             << "Unknown option 'bogus'" << Display::Shared;
    QTest::newRow("unknown beside --console") << QStringList{"--console", "--bogus"} << 2 << ""
                                              << "Unknown option 'bogus'" << Display::Shared;
    QTest::newRow("--help beside an unknown option") << QStringList{"--bogus", "--help"} << 2 << ""
                                                     << "Unknown option 'bogus'" << Display::Shared;
    QTest::newRow("unknown without a display") << QStringList{"--bogus"} << 2 << ""
                                               << "Unknown option 'bogus'" << Display::None;
    QTest::newRow("Qt's own option beside an unknown one, no display")
        << QStringList{"-platform", "xcb", "--bogus"} << 2 << ""
        << "Unknown option 'bogus'" << Display::None;
    const QString noDisplay = QStringLiteral("padagent: cannot open the display");
    QTest::newRow("agent without a display") << QStringList() << 1 << "" << noDisplay << Display::None;
    QTest::newRow("console without a display") << QStringList{"--console"} << 1 << "" << noDisplay << Display::None;
    QTest::newRow("working folder that is not there")
        << QStringList{"--workdir", "/nonexistent/padagent"} << 1 << ""
        << "padagent: no such working folder: /nonexistent/padagent" << Display::Shared;
}

void TestConsole::argumentsDecideBeforeStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errorOutput);
    QFETCH(AgentProcess::Display, display);

    const QString folder = emptyFolder("other");
    const ToolResult result = m_agent->otherAgent(arguments, folder, kWindowWaitMs, display);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(output.isEmpty() ? result.out.isEmpty() : result.out.contains(output), qPrintable(result.out));
    QVERIFY2(result.err.contains(errorOutput), qPrintable(result.err));
    QCOMPARE(result.err.contains("Usage:"), exitCode == 2);
    // A failure to start is one line, not Qt's abort.
    if (exitCode == 1)
        QCOMPARE(result.err.split('\n').size(), 1);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(m_agent->padagentSocket()));
}

void TestConsole::workingFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder"); // "session": the autostart's, "start": where it was started, or a name

    QTest::newRow("console from a shell") << QStringList{"--console"} << "session";
    QTest::newRow("console, folder given") << QStringList{"--console", "--workdir", "chosen"} << "chosen";
    QTest::newRow("agent, folder given") << QStringList{"--workdir", "chosen"} << "chosen";
    // The session launcher enters the folder itself before it starts padagent.
    QTest::newRow("agent as the launcher starts it") << QStringList() << "start";
}

void TestConsole::workingFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    const QString sessionFolder = m_session.filePath("data/padagent/work");
    QDir(sessionFolder).removeRecursively();
    QString expected = folder == "session" ? sessionFolder : folder == "start" ? m_agent->workDir() : QString();
    if (expected.isEmpty()) {
        expected = emptyFolder(folder);
        arguments.replaceInStrings(QRegularExpression("^" + folder + "$"), expected);
    }

    QVERIFY2(m_agent->start(arguments), qPrintable(m_agent->log()));
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(m_agent->processId())).symLinkTarget();
    QCOMPARE(cwd, QFileInfo(expected).canonicalFilePath());
    // The image folder lies below it.
    QVERIFY(QFileInfo(expected + "/sigstash").isDir());
}

// A 1280 x 800 desktop: the console fits it and scrolls instead of being cut off.
void TestConsole::consoleOnASmallScreen()
{
    m_smallServer = std::make_unique<XServer>();
    QVERIFY2(m_smallServer->start(QStringLiteral("1280x800x24")), "Xvfb did not start");
    m_display = m_smallServer->display();
    m_agent->setDisplay(m_display);
    QVERIFY2(m_agent->start({"--console", "--workdir", m_agent->workDir()}), qPrintable(m_agent->log()));
    const QString window = waitForConsole();
    QVERIFY2(!window.isEmpty(), "no visible window of padagent");
    const WindowInfo info = windowInfo(window);
    QVERIFY2(info.size.width() <= 1280 && info.size.height() <= 800,
             qPrintable(QStringLiteral("%1x%2").arg(info.size.width()).arg(info.size.height())));
    QVERIFY2(grabPaintedConsole(QStringLiteral(ARTIFACT_DIR "/console-1280x800.png")), "the console was never painted");
    expectOneOpen();
}

void TestConsole::noGpuStackWhenHidden_data()
{
    QTest::addColumn<QString>("integration"); // QT_XCB_GL_INTEGRATION as the user set it; empty: not set
    QTest::addColumn<bool>("gpuStack");
    QTest::newRow("by default") << QString() << false;
    QTest::newRow("the user's choice stands") << "xcb_glx" << true;
}

// padagent draws nothing with OpenGL: Mesa's driver and LLVM have no place in it.
void TestConsole::noGpuStackWhenHidden()
{
    QFETCH(QString, integration);
    QFETCH(bool, gpuStack);
    const QByteArray previousIntegration = qgetenv("QT_XCB_GL_INTEGRATION");
    const QByteArray previousSanitizer = qgetenv("ASAN_OPTIONS");
    setVariable("QT_XCB_GL_INTEGRATION", integration.toLatin1());
    // Mesa's driver is not ours, and what it leaves behind when it goes with
    // the display differs from one processor to the next: an agent that
    // carries it gets no leak check (a sanitized build's option, else unread).
    if (gpuStack)
        qputenv("ASAN_OPTIONS", previousSanitizer + ":detect_leaks=0");
    const bool started = m_agent->start();
    setVariable("QT_XCB_GL_INTEGRATION", previousIntegration);
    setVariable("ASAN_OPTIONS", previousSanitizer);
    QVERIFY2(started, qPrintable(m_agent->log()));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_agent->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    const QRegularExpression gpu(R"(\S*(xcbglintegrations|_dri\.so|libGLX_mesa|libLLVM)\S*)");
    const QRegularExpressionMatch found = gpu.match(mapped);
    QVERIFY2(found.hasMatch() == gpuStack, qPrintable(found.captured(0)));
}

QTEST_GUILESS_MAIN(TestConsole)
#include "TestConsole.moc"
