#pragma once
// The shipped padagent as a separate process: its own working folder and
// rendezvous folder, the virtual pad preloaded and driven through vpadctl.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct ToolResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

class AgentProcess
{
public:
    AgentProcess();
    ~AgentProcess();

    // The agent and the tools below run on this X display instead of headless.
    void setDisplay(const QString& display) { m_display = display; }
    // The agent starts in this folder instead of its own working folder.
    void setWorkDir(const QString& folder) { m_workDir = folder; }
    // The pad is unplugged when the agent starts.
    void setPadAbsent() { m_padAbsent = true; }
    // Opens the web door: the agent's own padagent.conf allows these page
    // origins on this port. Without it the agent reads no settings of the
    // machine's user or system.
    bool setWebDoor(quint16 port, const QStringList& origins);
    // The agent and the tools are on the session bus of this process's
    // environment. Without it they find no session bus: a user's own bus
    // (and a padagent on it) is left alone.
    void useSessionBus() { m_sessionBus = true; }
    QString configDir() const { return m_root.filePath("config"); }
    // Starts the agent and waits until it is connected to the pad and serves hosts.
    bool start(const QStringList& arguments = {});
    // Starts the agent and returns once the process runs.
    bool launch(const QStringList& arguments = {});
    // SIGTERM and wait; true when the process ended on its own.
    bool terminate();
    bool isRunning() const;
    qint64 processId() const { return m_agent.processId(); }
    QString log();
    // What the agent runs with: for a program that starts it another way (the bus's activation).
    QProcessEnvironment agentEnvironment() const;

    QString root() const { return m_root.path(); }
    QString workDir() const { return m_workDir.isEmpty() ? m_root.filePath("work") : m_workDir; }
    QString runtimeDir() const { return m_root.filePath("run"); }
    QString padagentSocket() const { return runtimeDir() + "/winmsg/padagent"; }
    // What the agent keeps in its runtime folder besides the window messages' rendezvous.
    QStringList leftInRuntime() const;
    QString padSocket() const { return m_root.filePath("pad.sock"); }

    ToolResult pad(const QStringList& args, int timeoutMs = 10000);
    enum class Display {
        Shared,
        None
    };
    // Another padagent beside this one, in its own working folder, with a
    // virtual pad of its own; Display::None leaves it on X without a display.
    ToolResult otherAgent(const QStringList& args, const QString& workDir, int timeoutMs,
                          Display display = Display::Shared);
    ToolResult padhost(const QStringList& args, int timeoutMs = 30000);
    // A padhost that keeps running (listen, request); stopped by the destructor.
    QProcess* startPadhost(const QStringList& args);
    // The host's window, "PrintDlg", printing the notices it receives.
    QProcess* startListener();
    bool waitForLog(const QString& text, int timeoutMs);
    // Takes in what padagent wrote for up to that long, so a long wait on
    // other threads never leaves it blocked on a full output pipe.
    void drainOutput(int timeoutMs);

private:
    QProcessEnvironment toolEnvironment() const;
    ToolResult run(const QString& program, const QStringList& args, int timeoutMs);
    ToolResult run(const QString& program, const QStringList& args, int timeoutMs, const QProcessEnvironment& env,
                   const QString& workDir);

    QTemporaryDir m_root;
    QString m_display;
    QString m_workDir;
    bool m_padAbsent = false;
    bool m_sessionBus = false;
    QProcess m_agent;
    QString m_log;
    std::vector<std::unique_ptr<QProcess>> m_tools;
};
