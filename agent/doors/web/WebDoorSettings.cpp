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

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("[::1]") || host == QLatin1String("::1")
           || host == QLatin1String("localhost");
}

// What a browser sends for the page: lower-case scheme and host, the port only
// where it is not the scheme's own, no path. Empty when the text names no page.
QString browserOrigin(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment() || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return QString();
    const QUrl::FormattingOptions bare = QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::StripTrailingSlash;
    QUrl normal = url.adjusted(bare);
    const int defaultPort = normal.scheme() == QLatin1String("https") ? 443 : 80;
    if (normal.port() == defaultPort)
        normal.setPort(-1);
    return normal.toString(QUrl::FullyEncoded);
}

QString portProblem(const QVariant& port)
{
    return QStringLiteral("web door: port \"%1\" is no port (1 to 65535), %2 is used")
        .arg(port.toString())
        .arg(kDefaultWebPort);
}

// One origin as the settings give it: kept, refused, or kept with a warning.
void takeOrigin(const QString& origin, WebDoorSettings& settings)
{
    if (origin == QLatin1String("null")) {
        settings.problems << QStringLiteral("web door: \"null\" is refused: every page opened from a file sends it");
        return;
    }
    const QString sent = browserOrigin(origin);
    if (sent.isEmpty()) {
        settings.problems
            << QStringLiteral("web door: \"%1\" is no origin (scheme://host[:port]), left out").arg(origin);
        return;
    }
    if (sent != origin) {
        settings.problems
            << QStringLiteral("web door: \"%1\" is never sent by a browser, left out: write \"%2\"").arg(origin, sent);
        return;
    }
    settings.origins << origin;
    const QUrl url(origin);
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        settings.problems << QStringLiteral("web door: \"%1\" is kept, but current Chromium lets no http page "
                                            "reach the loopback (Local Network Access): serve the page over https")
                                 .arg(origin);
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
            settings.problems << portProblem(port);
    }
    for (const QString& origin : originList(origins))
        takeOrigin(origin, settings);
    return settings;
}

WebDoorSettings readWebDoorSettings()
{
    return webDoorSettingsFrom(settings::settingValue(QStringLiteral("web/port")),
                               settings::settingValue(QStringLiteral("web/origins")));
}

} // namespace web
