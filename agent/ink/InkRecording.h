#pragma once
// The signer's pen during one request, kept to be written as W3C InkML 2011
// beside the signature's PNG. Pen data is biometric: it stays in memory, only
// until clear() (or the next start()), and nothing here logs a point.
//
// Times: the pad sends 80 points per report and no time per point, so every
// report is stamped with the time the link read it (ms since start(), on
// penClockMs(), as reportRead() announces it) and its
// points are spread evenly back to the previous report's read time: point i
// (0..79) gets previous + (read - previous) * (i + 1) / 80, the last point the
// read time itself. The first report is spread back over the interval between
// the first two reports' read times, never before start(); a lone report's
// points all get its read time. Times never decrease.
//
// Sequence numbers are 8 bits and wrap from 255 to 0 (no gap). The first
// report of a recording has no predecessor, whatever its number; any later
// report whose number does not follow the one before is a gap, and the InkML
// names the missing numbers and where they fell.

#include "PadProtocol.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace ink {

// What the InkML says about the device the ink came from.
struct InkDevice
{
    QString model;
    QString description;
    // Pad units over the whole screen: X and Y run 0..coordinateMax.
    int coordinateMax = 0;
    int pressureMax = 0;
    // The screen's physical size; 0 when unknown, then no resolution is written.
    double widthMm = 0;
    double heightMm = 0;
};

// The 5-inch 800x480 pad: 0..7999 on both axes (as the canvas maps them),
// pressure 0..2047, the size from the nominal 5-inch diagonal.
InkDevice signingPad();

struct InkPoint
{
    quint16 x = 0;
    quint16 y = 0;
    quint16 pressure = 0;
};

class InkRecording
{
public:
    static constexpr int kPointsPerReport = pad::kPenPointsPerReport;

    // Drops anything kept and begins a recording; times count from here.
    void start();
    bool isRecording() const { return m_recording; }
    // Ms since start(): the read time of a report for a caller that stamps it itself.
    qint64 elapsedMs() const;
    // The link read the report with this sequence number at clockMs on
    // penClockMs(); its points, arriving next, are stamped with that time.
    // Outside a recording it is dropped.
    void reportRead(int sequence, qint64 clockMs);

    // One point as the link emits it, in order. A point whose sequence number
    // differs from the running report's, or that follows 80 points of it,
    // begins the next report, read at readAtMs (ms since start()); the time
    // passed with the other points of a report is not looked at. Points
    // outside a recording are dropped.
    void addPoint(int x, int y, int pressure, int sequence, qint64 readAtMs);
    // The same, the report read when reportRead() said, or else now (when
    // its first point arrives).
    void addPoint(int x, int y, int pressure, int sequence);

    int reportCount() const { return m_reports.size(); }
    int pointCount() const { return m_points.size(); }
    // Bytes held for points and reports, for the memory figure.
    qint64 bytesKept() const;

    // The recording as an InkML document; one trace per stroke, pen-up
    // points (pressure <= 0) end a stroke and are not written.
    QString toInkML(const InkDevice& device) const;

    // Forgets every point and ends the recording.
    void clear();

private:
    struct Report
    {
        qint64 readAtMs = 0;
        int firstPoint = 0;
        quint8 sequence = 0;
    };

    struct ReadAnnouncement
    {
        qint64 clockMs = 0;
        int sequence = -1;
    };

    bool startsReport(int sequence) const;
    void beginReport(int sequence, qint64 readAtMs);
    qint64 takeReadTime(int sequence);

    friend class InkWriter;

    QVector<InkPoint> m_points;
    QVector<Report> m_reports;
    ReadAnnouncement m_announced;
    qint64 m_startedAtClock = 0;
    QDateTime m_startedAt;
    bool m_recording = false;
};

} // namespace ink
