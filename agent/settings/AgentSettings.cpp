/*
 * Settings are looked up afresh on each call: the configuration path yields candidate files in
 * order of priority, distrustOf judges each one before it is opened, and the first believed file
 * that holds the key supplies the value. Between calls only the set of files already warned about
 * is kept.
 */
#include "AgentSettings.h"

#include "SettingsTrust.h"

#include <QDebug>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace settings {

namespace {

const QString kRelativePath = QStringLiteral("padagent/padagent.conf");

// Said once for each file, however often a setting is read.
bool believed(const QString& file)
{
    static QSet<QString> toldOf;
    const QString distrust = distrustOf(file);
    if (distrust.isEmpty())
        return true;
    if (!toldOf.contains(file)) {
        toldOf.insert(file);
        // Both strings go in through one arg call, so a "%2" inside a file name is not taken for a
        // placeholder.
        qWarning().noquote() << QStringLiteral("settings: ignored %1: %2").arg(file, distrust);
    }
    return false;
}

} // namespace

QString userSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + kRelativePath;
}

QVariant settingValue(const QString& key, const QVariant& fallback)
{
    const QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, kRelativePath);
    for (const QString& file : files) {
        // A refused file is passed over and the search goes on, so the system's file can still
        // answer for the user's.
        if (!believed(file))
            continue;
        const QSettings settings(file, QSettings::IniFormat);
        // Presence decides, not content: a key stored with an empty value still hides the same key
        // further along the path.
        if (settings.contains(key))
            return settings.value(key);
    }
    return fallback;
}

} // namespace settings
