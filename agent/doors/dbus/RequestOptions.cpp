#include "RequestOptions.h"

#include <QStringList>

namespace dbus {

namespace {

// The first problem of the options, each known one a boolean; empty when none.
QString problemOf(const QVariantMap& options, const QStringList& known)
{
    for (auto option = options.constBegin(); option != options.constEnd(); ++option) {
        if (!known.contains(option.key()))
            return QStringLiteral("unknown option \"%1\"").arg(option.key());
        if (option.value().userType() != QMetaType::Bool)
            return QStringLiteral("option \"%1\" must be a boolean (b)").arg(option.key());
    }
    return QString();
}

ReadOptions handingBack(int kind)
{
    ReadOptions read;
    read.request.kind = kind;
    // The bytes come back to the door: nothing is written for a caller on the bus.
    read.request.target.handBack = true;
    return read;
}

} // namespace

ReadOptions signatureOptions(const QVariantMap& options)
{
    const bool again = options.value(QStringLiteral("again")).toBool();
    ReadOptions read = handingBack(again ? contract::SignSecond : contract::SignFirst);
    read.error = problemOf(options, {QStringLiteral("again"), QStringLiteral("live"), QStringLiteral("ink")});
    read.request.live = options.value(QStringLiteral("live")).toBool();
    read.request.ink = options.value(QStringLiteral("ink")).toBool();
    return read;
}

ReadOptions fingerprintOptions(const QVariantMap& options)
{
    ReadOptions read = handingBack(contract::Fingerprint);
    read.error = problemOf(options, {});
    return read;
}

} // namespace dbus
