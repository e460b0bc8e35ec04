#include "HostMessage.h"

#include "HostContract.h"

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

bool isActedOn(ULONG_PTR kind)
{
    return kind == host::SignFirst || kind == host::SignSecond || kind == host::Fingerprint;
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
    return message;
}

HostRequest followHostMessage(HostRequest current, const HostMessage& message)
{
    current.drive = message.drive;
    current.baseName = message.baseName;
    if (isActedOn(message.kind))
        current.kind = static_cast<int>(message.kind);
    return current;
}
