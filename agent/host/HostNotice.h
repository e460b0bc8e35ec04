#pragma once

// One notice (host::HostNotice) to the host's "PrintDlg" window, if it is
// there. Touches no widget, so any thread may send it; it blocks until the
// host has handled the notice.
void sendHostNotice(int notice);
