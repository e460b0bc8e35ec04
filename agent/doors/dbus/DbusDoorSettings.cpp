#include "DbusDoorSettings.h"

#include "AgentSettings.h"

namespace dbus {

DbusDoorSettings readDbusDoorSettings()
{
    return dbusDoorSettingsFrom(settings::settingValue(QStringLiteral("dbus/enabled")));
}

// A value that is neither on nor off leaves the door as it is by default:
// a typo must not close it silently.
DbusDoorSettings dbusDoorSettingsFrom(const QVariant& enabled)
{
    DbusDoorSettings settings;
    if (!enabled.isValid())
        return settings;
    const QString text = enabled.toString().trimmed().toLower();
    if (QStringList{"false", "no", "off", "0"}.contains(text))
        settings.enabled = false;
    else if (!QStringList{"true", "yes", "on", "1"}.contains(text))
        settings.problems << QStringLiteral("D-Bus door: enabled=\"%1\" is neither true nor false, the door stays on")
                                 .arg(enabled.toString());
    return settings;
}

} // namespace dbus
