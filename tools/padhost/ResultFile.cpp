/*
 * Derives the notice to wait for and the files to look for from a request's kind and its payload,
 * which is split at semicolons.
 */
#include "ResultFile.h"

#include "HostContract.h"

#include <QStringList>

namespace resultfile {

namespace {

QString suffixFor(quint64 kind)
{
    switch (kind) {
    case contract::SignFirst:
        return QStringLiteral("_sig.png");
    case contract::SignSecond:
        return QStringLiteral("_sig1.png");
    case contract::Fingerprint:
        return QStringLiteral("_fig.png");
    default:
        return QString();
    }
}

// Drops everything from the first zero byte on; without one the whole payload counts.
QStringList payloadFields(const QByteArray& payload)
{
    const int end = payload.indexOf('\0');
    return QString::fromUtf8(end < 0 ? payload : payload.left(end)).split(QLatin1Char(';'));
}

} // namespace

quint64 noticeFor(quint64 kind)
{
    switch (kind) {
    case contract::SignFirst:
    case contract::SignSecond:
        return contract::SignatureSaved;
    case contract::Fingerprint:
        return contract::FingerprintWritten;
    default:
        return 0;
    }
}

QString relativePath(quint64 kind, const QByteArray& payload)
{
    const QStringList fields = payloadFields(payload);
    // A missing field reads as empty. Kind 1 with ";A17" gives ../A17_sig.png, kind 3 with "D;A17"
    // gives D:/Temp/A17_fig.png.
    const QString drive = fields.value(0);
    const QString folder = drive.isEmpty() ? QStringLiteral("../") : drive + QStringLiteral(":/Temp/");
    return folder + fields.value(1) + suffixFor(kind);
}

QString inkRelativePath(quint64 kind, const QByteArray& payload)
{
    // "ink" counts in any field from the third on. The kind test also ensures a path ending in
    // .png, which the replacement below relies on: ../A17_sig.png becomes ../A17_sig.inkml.
    if (noticeFor(kind) != contract::SignatureSaved || !payloadFields(payload).mid(2).contains(QLatin1String("ink")))
        return QString();
    QString path = relativePath(kind, payload);
    return path.replace(path.size() - 4, 4, QStringLiteral(".inkml"));
}

} // namespace resultfile
