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

    bool start();
    // SIGTERM and wait; true when the process ended on its own.
    bool terminate();
    bool isRunning() const;
    QString log();

    QString root() const { return m_root.path(); }
    QString workDir() const { return m_root.filePath("work"); }
    QString runtimeDir() const { return m_root.filePath("run"); }
    QString padagentSocket() const { return runtimeDir() + "/winmsg/padagent"; }
    QString padSocket() const { return m_root.filePath("pad.sock"); }

    ToolResult pad(const QStringList& args, int timeoutMs = 10000);
    ToolResult padhost(const QStringList& args, int timeoutMs = 30000);
    // A padhost that keeps running (listen, request); stopped by the destructor.
    QProcess* startPadhost(const QStringList& args);
    // The host's window, "PrintDlg", printing the notices it receives.
    QProcess* startListener();
    bool waitForLog(const QString& text, int timeoutMs);

private:
    QProcessEnvironment toolEnvironment() const;
    ToolResult run(const QString& program, const QStringList& args, int timeoutMs);

    QTemporaryDir m_root;
    QProcess m_agent;
    QString m_log;
    std::vector<std::unique_ptr<QProcess>> m_tools;
};
