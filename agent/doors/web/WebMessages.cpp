#include "WebMessages.h"

#include "HostContract.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace web {

namespace {

const QLatin1String kId("id");

int kindNamed(const QString& request)
{
    if (request == QLatin1String("signature"))
        return contract::SignFirst;
    if (request == QLatin1String("signature-again"))
        return contract::SignSecond;
    if (request == QLatin1String("fingerprint"))
        return contract::Fingerprint;
    return 0;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject event(const QJsonValue& id, const char* name)
{
    return QJsonObject{{kId, id}, {QLatin1String("event"), QLatin1String(name)}};
}

} // namespace

ParsedWebMessage parseWebMessage(const QByteArray& text)
{
    ParsedWebMessage parsed;
    QJsonParseError problem{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.error = QStringLiteral("not a JSON object");
        return parsed;
    }
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(kId);
    if (!id.isString() && !id.isDouble()) {
        parsed.error = QStringLiteral("\"id\" must be a string or a number");
        return parsed;
    }
    parsed.request.id = id;
    const QString request = object.value(QLatin1String("request")).toString();
    parsed.request.cancel = request == QLatin1String("cancel");
    parsed.request.kind = kindNamed(request);
    if (parsed.request.cancel)
        return parsed;
    if (parsed.request.kind == 0) {
        parsed.error =
            QStringLiteral("\"request\" must be \"signature\", \"signature-again\", \"fingerprint\" or \"cancel\"");
        return parsed;
    }
    for (const char* flag : {"live", "ink"}) {
        const QJsonValue value = object.value(QLatin1String(flag));
        if (!value.isUndefined() && !value.isBool()) {
            parsed.error = QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(flag));
            return parsed;
        }
    }
    parsed.request.live = object.value(QLatin1String("live")).toBool();
    parsed.request.ink = object.value(QLatin1String("ink")).toBool();
    return parsed;
}

QByteArray acceptedEvent(const QJsonValue& id)
{
    return compact(event(id, "accepted"));
}

QByteArray penEvent(const QJsonValue& id, const QVector<PenPoint>& points)
{
    QJsonArray list;
    for (const PenPoint& point : points)
        list.append(QJsonArray{point.x, point.y, point.pressure});
    QJsonObject object = event(id, "pen");
    object.insert(QLatin1String("points"), list);
    return compact(object);
}

QByteArray confirmedEvent(const QJsonValue& id)
{
    return compact(event(id, "confirmed"));
}

QByteArray resultEvent(const QJsonValue& id, const QString& name, const QByteArray& png, const QString& inkml)
{
    QJsonObject object = event(id, name.toLatin1().constData());
    object.insert(QLatin1String("png"), QString::fromLatin1(png.toBase64()));
    if (!inkml.isEmpty())
        object.insert(QLatin1String("inkml"), inkml);
    return compact(object);
}

QByteArray failedEvent(const QJsonValue& id, const QString& reason)
{
    QJsonObject object = event(id, "failed");
    object.insert(QLatin1String("reason"), reason);
    return compact(object);
}

QByteArray supersededEvent(const QJsonValue& id)
{
    return compact(event(id, "superseded"));
}

QByteArray errorEvent(const QJsonValue& id, const QString& reason)
{
    QJsonObject object{{QLatin1String("event"), QLatin1String("error")}, {QLatin1String("reason"), reason}};
    if (id.isString() || id.isDouble())
        object.insert(kId, id);
    return compact(object);
}

} // namespace web
