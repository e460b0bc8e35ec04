#pragma once
// The D-Bus door's section of padagent.conf:
//   [dbus]
//   enabled=false

#include <QStringList>
#include <QVariant>

namespace dbus {

struct DbusDoorSettings
{
    // On wherever there is a session bus; the bus itself lets in only the same user.
    bool enabled = true;
    // For the log, one line each: the values that could not be used.
    QStringList problems;
};

DbusDoorSettings readDbusDoorSettings();
// Exposed for the tests: the value as QSettings reads it.
DbusDoorSettings dbusDoorSettingsFrom(const QVariant& enabled);

} // namespace dbus
