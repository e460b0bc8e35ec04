#include "FingerprintFile.h"

#include "ResultPath.h"

#include <QSaveFile>

namespace fingerprint {

FingerprintFile writeFingerprintFile(const HostRequest& request, const QByteArray& bytes)
{
    const ResultPath target = resultFilePath(request, QStringLiteral("_fig.png"));
    if (!target.ok())
        return {QString(), target.refusal};
    // The host may be reading the earlier file: the new one replaces it whole,
    // or not at all.
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly))
        return {file.fileName(), QStringLiteral("指纹文件无法创建: %1 (%2)").arg(file.fileName(), file.errorString())};
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {file.fileName(), QStringLiteral("指纹文件写入失败: %1 (%2)").arg(file.fileName(), file.errorString())};
    return {file.fileName(), QString()};
}

} // namespace fingerprint
