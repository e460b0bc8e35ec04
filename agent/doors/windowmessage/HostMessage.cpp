#include "HostMessage.h"

#include <QStringList>

namespace {

// Up to the first zero byte, never beyond cbData: hosts do not always send one.
QString payloadText(const COPYDATASTRUCT& data)
{
    if (!data.lpData)
        return QString();
    const char* bytes = static_cast<const char*>(data.lpData);
    return QString::fromUtf8(bytes, static_cast<int>(qstrnlen(bytes, data.cbData)));
}

} // namespace

HostMessage readHostMessage(const COPYDATASTRUCT& data)
{
    HostMessage message;
    message.kind = data.dwData;
    message.payload = payloadText(data);
    const QStringList fields = message.payload.split(QLatin1Char(';'));
    message.drive = fields.value(0);
    message.baseName = fields.value(1);
    const QStringList options = fields.mid(2);
    message.ink = options.contains(QLatin1String("ink"));
    message.failures = options.contains(QLatin1String("failures"));
    return message;
}
