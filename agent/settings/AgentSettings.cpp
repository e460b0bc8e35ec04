#include "AgentSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace settings {

namespace {
const QString kRelativePath = QStringLiteral("padagent/padagent.conf");
} // namespace

QString userSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + kRelativePath;
}

QVariant settingValue(const QString& key, const QVariant& fallback)
{
    const QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, kRelativePath);
    for (const QString& file : files) {
        const QSettings settings(file, QSettings::IniFormat);
        if (settings.contains(key))
            return settings.value(key);
    }
    return fallback;
}

} // namespace settings
