#include "InkRecording.h"

#include "PadProtocol.h"
#include "PenClock.h"

#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ink {

namespace {

constexpr int kPadFullScale = pad::kCoordinateMax;
constexpr int kPressureFullScale = pad::kPressureMax;
constexpr int kScreenWidth = pad::kScreenWidth;
constexpr int kScreenHeight = pad::kScreenHeight;
constexpr double kDiagonalInches = 5.0;
constexpr double kMmPerInch = 25.4;

const QString kInkNamespace = QStringLiteral("http://www.w3.org/2003/InkML");
const QString kContextId = QStringLiteral("padContext");
const QString kTimestampId = QStringLiteral("requestStart");

const QString kTimingNote = QStringLiteral(
    "T is ms since the request (timestamp requestStart). The pad sends 80 points per report and no time per "
    "point: each report is stamped when it was read and its points are spread evenly back to the previous "
    "report's read time, point i (0..79) at previous + (read - previous) * (i + 1) / 80. The first report is "
    "spread back over the interval between the first two reports, never before the request; a lone report's "
    "points all have its read time.");

quint16 wireValue(int value)
{
    return static_cast<quint16>(std::clamp(value, 0, 0xFFFF));
}

bool isPenDown(const InkPoint& point)
{
    return point.pressure > 0;
}

} // namespace

InkDevice signingPad()
{
    const double mmPerPixel = kDiagonalInches * kMmPerInch / std::hypot(kScreenWidth, kScreenHeight);
    InkDevice device;
    device.model = QStringLiteral("USB HID signing pad %1:%2")
                       .arg(pad::kVendorId, 4, 16, QLatin1Char('0'))
                       .arg(pad::kProductId, 4, 16, QLatin1Char('0'));
    device.description = QStringLiteral("5-inch 800x480 screen with a pressure pen");
    device.coordinateMax = kPadFullScale;
    device.pressureMax = kPressureFullScale;
    device.widthMm = kScreenWidth * mmPerPixel;
    device.heightMm = kScreenHeight * mmPerPixel;
    return device;
}

// Writes one recording; lives for one toInkML call.
class InkWriter
{
public:
    InkWriter(const InkRecording& recording, const InkDevice& device);
    QString write();

private:
    // A stroke: the points [begin, end), all pen-down.
    struct Trace
    {
        int begin = 0;
        int end = 0;
    };

    static QVector<Trace> findTraces(const QVector<InkPoint>& points);
    QVector<qint64> spreadTimes() const;
    qint64 spreadFrom(int report) const;
    int reportEnd(int report) const;
    int missingCount(int report) const;

    void writeContext();
    void writeChannel(const QString& name, int max);
    void writeResolution(const QString& channel, double unitsPerMm);
    void writeTrace(int index);
    void writeGapsBefore(int pointLimit, int traceIndex);
    QString gapText(int report, int traceIndex) const;
    QString missingNumbers(int report) const;
    QString placeOfGap(int report, int traceIndex) const;

    const InkRecording& m_recording;
    const InkDevice& m_device;
    const QVector<Trace> m_traces;
    const QVector<qint64> m_times;
    int m_nextGapReport = 1;
    QString m_text;
    QXmlStreamWriter m_xml;
};

InkWriter::InkWriter(const InkRecording& recording, const InkDevice& device)
    : m_recording(recording)
    , m_device(device)
    , m_traces(findTraces(recording.m_points))
    , m_times(spreadTimes())
    , m_xml(&m_text)
{
}

QString InkWriter::write()
{
    m_xml.setAutoFormatting(true);
    m_xml.writeStartDocument();
    m_xml.writeDefaultNamespace(kInkNamespace);
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("ink"));
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("annotation"));
    m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("timing"));
    m_xml.writeCharacters(kTimingNote);
    m_xml.writeEndElement();
    writeContext();
    for (int index = 0; index < m_traces.size(); ++index) {
        writeGapsBefore(m_traces[index].end, index);
        writeTrace(index);
    }
    writeGapsBefore(m_recording.m_points.size() + 1, m_traces.size());
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    return m_text;
}

QVector<InkWriter::Trace> InkWriter::findTraces(const QVector<InkPoint>& points)
{
    QVector<Trace> traces;
    bool inStroke = false;
    for (int index = 0; index < points.size(); ++index) {
        if (!isPenDown(points[index])) {
            inStroke = false;
            continue;
        }
        if (!inStroke)
            traces.append({index, index});
        inStroke = true;
        traces.last().end = index + 1;
    }
    return traces;
}

