/*
 * Feeds scripted pen points to a HandWriteWidget and checks the two points it remembers, its pen
 * level and the ink it paints. Strokes are written in canvas pixels; feed() turns them into pad
 * units, and renderAlpha() paints the widget so that its alpha can be compared with lines drawn by
 * expectedAlpha(). Two of the tests share addStroke() for their rows and checkStroke() for the
 * check. Only alpha is compared, so the ink's colour is not covered.
 */
#include "HandWriteWidget.h"

#include <QImage>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QVector>
#include <QtTest>

namespace {

// One pen report point in canvas pixels (the test converts it to pad units).
struct PenEvent
{
    int x;
    int y;
    // Zero stands for pen up; the point's position still matters then, as the signature box rows
    // show.
    int pressure;
};

constexpr int kDown = 500; // pen width 3
// Must stay the width that kDown gives. The pressure table puts 500 in the band from 300 to 799,
// level 3.
constexpr int kInkWidth = 3;

// Smallest pad value that maps onto the given canvas pixel.
int padX(int x)
{
    // Division rounded up. For x = 100 it gives 1000, which maps back to 1000 * 800 / 7999 =
    // 100.01, cut to 100, while 999 gives 99.9 and lands on 99.
    return (x * 7999 + 799) / 800;
}
int padY(int y)
{
    return (y * 7999 + 479) / 480;
}

// Adds the widget's offset before converting, because the widget subtracts it again; y in an event
// is therefore the final canvas row. Set the offset before calling this.
void feed(HandWriteWidget& canvas, const QVector<PenEvent>& events)
{
    for (const PenEvent& event : events)
        canvas.slot_timepro(padX(event.x), padY(event.y + canvas.yOffset()), event.pressure, 0);
}

// What the widget shows, drawn through its own paintEvent onto a transparent target.
QImage renderAlpha(HandWriteWidget& canvas)
{
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    // Empty render flags leave out the window background, which could otherwise cover the
    // transparent target and hide where the ink is.
    canvas.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    return target.convertToFormat(QImage::Format_Alpha8);
}

QImage expectedAlpha(const QSize& size, const QVector<QLineF>& lines, int width)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPen pen(QColor(5, 5, 5), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Strokes each line separately. Where two segments meet, their round caps overlap and blend
    // twice, so a single polyline would give other alpha values at the joint.
    for (const QLineF& line : lines) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.drawLine(line);
    }
    // Goes through the same target format and Alpha8 conversion as renderAlpha, so the two images
    // can be compared for equality.
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter(&target).drawImage(0, 0, image);
    return target.convertToFormat(QImage::Format_Alpha8);
}

int alphaAt(const QImage& alpha, int x, int y)
{
    // Valid for Alpha8 images only, where one byte is one pixel.
    return alpha.constScanLine(y)[x];
}

bool isFullyTransparent(const QImage& alpha)
{
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            if (alphaAt(alpha, x, y) != 0)
                return false;
    return true;
}

// Ink across one row, in pixels of full coverage.
double inkAcrossRow(const QImage& alpha, int y)
{
    // Partly covered edge pixels add their share: two full pixels and two half covered ones give
    // 3, the width of the line.
    double sum = 0;
    for (int x = 0; x < alpha.width(); ++x)
        sum += alphaAt(alpha, x, y);
    return sum / 255.0;
}

// Every region the widget repaints.
class PaintRecorder : public QObject
{
public:
    // Recording starts here, so earlier paints are not included.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Lets the event through; returning true would keep the widget from painting.
        return false;
    }
};

// Pixels whose alpha differs between two images of the same size.
QRegion changedPixels(const QImage& before, const QImage& after)
{
    // Built as a region so that it can be subtracted from and compared with the recorded paint
    // region.
    QRegion changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (alphaAt(before, x, y) != alphaAt(after, x, y))
                changed += QRect(x, y, 1, 1);
    return changed;
}

} // namespace

// Lets QtTest carry these types in data columns. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(PenEvent)
Q_DECLARE_METATYPE(QVector<PenEvent>)

