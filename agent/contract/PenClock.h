#pragma once
// The clock the link stamps each pen report with when it reads it, and that
// the signer's ink counts its times in. Monotonic and the same on every
// thread, so a stamp taken on the link thread means the same on the GUI thread.

#include <QtGlobal>

#include <chrono>

namespace contract {

inline qint64 penClockMs()
{
    const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count();
}

} // namespace contract
