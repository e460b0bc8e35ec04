#pragma once
// The web door: a WebSocket server on the loopback for pages (and local
// programs) that ask for a signature or a fingerprint (docs/web-door.md). A
// door on the request service like the window messages: it hands requests
// over and sends each outcome back to the page that asked.

#include "RequestService.h"
#include "WebDoorSettings.h"
#include "WebMessages.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace host {

class WebDoor : public QObject
{
    Q_OBJECT
public:
    WebDoor(RequestService* service, const WebDoorSettings& settings, QObject* parent = nullptr);
    ~WebDoor() override;

    // Listens on 127.0.0.1 and ::1; false when neither could be had (or the
    // door is closed because no origin is allowed). Says why in the log.
    bool open();
    bool listening() const;
    quint16 port() const { return m_settings.port; }
    // Where the door's result files are made and removed again.
    QString workFolder() const;

signals:
    // For the activity log: one line each.
    void logLine(const QString& line);

private:
    struct Pending
    {
        QPointer<QWebSocket> page;
        QJsonValue id;
        QString inkml{}; // the strokes, between inkRecorded and the result
    };

    bool listenOn(QTcpServer* server, const QHostAddress& address);
    void screenConnection(QTcpServer* server);
    void readHead(QTcpSocket* socket);
    void answerPlainHttp(QTcpSocket* socket, const QByteArray& answer);
    void upgrade(QTcpSocket* socket);
    void takePage();
    void onMessage(QWebSocket* page, const QString& text);
    bool withinRate(QWebSocket* page);
    void submit(QWebSocket* page, const WebRequest& request);
    QByteArray statusJson() const;

    void onResult(const Ticket& ticket, const QString& path, const QString& event);
    void onFailed(const Ticket& ticket, const QString& reason);
    void onSuperseded(const Ticket& ticket);
    void onPen(const Ticket& ticket, int x, int y, int pressure);
    void flushPen();
    void sendTo(const QPointer<QWebSocket>& page, const QByteArray& message);

    RequestService* m_service;
    WebDoorSettings m_settings;
    QTcpServer* m_ipv4 = nullptr;
    QTcpServer* m_ipv6 = nullptr;
    QWebSocketServer* m_pages = nullptr;
    std::unique_ptr<QTemporaryDir> m_work;
    QHash<quint64, Pending> m_pending;
    QElapsedTimer m_clock;
    QHash<QWebSocket*, QVector<qint64>> m_messageTimes;
    quint64 m_nextName = 0;
    // Pen points gathered during one turn of the event loop, sent as one event.
    quint64 m_penTicket = 0;
    QVector<PenPoint> m_penPoints;
    QTimer* m_penFlush = nullptr;
};

} // namespace host
