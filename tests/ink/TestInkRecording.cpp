// The pen recording and its InkML: fed point by point as the session gets the
// pen from the link, the document, read back by a reader that keeps to the
// archival rules, holds exactly the strokes played, with each report's times
// within its own interval and gaps in the sequence numbers marked where they are.

#include "InkRecording.h"
#include "PenClock.h"
#include "PenReports.h"
#include "StrictInk.h"

#include <QCryptographicHash>
#include <QtTest>

#include <limits>

using ink::InkRecording;
using Stroke = vpad::VirtualPad::Stroke;

namespace {

constexpr int kPerReport = InkRecording::kPointsPerReport;
// Two ms per point: the times rise strictly from point to point.
constexpr qint64 kReportIntervalMs = 160;
constexpr int X = 0, Y = 1, F = 2, T = 3;

// Stroke k: `length` pen-down points on a slanted line, pressure 1.. rising.
std::vector<Stroke> strokes(const QVector<int>& lengths)
{
    std::vector<Stroke> script;
    for (int k = 0; k < lengths.size(); ++k) {
        Stroke stroke;
        for (int i = 0; i < lengths[k]; ++i)
            stroke.push_back({1000 + 2000 * k + 9 * i, 2500 + 7 * i, 1 + i});
        script.push_back(stroke);
    }
    return script;
}

// The pen as the window gets it: the pad's reports (each stroke ended by a
// pen-up point, the last report padded), point by point with the report's
// sequence number. Report k is numbered firstSn + k plus the numbers skipped
// before it (skips[k]) and read at readAt[k], by default 160 ms apart.
void feed(InkRecording& recording, const std::vector<Stroke>& script, int firstSn, const QVector<int>& skips = {},
          const QVector<qint64>& readAt = {})
{
    const std::vector<vpad::VirtualPad::Point> points = vpad::penPoints(script);
    int sequence = firstSn - 1;
    for (size_t index = 0; index < points.size(); ++index) {
        const int report = int(index) / kPerReport;
        if (int(index) % kPerReport == 0)
            sequence += 1 + skips.value(report);
        const qint64 readAtMs = readAt.isEmpty() ? kReportIntervalMs * (report + 1) : readAt[report];
        recording.addPoint(points[index].x, points[index].y, points[index].pressure, sequence & 0xFF, readAtMs);
    }
}

StrictInk recordedInk(const std::vector<Stroke>& script, int firstSn, const QVector<int>& skips = {},
                      const QVector<qint64>& readAt = {})
{
    InkRecording recording;
    recording.start();
    feed(recording, script, firstSn, skips, readAt);
    return readStrictInk(recording.toInkML(ink::signingPad()));
}

void verifyStrokes(const StrictInk& ink, const std::vector<Stroke>& script)
{
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    const auto strokes = ink.strokes();
    QCOMPARE(strokes.size(), int(script.size()));
    for (int k = 0; k < strokes.size(); ++k) {
        QCOMPARE(strokes[k].size(), int(script[k].size()));
        for (int i = 0; i < strokes[k].size(); ++i) {
            const auto& read = strokes[k][i];
            const auto& played = script[k][i];
            QVERIFY2(read[X] == played.x && read[Y] == played.y && read[F] == played.pressure,
                     qPrintable(QStringLiteral("stroke %1 point %2").arg(k + 1).arg(i)));
        }
    }
}

// Every point of the document, pen up and down, in order.
QVector<QVector<qint64>> allPoints(const StrictInk& ink)
{
    QVector<QVector<qint64>> points;
    for (const auto& trace : ink.traces)
        points += trace.points;
    return points;
}

void verifyTimesNeverGoBack(const StrictInk& ink)
{
    qint64 previous = 0;
    for (const auto& point : allPoints(ink)) {
        QVERIFY2(point[T] >= previous, qPrintable(QStringLiteral("%1 after %2").arg(point[T]).arg(previous)));
        previous = point[T];
    }
}

} // namespace

class TestInkRecording : public QObject
{
    Q_OBJECT

private slots:
    void threeStrokesWithAGap();
    void recordedAsFed_data();
    void recordedAsFed();
    void timesStayWithinEachReport_data();
    void timesStayWithinEachReport();
    void valuesOutsideThePadAreDropped();
    void penUpMovementIsKept();
    void theRecordNamesItsPictureAndPad();
    void pointsOnlyBetweenStartAndClear();
    void timesAreTheLinksReads_data();
    void timesAreTheLinksReads();
};

