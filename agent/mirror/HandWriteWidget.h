#pragma once
// Live handwriting canvas: draws the pen points the pad streams into a
// transparent image that lies over the mirror panel.

#include <QPen>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <memory>

class QImage;
class QPainter;
class QPaintEvent;

class HandWriteWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HandWriteWidget(QWidget* parent = nullptr);
    ~HandWriteWidget() override;

    // New empty image of the given size; the widget moves to (0, 0) of its parent.
    void resetCanvas(const int& width, const int& height);
    // Rows subtracted from the mapped pad y (the panel's head line).
    void setYOffset(const int& offset);

    int yOffset() const { return m_yOffset; }
    int penLevel() const { return m_penLevel; }
    QPointF lastPoint() const { return m_lastPoint; }
    QPointF olderPoint() const { return m_olderPoint; }
    // Pad points handed to the canvas since it was made, for the pen benchmark.
    quint64 pointsTaken() const { return m_pointsTaken; }

    // When true, points outside the pad's signature box are ignored entirely.
    bool m_signAreaOnly = false;

public slots:
    void slot_timepro(int posX, int poxY, int pressurevlMax, int sn);
    void reDrawHandWrite();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF mapFromPad(int posX, int poxY) const;
    void penUp(bool insideBox);
    void advanceStroke();
    void drawSegment(const QPointF& from, const QPointF& to);

    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<QImage> m_image;
    QPen m_pen;
    int m_yOffset = 39;
    int m_penLevel = 0;
    QPointF m_curPoint;
    QPointF m_lastPoint;
    QPointF m_olderPoint;
    // What was drawn since the last paint, in canvas pixels.
    QRect m_unpainted;
    quint64 m_pointsTaken = 0;
};
