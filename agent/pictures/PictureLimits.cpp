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
    // A file that does not decode has no dimensions and passes: it is sent as it is.
    QImageReader reader(path);
    const QImage picture = reader.read();
    check.dimensions = picture.isNull() ? QSize(0, 0) : picture.size();
    if (check.dimensions.width() > kPadScreenWidth || check.dimensions.height() > kPadScreenHeight)
        check.verdict = PictureCheck::Verdict::PictureTooLarge;
    return check;
}

QString kibibytesText(qint64 bytes)
{
    return QStringLiteral("%1").arg(double(bytes) / kBytesPerKibibyte);
}

} // namespace pictures
