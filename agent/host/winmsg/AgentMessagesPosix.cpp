#include "AgentMessages.h"

#include "WireFormat.h"

UINT showConsoleMessage()
{
    return wire::kShowConsoleMessage;
}
