// The kernel's socket diagnostics (netlink sock_diag): one exact look-up of
// the peer's socket by its four addresses, answered with its owner's uid.

#include "PeerOwner.h"

#include "UniqueFd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace web {

namespace {

struct LookUp
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

void fillAddress(const QHostAddress& address, int family, __be32 out[4])
{
    std::memset(out, 0, 4 * sizeof(__be32));
    if (family == AF_INET) {
        const quint32 ipv4 = htonl(address.toIPv4Address());
        std::memcpy(out, &ipv4, sizeof ipv4);
        return;
    }
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    std::memcpy(out, &ipv6, sizeof ipv6);
}

// The peer's socket, seen from its side: its source is the peer, its
// destination this end.
LookUp lookUpFor(int family, const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    LookUp message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    fillAddress(peer, family, message.request.id.idiag_src);
    fillAddress(local, family, message.request.id.idiag_dst);
    message.request.id.idiag_if = 0;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

std::optional<uint> ownerFromReply(const char* reply, ssize_t length)
{
    for (auto* header = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint> tcpPeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                                 quint16 localPort)
{
    // An IPv4 peer may reach a dual-stack socket as ::ffff:a.b.c.d; the kernel
    // files it under AF_INET6 then.
    const int family = peer.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
    UniqueFd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.isValid())
        return std::nullopt;
    const timeval limit{1, 0};
    setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const LookUp message = lookUpFor(family, peer, peerPort, local, localPort);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = recv(diag.get(), reply, sizeof reply, 0);
    if (length <= 0)
        return std::nullopt;
    return ownerFromReply(reply, length);
}

uint ownUserId()
{
    return getuid();
}

} // namespace web
