// padagent-webgate: started by systemd with the sockets of its socket unit
// (the web door's port on 127.0.0.1 and ::1, and its own socket below /run),
// as an unprivileged system user. docs/web-door.md, "For administrators".

#include "Gate.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first descriptor systemd passes (sd_listen_fds(3)).
constexpr int kFirstPassed = 3;

int passedCount()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (!pid || !count || std::to_string(getpid()) != pid)
        return 0;
    return std::atoi(count);
}

int familyOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    int listening = 0;
    socklen_t flagSize = sizeof listening;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0
        || getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || !listening)
        return AF_UNSPEC;
    return address.ss_family;
}

} // namespace

int main()
{
    std::vector<int> portSockets, gateSockets;
    for (int descriptor = kFirstPassed; descriptor < kFirstPassed + passedCount(); ++descriptor) {
        // The gate takes all that waits on a socket, then goes back to poll.
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        const int family = familyOf(descriptor);
        if (family == AF_INET || family == AF_INET6)
            portSockets.push_back(descriptor);
        else if (family == AF_UNIX)
            gateSockets.push_back(descriptor);
    }
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (portSockets.empty() || gateSockets.empty()) {
        std::fprintf(stderr, "padagent-webgate: started without the port's sockets or its own; it runs from "
                             "padagent-webgate.socket\n");
        return 1;
    }
    return webgate::Gate(portSockets, gateSockets).run();
}
