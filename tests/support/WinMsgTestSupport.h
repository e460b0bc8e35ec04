#pragma once
// Test helpers for the window-message layer: a private rendezvous folder, frames
// built by hand from the byte table in docs/window-messages.md, and raw socket
// peers that speak those bytes without the layer's own code.

#include "UniqueFd.h"
#include "WinMsg.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <future>

// XDG_RUNTIME_DIR points at a fresh temporary folder while this lives.
class RuntimeFolder
{
public:
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString rendezvous() const { return m_dir.path() + QStringLiteral("/winmsg"); }
    QString socketFile(const QString& name) const { return rendezvous() + QLatin1Char('/') + name; }
    // Creates the rendezvous folder as the layer would.
    void createRendezvous() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// One request, field by field.
struct HandFrame
{
    QByteArray magic = QByteArrayLiteral("WMSG");
    quint32 message = 0x4A;
    quint64 wParam = 0;
    quint64 dwData = 0;
    qint64 announced = -1; // cbData; -1 announces the payload's real size
    quint32 reserved = 0;
    QByteArray payload;

    QByteArray bytes() const;
};

QByteArray replyBytes(qint64 value);

// What came back on a connection before it closed or the wait ran out.
struct Ending
{
    QByteArray received;
    bool closed = false;
};

// A client on the receiver's own thread: it never blocks, and lets the event
// loop run while it waits.
class RawClient
{
public:
    explicit RawClient(const QString& socketPath);

    bool isConnected() const { return m_fd.isValid(); }
    bool write(const QByteArray& bytes, int timeoutMs = 5000);
    void shutdownWrite();
    Ending waitForEnd(int timeoutMs);

private:
    UniqueFd m_fd;
};

// A server that is not the layer's receiver, for testing senders that run on
// another thread. Connections that close before their first byte (liveness
// probes) are skipped.
class RawServer
{
public:
    explicit RawServer(const QString& socketPath);

    bool isListening() const { return m_fd.isValid(); }
    // A connection with its first bytes waiting, or an invalid one after timeoutMs.
    UniqueFd acceptRequest(int timeoutMs);

private:
    UniqueFd m_fd;
};

// Blocking helpers for RawServer's connections.
QByteArray readBytes(int fd, int count, int timeoutMs);
bool writeBytes(int fd, const QByteArray& bytes);

// Binds a socket at path and closes it: what a crashed owner leaves behind.
bool makeStaleSocket(const QString& socketPath);

// FindWindowW and SendMessageW with WM_COPYDATA on a thread of their own.
std::future<LRESULT> sendInBackground(const QString& window, quint64 wParam, quint64 dwData, const QByteArray& payload);

// Lets the event loop run until the future is ready or timeoutMs passes.
bool waitWhileServing(std::future<LRESULT>& future, int timeoutMs);
