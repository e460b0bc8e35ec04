#include "ResultPath.h"

namespace {

bool isSafeDrive(const QString& drive)
{
    if (drive.isEmpty())
        return true;
    if (drive.size() != 1)
        return false;
    const QChar letter = drive.at(0);
    return (letter >= QLatin1Char('A') && letter <= QLatin1Char('Z'))
           || (letter >= QLatin1Char('a') && letter <= QLatin1Char('z'));
}

bool isSafeBaseName(const QString& baseName)
{
    for (const QChar c : baseName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.isNull())
            return false;
    }
    return true;
}

} // namespace

ResultPath resultFilePath(const HostRequest& request, const QString& suffix)
{
    if (!isSafeDrive(request.drive))
        return {QString(), QStringLiteral("盘符不合法，拒绝保存: \"%1\"").arg(request.drive)};
    if (!isSafeBaseName(request.baseName))
        return {QString(), QStringLiteral("文件名不合法，拒绝保存: \"%1\"").arg(request.baseName)};
    if (!request.folder.isEmpty())
        return {request.folder + QLatin1Char('/') + request.baseName + suffix, QString()};
    const QString folder = request.drive.isEmpty() ? QStringLiteral("../") : request.drive + QStringLiteral(":/Temp/");
    return {folder + request.baseName + suffix, QString()};
}

ResultPath signatureFilePath()
{
    const HostRequest request = hostRequest();
    return resultFilePath(request, signatureSuffix(request.kind));
}

QString signatureSuffix(int requestKind)
{
    switch (requestKind) {
    case contract::SignFirst:
        return QStringLiteral("_sig.png");
    case contract::SignSecond:
        return QStringLiteral("_sig1.png");
    default:
        return QString();
    }
}
