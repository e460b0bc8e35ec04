#pragma once
// padagent's end of the system's gate (webgate/): with the package installed
// the web door's port belongs to the gate from boot, and this user's
// connections arrive here, each as a descriptor. Without the gate the door
// listens itself.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace web {

class GateLink : public QObject
{
    Q_OBJECT
public:
    enum class Joined {
        NoGate,     // nothing listens at the gate's socket: the door listens itself
        Yes,        // this user's connections come from the gate
        Taken,      // another padagent of this user has them
        NotTheGate, // what answered is not the system's gate user
    };

    explicit GateLink(QObject* parent = nullptr);
    ~GateLink() override;

    Joined join();
    // For the log: the socket asked and the user the gate must run as.
    QString where() const;

signals:
    void connectionHanded(qintptr descriptor);
    void lost();

private:
    void receive();
    void closeChannel();

    QString m_socketPath;
    QString m_gateUser;
    uint m_gateUid = 0;
    int m_channel = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace web
