#include "DbusDoor.h"

#include "BusNames.h"
#include "InterfaceDescription.h"
#include "RequestOptions.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QTimer>

namespace dbus {

namespace {

const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kPropertyReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");

QString kindOf(const requests::Ticket& ticket)
{
    return requests::isSignatureKind(ticket.kind) ? QStringLiteral("signature") : QStringLiteral("fingerprint");
}

// The ticket of the request object at this path; 0 for any other path.
quint64 ticketAt(const QString& path)
{
    const QString prefix = QLatin1String(kRequestsPath) + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return 0;
    bool number = false;
    const quint64 ticket = path.mid(prefix.size()).toULongLong(&number);
    return number && requestPath(ticket) == path ? ticket : 0;
}

QString wrongArguments(const QDBusMessage& message, const QString& wanted)
{
    return QStringLiteral("%1 takes (%2), not (%3)").arg(message.member(), wanted, message.signature());
}

} // namespace

QString requestPath(quint64 ticket)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(kRequestsPath)).arg(ticket);
}

DbusDoor::DbusDoor(requests::RequestService* service, const DbusDoorSettings& settings, const QDBusConnection& bus,
                   QObject* parent)
    : QDBusVirtualObject(parent)
    , m_service(service)
    , m_settings(settings)
    , m_bus(bus)
    , m_callers(new QDBusServiceWatcher(this))
    , m_changes(new QTimer(this))
    , m_penFlush(new QTimer(this))
{
    registerPenPointType();
    m_callers->setConnection(m_bus);
    m_callers->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_callers, &QDBusServiceWatcher::serviceUnregistered, this, &DbusDoor::callerGone);
    m_changes->setSingleShot(true);
    m_changes->setInterval(0);
    connect(m_changes, &QTimer::timeout, this, &DbusDoor::publishChanges);
    m_penFlush->setSingleShot(true);
    m_penFlush->setInterval(0);
    connect(m_penFlush, &QTimer::timeout, this, &DbusDoor::flushPen);
    connect(m_service, &requests::RequestService::workRequested, this, &DbusDoor::announceChanges);
    connect(m_service, &requests::RequestService::signatureSaved, this, &DbusDoor::onResult);
    connect(m_service, &requests::RequestService::fingerprintWritten, this, &DbusDoor::onResult);
    connect(m_service, &requests::RequestService::requestFailed, this, &DbusDoor::onFailed);
    connect(m_service, &requests::RequestService::requestSuperseded, this, &DbusDoor::onSuperseded);
    connect(m_service, &requests::RequestService::penMoved, this, &DbusDoor::onPen);
    connect(m_service, &requests::RequestService::signatureConfirmed, this, &DbusDoor::onConfirmed);
}

DbusDoor::~DbusDoor()
{
    if (!m_open)
        return;
    m_bus.unregisterService(QLatin1String(kBusName));
    m_bus.unregisterObject(QLatin1String(kObjectPath), QDBusConnection::UnregisterTree);
}

bool DbusDoor::open()
{
    for (const QString& problem : m_settings.problems)
        emit logLine(problem);
    // Both are usual cases: only the debug channel hears of them.
    if (!m_settings.enabled) {
        qDebug().noquote() << QStringLiteral("D-Bus door closed: switched off ([dbus] enabled=false)");
        return false;
    }
    if (!m_bus.isConnected()) {
        qDebug().noquote() << QStringLiteral("D-Bus door closed: no session bus (%1)").arg(m_bus.lastError().message());
        return false;
    }
    if (!serve())
        return false;
    m_published = properties();
    m_open = true;
    emit logLine(QStringLiteral("D-Bus door open: %1 on the session bus").arg(QLatin1String(kBusName)));
    return true;
}

// The object is served before the name is taken: a caller that started
// padagent by calling it finds the object there as soon as the name is.
bool DbusDoor::serve()
{
    if (!m_bus.registerVirtualObject(QLatin1String(kObjectPath), this, QDBusConnection::SubPath)) {
        emit logLine(QStringLiteral("D-Bus door closed: %1 is already served in padagent").arg(kObjectPath));
        return false;
    }
    if (m_bus.registerService(QLatin1String(kBusName)))
        return true;
    m_bus.unregisterObject(QLatin1String(kObjectPath), QDBusConnection::UnregisterTree);
    const uint owner = m_bus.interface()->servicePid(QLatin1String(kBusName));
    emit logLine(QStringLiteral("D-Bus door closed: %1 is taken on the session bus by process %2")
                     .arg(QLatin1String(kBusName))
                     .arg(owner));
    return false;
}

void DbusDoor::announceChanges()
{
    m_changes->start();
}

QString DbusDoor::introspect(const QString& path) const
{
    if (path == QLatin1String(kObjectPath))
        return interfaceXml(QLatin1String(kPadInterface)) + QStringLiteral("<node name=\"request\"/>\n");
    if (path == QLatin1String(kRequestsPath)) {
        QString nodes;
        for (const Pending& pending : m_pending)
            nodes += QStringLiteral("<node name=\"%1\"/>\n").arg(pending.ticket);
        return nodes;
    }
    return m_pending.contains(ticketAt(path)) ? interfaceXml(QLatin1String(kRequestInterface)) : QString();
}

