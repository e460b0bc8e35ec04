#include "WinMsgTestSupport.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

constexpr int kPollStepMs = 5;

sockaddr_un addressOf(const QString& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    std::strncpy(address.sun_path, encoded.constData(), sizeof address.sun_path - 1);
    return address;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

} // namespace

RuntimeFolder::RuntimeFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/wm-XXXXXX"))
    , m_previous(qgetenv("XDG_RUNTIME_DIR"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

RuntimeFolder::~RuntimeFolder()
{
    if (m_hadPrevious)
        qputenv("XDG_RUNTIME_DIR", m_previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

void RuntimeFolder::createRendezvous() const
{
    ::mkdir(QFile::encodeName(rendezvous()).constData(), 0700);
}

QByteArray HandFrame::bytes() const
{
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData(magic.constData(), magic.size());
    stream << message << wParam << dwData << quint32(announced < 0 ? payload.size() : announced) << reserved;
    stream.writeRawData(payload.constData(), payload.size());
    return frame;
}

QByteArray replyBytes(qint64 value)
{
    QByteArray reply;
    QDataStream stream(&reply, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << value;
    return reply;
}

RawClient::RawClient(const QString& socketPath)
    : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_un address = addressOf(socketPath);
    if (::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        m_fd.reset();
}

bool RawClient::write(const QByteArray& bytes, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int written = 0;
    while (written < bytes.size() && clock.elapsed() < timeoutMs) {
        const ssize_t count = ::send(m_fd.get(), bytes.constData() + written, size_t(bytes.size() - written),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0)
            written += int(count);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            QTest::qWait(kPollStepMs);
        else
            return false;
    }
    return written == bytes.size();
}

void RawClient::shutdownWrite()
{
    ::shutdown(m_fd.get(), SHUT_WR);
}

Ending RawClient::waitForEnd(int timeoutMs)
{
    Ending ending;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        char buffer[64];
        const ssize_t count = ::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            ending.received.append(buffer, int(count));
        } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ending.closed = true;
            return ending;
        } else {
            QTest::qWait(kPollStepMs);
        }
    }
    return ending;
}

RawServer::RawServer(const QString& socketPath)
    : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_un address = addressOf(socketPath);
    if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_fd.get(), 16) != 0)
        m_fd.reset();
}

UniqueFd RawServer::acceptRequest(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    while (waitReadable(m_fd.get(), left())) {
        UniqueFd connection(::accept(m_fd.get(), nullptr, nullptr));
        char byte;
        if (connection.isValid() && waitReadable(connection.get(), left())
            && ::recv(connection.get(), &byte, 1, MSG_PEEK) > 0)
            return connection;
    }
    return UniqueFd();
}

QByteArray readBytes(int fd, int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < count && waitReadable(fd, int(std::max<qint64>(0, timeoutMs - clock.elapsed())))) {
        QByteArray chunk(count - bytes.size(), '\0');
        const ssize_t got = ::recv(fd, chunk.data(), size_t(chunk.size()), 0);
        if (got <= 0)
            break;
        bytes.append(chunk.constData(), int(got));
    }
    return bytes;
}

bool writeBytes(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

bool makeStaleSocket(const QString& socketPath)
{
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(socketPath);
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::future<LRESULT> sendInBackground(const QString& window, quint64 wParam, quint64 dwData, const QByteArray& payload)
{
    return std::async(std::launch::async, [window, wParam, dwData, payload] {
        const std::wstring name = window.toStdWString();
        const HWND target = FindWindowW(nullptr, name.c_str());
        COPYDATASTRUCT data{};
        data.dwData = ULONG_PTR(dwData);
        data.cbData = DWORD(payload.size());
        data.lpData = payload.isEmpty() ? nullptr : const_cast<char*>(payload.constData());
        return SendMessageW(target, WM_COPYDATA, WPARAM(wParam), reinterpret_cast<LPARAM>(&data));
    });
}

bool waitWhileServing(std::future<LRESULT>& future, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(kPollStepMs);
    }
    return true;
}