class TestHandWriteWidget : public QObject
{
    Q_OBJECT

private slots:
    void pressureSetsPenWidth_data();
    void pressureSetsPenWidth();
    void padCoordinatesMapToCanvas_data();
    void padCoordinatesMapToCanvas();
    void threePointWindow_data();
    void threePointWindow();
    void signatureBoxFilter_data();
    void signatureBoxFilter();
    void lineLiesBetweenItsPoints();
    void clearingKeepsTheStroke_data();
    void clearingKeepsTheStroke();
    void resetCanvasSetsGeometry();
    void repaintCoversWhatIsDrawn_data();
    void repaintCoversWhatIsDrawn();

private:
    // QtTest runs private slots as tests, so these helpers are kept out of that section.
    void addStroke(const char* name, const QVector<PenEvent>& events, QPointF older, QPointF last,
                   const QVector<QLineF>& lines, bool signAreaOnly = false, int yOffset = 0);
    void checkStroke();
};

void TestHandWriteWidget::pressureSetsPenWidth_data()
{
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("level");

    // Values sit on both sides of each change of level: 99 gives 1 and 100 gives 2. Zero and below
    // give level 0, which draws nothing.
    const QVector<QPair<int, int>> table = {
        {-7, 0},  {0, 0},   {1, 1},    {99, 1},   {100, 2},  {299, 2},  {300, 3},
        {799, 3}, {800, 4}, {1299, 4}, {1300, 5}, {1799, 5}, {1800, 6}, {4095, 6},
    };
    for (const auto& row : table)
        QTest::addRow("pressure %d", row.first) << row.first << row.second;
}

// A vertical stroke of three points draws one line whose ink across a row
// equals the pen width.
void TestHandWriteWidget::pressureSetsPenWidth()
{
    QFETCH(int, pressure);
    QFETCH(int, level);

    HandWriteWidget canvas;
    canvas.resetCanvas(800, 480);
    canvas.setYOffset(0);
    feed(canvas, {{100, 200, pressure}, {100, 250, pressure}, {100, 300, pressure}});

    QCOMPARE(canvas.penLevel(), level);
    const QImage alpha = renderAlpha(canvas);
    if (level == 0) {
        QVERIFY(isFullyTransparent(alpha));
        return;
    }
    // Row 250 is half way along the stroke, clear of the round caps at 200 and 300, so the ink
    // across it is the full pen width. The tolerance leaves room for rounding in 8-bit alpha.
    const double ink = inkAcrossRow(alpha, 250);
    QVERIFY2(qAbs(ink - level) < 0.2, qPrintable(QString("ink %1").arg(ink)));
}

void TestHandWriteWidget::padCoordinatesMapToCanvas_data()
{
    QTest::addColumn<int>("posX");
    QTest::addColumn<int>("poxY");
    QTest::addColumn<int>("yOffset");
    QTest::addColumn<QPointF>("mapped");

    QTest::newRow("full scale") << 7999 << 7999 << 0 << QPointF(800, 480);
    // The offset is taken off after scaling: 7999 scales to 480, and 480 - 39 = 441.
    QTest::newRow("full scale, offset") << 7999 << 7999 << 39 << QPointF(800, 441);
    // A point above the canvas keeps its negative y and is not clamped to 0.
    QTest::newRow("top edge above offset") << 4000 << 0 << 39 << QPointF(400, -39);
    // 999 * 800 / 7999 = 99.9 is cut to 99, and 1000 * 480 / 7999 = 60.01 to 60. The next row
    // swaps the two values to test the other side of each step.
    QTest::newRow("x truncates down") << 999 << 1000 << 0 << QPointF(99, 60);
    QTest::newRow("x just reaches") << 1000 << 999 << 0 << QPointF(100, 59);
    QTest::newRow("below one pixel maps to the origin") << 9 << 16 << 0 << QPointF(0, 0);
    QTest::newRow("y only") << 0 << 7000 << 39 << QPointF(0, 381);
}

// The first pen-down point of a stroke becomes the window's last point as mapped.
void TestHandWriteWidget::padCoordinatesMapToCanvas()
{
    QFETCH(int, posX);
    QFETCH(int, poxY);
    QFETCH(int, yOffset);
    QFETCH(QPointF, mapped);

    HandWriteWidget canvas;
    canvas.resetCanvas(800, 480);
    canvas.setYOffset(yOffset);
    canvas.slot_timepro(posX, poxY, kDown, 7);

    QCOMPARE(canvas.lastPoint(), mapped);
    QCOMPARE(canvas.olderPoint(), QPointF());
}

// The values must follow the column order set up by addStrokeColumns. older and last are the
// window expected after the final event, lines the segments drawn by then.
void TestHandWriteWidget::addStroke(const char* name, const QVector<PenEvent>& events, QPointF older, QPointF last,
                                    const QVector<QLineF>& lines, bool signAreaOnly, int yOffset)
{
    QTest::newRow(name) << events << older << last << lines << signAreaOnly << yOffset;
}

