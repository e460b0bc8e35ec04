#include "PadSignatureImage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace vpad {

namespace {

const QColor kInk(18, 24, 72);
constexpr double kMinWidth = 1.0;
constexpr double kMaxWidth = 6.0;
constexpr double kFullPressure = 2047.0;

QPointF screenPoint(const VirtualPad::Point& point)
{
    return {point.x * double(kScreenWidth) / kRawFullScale, point.y * double(kScreenHeight) / kRawFullScale};
}

double penWidth(int pressure)
{
    return std::clamp(kMinWidth + (kMaxWidth - kMinWidth) * pressure / kFullPressure, kMinWidth, kMaxWidth);
}

void drawStroke(QPainter& painter, const VirtualPad::Stroke& stroke)
{
    QPen pen(kInk);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    for (size_t i = 1; i < stroke.size(); ++i) {
        const VirtualPad::Point& from = stroke[i - 1];
        const VirtualPad::Point& to = stroke[i];
        if (from.pressure <= 0 || to.pressure <= 0)
            continue;
        pen.setWidthF(penWidth((from.pressure + to.pressure) / 2));
        painter.setPen(pen);
        painter.drawLine(screenPoint(from), screenPoint(to));
    }
}

} // namespace

QByteArray renderSignaturePng(const std::vector<VirtualPad::Stroke>& strokes)
{
    QImage image(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    image.fill(kSignatureBackground);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const VirtualPad::Stroke& stroke : strokes)
            drawStroke(painter, stroke);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace vpad
