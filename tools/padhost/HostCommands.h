#pragma once
// padhost's commands. Each returns the process exit status.

#include <QByteArray>
#include <QString>

namespace exitstatus {
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
} // namespace exitstatus

struct RequestCommand
{
    QString target;  // the window requests go to
    QString ownName; // the window notices come to
    quint64 kind = 0;
    QByteArray payload;
    QString workdir; // padagent's working directory
    int timeoutSeconds = 0;
};

// Until a termination signal, or for timeoutSeconds when that is above 0.
int runListen(const QString& name, int timeoutSeconds);
int runSend(const RequestCommand& request);
int runRequest(const RequestCommand& request);
// Asks padagent (target) whether the pad is there and prints connected, absent or busy.
int runStatus(const QString& target);