// Reports numbered 10, 11, 13, 14: 12 never came, in the middle of the second stroke.
void TestInkRecording::threeStrokesWithAGap()
{
    const auto script = strokes({120, 90, 60});
    const StrictInk ink = recordedInk(script, 10, {0, 0, 1, 0});

    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QCOMPARE(ink.channels.size(), 4);
    QCOMPARE(ink.channels[F].max, qint64(2047));
    QVERIFY(ink.annotations.contains(QStringLiteral("timing")));
    QCOMPARE(ink.annotations.value(QStringLiteral("reports")),
             QStringLiteral("4 reports (sequence@read ms): 10@160 11@320 13@480 14@640"));
    verifyStrokes(ink, script);

    // Report 2 begins at point 160, the second stroke's 40th: the stroke is
    // split there, the gap marked between its two traces.
    QCOMPARE(ink.gaps, QStringList(QStringLiteral("missing sequence numbers 12 (after 11, before 13), between the "
                                                  "reports read at 320 ms and 480 ms")));
    const int after = ink.gapBeforeTrace.first();
    QCOMPARE(ink.traces[after].continuation, QStringLiteral("end"));
    QCOMPARE(ink.traces[after].priorRef, QLatin1Char('#') + ink.traces[after - 1].id);
    QCOMPARE(ink.traces[after - 1].continuation, QStringLiteral("begin"));
    QCOMPARE(ink.traces[after - 1].points.size(), 39);

    // Each report's points within its own interval (160 ms), the last at its read time.
    const auto points = allPoints(ink);
    QCOMPARE(points[0][T], qint64(2));
    QCOMPARE(points[79][T], qint64(160));
    QCOMPARE(points[80][T], qint64(162));
    QCOMPARE(points[159][T], qint64(320));
    // A missing number tells no time: 13, read at 480, has its points from 322.
    QCOMPARE(points[160][T], qint64(322));
}

void TestInkRecording::recordedAsFed_data()
{
    QTest::addColumn<QVector<int>>("strokeLengths");
    QTest::addColumn<int>("firstSn");
    QTest::addColumn<QVector<int>>("skips");
    QTest::addColumn<QVector<qint64>>("readAt");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("continued"); // for each gap: "yes" when a trace runs across it

    const QVector<qint64> spaced;
    const QVector<int> none;
    const QStringList noGap;
    QTest::newRow("empty recording") << QVector<int>{} << 0 << none << spaced << noGap << noGap;
    QTest::newRow("single report") << QVector<int>{30, 20} << 5 << none << spaced << noGap << noGap;
    QTest::newRow("report ends mid-stroke") << QVector<int>{100} << 7 << none << spaced << noGap << noGap;
    QTest::newRow("first report numbered 255") << QVector<int>{100} << 255 << none << spaced << noGap << noGap;
    QTest::newRow("wrap 255 to 0 is no gap") << QVector<int>{200} << 254 << none << spaced << noGap << noGap;
    QTest::newRow("gap right after 255") << QVector<int>{200} << 254 << QVector<int>{0, 0, 3} << spaced
                                         << QStringList{"0 1 2"} << QStringList{"yes"};
    QTest::newRow("gap across the wrap") << QVector<int>{200} << 253 << QVector<int>{0, 2, 0} << spaced
                                         << QStringList{"254 255"} << QStringList{"yes"};
    // Report 1 begins with the second stroke, report 2 in the third; in the
    // last row report 2 holds only the pen-up point and the padding.
    QTest::newRow("two gaps, before and inside a stroke")
        << QVector<int>{79, 40, 60} << 0 << QVector<int>{0, 4, 1} << spaced << QStringList{"1 2 3 4", "6"}
        << QStringList{"no", "yes"};
    QTest::newRow("gap among the padding")
        << QVector<int>{160} << 0 << QVector<int>{0, 0, 1} << spaced << QStringList{"2"} << QStringList{"no"};
    // A number repeated is a report of its own: all the others went missing in between.
    QStringList allButZero;
    for (int sn = 1; sn <= 255; ++sn)
        allButZero << QString::number(sn);
    QTest::newRow("same number twice") << QVector<int>{200} << 0 << QVector<int>{0, -1, 0} << spaced
                                       << QStringList{allButZero.join(' ')} << QStringList{"yes"};
    QTest::newRow("read times going back")
        << QVector<int>{150} << 1 << none << QVector<qint64>{300, 100} << noGap << noGap;
}

