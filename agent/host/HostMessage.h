#pragma once
// Requests from the host application: a WM_COPYDATA whose kind says what to do
// and whose payload text names the result files, "<drive>;<base name>".

#include "RequestService.h"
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

// The window-message door: a request kind goes to the service as a request;
// any other kind only takes over the names the result files follow.
host::Ticket passHostMessage(host::RequestService& service, const HostMessage& message);
