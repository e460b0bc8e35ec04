#pragma once

#include "HostRequest.h"

#include <QString>

// Where a result file for the host goes: "<drive>:/Temp/<base><suffix>" or
// "../<base><suffix>" without a drive; "<folder>/<base><suffix>" when the
// request names a folder of padagent's own. The drive and base name come from any
// local process, so a value that could steer the write elsewhere is refused.
struct ResultPath
{
    QString path;    // empty when refused
    QString refusal; // why, when refused
    bool ok() const { return refusal.isEmpty(); }
};

ResultPath resultFilePath(const HostRequest& request, const QString& suffix);

// "_sig.png" for a first signature, "_sig1.png" for a second, nothing otherwise.
QString signatureSuffix(int requestKind);

// Where the signature arriving now goes: the host's last request (a copy
// taken under its lock) under the rule above.
ResultPath signatureFilePath();
