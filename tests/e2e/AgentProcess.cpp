#include "AgentProcess.h"

#include "Preload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

AgentProcess::AgentProcess()
{
    QDir(m_root.path()).mkpath("work");
    QDir(m_root.path()).mkpath("run");
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

AgentProcess::~AgentProcess()
{
    // SIGTERM, so that a sanitized build still checks for leaks at the exit.
    for (auto& tool : m_tools) {
        tool->terminate();
        tool->waitForFinished(5000);
    }
    if (m_agent.state() != QProcess::NotRunning)
        terminate();
}

QProcessEnvironment AgentProcess::toolEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir());
    env.insert("XDG_CONFIG_HOME", configDir());
    env.insert("XDG_CONFIG_DIRS", m_root.filePath("system-config"));
    if (!m_display.isEmpty()) {
        env.insert("DISPLAY", m_display);
        env.remove("XAUTHORITY");
    }
    env.insert("VIRTUALPAD_CONTROL", padSocket());
    env.remove("LD_PRELOAD");
    if (!m_sessionBus)
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_root.filePath("no-session-bus"));
    return env;
}

bool AgentProcess::setWebDoor(quint16 port, const QStringList& origins)
{
    if (!QDir().mkpath(configDir() + "/padagent"))
        return false;
    QFile file(configDir() + "/padagent/padagent.conf");
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text =
        "[web]\nport=" + QByteArray::number(port) + "\norigins=" + origins.join(", ").toUtf8() + "\n";
    return file.write(text) == text.size();
}

QProcessEnvironment AgentProcess::agentEnvironment() const
{
    QProcessEnvironment env = toolEnvironment();
    env.insert("QT_QPA_PLATFORM", m_display.isEmpty() ? "offscreen" : "xcb");
    env.insert("LD_PRELOAD", preloadList(VIRTUALPAD_PRELOAD_PATH));
    if (m_padAbsent)
        env.insert("VIRTUALPAD_ABSENT", "1");
    return env;
}

bool AgentProcess::launch(const QStringList& arguments)
{
    m_agent.setProcessEnvironment(agentEnvironment());
    m_agent.setWorkingDirectory(workDir());
    m_agent.setProcessChannelMode(QProcess::MergedChannels);
    m_agent.start(PADAGENT_PATH, arguments);
    return m_agent.waitForStarted(10000);
}

bool AgentProcess::start(const QStringList& arguments)
{
    if (!launch(arguments))
        return false;
    // MirrorSwitch off is the last thing a successful start-up sends.
    if (pad({"-r", "15000", "wait", "a9", "15000"}, 20000).exitCode != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(padagentSocket()) && clock.elapsed() < 10000)
        QThread::msleep(20);
    return QFileInfo::exists(padagentSocket());
}

bool AgentProcess::terminate()
{
    m_agent.terminate();
    const bool ended = m_agent.waitForFinished(15000);
    log();
    return ended && m_agent.exitStatus() == QProcess::NormalExit && m_agent.exitCode() == 0;
}

bool AgentProcess::isRunning() const
{
    return m_agent.state() == QProcess::Running;
}

QString AgentProcess::log()
{
    m_log += QString::fromUtf8(m_agent.readAll());
    return m_log;
}

bool AgentProcess::waitForLog(const QString& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!log().contains(text)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        m_agent.waitForReadyRead(100);
    }
    return true;
}

void AgentProcess::drainOutput(int timeoutMs)
{
    m_agent.waitForReadyRead(timeoutMs);
    log();
}

ToolResult AgentProcess::run(const QString& program, const QStringList& args, int timeoutMs)
{
    return run(program, args, timeoutMs, toolEnvironment(), m_root.path());
}

ToolResult AgentProcess::run(const QString& program, const QStringList& args, int timeoutMs,
                             const QProcessEnvironment& env, const QString& workDir)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    ToolResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

ToolResult AgentProcess::pad(const QStringList& args, int timeoutMs)
{
    return run(VPADCTL_PATH, QStringList{"-s", padSocket()} + args, timeoutMs);
}

ToolResult AgentProcess::otherAgent(const QStringList& args, const QString& workDir, int timeoutMs, Display display)
{
    QProcessEnvironment env = agentEnvironment();
    env.insert("VIRTUALPAD_CONTROL", m_root.filePath("other-pad.sock"));
    if (display == Display::None) {
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    return run(PADAGENT_PATH, args, timeoutMs, env, workDir);
}

ToolResult AgentProcess::padhost(const QStringList& args, int timeoutMs)
{
    return run(PADHOST_PATH, args, timeoutMs);
}

QProcess* AgentProcess::startPadhost(const QStringList& args)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(toolEnvironment());
    process->setWorkingDirectory(m_root.path());
    process->start(PADHOST_PATH, args);
    process->waitForStarted(5000);
    m_tools.push_back(std::move(process));
    return m_tools.back().get();
}

QProcess* AgentProcess::startListener()
{
    QProcess* listener = startPadhost({"listen", "--timeout", "60"});
    const QString socket = runtimeDir() + "/winmsg/PrintDlg";
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(socket) && clock.elapsed() < 10000)
        QThread::msleep(20);
    return listener;
}

QStringList AgentProcess::leftInRuntime() const
{
    QStringList left = QDir(runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.removeAll(QStringLiteral("winmsg"));
    return left;
}
