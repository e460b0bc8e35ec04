#include "FingerprintPictures.h"

#include "PadScreen.h"

#include <QBuffer>
#include <QImageReader>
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

// A picture larger than the screen shows only its central part: cut out
// before any conversion, so only that part is ever converted.
struct VisiblePart
{
    QImage picture;
    QPoint origin; // where it goes on the screen
};

VisiblePart visiblePart(const QImage& picture)
{
    const QPoint origin = centredOrigin(picture.size());
    const QRect visible = QRect(-origin, padScreenSize()).intersected(picture.rect());
    if (visible == picture.rect())
        return {picture, origin};
    return {picture.copy(visible), origin + visible.topLeft()};
}

void drawLayer(QPainter& painter, const QImage& picture, const QColor& threshold)
{
    const VisiblePart part = visiblePart(picture);
    painter.drawImage(part.origin, recolorLayer(part.picture, threshold, kTransparentWhite));
}

} // namespace

bool ScreenPicture::tooLarge() const
{
    return !fitsPadScreen(announced);
}

namespace {

ScreenPicture readScreenPicture(QImageReader& reader)
{
    reader.setDecideFormatFromContent(true);
    ScreenPicture picture;
    picture.announced = reader.size();
    if (!picture.tooLarge())
        picture.image = reader.read();
    return picture;
}

} // namespace

ScreenPicture readScreenPicture(const QString& path)
{
    QImageReader reader(path);
    return readScreenPicture(reader);
}

ScreenPicture readScreenPicture(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    QImageReader reader(&buffer);
    return readScreenPicture(reader);
}

QString refusalText(const ScreenPicture& picture)
{
    return QStringLiteral("图片尺寸%1x%2超出屏幕800x480，拒绝解码！")
        .arg(picture.announced.width())
        .arg(picture.announced.height());
}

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
    drawLayer(painter, first, kLowerLayerThreshold);
    drawLayer(painter, second, kUpperLayerThreshold);
    painter.end();
    return canvas;
}

} // namespace pictures
