// Systems without a look-up of a connection's owner: nobody can be told
// apart, so nobody is let in.

#include "PeerOwner.h"

namespace web {

std::optional<uint> tcpPeerOwner(qintptr)
{
    return std::nullopt;
}

uint ownUserId()
{
    return 0;
}

} // namespace web
