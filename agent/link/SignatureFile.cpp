#include "SignatureFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace signatureimage {

QSize announcedSize(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// An invalid size (no header to tell one) is no size at all, and passes.
bool fitsPadScreen(const QSize& size)
{
    return size.width() <= kPadScreenWidth && size.height() <= kPadScreenHeight;
}

QImage decode(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!fitsPadScreen(reader.size()))
        return QImage();
    return reader.read();
}

namespace {

QByteArray formatFor(const QString& path)
{
    return QFileInfo(path).suffix().toLower().toLatin1();
}

} // namespace

void whitenBackground(QImage& image)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRgb white = qRgba(255, 255, 255, 255);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == kPadBackground)
                line[x] = white;
        }
    }
}

QByteArray encodeFor(const QString& path, const QImage& image)
{
    const QByteArray format = formatFor(path);
    if (!QImageWriter::supportedImageFormats().contains(format))
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}

QByteArray pngFor(const QString& path, const QByteArray& png)
{
    return formatFor(path) == "png" ? png : QByteArray();
}

// The host may be reading the earlier file: the new one replaces it whole,
// or not at all.
bool write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace signatureimage
