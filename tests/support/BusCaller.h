#pragma once
// A program of the user's session calling the D-Bus door: a connection of its
// own (its own unique name) and every signal of a request object it received,
// in order, and the door's property changes. Waits run the caller's event loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

namespace bus {

extern const QString kName;
extern const QString kPath;
extern const QString kInterface;
extern const QString kRequestInterface;
extern const QString kProperties;

} // namespace bus

class BusCaller : public QObject
{
    Q_OBJECT
public:
    // On the session bus of this process's environment.
    explicit BusCaller(const QString& connectionName);
    ~BusCaller() override;

    bool connected() const { return m_bus.isConnected(); }
    QString uniqueName() const { return m_bus.baseService(); }
    QDBusConnection& connection() { return m_bus; }

    // Any call to the door's name; the reply or the error.
    QDBusMessage call(const QString& path, const QString& interface, const QString& member,
                      const QVariantList& arguments = {}, int timeoutMs = 30000);
    QDBusMessage callPad(const QString& member, const QVariantList& arguments = {}, int timeoutMs = 30000);
    // The request's object, or empty when the door refused.
    QString sign(const QVariantMap& options = {});
    QString fingerprint();
    QVariantMap properties();

    // The names of the request signals received, those of one object only when a path is given.
    QStringList signalNames(const QString& path = QString()) const;
    bool waitForSignals(int count, int timeoutMs = 20000);
    // The last request signal of that name.
    QDBusMessage lastSignal(const QString& name) const;
    // The points of a Pen signal, each {x, y, pressure}.
    static QList<QVector<int>> penPoints(const QDBusMessage& pen);
    // Leaves the bus, as a program does when it ends; returns once the bus knows.
    void leave();

    QList<QDBusMessage> received;
    // When each of them was taken, on the machine's monotonic clock (ns).
    QList<qint64> receivedAt;
    QList<QVariantMap> propertyChanges;

private slots:
    void takeSignal(const QDBusMessage& message);
    void takePropertyChange(const QDBusMessage& message);

private:
    void dropConnection();

    QString m_name;
    QDBusConnection m_bus;
};
