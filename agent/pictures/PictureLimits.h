#pragma once
// What a picture file must meet before it is uploaded to the pad as a picture
// or a boot logo. The file's bytes are sent unchanged, so only its size on
// disk and the dimensions its header tells are looked at; it is never decoded.

#include "PadProtocol.h"

#include <QSize>
#include <QString>

namespace pictures {

constexpr qint64 kMaxPictureBytes = pad::kMaxUploadBytes;

struct PictureCheck
{
    enum class Verdict {
        Accepted,
        FileTooLarge,
        PictureTooLarge
    };

    Verdict verdict = Verdict::Accepted;
    qint64 bytes = 0;
    // 0 x 0 for a file that is no picture; invalid for a picture too large
    // for the decoder to tell its size.
    QSize dimensions;
};

PictureCheck checkPictureForPad(const QString& path);

// The size in KiB as QString::arg(double) writes it: "250.001", "300".
QString kibibytesText(qint64 bytes);

} // namespace pictures
