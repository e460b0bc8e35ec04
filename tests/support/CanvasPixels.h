#pragma once
// What the handwriting canvas shows, counted from the widget as it paints.

#include <QImage>
#include <QPixmap>
#include <QWidget>

// Pixels the canvas has painted on its transparent ground.
inline int drawnPixels(QWidget* canvas)
{
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(line[x]) > 0 ? 1 : 0;
    }
    return drawn;
}