QVector<qint64> InkWriter::spreadTimes() const
{
    const auto& reports = m_recording.m_reports;
    QVector<qint64> times;
    times.reserve(m_recording.m_points.size());
    for (int report = 0; report < reports.size(); ++report) {
        const qint64 from = spreadFrom(report);
        const qint64 span = reports[report].readAtMs - from;
        for (int slot = 0; slot < reportEnd(report) - reports[report].firstPoint; ++slot)
            times.append(from + span * (slot + 1) / InkRecording::kPointsPerReport);
    }
    return times;
}

qint64 InkWriter::spreadFrom(int report) const
{
    const auto& reports = m_recording.m_reports;
    if (report > 0)
        return reports[report - 1].readAtMs;
    if (reports.size() < 2)
        return reports[0].readAtMs;
    const qint64 interval = reports[1].readAtMs - reports[0].readAtMs;
    return std::max<qint64>(0, reports[0].readAtMs - interval);
}

int InkWriter::reportEnd(int report) const
{
    const auto& reports = m_recording.m_reports;
    return report + 1 < reports.size() ? reports[report + 1].firstPoint : m_recording.m_points.size();
}

int InkWriter::missingCount(int report) const
{
    const auto& reports = m_recording.m_reports;
    return (reports[report].sequence - reports[report - 1].sequence - 1) & 0xFF;
}

void InkWriter::writeContext()
{
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("context"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), kContextId);
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("inkSource"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), QStringLiteral("pad"));
    m_xml.writeAttribute(QStringLiteral("model"), m_device.model);
    m_xml.writeAttribute(QStringLiteral("description"), m_device.description);
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("traceFormat"));
    writeChannel(QStringLiteral("X"), m_device.coordinateMax);
    writeChannel(QStringLiteral("Y"), m_device.coordinateMax);
    writeChannel(QStringLiteral("F"), m_device.pressureMax);
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("channel"));
    m_xml.writeAttribute(QStringLiteral("name"), QStringLiteral("T"));
    m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("integer"));
    m_xml.writeAttribute(QStringLiteral("units"), QStringLiteral("ms"));
    m_xml.writeAttribute(QStringLiteral("respectTo"), QLatin1Char('#') + kTimestampId);
    m_xml.writeEndElement(); // traceFormat
    if (m_device.widthMm > 0 && m_device.heightMm > 0) {
        m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("activeArea"));
        m_xml.writeAttribute(QStringLiteral("width"), QString::number(m_device.widthMm, 'f', 1));
        m_xml.writeAttribute(QStringLiteral("height"), QString::number(m_device.heightMm, 'f', 1));
        m_xml.writeAttribute(QStringLiteral("units"), QStringLiteral("mm"));
        m_xml.writeStartElement(kInkNamespace, QStringLiteral("channelProperties"));
        writeResolution(QStringLiteral("X"), m_device.coordinateMax / m_device.widthMm);
        writeResolution(QStringLiteral("Y"), m_device.coordinateMax / m_device.heightMm);
        m_xml.writeEndElement();
    }
    m_xml.writeEndElement(); // inkSource
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("timestamp"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), kTimestampId);
    if (m_recording.m_startedAt.isValid()) {
        m_xml.writeAttribute(QStringLiteral("time"), QString::number(m_recording.m_startedAt.toMSecsSinceEpoch()));
        m_xml.writeAttribute(QStringLiteral("timeString"), m_recording.m_startedAt.toString(Qt::ISODateWithMs));
    }
    m_xml.writeEndElement(); // context
}

void InkWriter::writeChannel(const QString& name, int max)
{
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("channel"));
    m_xml.writeAttribute(QStringLiteral("name"), name);
    m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("integer"));
    m_xml.writeAttribute(QStringLiteral("min"), QStringLiteral("0"));
    m_xml.writeAttribute(QStringLiteral("max"), QString::number(max));
}

void InkWriter::writeResolution(const QString& channel, double unitsPerMm)
{
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("channelProperty"));
    m_xml.writeAttribute(QStringLiteral("channel"), channel);
    m_xml.writeAttribute(QStringLiteral("name"), QStringLiteral("resolution"));
    m_xml.writeAttribute(QStringLiteral("value"), QString::number(unitsPerMm, 'f', 2));
    m_xml.writeAttribute(QStringLiteral("units"), QStringLiteral("1/mm"));
}

void InkWriter::writeTrace(int index)
{
    const auto& points = m_recording.m_points;
    const Trace& trace = m_traces[index];
    QString values;
    values.reserve((trace.end - trace.begin) * 24);
    for (int point = trace.begin; point < trace.end; ++point) {
        if (point > trace.begin)
            values += QLatin1String(", ");
        values += QString::number(points[point].x) + QLatin1Char(' ') + QString::number(points[point].y)
                  + QLatin1Char(' ') + QString::number(points[point].pressure) + QLatin1Char(' ')
                  + QString::number(m_times[point]);
    }
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("trace"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), QStringLiteral("t%1").arg(index + 1));
    m_xml.writeCharacters(values);
    m_xml.writeEndElement();
}

