#include "InkRecording.h"

#include "PadProtocol.h"
#include "PenClock.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <functional>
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
    "point. Each report keeps the time the link read it (annotation reports: sequence@readMs per report, in "
    "order); the steady report interval I of this recording is the median of the read intervals between "
    "consecutive reports. Point i (0..79) of a report gets end - I + I * (i + 1) / 80, where end is its read "
    "time, or, for reports read together from the queue, one I before the end of the report after it. No point reaches "
    "back across a pause. Without two consecutive reports "
    "I is 0: a report's points all have its read time.");

const QString kDeviceNote = QStringLiteral(
    "X and Y are the pad's units (0..7999 over the screen on both axes), F its pressure levels (0..2047, "
    "the 11 bits its protocol reports; 0 is pen up, and no force unit is known). The activeArea and the "
    "resolutions are nominal: from the 5-inch diagonal of the 800x480 screen, not measured.");

quint16 wireValue(int value)
{
    return static_cast<quint16>(std::clamp(value, 0, 0xFFFF));
}

bool isPenDown(const InkPoint& point)
{
    return point.pressure > 0;
}

bool withinPad(int x, int y, int pressure)
{
    return x >= 0 && x <= kPadFullScale && y >= 0 && y <= kPadFullScale && pressure >= 0
           && pressure <= kPressureFullScale;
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
    InkWriter(const InkRecording& recording, const InkDevice& device, const QByteArray& picture);
    QString write();

private:
    // Points [begin, end) of one pen state within one run of reports without
    // a gap; a stroke that runs across a gap is continued in the next trace.
    struct Trace
    {
        int begin = 0;
        int end = 0;
        bool penDown = true;
        bool continuesPrior = false;
        bool continuedNext = false;
        int gapBefore = -1; // the report whose gap comes right before this trace
    };

    QVector<Trace> findTraces() const;
    int reportOf(int point) const;
    qint64 steadyInterval() const;
    QVector<qint64> reportEnds() const;
    QVector<qint64> pointTimes() const;
    int missingCount(int report) const;

    void writeAnnotation(const QString& type, const QString& text);
    void writeDefinitions();
    void writeInkSource();
    void writeChannel(const QString& name, int max);
    void writeResolution(const QString& channel, double unitsPerMm);
    void writeTrace(int index);
    QString reportsText() const;
    QString gapText(int report) const;
    QString missingNumbers(int report) const;

    const InkRecording& m_recording;
    const InkDevice& m_device;
    const QByteArray& m_picture;
    const QVector<int> m_reportOfPoint;
    const QVector<Trace> m_traces;
    const qint64 m_interval;
    const QVector<qint64> m_times;
    QString m_text;
    QXmlStreamWriter m_xml;
};

namespace {

QVector<int> reportOfEachPoint(const QVector<InkPoint>& points, int reports, const std::function<int(int)>& firstPoint)
{
    QVector<int> owner(points.size());
    for (int report = 0; report < reports; ++report) {
        const int end = report + 1 < reports ? firstPoint(report + 1) : points.size();
        for (int point = firstPoint(report); point < end; ++point)
            owner[point] = report;
    }
    return owner;
}

} // namespace

InkWriter::InkWriter(const InkRecording& recording, const InkDevice& device, const QByteArray& picture)
    : m_recording(recording)
    , m_device(device)
    , m_picture(picture)
    , m_reportOfPoint(reportOfEachPoint(recording.m_points, recording.m_reports.size(),
                                        [&recording](int report) { return recording.m_reports[report].firstPoint; }))
    , m_traces(findTraces())
    , m_interval(steadyInterval())
    , m_times(pointTimes())
    , m_xml(&m_text)
{
}

