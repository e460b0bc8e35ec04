#pragma once
// Who owns the other end of a TCP connection on this machine: one exact
// look-up in the kernel's socket diagnostics (netlink sock_diag). Plain C++,
// no Qt: padagent's web door and the system's gate both ask it.

#include <optional>

#include <sys/socket.h>
#include <sys/types.h>

namespace webgate {

// The uid owning the peer's socket of a loopback connection, seen from this
// end (peer and local as getpeername and getsockname give them); nothing when
// the kernel does not know it, or no process holds the peer's socket any more
// (ENOTCONN). errno tells why when the look-up itself failed (EMFILE: no
// descriptor left to ask with).
std::optional<uid_t> tcpPeerUser(const sockaddr_storage& peer, const sockaddr_storage& local);

// The same for a connected socket.
std::optional<uid_t> tcpPeerUser(int connection);

} // namespace webgate