void TestInkRecording::recordedAsFed()
{
    QFETCH(QVector<int>, strokeLengths);
    QFETCH(int, firstSn);
    QFETCH(QVector<int>, skips);
    QFETCH(QVector<qint64>, readAt);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, continued);

    const auto script = strokes(strokeLengths);
    const StrictInk ink = recordedInk(script, firstSn, skips, readAt);

    verifyStrokes(ink, script);
    verifyTimesNeverGoBack(ink);
    QStringList missingRead;
    QStringList continuedRead;
    for (int gap = 0; gap < ink.gaps.size(); ++gap) {
        missingRead << ink.gaps[gap].mid(QStringLiteral("missing sequence numbers ").size()).section(" (", 0, 0);
        const int next = ink.gapBeforeTrace[gap];
        const bool runsAcross = next < ink.traces.size() && !ink.traces[next].priorRef.isEmpty();
        continuedRead << (runsAcross ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    QCOMPARE(missingRead, missing);
    QCOMPARE(continuedRead, continued);
}

// Reports as the link read them: a pause before a stroke, reports that
// waited in the queue and were read together, a stroke that fits in one
// report. Each report's points lie within one report interval (160 ms,
// measured from the steady reads) ending no later than its read time, and
// no report's points reach back into the one before.
void TestInkRecording::timesStayWithinEachReport_data()
{
    QTest::addColumn<QVector<qint64>>("readAt");
    QTest::addColumn<QVector<qint64>>("lastPointAt"); // each report's last point

    QTest::newRow("steady") << QVector<qint64>{160, 320, 480, 640, 800} << QVector<qint64>{160, 320, 480, 640, 800};
    // 1.5 s without reports: the fourth report's points are its own 160 ms,
    // not 1.5 s stretched.
    QTest::newRow("a pause before a report")
        << QVector<qint64>{160, 320, 480, 1980, 2140} << QVector<qint64>{160, 320, 480, 1980, 2140};
    // The last three read within 3 ms: they were the pad's earlier, one interval each.
    QTest::newRow("a queued burst") << QVector<qint64>{160, 320, 480, 640, 1200, 1201, 1203}
                                    << QVector<qint64>{160, 320, 480, 640, 883, 1043, 1203};
}

void TestInkRecording::timesStayWithinEachReport()
{
    QFETCH(QVector<qint64>, readAt);
    QFETCH(QVector<qint64>, lastPointAt);
    const auto script = strokes({int(readAt.size()) * kPerReport - 1});
    const StrictInk ink = recordedInk(script, 0, {}, readAt);
    verifyStrokes(ink, script);
    const auto points = allPoints(ink);
    for (int report = 0; report < readAt.size(); ++report) {
        const qint64 first = points[report * kPerReport][T];
        const qint64 last = points[report * kPerReport + kPerReport - 1][T];
        QCOMPARE(last, lastPointAt[report]);
        QCOMPARE(last - first, kReportIntervalMs * (kPerReport - 1) / kPerReport);
        if (report > 0)
            QVERIFY(first > points[report * kPerReport - 1][T]);
    }
}

void TestInkRecording::valuesOutsideThePadAreDropped()
{
    InkRecording recording;
    recording.start();
    const QVector<QVector<int>> played{{100, 100, 500},  {8000, 100, 500}, {65535, 100, 500}, {100, 8000, 500},
                                       {200, 100, 4095}, {300, 100, 500},  {7999, 7999, 2047}};
    for (const auto& point : played)
        recording.addPoint(point[X], point[Y], point[F], 3, 160);
    QCOMPARE(recording.droppedCount(), 4);
    const StrictInk ink = readStrictInk(recording.toInkML(ink::signingPad()));
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QCOMPARE(ink.strokes().size(), 1);
    QCOMPARE(ink.strokes()[0].size(), 3);
    QVERIFY(ink.annotations.value(QStringLiteral("dropped")).startsWith(QStringLiteral("4 points outside")));
    // The dropped points kept their places: the 80th point still ends the report.
    for (int i = played.size(); i < kPerReport; ++i)
        recording.addPoint(400, 100, 500, 3, 160);
    recording.addPoint(500, 100, 500, 4, 320);
    QCOMPARE(recording.reportCount(), 2);
}

// The pad reports where the pen hovers between strokes, with no pressure.
void TestInkRecording::penUpMovementIsKept()
{
    InkRecording recording;
    recording.start();
    for (int i = 0; i < kPerReport; ++i) {
        const bool down = i < 30 || i >= 50;
        recording.addPoint(1000 + 10 * i, 2000 + 5 * i, down ? 600 : 0, 9, 160);
    }
    const StrictInk ink = readStrictInk(recording.toInkML(ink::signingPad()));
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QStringList types;
    for (const auto& trace : ink.traces)
        types << QStringLiteral("%1 %2").arg(trace.type).arg(trace.points.size());
    QCOMPARE(types, (QStringList{"penDown 30", "penUp 20", "penDown 30"}));
    QCOMPARE(ink.traces[1].points.first()[X], qint64(1300));
    QCOMPARE(ink.traces[1].points.last()[Y], qint64(2245));
}

void TestInkRecording::theRecordNamesItsPictureAndPad()
{
    InkRecording recording;
    recording.start();
    recording.addPoint(100, 100, 500, 1, 10);
    ink::InkDevice pad = ink::signingPad();
    pad.manufacturer = QStringLiteral("Virtual");
    pad.product = QStringLiteral("Virtual 5-inch signing pad");
    pad.serial = QStringLiteral("VPAD0001");
    const QByteArray png("\\x89PNG the picture");
    const StrictInk ink = readStrictInk(recording.toInkML(pad, png));
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QVERIFY(ink.annotations.value(QStringLiteral("picture"))
                .endsWith(QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex())));
    QCOMPARE(ink.inkSource.value(QStringLiteral("manufacturer")), QStringLiteral("Virtual"));
    QCOMPARE(ink.inkSource.value(QStringLiteral("serialNo")), QStringLiteral("VPAD0001"));
    QVERIFY(ink.inkSource.value(QStringLiteral("model")).startsWith(QStringLiteral("Virtual 5-inch signing pad")));

    const StrictInk anonymous = readStrictInk(recording.toInkML(ink::signingPad()));
    QVERIFY(!anonymous.annotations.contains(QStringLiteral("picture")));
    QVERIFY(!anonymous.inkSource.contains(QStringLiteral("serialNo")));
}

