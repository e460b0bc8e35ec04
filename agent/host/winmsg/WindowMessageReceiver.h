#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>

class QSocketNotifier;
class RequestReader;

// Publishes a window under a name so that FindWindowW and SendMessageW in other
// processes reach it, and hands each WM_COPYDATA message to a handler on this
// object's thread, shaped as the window's nativeEvent expects it: eventType
// "windows_generic_MSG", message pointing at a MSG whose lParam points at a
// COPYDATASTRUCT. The sender gets 1 when the handler returned true, else 0.
// Messages reach the handler one at a time, in the order they arrived complete.
// On Windows the system delivers window messages itself and publish() only
// records the name.
class WindowMessageReceiver : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(const QByteArray& eventType, void* message, long* result)>;

    explicit WindowMessageReceiver(QObject* parent = nullptr);
    // Removes the socket file while it is still the one this receiver made.
    ~WindowMessageReceiver() override;

    // False, with one log line saying why, when the name is invalid, the
    // rendezvous folder is refused or a running window owns the name.
    bool publish(const QString& name, Handler handler);
    // The published name, or empty.
    QString name() const { return m_name; }

private:
    void acceptConnections();
    void pauseAccepting();
    void admit(int connection);
    void enqueue(RequestReader* reader);
    void deliver(RequestReader* reader);
    void refuse(RequestReader* reader, const QString& why);
    void unpublish();

    QString m_name;
    QString m_socketPath;
    Handler m_handler;
    int m_listener = -1;
    QSocketNotifier* m_listenerNotifier = nullptr;
    quint64 m_socketDevice = 0;
    quint64 m_socketInode = 0;
    QQueue<RequestReader*> m_ready;
    bool m_delivering = false;
};
