#pragma once
// Who owns the other end of a TCP connection on this machine. Asked of the
// kernel, not of the peer, so a peer cannot claim another user's name.

#include <QtGlobal>

#include <optional>

namespace web {

// The user id owning the local socket at the other end of this connected
// socket; nothing when the kernel knows no such socket (the peer is not on
// this machine, or it went away) or cannot be asked (errno says why).
std::optional<uint> tcpPeerOwner(qintptr connection);

// The user id padagent runs as.
uint ownUserId();

} // namespace web
