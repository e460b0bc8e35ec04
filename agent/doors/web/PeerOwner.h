#pragma once
// Who owns the other end of a TCP connection on this machine. Asked of the
// kernel, not of the peer, so a peer cannot claim another user's name.

#include <QHostAddress>

#include <optional>

namespace web {

// The user id owning the local socket that is connected from peer:peerPort to
// local:localPort; nothing when the kernel knows no such socket (the peer is
// not on this machine, or it went away) or cannot be asked.
std::optional<uint> tcpPeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                                 quint16 localPort);

// The user id padagent runs as.
uint ownUserId();

} // namespace web
