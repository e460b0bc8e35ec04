#include "BenchImages.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <random>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
const QColor kBackground(230, 232, 229);
const QColor kInk(18, 24, 72);

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One cursive-looking stroke inside the signing area.
void drawStroke(QPainter& painter, std::mt19937& random)
{
    std::uniform_real_distribution<double> x(40, 620), y(200, 440), step(-12, 12);
    std::uniform_int_distribution<int> width(1, 4), length(3, 8);
    QPainterPath path(QPointF(x(random), y(random)));
    QPointF at = path.currentPosition();
    for (int i = length(random); i > 0; --i) {
        const QPointF control = at + QPointF(step(random), step(random));
        at += QPointF(step(random), step(random));
        path.quadTo(control, at);
    }
    painter.setPen(QPen(kInk, width(random), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

} // namespace

QByteArray signatureImageOfSize(int bytes)
{
    std::mt19937 random{uint(bytes)};
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QByteArray file = png(image);
    for (;;) {
        QImage next = image;
        QPainter painter(&next);
        painter.setRenderHint(QPainter::Antialiasing);
        drawStroke(painter, random);
        painter.end();
        const QByteArray nextFile = png(next);
        if (nextFile.size() > bytes)
            break;
        image = next;
        file = nextFile;
    }
    file.append(bytes - file.size(), char(0));
    return file;
}

const QVector<int>& benchImageSizes()
{
    static const QVector<int> sizes{8600, 22000, 41394};
    return sizes;
}