void TestHandWriteWidget::checkStroke()
{
    QFETCH(QVector<PenEvent>, events);
    QFETCH(QPointF, older);
    QFETCH(QPointF, last);
    QFETCH(QVector<QLineF>, lines);
    QFETCH(bool, signAreaOnly);
    QFETCH(int, yOffset);

    HandWriteWidget canvas;
    canvas.resetCanvas(800, 480);
    canvas.setYOffset(yOffset);
    // Set before feeding, because the filter decides about each point as it arrives.
    canvas.m_signAreaOnly = signAreaOnly;
    feed(canvas, events);

    QCOMPARE(canvas.olderPoint(), older);
    QCOMPARE(canvas.lastPoint(), last);
    // An exact match, antialiased edges included, so a missing, extra or shifted segment fails it.
    QCOMPARE(renderAlpha(canvas), expectedAlpha(canvas.size(), lines, kInkWidth));
}

// Shared by the two stroke tests. checkStroke fetches the columns by these names, so a rename has
// to be made in both places.
static void addStrokeColumns()
{
    QTest::addColumn<QVector<PenEvent>>("events");
    QTest::addColumn<QPointF>("older");
    QTest::addColumn<QPointF>("last");
    QTest::addColumn<QVector<QLineF>>("lines");
    QTest::addColumn<bool>("signAreaOnly");
    QTest::addColumn<int>("yOffset");
}

void TestHandWriteWidget::threePointWindow_data()
{
    addStrokeColumns();
    const QPointF none;

    addStroke("one point", {{100, 200, kDown}}, none, {100, 200}, {});
    // Two points only fill the window; a segment is drawn when a further point arrives.
    addStroke("two points", {{100, 200, kDown}, {150, 260, kDown}}, {100, 200}, {150, 260}, {});
    // The third point draws the line between the two remembered ones, then the window moves on:
    // (150, 260) becomes older and (200, 300) last.
    addStroke("three points draw the first segment", {{100, 200, kDown}, {150, 260, kDown}, {200, 300, kDown}},
              {150, 260}, {200, 300}, {{100, 200, 150, 260}});
    addStroke("four points draw two segments",
              {{100, 200, kDown}, {150, 260, kDown}, {200, 300, kDown}, {260, 350, kDown}}, {200, 300}, {260, 350},
              {{100, 200, 150, 260}, {150, 260, 200, 300}});
    // The dropped point neither draws nor enters the window, although its x differs.
    addStroke("same y as the last point is dropped", {{100, 200, kDown}, {150, 260, kDown}, {220, 260, kDown}},
              {100, 200}, {150, 260}, {});
    // With x equal to the last point's, the line runs from (100, 200) straight to the new point
    // (150, 320) and bypasses (150, 260). The new point becomes older, and last is emptied.
    addStroke("same x draws from the older point and restarts",
              {{100, 200, kDown}, {150, 260, kDown}, {150, 320, kDown}}, {150, 320}, none, {{100, 200, 150, 320}});
    // After the restart (150, 320) is older and (200, 350) fills last without drawing; (250, 400)
    // then draws the segment between them.
    addStroke("after a restart the window refills",
              {{100, 200, kDown}, {150, 260, kDown}, {150, 320, kDown}, {200, 350, kDown}, {250, 400, kDown}},
              {200, 350}, {250, 400}, {{100, 200, 150, 320}, {150, 320, 200, 350}});
    addStroke("canvas origin leaves the window alone", {{100, 200, kDown}, {0, 0, kDown}}, none, {100, 200}, {});
    // The stroke goes on as if the origin point had not come: (200, 300) acts as the third point
    // and draws the first segment.
    addStroke("canvas origin mid-stroke is skipped",
              {{100, 200, kDown}, {150, 260, kDown}, {0, 0, kDown}, {200, 300, kDown}}, {150, 260}, {200, 300},
              {{100, 200, 150, 260}});
    // Pen up empties the window, so (200, 300) starts a new stroke and the two points before it
    // never become a segment.
    addStroke("pen up ends the stroke", {{100, 200, kDown}, {150, 260, kDown}, {150, 260, 0}, {200, 300, kDown}}, none,
              {200, 300}, {});
    // y = 0 with x = 150 is not the origin, so the point counts. Half of the line's width there
    // lies above the top edge and is cut off.
    addStroke("points above the canvas are drawn clipped", {{100, 10, kDown}, {150, 0, kDown}, {200, 30, kDown}},
              {150, 0}, {200, 30}, {{100, 10, 150, 0}});
}

