#pragma once
// Small files whose headers promise pictures far larger than the pad's screen:
// what a decoder that trusts the header allocates for them is the fault.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtEndian>

#include <zlib.h>

namespace bombs {

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(quint32(crc));
}

enum class PngColour : char {
    Grey = 0,
    Rgb = 2
};

// A PNG whose IHDR says `size`, 8 bits a channel, with a few zero rows of image
// data: a few hundred bytes that a trusting decoder makes gigabytes of.
inline QByteArray pngBomb(const QSize& size, PngColour colour)
{
    QByteArray header = bigEndian32(quint32(size.width())) + bigEndian32(quint32(size.height()));
    header += QByteArray("\x08", 1) + char(colour) + QByteArray(3, '\0');
    const int channels = colour == PngColour::Rgb ? 3 : 1;
    const QByteArray rows(4 * (1 + size.width() * channels), '\0');
    const QByteArray data = qCompress(rows).mid(4); // a zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", data)
           + pngChunk("IEND", QByteArray());
}

// A real 16x16 JPEG whose frame header (SOF0) is changed to claim `size`.
inline QByteArray jpegBomb(const QSize& size)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(90, 140, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    const int frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return QByteArray();
    // Marker, length (2), precision (1), then height and width, 16 bits each.
    qToBigEndian(quint16(size.height()), jpeg.data() + frame + 5);
    qToBigEndian(quint16(size.width()), jpeg.data() + frame + 7);
    return jpeg;
}

} // namespace bombs