void TestInkRecording::pointsOnlyBetweenStartAndClear()
{
    const auto script = strokes({50});
    InkRecording recording;
    feed(recording, script, 0);
    QCOMPARE(recording.pointCount(), 0);

    recording.start();
    feed(recording, strokes({70}), 0);
    recording.start();
    feed(recording, script, 0);
    verifyStrokes(readStrictInk(recording.toInkML(ink::signingPad())), script);

    recording.clear();
    QCOMPARE(recording.pointCount(), 0);
    QCOMPARE(recording.bytesKept(), qint64(0));
    feed(recording, script, 0);
    QCOMPARE(recording.pointCount(), 0);
    QVERIFY(readStrictInk(recording.toInkML(ink::signingPad())).traces.isEmpty());
}

namespace {
constexpr qint64 kNotAnnounced = std::numeric_limits<qint64>::min();
constexpr qint64 kArrival = -1;
} // namespace

// A report's points reach the recording late, as when the GUI thread was busy:
// they carry the time the link announced it read the report, not their arrival.
void TestInkRecording::timesAreTheLinksReads_data()
{
    QTest::addColumn<qint64>("readAtMs");       // after start(), as announced; or not announced
    QTest::addColumn<int>("announcedSequence"); // the number the announcement names
    QTest::addColumn<qint64>("expectedMs");     // the points' time; kArrival: when they arrived

    QTest::newRow("read before its points arrived") << qint64(250) << 7 << qint64(250);
    QTest::newRow("read at the request's start") << qint64(0) << 7 << qint64(0);
    QTest::newRow("read before the request") << qint64(-40) << 7 << qint64(0);
    QTest::newRow("announcement of another report") << qint64(250) << 8 << kArrival;
    QTest::newRow("no announcement") << kNotAnnounced << 7 << kArrival;
}

void TestInkRecording::timesAreTheLinksReads()
{
    QFETCH(qint64, readAtMs);
    QFETCH(int, announcedSequence);
    QFETCH(qint64, expectedMs);
    InkRecording recording;
    const qint64 beforeStart = contract::penClockMs();
    recording.start();
    // start() reads the clock somewhere in [beforeStart, beforeStart + slack].
    const qint64 slack = contract::penClockMs() - beforeStart;
    if (readAtMs != kNotAnnounced)
        recording.reportRead(announcedSequence, beforeStart + readAtMs);
    for (int i = 0; i < kPerReport; ++i)
        recording.addPoint(100 + i, 200, 500, 7);
    const qint64 arrivedBy = recording.elapsedMs();

    const StrictInk ink = readStrictInk(recording.toInkML(ink::signingPad()));
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QCOMPARE(ink.traces.size(), 1);
    QCOMPARE(ink.traces[0].points.size(), kPerReport);
    const qint64 lowest = expectedMs == kArrival ? 0 : std::max<qint64>(0, expectedMs - slack);
    const qint64 highest = expectedMs == kArrival ? arrivedBy : expectedMs;
    // A lone report: no interval is measured, every point has the read time.
    for (const auto& point : ink.traces[0].points)
        QVERIFY2(point[T] >= lowest && point[T] <= highest,
                 qPrintable(QStringLiteral("%1 ms, not in %2..%3").arg(point[T]).arg(lowest).arg(highest)));
}

QTEST_APPLESS_MAIN(TestInkRecording)
#include "TestInkRecording.moc"
