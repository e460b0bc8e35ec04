#include "ProcessValues.h"

#include <QMutex>
#include <QMutexLocker>

QString g_imageFolder;
bool receivingImage = false;
int lastSn = 255;

namespace {
QMutex hostMutex;
QString g_hostDrive;
QString g_hostBaseName;
int g_hostRequestKind = host::SignFirst;
} // namespace

HostRequest hostRequest()
{
    QMutexLocker lock(&hostMutex);
    return {g_hostDrive, g_hostBaseName, g_hostRequestKind};
}

void setHostRequest(const HostRequest& request)
{
    QMutexLocker lock(&hostMutex);
    g_hostDrive = request.drive;
    g_hostBaseName = request.baseName;
    g_hostRequestKind = request.kind;
}

void setHostNames(const QString& drive, const QString& baseName)
{
    QMutexLocker lock(&hostMutex);
    g_hostDrive = drive;
    g_hostBaseName = baseName;
}

void setHostRequestKind(int kind)
{
    QMutexLocker lock(&hostMutex);
    g_hostRequestKind = kind;
}
