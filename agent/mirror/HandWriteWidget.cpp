#include "HandWriteWidget.h"

#include "PadProtocol.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Pad coordinates run 0..7999 over the 800x480 screen; 7999 maps onto the far edge.
constexpr int kPadFullScale = pad::kCoordinateMax;
constexpr int kScreenWidth = pad::kScreenWidth;
constexpr int kScreenHeight = pad::kScreenHeight;

// The pad's signature box in canvas pixels: below the form header, left of the buttons.
constexpr int kSignBoxTopExclusive = 183;
constexpr int kSignBoxRightInclusive = 644;

const QColor kInkColor(5, 5, 5, 255);

int penLevelForPressure(int pressure)
{
    if (pressure < 100)
        return 1;
    if (pressure < 300)
        return 2;
    if (pressure < 800)
        return 3;
    if (pressure < 1300)
        return 4;
    if (pressure < 1800)
        return 5;
    return 6;
}

bool isZeroPoint(const QPointF& point)
{
    return point.x() == 0.0 && point.y() == 0.0;
}

bool insideSignBox(const QPointF& point)
{
    return point.y() > kSignBoxTopExclusive && point.x() <= kSignBoxRightInclusive;
}

} // namespace

HandWriteWidget::HandWriteWidget(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_painter(std::make_unique<QPainter>())
{
}

HandWriteWidget::~HandWriteWidget() = default;

void HandWriteWidget::resetCanvas(const int& width, const int& height)
{
    setGeometry(0, 0, width, height);
    m_image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    m_image->fill(Qt::transparent);

    m_pen.setColor(kInkColor);
    m_pen.setStyle(Qt::SolidLine);
    m_pen.setJoinStyle(Qt::RoundJoin);
    m_pen.setCapStyle(Qt::RoundCap);
    m_pen.setWidth(1);

    m_painter->begin(m_image.get());
    m_painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    m_painter->setPen(m_pen);
    m_painter->end();
    update();
}

void HandWriteWidget::setYOffset(const int& offset)
{
    m_yOffset = offset;
}

void HandWriteWidget::slot_timepro(int posX, int poxY, int pressurevlMax, int sn)
{
    Q_UNUSED(sn)
    ++m_pointsTaken;
    const QPointF point = mapFromPad(posX, poxY);
    const bool insideBox = insideSignBox(point);

    if (pressurevlMax <= 0) {
        penUp(insideBox);
        return;
    }

    m_penLevel = penLevelForPressure(pressurevlMax);
    if (m_signAreaOnly && !insideBox)
        return;

    m_curPoint = point;
    m_pen.setWidth(m_penLevel);
    m_painter->begin(m_image.get());
    m_painter->setPen(m_pen);
    // No NonCosmeticDefaultPen: Qt 5's default pen is non-cosmetic already.
    m_painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    advanceStroke();
    m_painter->end();
    // Only what was drawn since the last paint is repainted: the canvas lies
    // transparent over the panel, so a whole repaint redraws the panel under it.
    // One growing rectangle, not one per segment, keeps the dirty region simple.
    if (!m_unpainted.isEmpty())
        update(m_unpainted);
}

void HandWriteWidget::reDrawHandWrite()
{
    m_image->fill(Qt::transparent);
    update();
}

void HandWriteWidget::paintEvent(QPaintEvent* event)
{
    const QRect area = event->rect();
    m_unpainted = QRect();
    m_painter->begin(this);
    m_painter->drawImage(area, *m_image, area);
    m_painter->end();
}

QPointF HandWriteWidget::mapFromPad(int posX, int poxY) const
{
    const int x = posX * kScreenWidth / kPadFullScale;
    const int y = poxY * kScreenHeight / kPadFullScale - m_yOffset;
    return QPointF(x, y);
}

void HandWriteWidget::penUp(bool insideBox)
{
    m_penLevel = 0;
    // A lift outside the box while filtering is not the end of the stroke: the
    // pen may come back into the box and continue it.
    if (insideBox || !m_signAreaOnly) {
        m_curPoint = QPointF();
        m_lastPoint = QPointF();
        m_olderPoint = QPointF();
    }
}

// Keeps the last two points of the stroke and draws one segment behind the pen.
void HandWriteWidget::advanceStroke()
{
    if (isZeroPoint(m_curPoint))
        return;
    if (isZeroPoint(m_lastPoint)) {
        m_lastPoint = m_curPoint;
        return;
    }
    if (isZeroPoint(m_olderPoint)) {
        m_olderPoint = m_lastPoint;
        m_lastPoint = m_curPoint;
        return;
    }
    if (m_lastPoint.y() == m_curPoint.y())
        return;
    if (m_curPoint.x() == m_lastPoint.x()) {
        drawSegment(m_olderPoint, m_curPoint);
        m_lastPoint = QPointF();
        m_olderPoint = m_curPoint;
        return;
    }
    drawSegment(m_olderPoint, m_lastPoint);
    m_olderPoint = m_lastPoint;
    m_lastPoint = m_curPoint;
}

void HandWriteWidget::drawSegment(const QPointF& from, const QPointF& to)
{
    m_painter->drawLine(from, to);
    // Half the pen's width on each side, and a pixel for the antialiased edge.
    const int margin = m_pen.width() / 2 + 1;
    m_unpainted |= QRectF(from, to).normalized().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}
