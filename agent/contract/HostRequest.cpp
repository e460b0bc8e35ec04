#include "HostRequest.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex hostMutex;
HostRequest g_hostRequest;
} // namespace

HostRequest hostRequest()
{
    QMutexLocker lock(&hostMutex);
    return g_hostRequest;
}

void setHostRequest(const HostRequest& request)
{
    QMutexLocker lock(&hostMutex);
    g_hostRequest = request;
}

void setHostNames(const QString& drive, const QString& baseName)
{
    QMutexLocker lock(&hostMutex);
    g_hostRequest.drive = drive;
    g_hostRequest.baseName = baseName;
    g_hostRequest.folder.clear();
}

void setHostRequestKind(int kind)
{
    QMutexLocker lock(&hostMutex);
    g_hostRequest.kind = kind;
}
