// The kernel's socket diagnostics, the same look-up the system's gate makes.

#include "PeerOwner.h"

#include "PeerUser.h"

#include <unistd.h>

namespace web {

std::optional<uint> tcpPeerOwner(qintptr connection)
{
    const std::optional<uid_t> owner = webgate::tcpPeerUser(int(connection));
    return owner ? std::optional<uint>(*owner) : std::nullopt;
}

uint ownUserId()
{
    return getuid();
}

} // namespace web