// Called on the door's thread. Whatever the door does not answer itself
// (introspection) Qt answers from introspect().
bool DbusDoor::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (message.path() == QLatin1String(kObjectPath))
        return handlePadCall(message);
    return handleRequestCall(message);
}

bool DbusDoor::handlePadCall(const QDBusMessage& message)
{
    const QString interface = message.interface();
    if (interface == kIntrospectable || interface == kPeer)
        return false;
    if (interface == kProperties) {
        handleProperties(message);
        return true;
    }
    if (!interface.isEmpty() && interface != QLatin1String(kPadInterface)) {
        replyError(message, kUnknownInterface, QStringLiteral("no interface %1 here").arg(interface));
        return true;
    }
    const QString member = message.member();
    const QString wanted = member == QLatin1String("Cancel") ? QStringLiteral("o") : QStringLiteral("a{sv}");
    if (member != QLatin1String("Sign") && member != QLatin1String("Fingerprint") && member != QLatin1String("Cancel"))
        replyError(message, kUnknownMethod, QStringLiteral("no method %1 in %2").arg(member, kPadInterface));
    else if (message.signature() != wanted)
        replyError(message, kInvalidArgs, wrongArguments(message, wanted));
    else if (member == QLatin1String("Cancel"))
        cancel(message);
    else
        take(message, member == QLatin1String("Sign"));
    return true;
}

// A request's object exists while the request runs: it has signals only.
// The node above the requests only lists them.
bool DbusDoor::handleRequestCall(const QDBusMessage& message)
{
    const bool requestsNode = message.path() == QLatin1String(kRequestsPath);
    if (!requestsNode && !m_pending.contains(ticketAt(message.path()))) {
        replyError(message, kUnknownObject,
                   QStringLiteral("no request at %1: it has ended, or never was").arg(message.path()));
        return true;
    }
    if (message.interface() == kIntrospectable || message.interface() == kPeer)
        return false;
    replyError(message, kUnknownMethod,
               requestsNode ? QStringLiteral("no methods here: the requests are below")
                            : QStringLiteral("a request has no methods; cancel it with %1.Cancel").arg(kPadInterface));
    return true;
}

void DbusDoor::handleProperties(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    const QString interface = arguments.value(0).toString();
    const QString member = message.member();
    const QString wanted = member == QLatin1String("Get")   ? "ss"
                           : member == QLatin1String("Set") ? "ssv"
                                                            : QStringLiteral("s");
    if (member != QLatin1String("Get") && member != QLatin1String("GetAll") && member != QLatin1String("Set"))
        replyError(message, kUnknownMethod, QStringLiteral("no method %1 in %2").arg(member, kProperties));
    else if (message.signature() != wanted)
        replyError(message, kInvalidArgs, wrongArguments(message, wanted));
    else if (!interface.isEmpty() && interface != QLatin1String(kPadInterface))
        replyError(message, kUnknownInterface, QStringLiteral("no properties of %1 here").arg(interface));
    else if (member == QLatin1String("GetAll"))
        reply(message, {properties()});
    else if (!properties().contains(arguments.value(1).toString()))
        replyError(message, kUnknownProperty, QStringLiteral("no property %1").arg(arguments.value(1).toString()));
    else if (member == QLatin1String("Set"))
        replyError(message, kPropertyReadOnly, QStringLiteral("%1 is read-only").arg(arguments.value(1).toString()));
    else
        reply(message, {QVariant::fromValue(QDBusVariant(properties().value(arguments.value(1).toString())))});
}

void DbusDoor::take(const QDBusMessage& message, bool signature)
{
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
    const ReadOptions read = signature ? signatureOptions(options) : fingerprintOptions(options);
    if (!read.ok()) {
        replyError(message, kInvalidArgs, read.error);
        return;
    }
    const requests::Ticket ticket = m_service->submit(read.request);
    m_pending.insert(ticket.id, Pending{message.service(), ticket.id});
    watch(message.service());
    reply(message, {QVariant::fromValue(QDBusObjectPath(requestPath(ticket.id)))});
}

// Only the caller's own running request: it then ends with its one outcome,
// Failed "cancelled", after the reply.
void DbusDoor::cancel(const QDBusMessage& message)
{
    const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path();
    const quint64 ticket = ticketAt(path);
    const auto pending = m_pending.constFind(ticket);
    const bool running = pending != m_pending.constEnd() && pending->caller == message.service() && m_service->busy()
                         && m_service->current().id == ticket;
    if (!running) {
        replyError(message, QLatin1String(kNoSuchRequest),
                   QStringLiteral("no running request of this caller at %1").arg(path));
        return;
    }
    reply(message);
    m_service->cancel(ticket);
}

