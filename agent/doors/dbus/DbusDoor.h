#pragma once
// The D-Bus door: the well-known name org.padagent.SigningPad1 on the session
// bus for the native programs of the user's session (docs/dbus-door.md). A
// door on the request service like the others: it hands requests over, asks
// for the result's bytes back (no file is written for a caller on the bus),
// and sends each outcome, as signals of the request's own object, to the
// caller that asked and to nobody else. Who may call is the session bus's
// own rule: the same user.

#include "DbusDoorSettings.h"
#include "PenPoints.h"
#include "RequestService.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QVariantMap>

class QDBusServiceWatcher;
class QTimer;

namespace dbus {

class DbusDoor : public QDBusVirtualObject
{
    Q_OBJECT
public:
    DbusDoor(requests::RequestService* service, const DbusDoorSettings& settings,
             const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DbusDoor() override;

    // Takes the name on the bus and serves the object. False when the door
    // stays closed: switched off, no session bus (a debug line each), the
    // name is taken (a log line).
    bool open();
    bool isOpen() const { return m_open; }
    // The service's state may have changed outside any request (the pad came
    // or went): the properties that did are announced on the next turn.
    void announceChanges();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    // For the activity log: one line each.
    void logLine(const QString& line);

private:
    struct Pending
    {
        QString caller;
        quint64 ticket = 0;
    };

    bool serve();
    bool handlePadCall(const QDBusMessage& message);
    bool handleRequestCall(const QDBusMessage& message);
    void handleProperties(const QDBusMessage& message);
    void take(const QDBusMessage& message, bool signature);
    void cancel(const QDBusMessage& message);
    void watch(const QString& caller);
    void callerGone(const QString& caller);
    void forget(quint64 ticket);
    void replyError(const QDBusMessage& message, const QString& name, const QString& text);
    void reply(const QDBusMessage& message, const QVariantList& arguments = {});

    QVariantMap properties() const;
    void publishChanges();

    void onResult(const requests::Ticket& ticket, const requests::Result& result);
    void onFailed(const requests::Ticket& ticket, contract::Failure reason);
    void onSuperseded(const requests::Ticket& ticket);
    void onPen(const requests::Ticket& ticket, int x, int y, int pressure);
    void onConfirmed(const requests::Ticket& ticket);
    void flushPen();
    void signal(const Pending& pending, const QString& name, const QVariantList& arguments = {});

    requests::RequestService* m_service;
    DbusDoorSettings m_settings;
    QDBusConnection m_bus;
    bool m_open = false;
    QDBusServiceWatcher* m_callers;
    // By the request's ticket; only requests that have not ended.
    QHash<quint64, Pending> m_pending;
    QVariantMap m_published;
    QTimer* m_changes;
    // Pen points gathered during one turn of the event loop, sent as one signal.
    quint64 m_penTicket = 0;
    BusPenPoints m_penPoints;
    QTimer* m_penFlush;
};

// The object of the request with this ticket.
QString requestPath(quint64 ticket);

} // namespace dbus
