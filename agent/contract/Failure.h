#pragma once
// Why a request ended without a result. The texts are what a page reads in
// its "failed" event (docs/web-door.md): they never change once published.

#include <QMetaType>
#include <QString>

namespace contract {

enum class Failure {
    NoPad,
    LinkLost,
    ImageNotSaved,
    ImageNotReadable,
    FileNameRefused,
    CancelledOnPad,
    FingerprintNotWritten,
    // The one who asked called it off (a page's cancel, the host's kind 11, a page that closed).
    Cancelled,
};

QString failureText(Failure failure);

} // namespace contract

Q_DECLARE_METATYPE(contract::Failure)
