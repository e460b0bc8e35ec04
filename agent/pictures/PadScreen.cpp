#include "PadScreen.h"

#include "PictureLimits.h"

#include <QBuffer>
#include <QDebug>
#include <QSaveFile>

namespace pictures {

namespace {

constexpr int kBestQuality = 100;
constexpr int kQualityStep = 5;

QByteArray jpegAt(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return QByteArray();
    return jpeg;
}

} // namespace

// A picture too busy for the limit at the best quality goes at the best one that fits.
QByteArray encodeJpeg(const QImage& image)
{
    for (int quality = kBestQuality; quality > 0; quality -= kQualityStep) {
        const QByteArray jpeg = jpegAt(image, quality);
        if (jpeg.isEmpty())
            return jpeg;
        if (jpeg.size() <= kMaxPictureBytes) {
            if (quality < kBestQuality)
                qDebug().noquote() << QStringLiteral("JPEG质量降到%1，大小%2字节，不超过%3字节")
                                          .arg(quality)
                                          .arg(jpeg.size())
                                          .arg(kMaxPictureBytes);
            return jpeg;
        }
    }
    qDebug().noquote() << QStringLiteral("JPEG在最低质量下仍超过%1字节，不予保存").arg(kMaxPictureBytes);
    return QByteArray();
}

// An upload on the link thread may be reading the earlier file: the new one
// replaces it whole, or not at all.
bool saveJpeg(const QImage& image, const QString& path)
{
    const QByteArray jpeg = encodeJpeg(image);
    QSaveFile file(path);
    return !jpeg.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
}

} // namespace pictures
