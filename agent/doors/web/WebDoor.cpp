#include "WebDoor.h"

#include "GateLink.h"
#include "HttpHead.h"
#include "PeerOwner.h"
#include "RefusalLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace web {

namespace {

constexpr int kHeadTimeoutMs = 2000;
// A gate restarted by systemd is back within moments; until then the door is closed.
constexpr int kRejoinMs = 2000;
constexpr int kRefusalLogIntervalMs = 10000;
constexpr quint64 kMaxFrameBytes = 64 * 1024;
constexpr int kMaxMessagesPerSecond = 20;
// What a page may leave unread of what it was sent (pongs, events): beyond
// it, the page reads nothing and only grows padagent's memory.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// Requests of all pages together: each one drives the pad, and many pages
// superseding each other would keep it busy with nothing but screens.
constexpr int kMaxRequestsPerSecond = 10;
const char* const kJudged = "padagent.judged";

// The owner as the log names it. Without one, the kernel was not asked when
// padagent had no descriptor left to ask it with.
QString ownerText(const std::optional<uint>& owner, int lookupError)
{
    if (owner)
        return QStringLiteral("user %1").arg(*owner);
    if (lookupError == EMFILE || lookupError == ENFILE)
        return QStringLiteral("a user padagent could not check (no file descriptor left)");
    return QStringLiteral("an unknown user");
}

QString eventFor(int kind)
{
    return requests::isSignatureKind(kind) ? QStringLiteral("signature") : QStringLiteral("fingerprint");
}

} // namespace

WebDoor::WebDoor(requests::RequestService* service, const WebDoorSettings& settings, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_settings(settings)
    , m_gate(new GateLink(this))
    , m_rejoin(new QTimer(this))
    , m_ipv4(new QTcpServer(this))
    , m_ipv6(new QTcpServer(this))
    , m_pages(new QWebSocketServer(QStringLiteral("padagent"), QWebSocketServer::NonSecureMode, this))
    , m_penFlush(new QTimer(this))
    , m_refusals(new RefusalLog(kRefusalLogIntervalMs, this))
{
    connect(m_refusals, &RefusalLog::logLine, this, &WebDoor::logLine);
    connect(m_gate, &GateLink::connectionHanded, this, &WebDoor::takeFromGate);
    connect(m_gate, &GateLink::lost, this, &WebDoor::gateLost);
    m_rejoin->setSingleShot(true);
    m_rejoin->setInterval(kRejoinMs);
    connect(m_rejoin, &QTimer::timeout, this, [this] { throughGate(m_gate->join()); });
    m_clock.start();
    m_penFlush->setSingleShot(true);
    m_penFlush->setInterval(0);
    connect(m_penFlush, &QTimer::timeout, this, &WebDoor::flushPen);
    connect(m_pages, &QWebSocketServer::newConnection, this, &WebDoor::takePage);
    // The WebSocket server's own refusals (a handshake it would not take).
    connect(m_pages, &QWebSocketServer::serverError, this, [this](QWebSocketProtocol::CloseCode code) {
        m_refusals->refused(
            QStringLiteral("web door: refused a handshake (%1: %2)").arg(int(code)).arg(m_pages->errorString()));
    });
    // The origin was judged before the handshake; this is the server's own second look.
    connect(m_pages, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                authenticator->setAllowed(authenticator->origin().isEmpty()
                                          || m_settings.origins.contains(authenticator->origin()));
            });
    connect(m_service, &requests::RequestService::signatureSaved, this, &WebDoor::onResult);
    connect(m_service, &requests::RequestService::fingerprintWritten, this, &WebDoor::onResult);
    connect(m_service, &requests::RequestService::requestFailed, this, &WebDoor::onFailed);
    connect(m_service, &requests::RequestService::requestSuperseded, this, &WebDoor::onSuperseded);
    connect(m_service, &requests::RequestService::penMoved, this, &WebDoor::onPen);
    connect(m_service, &requests::RequestService::signatureConfirmed, this, &WebDoor::onConfirmed);
}

bool WebDoor::open()
{
    for (const QString& problem : m_settings.problems)
        emit logLine(problem);
    // The usual case: only the debug channel hears of it, the console's log stays as it was.
    if (!m_settings.open()) {
        qDebug().noquote() << QStringLiteral("web door closed: no page origin is allowed ([web] origins)");
        return false;
    }
    const GateLink::Joined joined = m_gate->join();
    return joined == GateLink::Joined::NoGate ? listenOnBoth() : throughGate(joined);
}

bool WebDoor::listening() const
{
    return m_throughGate || (m_ipv4->isListening() && m_ipv6->isListening());
}

