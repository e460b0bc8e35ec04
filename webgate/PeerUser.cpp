#include "PeerUser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webgate {

namespace {

struct LookUp
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// Address and port of either family, in the byte order the kernel keeps them.
void addressOf(const sockaddr_storage& address, __be32 out[4], __be16* port)
{
    std::memset(out, 0, 4 * sizeof(__be32));
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(out, &ipv4.sin_addr, sizeof ipv4.sin_addr);
        *port = ipv4.sin_port;
        return;
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(out, &ipv6.sin6_addr, sizeof ipv6.sin6_addr);
    *port = ipv6.sin6_port;
}

// The peer's socket, seen from its side: its source is the peer, its
// destination this end.
LookUp lookUpFor(const sockaddr_storage& peer, const sockaddr_storage& local)
{
    LookUp message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = __u8(peer.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    addressOf(peer, message.request.id.idiag_src, &message.request.id.idiag_sport);
    addressOf(local, message.request.id.idiag_dst, &message.request.id.idiag_dport);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

// A socket that no process holds any more (its owner closed it at once: it
// lingers in FIN_WAIT2 or TIME_WAIT) has no inode, and the kernel reports it
// as root's: its owner is unknown, never root.
std::optional<uid_t> ownerFromReply(const char* reply, ssize_t length)
{
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, length) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* socketState = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (socketState->idiag_inode == 0) {
        errno = ENOTCONN;
        return std::nullopt;
    }
    return socketState->idiag_uid;
}

std::optional<uid_t> askKernel(int diag, const LookUp& message)
{
    const timeval limit{1, 0};
    setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = recv(diag, reply, sizeof reply, 0);
    if (length <= 0)
        return std::nullopt;
    return ownerFromReply(reply, length);
}

} // namespace

std::optional<uid_t> tcpPeerUser(const sockaddr_storage& peer, const sockaddr_storage& local)
{
    if ((peer.ss_family != AF_INET && peer.ss_family != AF_INET6) || peer.ss_family != local.ss_family)
        return std::nullopt;
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    const std::optional<uid_t> owner = askKernel(diag, lookUpFor(peer, local));
    const int lookUpError = errno;
    close(diag);
    errno = lookUpError;
    return owner;
}

std::optional<uid_t> tcpPeerUser(int connection)
{
    sockaddr_storage peer{}, local{};
    socklen_t peerSize = sizeof peer, localSize = sizeof local;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0
        || getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        return std::nullopt;
    return tcpPeerUser(peer, local);
}

} // namespace webgate