// A caller that left before the watch began is found by asking the bus once.
void DbusDoor::watch(const QString& caller)
{
    if (m_callers->watchedServices().contains(caller))
        return;
    m_callers->addWatchedService(caller);
    auto* asked =
        new QDBusPendingCallWatcher(m_bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), caller), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, caller](QDBusPendingCallWatcher* answer) {
        const QDBusPendingReply<bool> hasOwner = *answer;
        if (hasOwner.isValid() && !hasOwner.value())
            callerGone(caller);
        answer->deleteLater();
    });
}

// Its requests are forgotten first: their outcome has nobody to go to.
void DbusDoor::callerGone(const QString& caller)
{
    m_callers->removeWatchedService(caller);
    QList<quint64> tickets;
    for (const Pending& pending : m_pending) {
        if (pending.caller == caller)
            tickets << pending.ticket;
    }
    for (quint64 ticket : tickets) {
        m_pending.remove(ticket);
        if (m_service->cancel(ticket))
            emit logLine(QStringLiteral("D-Bus door: the caller of request %1 left the bus; the request is called off")
                             .arg(ticket));
    }
}

// The request has had its outcome; its caller is watched while it has another.
void DbusDoor::forget(quint64 ticket)
{
    const Pending ended = m_pending.take(ticket);
    for (const Pending& pending : m_pending) {
        if (pending.caller == ended.caller)
            return;
    }
    m_callers->removeWatchedService(ended.caller);
}

void DbusDoor::replyError(const QDBusMessage& message, const QString& name, const QString& text)
{
    if (message.isReplyRequired())
        m_bus.send(message.createErrorReply(name, text));
}

void DbusDoor::reply(const QDBusMessage& message, const QVariantList& arguments)
{
    if (message.isReplyRequired())
        m_bus.send(message.createReply(arguments));
}

QVariantMap DbusDoor::properties() const
{
    return QVariantMap{
        {QStringLiteral("PadConnected"), m_service->padConnected()},
        {QStringLiteral("Busy"), m_service->busy()},
        {QStringLiteral("Version"), QCoreApplication::applicationVersion()},
    };
}

// Everything within one turn is announced as one change: a request that
// supersedes another leaves Busy as it was.
void DbusDoor::publishChanges()
{
    const QVariantMap now = properties();
    QVariantMap changed;
    for (auto property = now.constBegin(); property != now.constEnd(); ++property) {
        if (m_published.value(property.key()) != property.value())
            changed.insert(property.key(), property.value());
    }
    m_published = now;
    if (!m_open || changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kObjectPath), kProperties, QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(kPadInterface) << changed << QStringList();
    m_bus.send(signal);
}

void DbusDoor::onResult(const requests::Ticket& ticket, const requests::Result& result)
{
    announceChanges();
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    const Pending pending = m_pending.value(ticket.id);
    if (result.bytes.isEmpty())
        signal(pending, QStringLiteral("Failed"), {contract::failureText(contract::Failure::ImageNotSaved)});
    else
        signal(pending, QStringLiteral("Result"), {kindOf(ticket), result.bytes, result.inkml});
    forget(ticket.id);
}

void DbusDoor::onFailed(const requests::Ticket& ticket, contract::Failure reason)
{
    announceChanges();
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    signal(m_pending.value(ticket.id), QStringLiteral("Failed"), {contract::failureText(reason)});
    forget(ticket.id);
}

void DbusDoor::onSuperseded(const requests::Ticket& ticket)
{
    announceChanges();
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    signal(m_pending.value(ticket.id), QStringLiteral("Superseded"));
    forget(ticket.id);
}

void DbusDoor::onPen(const requests::Ticket& ticket, int x, int y, int pressure)
{
    if (!m_pending.contains(ticket.id))
        return;
    if (m_penTicket != ticket.id)
        flushPen();
    m_penTicket = ticket.id;
    m_penPoints.append(BusPenPoint{x, y, pressure});
    if (!m_penFlush->isActive())
        m_penFlush->start();
}

// The strokes gathered so far go first: they were written before the confirmation.
void DbusDoor::onConfirmed(const requests::Ticket& ticket)
{
    if (!m_pending.contains(ticket.id))
        return;
    flushPen();
    signal(m_pending.value(ticket.id), QStringLiteral("Confirmed"));
}

void DbusDoor::flushPen()
{
    m_penFlush->stop();
    if (m_penPoints.isEmpty())
        return;
    const auto pending = m_pending.constFind(m_penTicket);
    if (pending != m_pending.constEnd())
        signal(*pending, QStringLiteral("Pen"), {QVariant::fromValue(m_penPoints)});
    m_penPoints.clear();
}

// Addressed to the caller alone: the bus hands it to nobody else, and the
// pen's points are biometric.
void DbusDoor::signal(const Pending& pending, const QString& name, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createTargetedSignal(pending.caller, requestPath(pending.ticket),
                                                              QLatin1String(kRequestInterface), name);
    message.setArguments(arguments);
    m_bus.send(message);
}

} // namespace dbus
