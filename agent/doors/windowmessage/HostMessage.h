#pragma once
// Requests from the host application: a WM_COPYDATA whose kind says what to do
// and whose payload text names the result files, "<drive>;<base name>".

#include "WinMsg.h"

#include <QString>

struct HostMessage
{
    ULONG_PTR kind = 0;
    QString payload;
    QString drive;
    QString baseName;
    // Options after the second field, in any order. "ink": the signer's
    // strokes as InkML beside the picture; "failures": a notice of each failure.
    bool ink = false;
    bool failures = false;
};

HostMessage readHostMessage(const COPYDATASTRUCT& data);
