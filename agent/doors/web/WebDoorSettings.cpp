#include "WebDoorSettings.h"

#include "AgentSettings.h"

#include <QUrl>

namespace web {

namespace {

// QSettings reads an unquoted list with commas as a string list, a single
// origin as a string; both are taken apart the same way.
QStringList originList(const QVariant& value)
{
    QStringList origins;
    for (const QString& part : value.toStringList().join(QLatin1Char(',')).split(QLatin1Char(','))) {
        const QString origin = part.trimmed();
        if (!origin.isEmpty())
            origins << origin;
    }
    return origins;
}

// An origin as browsers send it: scheme and host, a port only where one is
// given, no path, no trailing slash.
bool isOrigin(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && url.path().isEmpty()
           && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace

WebDoorSettings webDoorSettingsFrom(const QVariant& port, const QVariant& origins)
{
    WebDoorSettings settings;
    if (port.isValid()) {
        bool ok = false;
        const uint value = port.toString().trimmed().toUInt(&ok);
        if (ok && value > 0 && value <= 65535)
            settings.port = quint16(value);
        else
            settings.problem = QStringLiteral("web door: port \"%1\" is no port, %2 is used")
                                   .arg(port.toString())
                                   .arg(kDefaultWebPort);
    }
    for (const QString& origin : originList(origins)) {
        if (isOrigin(origin))
            settings.origins << origin;
        else
            settings.problem =
                QStringLiteral("web door: \"%1\" is no origin (scheme://host[:port]), left out").arg(origin);
    }
    return settings;
}

WebDoorSettings readWebDoorSettings()
{
    return webDoorSettingsFrom(settings::settingValue(QStringLiteral("web/port")),
                               settings::settingValue(QStringLiteral("web/origins")));
}

} // namespace web