// Says how joining the gate went: at the start, and once more after it went away.
bool WebDoor::throughGate(GateLink::Joined joined)
{
    switch (joined) {
    case GateLink::Joined::Yes:
        m_throughGate = true;
        emit logLine(
            QStringLiteral("web door: this user's connections come from the system's gate at %1").arg(m_gate->where()));
        return true;
    case GateLink::Joined::Taken:
        emit logLine(QStringLiteral("web door closed: another padagent of this user takes the connections "
                                    "from the system's gate at %1")
                         .arg(m_gate->where()));
        return false;
    case GateLink::Joined::NotTheGate:
        emit logLine(
            QStringLiteral("web door closed: what answered at %1 is not the system's gate").arg(m_gate->where()));
        return false;
    case GateLink::Joined::NoGate:
        break;
    }
    emit logLine(QStringLiteral("web door closed: the system's gate at %1 is gone").arg(m_gate->where()));
    return false;
}

// Without the gate: the door is this agent's only when it holds the port on
// both addresses. A page may reach either, and whoever held the other would
// answer it in padagent's name.
bool WebDoor::listenOnBoth()
{
    QString problem = listenOn(m_ipv4, QHostAddress::LocalHost);
    if (problem.isEmpty())
        problem = listenOn(m_ipv6, QHostAddress::LocalHostIPv6);
    if (!problem.isEmpty()) {
        m_ipv4->close();
        m_ipv6->close();
        emit logLine(QStringLiteral("web door closed: it needs port %1 on both 127.0.0.1 and ::1, and %2")
                         .arg(m_settings.port)
                         .arg(problem));
        return false;
    }
    for (QTcpServer* server : {m_ipv4, m_ipv6}) {
        connect(server, &QTcpServer::newConnection, this, [this, server] { screenConnection(server); });
        emit logLine(QStringLiteral("web door listening on %1 port %2")
                         .arg(server->serverAddress().toString())
                         .arg(m_settings.port));
    }
    return true;
}

QString WebDoor::listenOn(QTcpServer* server, const QHostAddress& address)
{
    if (server->listen(address, m_settings.port))
        return QString();
    return QStringLiteral("%1 cannot be had: %2").arg(address.toString(), server->errorString());
}

void WebDoor::takeFromGate(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    screen(socket);
}

void WebDoor::gateLost()
{
    m_throughGate = false;
    emit logLine(QStringLiteral("web door: the system's gate went away; the door is closed until it is back"));
    m_rejoin->start();
}

void WebDoor::screenConnection(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection())
        screen(socket);
}

// Another user's connection is closed before a byte of it is read. The gate
// looked already; the door asks the kernel itself all the same.
void WebDoor::screen(QTcpSocket* socket)
{
    errno = 0;
    const std::optional<uint> owner = tcpPeerOwner(socket->socketDescriptor());
    const int lookupError = errno;
    if (!owner || *owner != ownUserId()) {
        m_refusals->refused(QStringLiteral("web door: refused a connection of %1").arg(ownerText(owner, lookupError)));
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A head that is late is no request as the contract wants it: 400.
    QTimer::singleShot(kHeadTimeoutMs, socket, [this, socket] {
        if (socket->property(kJudged).toBool())
            return;
        socket->setProperty(kJudged, true);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        emit logLine(QStringLiteral("web door: refused a request whose head did not arrive within %1 s")
                         .arg(kHeadTimeoutMs / 1000));
        answerPlainHttp(socket, httpAnswer(Verdict::BadRequest, HttpHead{}, QByteArray()));
    });
    if (socket->bytesAvailable() > 0)
        readHead(socket);
}

// The head is only looked at: on the way to the WebSocket server its bytes
// must still be there.
void WebDoor::readHead(QTcpSocket* socket)
{
    const HttpHead head = readHttpHead(socket->peek(kMaxHeadBytes));
    if (!head.complete && !head.malformed)
        return;
    socket->setProperty(kJudged, true);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Through the gate the port is the socket unit's: the one the page used.
    const Verdict verdict = judge(head, socket->localPort(), m_settings.origins);
    if (verdict == Verdict::WrongHost)
        m_refusals->refused(QStringLiteral("web door: refused Host \"%1\"").arg(QString::fromUtf8(head.host)));
    if (verdict == Verdict::ForeignOrigin)
        m_refusals->refused(QStringLiteral("web door: refused origin \"%1\"").arg(QString::fromUtf8(head.origin)));
    if (verdict == Verdict::BadRequest)
        m_refusals->refused(QStringLiteral("web door: refused a request that is not HTTP as expected (400)"));
    if (verdict == Verdict::NotFound)
        m_refusals->refused(
            QStringLiteral("web door: refused \"%1\" (404)").arg(QString::fromUtf8(head.path.left(80))));
    if (verdict == Verdict::Upgrade)
        upgrade(socket);
    else
        answerPlainHttp(socket, httpAnswer(verdict, head, statusJson()));
}

void WebDoor::answerPlainHttp(QTcpSocket* socket, const QByteArray& answer)
{
    socket->readAll();
    socket->write(answer);
    socket->disconnectFromHost();
}

void WebDoor::upgrade(QTcpSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Connected before the WebSocket server's own reader, so each read is
    // stamped before its messages are handled.
    m_arrivals.insert(socket, Arrivals{socket, ArrivalRate(kMaxMessagesPerSecond, m_clock.elapsed())});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const auto arrivals = m_arrivals.find(socket);
        if (arrivals != m_arrivals.end())
            arrivals->rate.read(m_clock.elapsed());
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_arrivals.remove(socket); });
    // Pen events are small and follow each other closely: Nagle's algorithm
    // would hold each one until the page acknowledged the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The handshake's bytes are still unread: the server takes them from here.
    m_pages->handleConnection(socket);
}

