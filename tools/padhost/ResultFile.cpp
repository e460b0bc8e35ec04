#include "ResultFile.h"

#include <QStringList>

namespace resultfile {

namespace {

QString suffixFor(quint64 kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("_sig.png");
    case 2:
        return QStringLiteral("_sig1.png");
    case 3:
        return QStringLiteral("_fig.png");
    default:
        return QString();
    }
}

} // namespace

quint64 noticeFor(quint64 kind)
{
    switch (kind) {
    case 1:
    case 2:
        return 4;
    case 3:
        return 3;
    default:
        return 0;
    }
}

QString relativePath(quint64 kind, const QByteArray& payload)
{
    const int end = payload.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? payload : payload.left(end));
    const QStringList fields = text.split(QLatin1Char(';'));
    const QString drive = fields.value(0);
    const QString folder = drive.isEmpty() ? QStringLiteral("../") : drive + QStringLiteral(":/Temp/");
    return folder + fields.value(1) + suffixFor(kind);
}

} // namespace resultfile
