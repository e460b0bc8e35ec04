#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "WinMsg.h"

class QThread;

enum class SendOutcome {
    Handled,
    NotHandled,
    NoWindow
};

struct SendReply
{
    SendOutcome outcome = SendOutcome::NoWindow;
    LRESULT value = 0; // the window's reply, when handled
};

// Sends one request (dwData kind, lpData payload) and waits for the reply, at
// most the layer's 5 seconds.
SendReply sendForReply(const QString& window, quint64 kind, const QByteArray& payload);
SendOutcome sendRequest(const QString& window, quint64 kind, const QByteArray& payload);

// The same on a thread of its own, so that this thread's windows keep
// receiving while the request is under way.
class RequestSender : public QObject
{
    Q_OBJECT
public:
    explicit RequestSender(QObject* parent = nullptr);
    // Waits for a request under way.
    ~RequestSender() override;

    // One request per sender.
    void send(const QString& window, quint64 kind, const QByteArray& payload);

signals:
    void finished(SendOutcome outcome);

private:
    QThread* m_thread = nullptr;
};
