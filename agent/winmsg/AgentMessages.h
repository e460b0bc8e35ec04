#pragma once
// Messages of padagent's own on the window-message layer. They are not part of
// the host contract: only padagent sends them, to the padagent already running.

#include "WinMsg.h"

// Asks the running padagent to show its service console; no data travels with
// it (wParam and lParam 0). The window answers 1 once the console is shown.
UINT showConsoleMessage();
