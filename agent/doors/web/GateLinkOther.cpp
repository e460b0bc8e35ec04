// Systems without the system's gate: the door listens itself.

#include "GateLink.h"

namespace web {

GateLink::GateLink(QObject* parent)
    : QObject(parent)
{
}

GateLink::~GateLink() = default;

GateLink::Joined GateLink::join()
{
    return Joined::NoGate;
}

QString GateLink::where() const
{
    return QString();
}

void GateLink::receive()
{
}

void GateLink::closeChannel()
{
}

} // namespace web
