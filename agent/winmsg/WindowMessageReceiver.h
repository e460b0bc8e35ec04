#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>

class QSocketNotifier;
class RequestReader;

// Publishes a window under a name so that FindWindowW and SendMessageW in other
// processes reach it, and hands each message it carries to a handler on this
// object's thread, shaped as the window's nativeEvent expects it: eventType
// "windows_generic_MSG", message pointing at a MSG whose lParam points at a
// COPYDATASTRUCT (padagent's own messages come with lParam 0). The sender gets
// 1 when the handler returned true, else 0.
// Messages reach the handler one at a time, in the order they arrived complete.
// On Windows a hidden window of this thread, made by serve(), takes the
// messages the system delivers (MessageWindowWin.h); a named mutex holds the
// name from claim() on.
class WindowMessageReceiver : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(const QByteArray& eventType, void* message, long* result)>;

    explicit WindowMessageReceiver(QObject* parent = nullptr);
    // Removes the socket file while it is still the one this receiver made.
    ~WindowMessageReceiver() override;

    enum class PublishResult {
        Published,
        NameOwned, // a running window owns the name
        Failed,    // invalid name, refused rendezvous folder, no socket; logged
    };

    // Takes the name, so that no other process can publish it, without
    // serving yet: requests wait until serve() hands them to a handler.
    PublishResult claim(const QString& name);
    void serve(Handler handler);
    // claim() and serve() in one. False, with one log line saying why, when the
    // name could not be claimed.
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
    void* m_nameMutex = nullptr; // Windows only
    void* m_window = nullptr;    // Windows only: the MessageWindow
};
