#pragma once
// The fingerprint file the host asked for: the module's bytes, unchanged,
// under the host's drive and base name with the suffix "_fig.png".

#include "HostRequest.h"

#include <QByteArray>
#include <QString>

namespace fingerprint {

struct FingerprintFile
{
    QString path;    // the file written; empty when the name was refused
    QString problem; // why nothing (or not everything) was written
    bool written() const { return problem.isEmpty(); }
};

FingerprintFile writeFingerprintFile(const HostRequest& request, const QByteArray& bytes);

} // namespace fingerprint
