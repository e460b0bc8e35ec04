#pragma once
// What a picture file must meet before it is uploaded to the pad as a picture
// or a boot logo. The file's bytes are sent unchanged, so only its size on
// disk and its decoded dimensions are looked at.

#include <QSize>
#include <QString>

namespace pictures {

constexpr qint64 kMaxPictureBytes = 256000;

struct PictureCheck
{
    enum class Verdict {
        Accepted,
        FileTooLarge,
        PictureTooLarge
    };

    Verdict verdict = Verdict::Accepted;
    qint64 bytes = 0;
    QSize dimensions; // 0 x 0 when the file does not decode
};

PictureCheck checkPictureForPad(const QString& path);

// The size in KiB as QString::arg(double) writes it: "250.001", "300".
QString kibibytesText(qint64 bytes);

} // namespace pictures
