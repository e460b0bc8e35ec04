#pragma once

#include <string>

// One notice (contract::HostNotice) to the host's "PrintDlg" window, if it is
// there, with its data: the text and a terminating zero ("test" unless the
// notice says otherwise). Touches no widget, so any thread may send it; it
// waits at most 5 seconds for the host, which a hung host cannot stretch.
void sendHostNotice(int notice, const std::string& text = "test");
