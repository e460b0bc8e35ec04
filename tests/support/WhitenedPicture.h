#pragma once
// The reference for a saved signature, kept apart from the code it checks.

#include <QImage>

// The pad's picture with each pixel of exactly the pad's opaque background made
// white. The image keeps its format: in one with alpha, a background pixel that
// is not quite opaque stays as it is.
inline QImage whitenedPadBackground(QImage image)
{
    const QRgb padBackground = qRgb(230, 232, 229);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == padBackground)
                image.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    return image;
}
