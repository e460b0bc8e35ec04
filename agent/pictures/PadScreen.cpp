#include "PadScreen.h"

#include <QBuffer>

namespace pictures {

namespace {
constexpr int kJpegQuality = 100;
} // namespace

QByteArray encodeJpeg(const QImage& image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kJpegQuality))
        return QByteArray();
    return jpeg;
}

bool saveJpeg(const QImage& image, const QString& path)
{
    return image.save(path, "JPEG", kJpegQuality);
}

} // namespace pictures
