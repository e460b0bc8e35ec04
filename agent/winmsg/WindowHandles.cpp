#include "WindowHandles.h"

#include <QStringList>

#include <mutex>

namespace windowhandles {

namespace {

// Handles are used from the GUI thread and from the fingerprint module's thread.
std::mutex g_namesLock;
QStringList g_names; // handle value n stands for g_names[n - 1]

} // namespace

HWND forName(const QString& name)
{
    const std::lock_guard<std::mutex> lock(g_namesLock);
    int index = g_names.indexOf(name);
    if (index < 0) {
        g_names.append(name);
        index = g_names.size() - 1;
    }
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(index) + 1);
}

QString nameOf(HWND handle)
{
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    const std::lock_guard<std::mutex> lock(g_namesLock);
    if (value == 0 || value > std::uintptr_t(g_names.size()))
        return QString();
    return g_names.at(int(value - 1));
}

} // namespace windowhandles
