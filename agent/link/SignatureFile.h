#pragma once
// The signature image between its last packet and the file: decoded, the
// pad's background whitened, encoded in the format the file's suffix names,
// written.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace signatureimage {

// The pad paints its signing area in this colour; the host wants white paper.
constexpr QRgb kPadBackground = qRgba(230, 232, 229, 255);

// A null image when the bytes are no image file.
QImage decode(const QByteArray& file);
// Every pixel of exactly the pad's background colour becomes opaque white.
void whitenBackground(QImage& image);
// Empty when the path's suffix names no format that can be written.
QByteArray encodeFor(const QString& path, const QImage& image);
// An already encoded PNG, when the path's suffix asks for PNG; else empty.
QByteArray pngFor(const QString& path, const QByteArray& png);
bool write(const QString& path, const QByteArray& bytes);

} // namespace signatureimage
