#include "WindowMessageReceiver.h"

#include "Rendezvous.h"
#include "RequestReader.h"
#include "WinMsg.h"
#include "WindowHandles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

constexpr int kAcceptPauseMs = 100;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Publishers in one folder take turns, so that two of them never both find the
// same stale socket and each replace the other's fresh one. Closing unlocks.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder)
        : m_folder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (m_folder.isValid() && ::flock(m_folder.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd m_folder;
};

// Only a file we cannot connect to is stale; a live owner keeps its name.
// Published means the name is free to take.
WindowMessageReceiver::PublishResult clearStaleSocket(const QString& path)
{
    using Result = WindowMessageReceiver::PublishResult;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::lstat(encoded.constData(), &info) != 0)
        return Result::Published;
    if (rendezvous::isLive(path))
        return Result::NameOwned;
    if (::unlink(encoded.constData()) != 0) {
        qWarning().noquote()
            << QStringLiteral("winmsg: cannot remove the stale socket \"%1\": %2").arg(path, errorText(errno));
        return Result::Failed;
    }
    qInfo().noquote() << QStringLiteral("winmsg: replaced the stale socket \"%1\"").arg(path);
    return Result::Published;
}

DWORD tickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace

WindowMessageReceiver::WindowMessageReceiver(QObject* parent)
    : QObject(parent)
{
}

WindowMessageReceiver::~WindowMessageReceiver()
{
    unpublish();
}

bool WindowMessageReceiver::publish(const QString& name, Handler handler)
{
    const PublishResult claimed = claim(name);
    if (claimed == PublishResult::NameOwned)
        qWarning().noquote() << QStringLiteral("winmsg: \"%1\" is owned by a running window; not publishing").arg(name);
    if (claimed != PublishResult::Published)
        return false;
    serve(std::move(handler));
    return true;
}

WindowMessageReceiver::PublishResult WindowMessageReceiver::claim(const QString& name)
{
    if (m_listener >= 0) {
        qWarning().noquote() << QStringLiteral("winmsg: already published as \"%1\"").arg(m_name);
        return PublishResult::Failed;
    }
    if (!rendezvous::isValidName(name)) {
        qWarning().noquote() << QStringLiteral("winmsg: \"%1\" is not a valid window name").arg(name);
        return PublishResult::Failed;
    }
    const QString path = rendezvous::socketPath(name);
    if (path.isEmpty())
        return PublishResult::Failed;
    const FolderLock lock(QFileInfo(path).path());
    const PublishResult cleared = clearStaleSocket(path);
    if (cleared != PublishResult::Published)
        return cleared;
    int error = 0;
    UniqueFd listener = rendezvous::listenAt(path, &error);
    if (!listener.isValid()) {
        if (error == EADDRINUSE)
            return PublishResult::NameOwned;
        qWarning().noquote() << QStringLiteral("winmsg: cannot publish \"%1\": %2").arg(name, errorText(error));
        return PublishResult::Failed;
    }
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        qWarning().noquote() << QStringLiteral("winmsg: the socket \"%1\" vanished: %2").arg(path, errorText(errno));
        return PublishResult::Failed;
    }
    m_socketDevice = info.st_dev;
    m_socketInode = info.st_ino;
    m_listener = listener.release();
    m_name = name;
    m_socketPath = path;
    return PublishResult::Published;
}

void WindowMessageReceiver::serve(Handler handler)
{
    if (m_listener < 0 || m_listenerNotifier)
        return;
    m_handler = std::move(handler);
    m_listenerNotifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &WindowMessageReceiver::acceptConnections);
}

void WindowMessageReceiver::unpublish()
{
    if (m_listener < 0)
        return;
    delete m_listenerNotifier;
    m_listenerNotifier = nullptr;
    const QByteArray encoded = QFile::encodeName(m_socketPath);
    struct stat info;
    if (::lstat(encoded.constData(), &info) == 0 && info.st_dev == m_socketDevice && info.st_ino == m_socketInode)
        ::unlink(encoded.constData());
    ::close(m_listener);
    m_listener = -1;
}

void WindowMessageReceiver::acceptConnections()
{
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            admit(connection);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            qWarning().noquote()
                << QStringLiteral("winmsg: accepting on \"%1\" failed: %2").arg(m_name, errorText(errno));
            pauseAccepting();
        }
        return;
    }
}

// Out of descriptors, the listener stays readable; wait instead of spinning.
void WindowMessageReceiver::pauseAccepting()
{
    m_listenerNotifier->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, m_listenerNotifier,
                       [notifier = m_listenerNotifier] { notifier->setEnabled(true); });
}

void WindowMessageReceiver::admit(int connection)
{
    UniqueFd owned(connection);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        qWarning().noquote()
            << QStringLiteral("winmsg: \"%1\" cannot identify a peer: %2").arg(m_name, errorText(errno));
        return;
    }
    if (peer.uid != ::geteuid()) {
        qWarning().noquote()
            << QStringLiteral("winmsg: \"%1\" refused a connection from user %2").arg(m_name).arg(peer.uid);
        return;
    }
    auto* reader = new RequestReader(std::move(owned), this);
    connect(reader, &RequestReader::completed, this, &WindowMessageReceiver::enqueue);
    connect(reader, &RequestReader::refused, this, &WindowMessageReceiver::refuse);
}

// A handler that spins an event loop must not see a second message meanwhile:
// those wait in the queue and follow when it returns.
void WindowMessageReceiver::enqueue(RequestReader* reader)
{
    m_ready.enqueue(reader);
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_ready.isEmpty())
        deliver(m_ready.dequeue());
    m_delivering = false;
}

void WindowMessageReceiver::deliver(RequestReader* reader)
{
    QByteArray& payload = reader->payload();
    const messageframe::RequestHeader& header = reader->header();
    COPYDATASTRUCT data{};
    data.dwData = ULONG_PTR(header.dwData);
    data.cbData = DWORD(payload.size());
    data.lpData = payload.isEmpty() ? nullptr : payload.data();
    MSG message{};
    message.hwnd = windowhandles::forName(m_name);
    message.message = UINT(header.message);
    message.wParam = WPARAM(header.wParam);
    message.lParam = header.message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&data) : 0;
    message.time = tickCount();
    // Like a window procedure's TRUE: a handler that gives no value of its own replies 1.
    long result = 1;
    const bool handled = m_handler(QByteArrayLiteral("windows_generic_MSG"), &message, &result);
    reader->reply(handled ? result : 0);
    reader->deleteLater();
}

void WindowMessageReceiver::refuse(RequestReader* reader, const QString& why)
{
    if (!why.isEmpty())
        qWarning().noquote() << QStringLiteral("winmsg: \"%1\" refused a request: %2").arg(m_name, why);
    reader->deleteLater();
}
