#include "BusCaller.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <chrono>

namespace bus {

const QString kName = QStringLiteral("org.padagent.SigningPad1");
const QString kPath = QStringLiteral("/org/padagent/SigningPad1");
const QString kInterface = QStringLiteral("org.padagent.SigningPad1");
const QString kRequestInterface = QStringLiteral("org.padagent.SigningPad1.Request");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace bus

namespace {

// Serves this thread's events until the condition holds or the time is up.
template <typename Condition>
bool serveUntil(Condition done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

} // namespace

BusCaller::BusCaller(const QString& connectionName)
    : m_name(connectionName)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // From any sender and any path: a signal meant for another caller must
    // show up here if the door ever broadcast it.
    for (const char* name : {"Pen", "Confirmed", "Result", "Failed", "Superseded"})
        m_bus.connect(QString(), QString(), bus::kRequestInterface, QLatin1String(name), this,
                      SLOT(takeSignal(QDBusMessage)));
    m_bus.connect(QString(), bus::kPath, bus::kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(takePropertyChange(QDBusMessage)));
}

// The signals still queued for this caller go with it, and with them their
// hold on the connection.
BusCaller::~BusCaller()
{
    dropConnection();
}

void BusCaller::dropConnection()
{
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_name);
    m_bus = QDBusConnection(QString());
}

// A signal queued for this caller holds the connection open until it is
// delivered, which a test waiting on something else would never do: a
// program that ends drops it at once.
void BusCaller::leave()
{
    const QString name = uniqueName();
    dropConnection();
    if (name.isEmpty())
        return;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    serveUntil([&] { return !bus->isServiceRegistered(name).value(); }, 10000);
}

QDBusMessage BusCaller::call(const QString& path, const QString& interface, const QString& member,
                             const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(bus::kName, path, interface, member);
    message.setArguments(arguments);
    QDBusPendingCall pending = m_bus.asyncCall(message, timeoutMs);
    if (!serveUntil([&] { return pending.isFinished(); }, timeoutMs + 1000))
        return QDBusMessage::createError(QStringLiteral("test.TimedOut"), member + QStringLiteral(" had no answer"));
    return pending.reply();
}

QDBusMessage BusCaller::callPad(const QString& member, const QVariantList& arguments, int timeoutMs)
{
    return call(bus::kPath, bus::kInterface, member, arguments, timeoutMs);
}

QString BusCaller::sign(const QVariantMap& options)
{
    const QDBusMessage reply = callPad(QStringLiteral("Sign"), {options});
    return reply.type() == QDBusMessage::ReplyMessage ? qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path()
                                                      : QString();
}

QString BusCaller::fingerprint()
{
    const QDBusMessage reply = callPad(QStringLiteral("Fingerprint"), {QVariantMap()});
    return reply.type() == QDBusMessage::ReplyMessage ? qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path()
                                                      : QString();
}

QVariantMap BusCaller::properties()
{
    const QDBusMessage reply = call(bus::kPath, bus::kProperties, QStringLiteral("GetAll"), {bus::kInterface});
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

QStringList BusCaller::signalNames(const QString& path) const
{
    QStringList names;
    for (const QDBusMessage& message : received) {
        if (path.isEmpty() || message.path() == path)
            names << message.member();
    }
    return names;
}

bool BusCaller::waitForSignals(int count, int timeoutMs)
{
    return serveUntil([&] { return received.size() >= count; }, timeoutMs);
}

QDBusMessage BusCaller::lastSignal(const QString& name) const
{
    for (auto message = received.crbegin(); message != received.crend(); ++message) {
        if (message->member() == name)
            return *message;
    }
    return QDBusMessage();
}

QList<QVector<int>> BusCaller::penPoints(const QDBusMessage& pen)
{
    QList<QVector<int>> points;
    const QDBusArgument argument = pen.arguments().value(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int x = 0, y = 0, pressure = 0;
        argument.beginStructure();
        argument >> x >> y >> pressure;
        argument.endStructure();
        points << QVector<int>{x, y, pressure};
    }
    argument.endArray();
    return points;
}

void BusCaller::takeSignal(const QDBusMessage& message)
{
    receivedAt << std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    received << message;
}

void BusCaller::takePropertyChange(const QDBusMessage& message)
{
    propertyChanges << qdbus_cast<QVariantMap>(message.arguments().value(1));
}
