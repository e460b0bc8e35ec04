#pragma once
// The control channel's line protocol: one command line in, one reply line
// out ("ok ..." or "error ...").

#include <QByteArray>

#include <atomic>

namespace vpad {

class VirtualPad;

// `stopping` cuts a running `wait` short when the channel shuts down.
QByteArray controlReply(VirtualPad& pad, const QByteArray& line, const std::atomic<bool>& stopping);

} // namespace vpad
