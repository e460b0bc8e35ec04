#pragma once
// What the host application asked for last through window messages. Its
// contract needs it: a result that belongs to no request (a re-sign on the
// pad, the console's buttons) is saved under the host's last names. Written
// on the GUI thread, read on the link thread and the fingerprint module's
// thread, so it is only handed out as a copy taken under a lock.

#include "HostContract.h"

#include <QString>

struct HostRequest
{
    QString drive;
    QString baseName;
    int kind = contract::SignFirst;
    // A folder of padagent's own that the result files go to instead of the
    // drive's (requests whose requester may not choose where files land).
    QString folder{};
};

HostRequest hostRequest();
void setHostRequest(const HostRequest& request);
// The names alone; the result files go where the drive says again.
void setHostNames(const QString& drive, const QString& baseName);
void setHostRequestKind(int kind);
