#pragma once
// Requests from the host application: a WM_COPYDATA whose kind says what to do
// and whose payload text names the result files, "<drive>;<base name>".

#include "RequestService.h"
#include "WinMsg.h"

#include <QString>

#include <optional>

struct HostMessage
{
    ULONG_PTR kind = 0;
    QString payload;
    QString drive;
    QString baseName;
    // A third field "ink": the signer's strokes as InkML beside the picture.
    bool ink = false;
};

HostMessage readHostMessage(const COPYDATASTRUCT& data);

// The window-message door: a request kind goes to the service as a request, the
// pad status question is answered, any other kind only takes over the names
// the result files follow. Only the question has a reply value of its own;
// a request is answered like any handled message.
std::optional<long> passHostMessage(host::RequestService& service, const HostMessage& message);
