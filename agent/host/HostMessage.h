#pragma once
// Requests from the host application: a WM_COPYDATA whose kind says what to do
// and whose payload text names the result files, "<drive>;<base name>".

#include "HostRequest.h"
#include "WinMsg.h"

#include <QString>

struct HostMessage
{
    ULONG_PTR kind = 0;
    QString payload;
    QString drive;
    QString baseName;
};

HostMessage readHostMessage(const COPYDATASTRUCT& data);

// The request the result files follow from now on: the names are always taken
// over, the kind only when the window acts on it.
HostRequest followHostMessage(HostRequest current, const HostMessage& message);
