#pragma once
// The signer's pen during one request, kept to be written as W3C InkML 2011
// beside the signature's PNG. Pen data is biometric: it stays in memory, only
// until clear() (or the next start()), and nothing here logs a point.
//
// Times (docs/ink.md): the pad sends 80 points per report and no time per
// point. Each report keeps the time the link read it; at writing, the steady
// report interval of this recording is measured (the median of the read
// intervals between consecutive reports) and each report's points get times
// within its own interval, ending at its read time. Reports read together
// from the queue are laid back one interval each; no report reaches back
// across a pause. Every report's sequence number and read time are in the
// document, so an examiner can redo the timing.
//
// Sequence numbers are 8 bits and wrap from 255 to 0 (no gap). The first
// report of a recording has no predecessor, whatever its number; any later
// report whose number does not follow the one before is a gap, marked where
// it happens; a stroke that runs across it is split into continued traces.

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
    // As the USB enumeration gives them; empty when it gave none.
    QString manufacturer;
    QString product;
    QString serial;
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
    quint8 slot = 0; // its place in its report, 0..79: what its time is made from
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
    // outside a recording are dropped; so is a point outside the pad's ranges
    // (X, Y 0..7999, pressure 0..2047), counted, keeping its place.
    void addPoint(int x, int y, int pressure, int sequence, qint64 readAtMs);
    // The same, the report read when reportRead() said, or else now (when
    // its first point arrives).
    void addPoint(int x, int y, int pressure, int sequence);

    int reportCount() const { return m_reports.size(); }
    int pointCount() const { return m_points.size(); }
    int droppedCount() const { return m_dropped; }
    // Bytes held for points and reports, for the memory figure.
    qint64 bytesKept() const;

    // The recording as an InkML document: the context in <definitions>, each
    // trace naming it; pen-down strokes and the pen-up movement between them
    // (pressure 0) as traces of their type. picture: the PNG the record
    // belongs to, named by its SHA-256; none when empty.
    QString toInkML(const InkDevice& device, const QByteArray& picture = QByteArray()) const;

    // Forgets every point and ends the recording.
    void clear();

private:
    struct Report
    {
        qint64 readAtMs = 0;
        int firstPoint = 0;
        int pointsSeen = 0; // the dropped ones too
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
    int m_dropped = 0;
    bool m_recording = false;
};

} // namespace ink
