#include "AgentMessages.h"

#include "MessageFrame.h"

UINT showConsoleMessage()
{
    return messageframe::kShowConsoleMessage;
}
