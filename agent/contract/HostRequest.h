#pragma once
// What the host asked for last, whichever door it came through. The result
// files follow it: written on the GUI thread, read on the link thread and the
// fingerprint module's thread, so it is only handed out as a copy taken under
// a lock.

#include "HostContract.h"

#include <QString>

struct HostRequest
{
    QString drive;
    QString baseName;
    int kind = host::SignFirst;
};

HostRequest hostRequest();
void setHostRequest(const HostRequest& request);
void setHostNames(const QString& drive, const QString& baseName);
void setHostRequestKind(int kind);
