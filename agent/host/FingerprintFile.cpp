#include "FingerprintFile.h"

#include "ResultPath.h"

#include <QFile>

namespace host {

FingerprintFile writeFingerprintFile(const HostRequest& request, const QByteArray& bytes)
{
    const ResultPath target = resultFilePath(request, QStringLiteral("_fig.png"));
    if (!target.ok())
        return {QString(), target.refusal};
    QFile file(target.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {file.fileName(), QStringLiteral("指纹文件无法创建: %1 (%2)").arg(file.fileName(), file.errorString())};
    const bool complete = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!complete || file.error() != QFileDevice::NoError)
        return {file.fileName(), QStringLiteral("指纹文件写入失败: %1 (%2)").arg(file.fileName(), file.errorString())};
    return {file.fileName(), QString()};
}

} // namespace host
