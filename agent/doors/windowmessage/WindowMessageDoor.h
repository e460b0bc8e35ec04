#pragma once
// The window-message door: the host application's requests arrive as
// WM_COPYDATA on padagent's window (docs/window-messages.md) and go to the
// request service; the outcomes of this door's requests, and the results
// that belong to no request, become notices to the host's "PrintDlg" window.
// The host's last request, which those results follow, is this door's own.

#include "HostMessage.h"
#include "RequestService.h"
#include "WindowMessageReceiver.h"

#include <QObject>
#include <QSet>

#include <optional>

class HostNoticeSender;

namespace windowmessage {

class WindowMessageDoor : public QObject
{
    Q_OBJECT
public:
    explicit WindowMessageDoor(requests::RequestService* service, QObject* parent = nullptr);

    // Serves host messages on a receiver that already holds the agent's name;
    // the door takes the receiver over. Each message goes to the window's
    // handler, as on Windows, which hands WM_COPYDATA back through take().
    void publish(WindowMessageReceiver* claimed, WindowMessageReceiver::Handler windowHandler);
    // A WM_COPYDATA the window received. Only the pad status question has a
    // reply value of its own; a request is answered like any handled message.
    std::optional<long> take(const COPYDATASTRUCT& data);
    // A request kind goes to the service as a request, the pad status question
    // is answered, kind 11 cancels the host's running request, any other kind
    // only takes over the names the result files follow (and supersedes a
    // running request of another door). Names that no file may have are
    // refused when they arrive: reply 0, one log line, nothing starts.
    std::optional<long> passHostMessage(const HostMessage& message);

    // One notice to "PrintDlg"; safe from any thread, never waits on the host.
    void notifyHost(int notice);

signals:
    // A notice leaves for the host now: whatever it announces is in place.
    void hostNotified(int notice);
    // For the activity log: one line each.
    void logLine(const QString& line);

private:
    bool namesRefused(const HostMessage& message, int kind);
    std::optional<long> cancelRunning();
    bool isOurs(const requests::Ticket& ticket) const;
    void onSignature(const requests::Ticket& ticket, const requests::Result& result);
    void onFingerprint(const requests::Ticket& ticket, const requests::Result& result);
    void onEndedWithout(const requests::Ticket& ticket, const QString& reason);
    void forget(const requests::Ticket& ticket);
    void writeInkBeside(const QString& picturePath, const QString& inkml);

    requests::RequestService* m_service;
    HostNoticeSender* m_notices;
    QSet<quint64> m_tickets;
    // The tickets whose host asked for a notice of each failure.
    QSet<quint64> m_toldOfFailures;
};

} // namespace windowmessage