QString InkWriter::write()
{
    m_xml.setAutoFormatting(true);
    m_xml.writeStartDocument();
    m_xml.writeDefaultNamespace(kInkNamespace);
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("ink"));
    writeAnnotation(QStringLiteral("timing"),
                    kTimingNote + QStringLiteral(" Measured here: I = %1 ms.").arg(m_interval));
    writeAnnotation(QStringLiteral("device"), kDeviceNote);
    writeAnnotation(QStringLiteral("reports"), reportsText());
    if (!m_picture.isEmpty())
        writeAnnotation(
            QStringLiteral("picture"),
            QStringLiteral("SHA-256 of the PNG this record belongs to: %1")
                .arg(QString::fromLatin1(QCryptographicHash::hash(m_picture, QCryptographicHash::Sha256).toHex())));
    if (m_recording.m_dropped > 0)
        writeAnnotation(QStringLiteral("dropped"),
                        QStringLiteral("%1 points outside the pad's ranges (X and Y 0..%2, F 0..%3) were dropped")
                            .arg(m_recording.m_dropped)
                            .arg(m_device.coordinateMax)
                            .arg(m_device.pressureMax));
    writeDefinitions();
    // For a streaming reader: the context that holds from here on.
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("context"));
    m_xml.writeAttribute(QStringLiteral("contextRef"), QLatin1Char('#') + kContextId);
    for (int index = 0; index < m_traces.size(); ++index) {
        if (m_traces[index].gapBefore > 0)
            writeAnnotation(QStringLiteral("sequenceGap"), gapText(m_traces[index].gapBefore));
        writeTrace(index);
    }
    // Gaps before reports none of whose points was kept (all outside the pad's ranges).
    for (int report = 1; report < m_recording.m_reports.size(); ++report) {
        const bool written = std::any_of(m_traces.begin(), m_traces.end(),
                                         [report](const Trace& trace) { return trace.gapBefore == report; });
        if (missingCount(report) > 0 && !written)
            writeAnnotation(QStringLiteral("sequenceGap"), gapText(report));
    }
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    return m_text;
}

int InkWriter::reportOf(int point) const
{
    return m_reportOfPoint[point];
}

// Traces change with the pen's state, and split where reports went missing.
QVector<InkWriter::Trace> InkWriter::findTraces() const
{
    const auto& points = m_recording.m_points;
    QVector<Trace> traces;
    for (int index = 0; index < points.size(); ++index) {
        const bool down = isPenDown(points[index]);
        const int report = reportOf(index);
        const bool gapHere =
            report > 0 && m_recording.m_reports[report].firstPoint == index && missingCount(report) > 0;
        if (traces.isEmpty() || traces.last().penDown != down || gapHere) {
            Trace next;
            next.begin = index;
            next.penDown = down;
            if (gapHere) {
                next.gapBefore = report;
                if (!traces.isEmpty() && traces.last().penDown == down) {
                    traces.last().continuedNext = true;
                    next.continuesPrior = true;
                }
            }
            traces.append(next);
        }
        traces.last().end = index + 1;
    }
    return traces;
}

// The median of the read intervals between consecutive reports (no gap,
// read apart): what one report's worth of pen took on this link.
qint64 InkWriter::steadyInterval() const
{
    const auto& reports = m_recording.m_reports;
    QVector<qint64> intervals;
    for (int report = 1; report < reports.size(); ++report) {
        const qint64 interval = reports[report].readAtMs - reports[report - 1].readAtMs;
        if (missingCount(report) == 0 && interval > 0)
            intervals.append(interval);
    }
    if (intervals.isEmpty())
        return 0;
    std::sort(intervals.begin(), intervals.end());
    return intervals[intervals.size() / 2];
}

// Each report's last point: its read time, or, when the report after it was
// read less than an interval later (both waited in the queue), one interval
// before that one's end. A missing number tells no time: the pad may have
// skipped it, or the report was lost on the way.
QVector<qint64> InkWriter::reportEnds() const
{
    const auto& reports = m_recording.m_reports;
    QVector<qint64> ends(reports.size());
    for (int report = reports.size() - 1; report >= 0; --report) {
        ends[report] = reports[report].readAtMs;
        if (report + 1 < reports.size())
            ends[report] = std::min(ends[report], ends[report + 1] - m_interval);
    }
    return ends;
}

QVector<qint64> InkWriter::pointTimes() const
{
    const QVector<qint64> ends = reportEnds();
    const auto& points = m_recording.m_points;
    QVector<qint64> times(points.size());
    qint64 previous = 0;
    for (int index = 0; index < points.size(); ++index) {
        const qint64 end = ends[reportOf(index)];
        const qint64 time = end - m_interval + m_interval * (points[index].slot + 1) / InkRecording::kPointsPerReport;
        previous = std::max(previous, time);
        times[index] = previous;
    }
    return times;
}

int InkWriter::missingCount(int report) const
{
    const auto& reports = m_recording.m_reports;
    return (reports[report].sequence - reports[report - 1].sequence - 1) & 0xFF;
}

void InkWriter::writeAnnotation(const QString& type, const QString& text)
{
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("annotation"));
    m_xml.writeAttribute(QStringLiteral("type"), type);
    m_xml.writeCharacters(text);
    m_xml.writeEndElement();
}

// The context lives in the definitions and every trace names it: an archival
// reader takes a context only that way.
void InkWriter::writeDefinitions()
{
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("definitions"));
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("context"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), kContextId);
    writeInkSource();
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("timestamp"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), kTimestampId);
    if (m_recording.m_startedAt.isValid()) {
        m_xml.writeAttribute(QStringLiteral("time"), QString::number(m_recording.m_startedAt.toMSecsSinceEpoch()));
        m_xml.writeAttribute(QStringLiteral("timeString"), m_recording.m_startedAt.toString(Qt::ISODateWithMs));
    }
    m_xml.writeEndElement(); // context
    m_xml.writeEndElement(); // definitions
}

