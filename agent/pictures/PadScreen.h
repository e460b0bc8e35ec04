#pragma once
// The pad's screen: every picture made for it is composed on a canvas of this
// size and travels as a JPEG of the best quality the upload limit allows.

#include "PadProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace pictures {

constexpr int kPadScreenWidth = pad::kScreenWidth;
constexpr int kPadScreenHeight = pad::kScreenHeight;

inline QSize padScreenSize()
{
    return QSize(kPadScreenWidth, kPadScreenHeight);
}

// An invalid size (a file whose header tells none) passes.
inline bool fitsPadScreen(const QSize& size)
{
    return size.width() <= kPadScreenWidth && size.height() <= kPadScreenHeight;
}

// Top-left corner that centres a picture on the screen; negative for a larger
// picture, which is then cut at the edges.
inline QPoint centredOrigin(const QSize& picture)
{
    return QPoint((kPadScreenWidth - picture.width()) / 2, (kPadScreenHeight - picture.height()) / 2);
}

// JPEG at quality 100, or, when that is over the pad's upload limit, at the
// best quality in steps of 5 that fits (logged): in memory (empty when it
// cannot be encoded within the limit) or as a file, replaced whole.
QByteArray encodeJpeg(const QImage& image);
bool saveJpeg(const QImage& image, const QString& path);

} // namespace pictures