void WebDoor::takePage()
{
    while (QWebSocket* page = m_pages->nextPendingConnection()) {
        page->setParent(this);
        for (auto arrivals = m_arrivals.begin(); arrivals != m_arrivals.end();) {
            if (!arrivals->socket) {
                arrivals = m_arrivals.erase(arrivals);
                continue;
            }
            if (arrivals->socket->peerPort() == page->peerPort()
                && arrivals->socket->peerAddress() == page->peerAddress())
                m_socketUnder.insert(page, arrivals->socket);
            ++arrivals;
        }
        countPings(page);
        page->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        page->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        connect(page, &QWebSocket::textFrameReceived, this,
                [this, page](const QString& frame, bool last) { countFrame(page, frame, last); });
        connect(page, &QWebSocket::textMessageReceived, this,
                [this, page](const QString& text) { onMessage(page, text); });
        connect(page, &QWebSocket::binaryMessageReceived, page, [page] {
            page->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
        });
        connect(page, &QWebSocket::disconnected, page, &QObject::deleteLater);
        // A page that went away asks for nothing any more: its request would hold the pad.
        connect(page, &QWebSocket::disconnected, this, [this, page] { cancelAllOf(page); });
        connect(page, &QObject::destroyed, this, [this, page] {
            m_socketUnder.remove(page);
            m_messageBytes.remove(page);
        });
    }
}

// Qt's own limit weighs the text gathered so far in UTF-16 units against the
// next frame's bytes, which lets about three times the limit through: the
// bytes are counted here, frame by frame, before the message is whole.
void WebDoor::countFrame(QWebSocket* page, const QString& frame, bool last)
{
    qint64& bytes = m_messageBytes[page];
    bytes += frame.toUtf8().size();
    if (bytes > qint64(kMaxFrameBytes)) {
        page->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("a message over 64 KiB"));
        return;
    }
    if (last)
        bytes = 0;
}

// Qt 5.15 answers a ping itself and tells only its frame reader, a child of
// the page; a page flooding pings would otherwise pass the limit on messages.
void WebDoor::countPings(QWebSocket* page)
{
    const int onPing = metaObject()->indexOfSlot("onPing()");
    for (QObject* child : page->children()) {
        const int pingReceived = child->metaObject()->indexOfSignal("pingReceived(QByteArray)");
        if (pingReceived >= 0)
            connect(child, child->metaObject()->method(pingReceived), this, metaObject()->method(onPing));
    }
}

void WebDoor::onPing()
{
    auto* page = qobject_cast<QWebSocket*>(sender() ? sender()->parent() : nullptr);
    if (page && page->state() == QAbstractSocket::ConnectedState && readsWhatItIsSent(page) && !withinRate(page))
        page->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("more than 20 messages a second"));
}

void WebDoor::onMessage(QWebSocket* page, const QString& text)
{
    // A page closed for its message's size gets nothing of it done.
    if (page->state() != QAbstractSocket::ConnectedState || !readsWhatItIsSent(page))
        return;
    if (!withinRate(page)) {
        page->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("more than 20 messages a second"));
        return;
    }
    const ParsedWebMessage message = parseWebMessage(text.toUtf8());
    if (!message.ok()) {
        page->sendTextMessage(QString::fromUtf8(errorEvent(message.request.id, message.error)));
        return;
    }
    if (message.request.cancel)
        cancel(page, message.request.id);
    else
        submit(page, message.request);
}

// Keeps the times within the last second and adds now's: whether there are
// no more than the limit.
bool WebDoor::withinLastSecond(QVector<qint64>& times, int limit)
{
    const qint64 now = m_clock.elapsed();
    times.erase(std::remove_if(times.begin(), times.end(), [now](qint64 time) { return now - time >= 1000; }),
                times.end());
    times.append(now);
    return times.size() <= limit;
}

// A page whose socket is not known is let in for nothing.
bool WebDoor::withinRate(QWebSocket* page)
{
    const auto arrivals = m_arrivals.find(m_socketUnder.value(page));
    return arrivals != m_arrivals.end() && arrivals->socket && arrivals->rate.message();
}

