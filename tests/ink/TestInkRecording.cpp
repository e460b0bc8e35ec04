// The pen recording and its InkML: fed point by point as the window gets the
// pen from the link, the document read back holds exactly the strokes played,
// with times that never go back and gaps in the sequence numbers recorded.

#include "InkRecording.h"
#include "PenClock.h"
#include "PenReports.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <limits>

using ink::InkRecording;
using Stroke = vpad::VirtualPad::Stroke;

namespace {

const QString kInkNamespace = QStringLiteral("http://www.w3.org/2003/InkML");
constexpr int kPerReport = InkRecording::kPointsPerReport;
// Two ms per point: the spread times rise strictly from point to point.
constexpr qint64 kReportIntervalMs = 160;

struct Sample
{
    int x, y, pressure;
    qint64 t;
};

// The document as a reader sees it.
struct ReadInk
{
    QString error;
    QString rootNamespace;
    int elementsOutsideInk = 0;
    QStringList channels;
    QStringList annotationTypes;
    QStringList gaps;
    QVector<QVector<Sample>> traces;
};

QVector<Sample> readTrace(const QString& text)
{
    QVector<Sample> samples;
    for (const QString& point : text.split(QLatin1Char(','))) {
        const QStringList values = point.simplified().split(QLatin1Char(' '));
        if (values.size() == 4)
            samples.append({values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toLongLong()});
        else
            samples.append({-1, -1, -1, -1});
    }
    return samples;
}

ReadInk readInk(const QString& document)
{
    ReadInk ink;
    QXmlStreamReader reader(document);
    bool root = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root)
            ink.rootNamespace = reader.namespaceUri().toString();
        root = false;
        if (reader.namespaceUri() != kInkNamespace)
            ++ink.elementsOutsideInk;
        const auto name = reader.name();
        if (name == QLatin1String("channel"))
            ink.channels << reader.attributes().value(QStringLiteral("name")).toString();
        if (name == QLatin1String("trace"))
            ink.traces.append(readTrace(reader.readElementText()));
        if (name == QLatin1String("annotation")) {
            const QString type = reader.attributes().value(QStringLiteral("type")).toString();
            ink.annotationTypes << type;
            const QString text = reader.readElementText();
            if (type == QLatin1String("sequenceGap"))
                ink.gaps << text;
        }
    }
    if (reader.hasError())
        ink.error = reader.errorString();
    return ink;
}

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

QString recordedInk(const std::vector<Stroke>& script, int firstSn, const QVector<int>& skips = {},
                    const QVector<qint64>& readAt = {})
{
    InkRecording recording;
    recording.start();
    feed(recording, script, firstSn, skips, readAt);
    return recording.toInkML(ink::signingPad());
}

void verifyStrokes(const ReadInk& ink, const std::vector<Stroke>& script)
{
    QCOMPARE(ink.traces.size(), int(script.size()));
    for (int k = 0; k < ink.traces.size(); ++k) {
        QCOMPARE(ink.traces[k].size(), int(script[k].size()));
        for (int i = 0; i < ink.traces[k].size(); ++i) {
            const Sample& read = ink.traces[k][i];
            const auto& played = script[k][i];
            QVERIFY2(read.x == played.x && read.y == played.y && read.pressure == played.pressure,
                     qPrintable(QStringLiteral("trace %1 point %2").arg(k + 1).arg(i)));
        }
    }
}

void verifyTimesNeverGoBack(const ReadInk& ink)
{
    qint64 previous = 0;
    for (const auto& trace : ink.traces) {
        for (const Sample& sample : trace) {
            QVERIFY2(sample.t >= previous, qPrintable(QStringLiteral("%1 after %2").arg(sample.t).arg(previous)));
            previous = sample.t;
        }
    }
}

QString missingOf(const QString& gapText)
{
    const QString lead = QStringLiteral("missing sequence numbers ");
    if (!gapText.startsWith(lead))
        return gapText;
    return gapText.mid(lead.size()).section(QStringLiteral(" ("), 0, 0);
}

} // namespace

class TestInkRecording : public QObject
{
    Q_OBJECT

private slots:
    void threeStrokesWithAGap();
    void recordedAsFed_data();
    void recordedAsFed();
    void pointsOnlyBetweenStartAndClear();
    void timesAreTheLinksReads_data();
    void timesAreTheLinksReads();
};

// Reports numbered 10, 11, 13, 14: 12 never came, in the middle of the second stroke.
void TestInkRecording::threeStrokesWithAGap()
{
    const auto script = strokes({120, 90, 60});
    const ReadInk ink = readInk(recordedInk(script, 10, {0, 0, 1, 0}));

    QVERIFY2(ink.error.isEmpty(), qPrintable(ink.error));
    QCOMPARE(ink.rootNamespace, kInkNamespace);
    QCOMPARE(ink.elementsOutsideInk, 0);
    QCOMPARE(ink.channels, QStringList({"X", "Y", "F", "T"}));
    QVERIFY(ink.annotationTypes.contains(QStringLiteral("timing")));
    verifyStrokes(ink, script);

    // Report 2 begins at point 160: the second stroke (points 121..210) has 39 points before it.
    QCOMPARE(ink.gaps, QStringList(QStringLiteral("missing sequence numbers 12 (after 11, before 13), between the "
                                                  "reports read at 320 ms and 480 ms; inside trace t2, between "
                                                  "its points 39 and 40")));

    // Spread back from each read time: the first report over the interval
    // to the second, the last point of a report at its read time.
    const auto& first = ink.traces[0];
    QCOMPARE(first[0].t, qint64(2));
    QCOMPARE(first[79].t, qint64(160));
    QCOMPARE(first[80].t, qint64(162));
    QCOMPARE(ink.traces[1][38].t, qint64(320));
    QCOMPARE(ink.traces[1][39].t, qint64(322));
    for (const auto& trace : ink.traces)
        for (int i = 1; i < trace.size(); ++i)
            QVERIFY(trace[i].t > trace[i - 1].t);
}

