#pragma once
// The pad's screen: every picture it shows is composed on a canvas of this size.

#include <QPoint>
#include <QSize>

namespace host {

constexpr int kPadScreenWidth = 800;
constexpr int kPadScreenHeight = 480;

inline QSize padScreenSize()
{
    return QSize(kPadScreenWidth, kPadScreenHeight);
}

// Top-left corner that centres a picture on the screen; negative for a larger
// picture, which is then cut at the edges.
inline QPoint centredOrigin(const QSize& picture)
{
    return QPoint((kPadScreenWidth - picture.width()) / 2, (kPadScreenHeight - picture.height()) / 2);
}

} // namespace host