// The gaps whose next report begins before pointLimit, each as an annotation
// placed before the trace it falls in or before.
void InkWriter::writeGapsBefore(int pointLimit, int traceIndex)
{
    const auto& reports = m_recording.m_reports;
    for (; m_nextGapReport < reports.size() && reports[m_nextGapReport].firstPoint < pointLimit; ++m_nextGapReport) {
        if (missingCount(m_nextGapReport) == 0)
            continue;
        m_xml.writeStartElement(kInkNamespace, QStringLiteral("annotation"));
        m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("sequenceGap"));
        m_xml.writeCharacters(gapText(m_nextGapReport, traceIndex));
        m_xml.writeEndElement();
    }
}

QString InkWriter::gapText(int report, int traceIndex) const
{
    const auto& reports = m_recording.m_reports;
    return QStringLiteral("missing sequence numbers %1 (after %2, before %3), between the reports read at %4 ms "
                          "and %5 ms; %6")
        .arg(missingNumbers(report))
        .arg(reports[report - 1].sequence)
        .arg(reports[report].sequence)
        .arg(reports[report - 1].readAtMs)
        .arg(reports[report].readAtMs)
        .arg(placeOfGap(report, traceIndex));
}

QString InkWriter::missingNumbers(int report) const
{
    QStringList numbers;
    const int previous = m_recording.m_reports[report - 1].sequence;
    for (int step = 1; step <= missingCount(report); ++step)
        numbers.append(QString::number((previous + step) & 0xFF));
    return numbers.join(QLatin1Char(' '));
}

QString InkWriter::placeOfGap(int report, int traceIndex) const
{
    if (traceIndex >= m_traces.size())
        return QStringLiteral("after the last trace");
    const Trace& trace = m_traces[traceIndex];
    const int at = m_recording.m_reports[report].firstPoint;
    if (at <= trace.begin)
        return QStringLiteral("before trace t%1").arg(traceIndex + 1);
    const int pointsBefore = at - trace.begin;
    return QStringLiteral("inside trace t%1, between its points %2 and %3")
        .arg(traceIndex + 1)
        .arg(pointsBefore)
        .arg(pointsBefore + 1);
}

void InkRecording::start()
{
    clear();
    m_recording = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_startedAtClock = contract::penClockMs();
}

qint64 InkRecording::elapsedMs() const
{
    return m_recording ? contract::penClockMs() - m_startedAtClock : 0;
}

void InkRecording::reportRead(int sequence, qint64 clockMs)
{
    if (m_recording)
        m_announced = {clockMs, quint8(sequence)};
}

void InkRecording::addPoint(int x, int y, int pressure, int sequence, qint64 readAtMs)
{
    if (!m_recording)
        return;
    if (startsReport(sequence))
        beginReport(sequence, readAtMs);
    m_points.append({wireValue(x), wireValue(y), wireValue(pressure)});
}

void InkRecording::addPoint(int x, int y, int pressure, int sequence)
{
    addPoint(x, y, pressure, sequence, startsReport(sequence) ? takeReadTime(sequence) : 0);
}

// An announcement stamps one report. A report read before start() counts from
// start(): beginReport keeps times at 0 or later.
qint64 InkRecording::takeReadTime(int sequence)
{
    const ReadAnnouncement announced = std::exchange(m_announced, ReadAnnouncement());
    if (announced.sequence == quint8(sequence))
        return announced.clockMs - m_startedAtClock;
    return elapsedMs();
}

bool InkRecording::startsReport(int sequence) const
{
    if (m_reports.isEmpty())
        return true;
    const Report& running = m_reports.last();
    return running.sequence != quint8(sequence) || m_points.size() - running.firstPoint >= kPointsPerReport;
}

void InkRecording::beginReport(int sequence, qint64 readAtMs)
{
    // A clock is monotonic, but a caller's stamp may not be: times never go back.
    const qint64 notBefore = m_reports.isEmpty() ? 0 : m_reports.last().readAtMs;
    m_reports.append({std::max(readAtMs, notBefore), int(m_points.size()), quint8(sequence)});
}

qint64 InkRecording::bytesKept() const
{
    return qint64(m_points.capacity()) * sizeof(InkPoint) + qint64(m_reports.capacity()) * sizeof(Report);
}

QString InkRecording::toInkML(const InkDevice& device) const
{
    return InkWriter(*this, device).write();
}

void InkRecording::clear()
{
    // Released, not only emptied: nothing of the pen stays allocated.
    m_points = QVector<InkPoint>();
    m_reports = QVector<Report>();
    m_recording = false;
    m_announced = ReadAnnouncement();
    m_startedAtClock = 0;
    m_startedAt = QDateTime();
}

} // namespace ink
