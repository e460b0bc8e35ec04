#include "FingerprintPictures.h"

#include "PadScreen.h"

#include <QPainter>

#include <utility>

namespace pictures {

namespace {

constexpr QRgb kKeptAlpha = 0xB4000000; // 180
constexpr QRgb kColourBits = 0x00FFFFFF;
const QColor kLowerLayerThreshold(200, 200, 200, 255);
const QColor kUpperLayerThreshold(255, 255, 255, 255);
const QColor kTransparentWhite(255, 255, 255, 0);

QImage whiteScreen()
{
    QImage canvas(padScreenSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    return canvas;
}

} // namespace

QImage centreFingerprint(const QImage& fingerprint)
{
    if (fingerprint.isNull())
        return QImage();
    QImage canvas = whiteScreen();
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(centredOrigin(fingerprint.size()), fingerprint);
    painter.end();
    return canvas;
}

QImage recolorLayer(const QImage& source, const QColor& threshold, const QColor& background)
{
    QImage layer = source.convertToFormat(QImage::Format_ARGB32);
    const QRgb limit = threshold.rgb(); // alpha forced to 0xFF
    const QRgb replacement = background.rgba();
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x)
            line[x] = line[x] < limit ? (line[x] & kColourBits) | kKeptAlpha : replacement;
    }
    return layer;
}

QImage composeFingerprintSignature(QImage first, QImage second)
{
    if (first.isNull() || second.isNull())
        return QImage();
    if (first.width() < second.width())
        std::swap(first, second);
    QImage canvas = whiteScreen();
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage lower = recolorLayer(first, kLowerLayerThreshold, kTransparentWhite);
    painter.drawImage(centredOrigin(lower.size()), lower);
    const QImage upper = recolorLayer(second, kUpperLayerThreshold, kTransparentWhite);
    painter.drawImage(centredOrigin(upper.size()), upper);
    painter.end();
    return canvas;
}

} // namespace pictures
