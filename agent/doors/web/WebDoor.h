#pragma once
// The web door: a WebSocket server on the loopback for pages (and local
// programs) that ask for a signature or a fingerprint (docs/web-door.md). A
// door on the request service like the window messages: it hands requests
// over, asks for the result's bytes back (no file is written for a page), and
// sends each outcome to the page that asked.

#include "ArrivalRate.h"
#include "GateLink.h"
#include "RequestService.h"
#include "WebDoorSettings.h"
#include "WebMessages.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QVector>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace web {

class RefusalLog;

class WebDoor : public QObject
{
    Q_OBJECT
public:
    WebDoor(requests::RequestService* service, const WebDoorSettings& settings, QObject* parent = nullptr);

    // Takes this user's connections from the system's gate when it is there;
    // otherwise listens on 127.0.0.1 and ::1, and only on both. False when the
    // door stays closed (no origin is allowed, the port is not padagent's).
    // Says why in the log.
    bool open();
    bool listening() const;
    quint16 port() const { return m_settings.port; }

signals:
    // For the activity log: one line each.
    void logLine(const QString& line);

private:
    struct Pending
    {
        QPointer<QWebSocket> page;
        QJsonValue id;
    };

    bool throughGate(GateLink::Joined joined);
    bool listenOnBoth();
    QString listenOn(QTcpServer* server, const QHostAddress& address);
    void takeFromGate(qintptr descriptor);
    void gateLost();
    void screenConnection(QTcpServer* server);
    void screen(QTcpSocket* socket);
    void readHead(QTcpSocket* socket);
    void answerPlainHttp(QTcpSocket* socket, const QByteArray& answer);
    void upgrade(QTcpSocket* socket);
    void takePage();
    void countPings(QWebSocket* page);
    Q_SLOT void onPing();
    void onMessage(QWebSocket* page, const QString& text);
    void countFrame(QWebSocket* page, const QString& frame, bool last);
    bool withinLastSecond(QVector<qint64>& times, int limit);
    bool withinRate(QWebSocket* page);
    bool readsWhatItIsSent(QWebSocket* page);
    void submit(QWebSocket* page, const WebRequest& request);
    void cancel(QWebSocket* page, const QJsonValue& id);
    void cancelAllOf(QWebSocket* page);
    QByteArray statusJson() const;

    void onResult(const requests::Ticket& ticket, const requests::Result& result);
    void onFailed(const requests::Ticket& ticket, contract::Failure reason);
    void onSuperseded(const requests::Ticket& ticket);
    void onPen(const requests::Ticket& ticket, int x, int y, int pressure);
    void onConfirmed(const requests::Ticket& ticket);
    void flushPen();
    void sendTo(const QPointer<QWebSocket>& page, const QByteArray& message);

    requests::RequestService* m_service;
    WebDoorSettings m_settings;
    GateLink* m_gate;
    bool m_throughGate = false;
    QTimer* m_rejoin;
    QTcpServer* m_ipv4 = nullptr;
    QTcpServer* m_ipv6 = nullptr;
    QWebSocketServer* m_pages = nullptr;
    QHash<quint64, Pending> m_pending;
    QElapsedTimer m_clock;
    // Each page's messages by arrival, kept for the TCP socket under it: only
    // that socket sees when bytes come in.
    struct Arrivals
    {
        QPointer<QTcpSocket> socket; // the WebSocket server may delete it at any time
        ArrivalRate rate;
    };
    QHash<QTcpSocket*, Arrivals> m_arrivals;
    QHash<QWebSocket*, QPointer<QTcpSocket>> m_socketUnder;
    // The requests of all pages taken within the last second.
    QVector<qint64> m_requestTimes;
    // The UTF-8 bytes of each page's message gathered so far.
    QHash<QWebSocket*, qint64> m_messageBytes;
    // Pen points gathered during one turn of the event loop, sent as one event.
    quint64 m_penTicket = 0;
    QVector<PenPoint> m_penPoints;
    QTimer* m_penFlush = nullptr;
    RefusalLog* m_refusals;
};

} // namespace web
