#pragma once
// A page on the web door: a WebSocket with an origin, and every event the
// door sent it, in order. Waits run the caller's event loop.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

class WebPageClient
{
public:
    // An empty origin sends no Origin header: a local program, not a page.
    WebPageClient(quint16 port, const QString& origin)
        : m_socket(origin)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }

    bool waitConnected(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }
    bool waitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    void send(const QByteArray& text) { m_socket.sendTextMessage(QString::fromUtf8(text)); }
    QWebSocket& socket() { return m_socket; }

    // The "event" of each message received.
    QStringList eventNames() const
    {
        QStringList names;
        for (const QJsonObject& event : events)
            names << event.value(QStringLiteral("event")).toString();
        return names;
    }

    QList<QJsonObject> events;

private:
    QWebSocket m_socket;
};