void TestHandWriteWidget::threePointWindow()
{
    checkStroke();
}

void TestHandWriteWidget::signatureBoxFilter_data()
{
    addStrokeColumns();
    const QPointF none;
    // These fill the window, so the outcome of the third event shows whether it was accepted: if
    // it was, the segment between these two is drawn.
    const QVector<PenEvent> twoInside = {{100, 200, kDown}, {150, 260, kDown}};

    addStroke("x 645 is outside", twoInside + QVector<PenEvent>{{645, 300, kDown}}, {100, 200}, {150, 260}, {}, true);
    addStroke("y 183 is outside", twoInside + QVector<PenEvent>{{200, 183, kDown}}, {100, 200}, {150, 260}, {}, true);
    // The last accepted column and the first accepted row, next to the rejected 645 and 183 above.
    addStroke("x 644, y 184 is inside", twoInside + QVector<PenEvent>{{644, 184, kDown}}, {150, 260}, {644, 184},
              {{100, 200, 150, 260}}, true);
    addStroke("outside points are drawn without the filter", twoInside + QVector<PenEvent>{{645, 100, kDown}},
              {150, 260}, {645, 100}, {{100, 200, 150, 260}}, false);
    // feed() sends row 183 + 39 = 222 here, which would pass the limit of 184 before the offset is
    // removed. The point is still rejected, so the test applies to canvas rows.
    addStroke("box is measured after the offset", twoInside + QVector<PenEvent>{{300, 183, kDown}}, {100, 200},
              {150, 260}, {}, true, 39);
    // The filter ignores this pen up as well, so (200, 300) continues the stroke and draws the
    // first segment.
    addStroke("pen up outside the box keeps the stroke",
              twoInside + QVector<PenEvent>{{700, 300, 0}, {200, 300, kDown}}, {150, 260}, {200, 300},
              {{100, 200, 150, 260}}, true);
    addStroke("pen up above the box keeps the stroke", twoInside + QVector<PenEvent>{{300, 100, 0}, {200, 300, kDown}},
              {150, 260}, {200, 300}, {{100, 200, 150, 260}}, true);
    // This pen up is accepted and empties the window, so the next point stands alone and nothing
    // is drawn.
    addStroke("pen up inside the box ends the stroke", twoInside + QVector<PenEvent>{{300, 300, 0}, {200, 300, kDown}},
              none, {200, 300}, {}, true);
    addStroke("without the filter every pen up ends the stroke",
              twoInside + QVector<PenEvent>{{700, 300, 0}, {200, 300, kDown}}, none, {200, 300}, {}, false);
}

void TestHandWriteWidget::signatureBoxFilter()
{
    checkStroke();
}

void TestHandWriteWidget::lineLiesBetweenItsPoints()
{
    HandWriteWidget canvas;
    // The canvas is 400 high while padY still scales by 480, so the positions below hold only if
    // the mapping does not follow the canvas height.
    canvas.resetCanvas(800, 400);
    canvas.setYOffset(39);
    feed(canvas, {{100, 200, 1800}, {300, 300, 1800}, {500, 350, 1800}});

    const QImage alpha = renderAlpha(canvas);
    QCOMPARE(alphaAt(alpha, 100, 200), 255);
    // The midpoint of the first segment, from (100, 200) to (300, 300).
    QCOMPARE(alphaAt(alpha, 200, 250), 255);
    QCOMPARE(alphaAt(alpha, 300, 300), 255);
    // 20 rows above the midpoint, about 18 pixels from the line and so well outside the half width
    // of 3 that pressure 1800 gives. The next check mirrors it below.
    QCOMPARE(alphaAt(alpha, 200, 230), 0);
    QCOMPARE(alphaAt(alpha, 200, 270), 0);
    // The segment to the stroke's final point trails the pen and is not drawn yet.
    QCOMPARE(alphaAt(alpha, 400, 325), 0);
    QCOMPARE(alphaAt(alpha, 500, 350), 0);
}

void TestHandWriteWidget::clearingKeepsTheStroke_data()
{
    QTest::addColumn<bool>("byReset");
    QTest::newRow("reDrawHandWrite") << false;
    QTest::newRow("resetCanvas") << true;
}

