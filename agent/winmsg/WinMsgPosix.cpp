// FindWindowW, IsWindow and SendMessageW over the rendezvous folder's sockets.

#include "WinMsg.h"

#include "MessageFrame.h"
#include "Rendezvous.h"
#include "WindowHandles.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kConnectRetryPause(10);

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// True when fd became ready (or failed, which the next call reports) in time.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            return false;
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, left);
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A listener whose queue is full is alive; try again until the deadline.
UniqueFd connectBefore(const QString& path, Clock::time_point deadline)
{
    for (;;) {
        int error = 0;
        UniqueFd connection = rendezvous::connectTo(path, &error);
        if (connection.isValid() || error != EAGAIN || millisecondsLeft(deadline) == 0)
            return connection;
        std::this_thread::sleep_for(kConnectRetryPause);
    }
}

bool writeAll(int fd, const QByteArray& bytes, Clock::time_point deadline)
{
    int written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (count > 0)
            written += int(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && wouldBlock(errno) && waitFor(fd, POLLOUT, deadline))
            continue;
        else
            return false;
    }
    return true;
}

bool readExactly(int fd, char* buffer, int size, Clock::time_point deadline)
{
    int received = 0;
    while (received < size) {
        const ssize_t count = ::recv(fd, buffer + received, size_t(size - received), 0);
        if (count > 0)
            received += int(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && wouldBlock(errno) && waitFor(fd, POLLIN, deadline))
            continue;
        else
            return false;
    }
    return true;
}

bool isSendable(const COPYDATASTRUCT* data)
{
    return data != nullptr && data->cbData <= messageframe::kMaxPayloadSize
           && (data->cbData == 0 || data->lpData != nullptr);
}

// Empty for a message the layer does not carry.
QByteArray requestFor(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == messageframe::kShowConsoleMessage)
        return lParam == 0 ? messageframe::encodeRequest(message, wParam, 0, QByteArray()) : QByteArray();
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message != WM_COPYDATA || !isSendable(data))
        return QByteArray();
    const QByteArray payload(static_cast<const char*>(data->lpData), int(data->cbData));
    return messageframe::encodeRequest(message, wParam, data->dwData, payload);
}

} // namespace

HWND FindWindowW(LPCWSTR, LPCWSTR windowName)
{
    if (windowName == nullptr)
        return nullptr;
    const QString name = QString::fromWCharArray(windowName);
    const QString path = rendezvous::socketPath(name);
    if (path.isEmpty() || !rendezvous::isLive(path))
        return nullptr;
    return windowhandles::forName(name);
}

BOOL IsWindow(HWND window)
{
    const QString name = windowhandles::nameOf(window);
    if (name.isEmpty())
        return 0;
    const QString path = rendezvous::socketPath(name);
    return !path.isEmpty() && rendezvous::isLive(path);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(messageframe::kReplyLimitMs);
    const QByteArray request = requestFor(message, wParam, lParam);
    if (request.isEmpty())
        return 0;
    const QString name = windowhandles::nameOf(window);
    if (name.isEmpty())
        return 0;
    const QString path = rendezvous::socketPath(name);
    if (path.isEmpty())
        return 0;
    const UniqueFd connection = connectBefore(path, deadline);
    if (!connection.isValid())
        return 0;
    char reply[messageframe::kReplySize];
    if (!writeAll(connection.get(), request, deadline)
        || !readExactly(connection.get(), reply, messageframe::kReplySize, deadline))
        return 0;
    return LRESULT(messageframe::decodeReply(reply));
}
