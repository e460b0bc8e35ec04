#include "Failure.h"

namespace contract {

QString failureText(Failure failure)
{
    switch (failure) {
    case Failure::NoPad:
        return QStringLiteral("no pad");
    case Failure::LinkLost:
        return QStringLiteral("link lost");
    case Failure::ImageNotSaved:
        return QStringLiteral("image not saved");
    case Failure::ImageNotReadable:
        return QStringLiteral("image not readable");
    case Failure::FileNameRefused:
        return QStringLiteral("file name refused");
    case Failure::CancelledOnPad:
        return QStringLiteral("cancelled on the pad");
    case Failure::FingerprintNotWritten:
        return QStringLiteral("fingerprint not written");
    case Failure::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

} // namespace contract
