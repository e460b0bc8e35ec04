#include "ControlServer.h"

#include "ControlCommands.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vpad {

namespace {

constexpr int kMaxLineLength = 1 << 20;
constexpr int kBacklog = 8;

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on is left over from a process that died.
bool isStaleSocket(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    close(probe);
    struct stat info;
    return refused && lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = send(fd, data, size_t(left), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

ControlServer::ControlServer(VirtualPad& pad, std::string socketPath)
    : m_pad(pad)
    , m_path(std::move(socketPath))
{
}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start(std::string& error)
{
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        error = systemError("pipe");
        return false;
    }
    if (!bindSocket(error)) {
        stop();
        return false;
    }
    m_owner = getpid();
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

bool ControlServer::bindSocket(std::string& error)
{
    sockaddr_un address;
    if (!fillAddress(m_path, address)) {
        error = "socket path empty or too long: " + m_path;
        return false;
    }
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = systemError("socket");
        return false;
    }
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    if (bind(m_listenFd, raw, sizeof address) != 0) {
        if (errno != EADDRINUSE || !isStaleSocket(address)) {
            error = systemError("bind");
            return false;
        }
        unlink(m_path.c_str());
        if (bind(m_listenFd, raw, sizeof address) != 0) {
            error = systemError("bind");
            return false;
        }
    }
    // Owner only, set before listen() so no other user can ever connect.
    if (chmod(m_path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(m_listenFd, kBacklog) != 0) {
        error = systemError("listen");
        unlink(m_path.c_str());
        return false;
    }
    return true;
}

void ControlServer::stop()
{
    m_stopping = true;
    if (m_wakePipe[1] >= 0) {
        const char wake = 1;
        (void)!write(m_wakePipe[1], &wake, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        for (auto& session : m_sessions) {
            shutdown(session->fd, SHUT_RDWR);
            session->thread.join();
            close(session->fd);
        }
        m_sessions.clear();
    }
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
        // A forked child inherits this object but not the socket it stands for.
        if (getpid() == m_owner)
            unlink(m_path.c_str());
    }
    for (int& fd : m_wakePipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

bool ControlServer::waitReadable(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
    while (!m_stopping) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents != 0)
            return false;
        if (fds[0].revents != 0)
            return true;
    }
    return false;
}

void ControlServer::acceptLoop()
{
    while (waitReadable(m_listenFd)) {
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        reapFinishedSessions();
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        auto session = std::make_unique<Session>();
        session->fd = client;
        Session& started = *session;
        m_sessions.push_back(std::move(session));
        started.thread = std::thread([this, &started] { serve(started); });
    }
}

void ControlServer::reapFinishedSessions()
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (!(*it)->done) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        close((*it)->fd);
        it = m_sessions.erase(it);
    }
}

void ControlServer::serve(Session& session)
{
    QByteArray pending;
    char chunk[4096];
    while (waitReadable(session.fd)) {
        const ssize_t received = recv(session.fd, chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        pending.append(chunk, int(received));
        if (!answerCompleteLines(session.fd, pending))
            break;
        if (pending.size() > kMaxLineLength) {
            writeAll(session.fd, QByteArrayLiteral("error line too long\n"));
            break;
        }
    }
    session.done = true;
}

bool ControlServer::answerCompleteLines(int fd, QByteArray& pending)
{
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (!writeAll(fd, controlReply(m_pad, line, m_stopping) + '\n'))
            return false;
    }
    return true;
}

} // namespace vpad