void TestInkRecording::recordedAsFed_data()
{
    QTest::addColumn<QVector<int>>("strokeLengths");
    QTest::addColumn<int>("firstSn");
    QTest::addColumn<QVector<int>>("skips");
    QTest::addColumn<QVector<qint64>>("readAt");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("places");

    const QVector<qint64> spaced;
    const QVector<int> none;
    const QStringList noGap;
    QTest::newRow("empty recording") << QVector<int>{} << 0 << none << spaced << noGap << noGap;
    QTest::newRow("single report") << QVector<int>{30, 20} << 5 << none << spaced << noGap << noGap;
    QTest::newRow("report ends mid-stroke") << QVector<int>{100} << 7 << none << spaced << noGap << noGap;
    QTest::newRow("first report numbered 255") << QVector<int>{100} << 255 << none << spaced << noGap << noGap;
    QTest::newRow("wrap 255 to 0 is no gap") << QVector<int>{200} << 254 << none << spaced << noGap << noGap;
    QTest::newRow("gap right after 255") << QVector<int>{200} << 254 << QVector<int>{0, 0, 3} << spaced
                                         << QStringList{"0 1 2"}
                                         << QStringList{"inside trace t1, between its points 160 and 161"};
    QTest::newRow("gap across the wrap") << QVector<int>{200} << 253 << QVector<int>{0, 2, 0} << spaced
                                         << QStringList{"254 255"}
                                         << QStringList{"inside trace t1, between its points 80 and 81"};
    // Report 1 begins with the second stroke, report 2 in the third; in the
    // last row report 2 holds only the pen-up point and the padding.
    QTest::newRow("two gaps, before and inside a stroke")
        << QVector<int>{79, 40, 60} << 0 << QVector<int>{0, 4, 1} << spaced << QStringList{"1 2 3 4", "6"}
        << QStringList{"before trace t2", "inside trace t3, between its points 39 and 40"};
    QTest::newRow("gap among the padding") << QVector<int>{160} << 0 << QVector<int>{0, 0, 1} << spaced
                                           << QStringList{"2"} << QStringList{"after the last trace"};
    // A number repeated is a report of its own: all the others went missing in between.
    QStringList allButZero;
    for (int sn = 1; sn <= 255; ++sn)
        allButZero << QString::number(sn);
    QTest::newRow("same number twice") << QVector<int>{200} << 0 << QVector<int>{0, -1, 0} << spaced
                                       << QStringList{allButZero.join(' ')}
                                       << QStringList{"inside trace t1, between its points 80 and 81"};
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
    QFETCH(QStringList, places);

    const auto script = strokes(strokeLengths);
    const ReadInk ink = readInk(recordedInk(script, firstSn, skips, readAt));

    QVERIFY2(ink.error.isEmpty(), qPrintable(ink.error));
    QCOMPARE(ink.rootNamespace, kInkNamespace);
    QCOMPARE(ink.elementsOutsideInk, 0);
    verifyStrokes(ink, script);
    verifyTimesNeverGoBack(ink);
    QStringList missingRead;
    QStringList placesRead;
    for (const QString& gap : ink.gaps) {
        missingRead << missingOf(gap);
        placesRead << gap.section(QStringLiteral("; "), -1);
    }
    QCOMPARE(missingRead, missing);
    QCOMPARE(placesRead, places);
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
    verifyStrokes(readInk(recording.toInkML(ink::signingPad())), script);

    recording.clear();
    QCOMPARE(recording.pointCount(), 0);
    QCOMPARE(recording.bytesKept(), qint64(0));
    feed(recording, script, 0);
    QCOMPARE(recording.pointCount(), 0);
    QVERIFY(readInk(recording.toInkML(ink::signingPad())).traces.isEmpty());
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

    const ReadInk ink = readInk(recording.toInkML(ink::signingPad()));
    QCOMPARE(ink.traces.size(), 1);
    QCOMPARE(ink.traces[0].size(), kPerReport);
    const qint64 lowest = expectedMs == kArrival ? 0 : std::max<qint64>(0, expectedMs - slack);
    const qint64 highest = expectedMs == kArrival ? arrivedBy : expectedMs;
    for (const Sample& sample : ink.traces[0])
        QVERIFY2(sample.t >= lowest && sample.t <= highest,
                 qPrintable(QStringLiteral("%1 ms, not in %2..%3").arg(sample.t).arg(lowest).arg(highest)));
}

QTEST_APPLESS_MAIN(TestInkRecording)
#include "TestInkRecording.moc"