void TestHandWriteWidget::clearingKeepsTheStroke()
{
    QFETCH(bool, byReset);

    HandWriteWidget canvas;
    canvas.resetCanvas(800, 480);
    canvas.setYOffset(0);
    // Leaves the first segment drawn and (150, 260) and (200, 300) in the window.
    feed(canvas, {{100, 200, kDown}, {150, 260, kDown}, {200, 300, kDown}});
    QVERIFY(!isFullyTransparent(renderAlpha(canvas)));

    if (byReset)
        canvas.resetCanvas(800, 480);
    else
        canvas.reDrawHandWrite();
    QVERIFY(isFullyTransparent(renderAlpha(canvas)));
    QCOMPARE(canvas.penLevel(), 3);

    // One more point is enough to draw the segment between the two remembered ones, which shows
    // that clearing removed the ink but not the window. The segment drawn before the clearing must
    // not come back.
    feed(canvas, {{260, 350, kDown}});
    QCOMPARE(renderAlpha(canvas), expectedAlpha(canvas.size(), {{150, 260, 200, 300}}, kInkWidth));
}

void TestHandWriteWidget::resetCanvasSetsGeometry()
{
    QWidget panel;
    panel.resize(804, 484);
    HandWriteWidget canvas(&panel);
    canvas.resetCanvas(800, 480);
    // Moved off the corner so that the geometry check proves that the reset also restores the
    // position.
    canvas.move(2, 40);
    canvas.m_signAreaOnly = true;

    canvas.resetCanvas(800, 400);

    QCOMPARE(canvas.geometry(), QRect(0, 0, 800, 400));
    QVERIFY(!canvas.isWindow());
    QVERIFY(canvas.m_signAreaOnly);
    // This test never sets an offset, so 39 is the widget's own value.
    QCOMPARE(canvas.yOffset(), 39);
    QVERIFY(isFullyTransparent(renderAlpha(canvas)));
}

void TestHandWriteWidget::repaintCoversWhatIsDrawn_data()
{
    QTest::addColumn<QVector<PenEvent>>("stroke");

    // By the pressure table, 50 gives level 1 and 2000 level 6.
    constexpr int kThin = 50, kThick = 2000;
    QTest::newRow("thin, shallow") << QVector<PenEvent>{{100, 200, kThin}, {160, 210, kThin}, {230, 215, kThin}};
    QTest::newRow("thick, shallow") << QVector<PenEvent>{{100, 200, kThick}, {160, 210, kThick}, {230, 215, kThick}};
    QTest::newRow("thick, steep") << QVector<PenEvent>{{300, 200, kThick}, {303, 290, kThick}, {310, 380, kThick}};
    // The third point shares x = 420 with the second, so the line goes from (400, 200) to the new
    // point, and its repaint has to reach that far.
    QTest::newRow("thick, same x: drawn to the pen")
        << QVector<PenEvent>{{400, 200, kThick}, {420, 240, kThick}, {420, 300, kThick}, {450, 330, kThick}};
    QTest::newRow("thick, right to left, upwards")
        << QVector<PenEvent>{{600, 400, kThick}, {540, 350, kThick}, {470, 330, kThick}, {420, 250, kThick}};
}

// Only what changed is repainted; a repaint that misses an edge of a thick or
// antialiased line would leave it off the screen until something else repaints.
void TestHandWriteWidget::repaintCoversWhatIsDrawn()
{
    QFETCH(QVector<PenEvent>, stroke);

    HandWriteWidget canvas;
    canvas.resetCanvas(800, 480);
    canvas.setYOffset(0);
    canvas.show();
    // Paint events come only once the window is on screen; without the wait the recorder could
    // miss the strokes.
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTest::qWait(50); // the first paint of the shown window
    // Taken before the recorder is installed, because rendering sends the widget a paint event
    // that would be recorded as well.
    const QImage before = renderAlpha(canvas);
    PaintRecorder recorder(&canvas);

    for (const PenEvent& event : stroke) {
        feed(canvas, {event});
        // Delivers pending paints after each point, so that one point's repaint is not merged with
        // the next one's.
        QCoreApplication::processEvents();
    }

    // Rendering for the check paints the widget too.
    const QRegion painted = recorder.painted;
    const QRegion changed = changedPixels(before, renderAlpha(canvas));
    // Without ink the next comparison would pass with nothing to compare.
    QVERIFY(!changed.isEmpty());
    // Empty when each changed pixel lies in some repainted region.
    QCOMPARE(changed - painted, QRegion());
    // Repainting the whole canvas would satisfy the check above without showing that the regions
    // are right, so some part must stay unpainted.
    QVERIFY2(!(QRegion(canvas.rect()) - painted).isEmpty(), "the whole canvas was repainted");
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHandWriteWidget)
#include "TestHandWriteWidget.moc"
