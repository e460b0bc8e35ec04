#include "PictureLimits.h"

#include "PadScreen.h"

#include <QFileInfo>
#include <QImageReader>

namespace pictures {

namespace {
constexpr double kBytesPerKibibyte = 1024.0;
} // namespace

PictureCheck checkPictureForPad(const QString& path)
{
    PictureCheck check;
    check.bytes = QFileInfo(path).size();
    if (check.bytes > kMaxPictureBytes) {
        check.verdict = PictureCheck::Verdict::FileTooLarge;
        return check;
    }
    // The header tells the dimensions; nothing is decoded, so a small file
    // claiming a huge picture is refused at once. A file that is no picture
    // has no dimensions and passes: it is sent as it is. A picture whose
    // header the decoder gives up on (a size past its limits) is refused.
    QImageReader reader(path);
    const bool picture = reader.canRead();
    const QSize announced = reader.size();
    if (!announced.isValid()) {
        if (picture)
            check.verdict = PictureCheck::Verdict::PictureTooLarge;
        else
            check.dimensions = QSize(0, 0);
        return check;
    }
    check.dimensions = announced;
    if (!fitsPadScreen(announced))
        check.verdict = PictureCheck::Verdict::PictureTooLarge;
    return check;
}

QString kibibytesText(qint64 bytes)
{
    return QStringLiteral("%1").arg(double(bytes) / kBytesPerKibibyte);
}

} // namespace pictures
