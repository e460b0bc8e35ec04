#pragma once
// The signature image between its last packet and the file: decoded, the
// pad's background whitened, encoded in the format the file's suffix names,
// written.

#include "PadProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace signatureimage {

// The pad paints its signing area in this colour; the host wants white paper.
constexpr QRgb kPadBackground = qRgba(230, 232, 229, 255);

// The pad paints its image for its screen; a file announcing more is refused
// from its header, before a pixel is decoded.
constexpr int kPadScreenWidth = pad::kScreenWidth;
constexpr int kPadScreenHeight = pad::kScreenHeight;

// What the file's header announces; invalid when the bytes are no image file.
QSize announcedSize(const QByteArray& file);
bool fitsPadScreen(const QSize& size);
// A null image when the bytes are no image file or announce more than the screen.
QImage decode(const QByteArray& file);
// Every pixel of exactly the pad's background colour becomes opaque white.
void whitenBackground(QImage& image);
// Empty when the path's suffix names no format that can be written.
QByteArray encodeFor(const QString& path, const QImage& image);
// An already encoded PNG, when the path's suffix asks for PNG; else empty.
QByteArray pngFor(const QString& path, const QByteArray& png);
bool write(const QString& path, const QByteArray& bytes);

} // namespace signatureimage
