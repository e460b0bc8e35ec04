#pragma once

// One notice (contract::HostNotice) to the host's "PrintDlg" window, if it is
// there. Touches no widget, so any thread may send it; it waits at most 5
// seconds for the host, which a hung host cannot stretch.
void sendHostNotice(int notice);