void InkWriter::writeInkSource()
{
    m_xml.writeStartElement(kInkNamespace, QStringLiteral("inkSource"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), QStringLiteral("pad"));
    if (!m_device.manufacturer.isEmpty())
        m_xml.writeAttribute(QStringLiteral("manufacturer"), m_device.manufacturer);
    m_xml.writeAttribute(QStringLiteral("model"),
                         m_device.product.isEmpty() ? m_device.model
                                                    : QStringLiteral("%1 (%2)").arg(m_device.product, m_device.model));
    if (!m_device.serial.isEmpty())
        m_xml.writeAttribute(QStringLiteral("serialNo"), m_device.serial);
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
}

// Device units: no physical unit is known for the pad's coordinates and levels.
void InkWriter::writeChannel(const QString& name, int max)
{
    m_xml.writeEmptyElement(kInkNamespace, QStringLiteral("channel"));
    m_xml.writeAttribute(QStringLiteral("name"), name);
    m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("integer"));
    m_xml.writeAttribute(QStringLiteral("min"), QStringLiteral("0"));
    m_xml.writeAttribute(QStringLiteral("max"), QString::number(max));
    m_xml.writeAttribute(QStringLiteral("units"), QStringLiteral("dev"));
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
    m_xml.writeAttribute(QStringLiteral("contextRef"), QLatin1Char('#') + kContextId);
    m_xml.writeAttribute(QStringLiteral("type"), trace.penDown ? QStringLiteral("penDown") : QStringLiteral("penUp"));
    if (trace.continuesPrior || trace.continuedNext)
        m_xml.writeAttribute(QStringLiteral("continuation"), !trace.continuesPrior ? QStringLiteral("begin")
                                                             : trace.continuedNext ? QStringLiteral("middle")
                                                                                   : QStringLiteral("end"));
    if (trace.continuesPrior)
        m_xml.writeAttribute(QStringLiteral("priorRef"), QStringLiteral("#t%1").arg(index));
    m_xml.writeCharacters(values);
    m_xml.writeEndElement();
}

// Every report as read: its sequence number and read time, in order.
QString InkWriter::reportsText() const
{
    QStringList reports;
    for (const auto& report : m_recording.m_reports)
        reports << QStringLiteral("%1@%2").arg(report.sequence).arg(report.readAtMs);
    return QStringLiteral("%1 reports (sequence@read ms): %2").arg(reports.size()).arg(reports.join(QLatin1Char(' ')));
}

QString InkWriter::gapText(int report) const
{
    const auto& reports = m_recording.m_reports;
    return QStringLiteral("missing sequence numbers %1 (after %2, before %3), between the reports read at %4 ms "
                          "and %5 ms")
        .arg(missingNumbers(report))
        .arg(reports[report - 1].sequence)
        .arg(reports[report].sequence)
        .arg(reports[report - 1].readAtMs)
        .arg(reports[report].readAtMs);
}

QString InkWriter::missingNumbers(int report) const
{
    QStringList numbers;
    const int previous = m_recording.m_reports[report - 1].sequence;
    for (int step = 1; step <= missingCount(report); ++step)
        numbers.append(QString::number((previous + step) & 0xFF));
    return numbers.join(QLatin1Char(' '));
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
    const int slot = m_reports.last().pointsSeen++;
    if (!withinPad(x, y, pressure)) {
        ++m_dropped;
        return;
    }
    m_points.append({wireValue(x), wireValue(y), wireValue(pressure), quint8(slot)});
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
    return running.sequence != quint8(sequence) || running.pointsSeen >= kPointsPerReport;
}

void InkRecording::beginReport(int sequence, qint64 readAtMs)
{
    // A clock is monotonic, but a caller's stamp may not be: times never go back.
    const qint64 notBefore = m_reports.isEmpty() ? 0 : m_reports.last().readAtMs;
    m_reports.append({std::max(readAtMs, notBefore), int(m_points.size()), 0, quint8(sequence)});
}

qint64 InkRecording::bytesKept() const
{
    return qint64(m_points.capacity()) * sizeof(InkPoint) + qint64(m_reports.capacity()) * sizeof(Report);
}

QString InkRecording::toInkML(const InkDevice& device, const QByteArray& picture) const
{
    return InkWriter(*this, device, picture).write();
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
    m_dropped = 0;
}

} // namespace ink
