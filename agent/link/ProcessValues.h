#pragma once

#include "HostContract.h"

#include <QString>

// The runtime image folder: set once by main before the window exists, read afterwards.
extern QString g_imageFolder;

// Engine state shared by intake, sender and dispatcher; touched on the link thread only.
extern bool receivingImage;
extern int lastSn;

// What the host asked for last. It is written on the GUI thread and read on the
// link thread and the fingerprint module's thread, so it is only handed out as
// a copy taken under a lock.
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