bool WebDoor::readsWhatItIsSent(QWebSocket* page)
{
    const QPointer<QTcpSocket> socket = m_socketUnder.value(page);
    if (!socket || socket->bytesToWrite() <= kMaxUnsentBytes)
        return true;
    emit logLine(
        QStringLiteral("web door: closed a page that left more than %1 KiB unread").arg(kMaxUnsentBytes / 1024));
    page->abort();
    return false;
}

// A request over the door's limit is answered, and never reaches the pad.
void WebDoor::submit(QWebSocket* page, const WebRequest& request)
{
    if (!withinLastSecond(m_requestTimes, kMaxRequestsPerSecond)) {
        m_requestTimes.removeLast();
        page->sendTextMessage(QString::fromUtf8(errorEvent(request.id, QStringLiteral("too many requests"))));
        return;
    }
    requests::Request asked;
    asked.kind = request.kind;
    asked.target.handBack = true;
    asked.live = request.live;
    asked.ink = request.ink;
    const requests::Ticket ticket = m_service->submit(asked);
    m_pending.insert(ticket.id, Pending{page, request.id});
    page->sendTextMessage(QString::fromUtf8(acceptedEvent(request.id)));
}

// Only the page's own running request: the request then ends with its one
// outcome, "failed" "cancelled".
void WebDoor::cancel(QWebSocket* page, const QJsonValue& id)
{
    const requests::Ticket running = m_service->current();
    const auto pending = m_pending.constFind(running.id);
    const bool ours =
        m_service->busy() && pending != m_pending.constEnd() && pending->page == page && pending->id == id;
    if (!ours || !m_service->cancel(running.id))
        sendTo(page, errorEvent(id, QStringLiteral("no running request of this page has this id")));
}

void WebDoor::cancelAllOf(QWebSocket* page)
{
    const requests::Ticket running = m_service->current();
    const auto pending = m_pending.constFind(running.id);
    if (m_service->busy() && pending != m_pending.constEnd() && pending->page == page)
        m_service->cancel(running.id);
}

QByteArray WebDoor::statusJson() const
{
    const QJsonObject status{
        {QStringLiteral("agent"), QStringLiteral("padagent")},
        {QStringLiteral("version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("pad"), m_service->padConnected() ? QStringLiteral("connected") : QStringLiteral("absent")},
        {QStringLiteral("busy"), m_service->busy()},
    };
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

void WebDoor::onResult(const requests::Ticket& ticket, const requests::Result& result)
{
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    const Pending pending = m_pending.take(ticket.id);
    if (result.bytes.isEmpty())
        sendTo(pending.page, failedEvent(pending.id, contract::failureText(contract::Failure::ImageNotSaved)));
    else
        sendTo(pending.page, resultEvent(pending.id, eventFor(ticket.kind), result.bytes, result.inkml));
}

void WebDoor::onFailed(const requests::Ticket& ticket, contract::Failure reason)
{
    if (m_pending.contains(ticket.id)) {
        const Pending pending = m_pending.take(ticket.id);
        sendTo(pending.page, failedEvent(pending.id, contract::failureText(reason)));
    }
}

void WebDoor::onSuperseded(const requests::Ticket& ticket)
{
    if (m_pending.contains(ticket.id)) {
        const Pending pending = m_pending.take(ticket.id);
        sendTo(pending.page, supersededEvent(pending.id));
    }
}

void WebDoor::onPen(const requests::Ticket& ticket, int x, int y, int pressure)
{
    if (!m_pending.contains(ticket.id))
        return;
    if (m_penTicket != ticket.id)
        flushPen();
    m_penTicket = ticket.id;
    m_penPoints.append(PenPoint{x, y, pressure});
    if (!m_penFlush->isActive())
        m_penFlush->start();
}

// The strokes gathered so far go first: they were written before the confirmation.
void WebDoor::onConfirmed(const requests::Ticket& ticket)
{
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    const Pending pending = m_pending.value(ticket.id);
    sendTo(pending.page, confirmedEvent(pending.id));
}

void WebDoor::flushPen()
{
    m_penFlush->stop();
    if (m_penPoints.isEmpty())
        return;
    const auto pending = m_pending.constFind(m_penTicket);
    if (pending != m_pending.constEnd())
        sendTo(pending->page, penEvent(pending->id, m_penPoints));
    m_penPoints.clear();
}

// Written out at once: the socket would otherwise wait for the event loop,
// behind whatever the GUI thread does next (the console draws the signature).
void WebDoor::sendTo(const QPointer<QWebSocket>& page, const QByteArray& message)
{
    if (!page || !readsWhatItIsSent(page))
        return;
    page->sendTextMessage(QString::fromUtf8(message));
    page->flush();
}

} // namespace web
