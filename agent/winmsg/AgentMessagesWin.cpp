#include "AgentMessages.h"

// A registered message: the same number in every process of the session, and
// one that no other program uses for something else.
UINT showConsoleMessage()
{
    static const UINT message = RegisterWindowMessageW(L"padagent.ShowConsole");
    return message;
}
