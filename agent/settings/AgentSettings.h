#pragma once
// padagent's settings: INI files named padagent/padagent.conf along the XDG
// configuration path, the user's ($XDG_CONFIG_HOME, ~/.config) over the
// system's ($XDG_CONFIG_DIRS, /etc/xdg). A file another user could have
// written is ignored, with one line on the debug channel.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace settings {

// The user's file, the one padagent writes.
QString userSettingsFile();
// The value of key ("section/name") from the first file along the path that
// has it, the user's first.
QVariant settingValue(const QString& key, const QVariant& fallback = QVariant());

} // namespace settings
