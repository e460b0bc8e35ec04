/*
 * Collects timings for benchmarks of the virtual pad and produces a flood of pen reports for a set
 * time. One shared instance holds the state, and a mutex guards it in each public method that
 * touches it. startFlood opens the time window, each floodReport call within it yields one report
 * and records when it was read, and the status and stamp methods turn the records into text.
 */
#include "BenchSupport.h"

#include "PenReports.h"

#include <chrono>

namespace vpad {

namespace {

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A zigzag that stays inside the signing box and never repeats x or y from
// one point to the next, so that every point takes the canvas's drawing path.
VirtualPad::Point floodPoint(int index)
{
    // Index 0 gives (1000, 4000) at pressure 200 and index 1 gives (1097, 4061) at 201. At index
    // 42, 42 * 97 = 4074 wraps to 74, so x is 1074. x stays within 1000 to 4999 and y within 4000
    // to 7499.
    constexpr int kLeft = 1000, kWidth = 4000, kXStep = 97;
    constexpr int kTop = 4000, kHeight = 3500, kYStep = 61;
    constexpr int kLightPressure = 200, kPressureRange = 1600;
    return {kLeft + index * kXStep % kWidth, kTop + index * kYStep % kHeight, kLightPressure + index % kPressureRange};
}

} // namespace

BenchSupport& BenchSupport::instance()
{
    static BenchSupport support;
    return support;
}

void BenchSupport::noteCommand(uint8_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps one time per code, so a repeated command overwrites its earlier time.
    m_commandTimes[code] = steadyNanoseconds();
}

void BenchSupport::noteImagePacketRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageEnd = steadyNanoseconds();
}

QByteArray BenchSupport::stamps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArrayList parts;
    for (const auto& [code, time] : m_commandTimes)
        parts << QByteArray(1, char(code)).toHex() + '=' + QByteArray::number(time);
    parts << "image-end=" + QByteArray::number(m_imageEnd);
    return parts.join(' ');
}

void BenchSupport::startFlood(int durationMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the read times start afresh. The sequence number runs on from the last flood, so its
    // first value is kept for penStamps.
    m_floodReads.clear();
    m_floodFirstSequence = m_floodSequence;
    // Widened before multiplying: 3000 ms is already 3,000,000,000 ns, too much for a 32-bit int.
    m_floodUntil = steadyNanoseconds() + qint64(durationMs) * 1000000;
}

std::optional<QByteArray> BenchSupport::floodReport()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = steadyNanoseconds();
    // No report once the time is up, nor before the first startFlood sets an end in the future.
    if (now >= m_floodUntil)
        return std::nullopt;
    VirtualPad::Point points[pad::kPenPointsPerReport];
    for (VirtualPad::Point& point : points)
        point = floodPoint(m_floodPoint++);
    m_floodReads.push_back(now);
    return penReport(points, m_floodSequence++, false);
}

QByteArray BenchSupport::floodStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool active = steadyNanoseconds() < m_floodUntil;
    return "reports=" + QByteArray::number(qulonglong(m_floodReads.size()))
           + " active=" + QByteArray::number(int(active));
}

std::vector<qint64> BenchSupport::floodReadTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_floodReads;
}

QByteArray BenchSupport::penStamps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray list = QByteArray::number(qulonglong(m_floodReads.size()));
    // Rebuilds each report's sequence number by counting from the first, wrapping after 255: three
    // reads from 254 on are listed as 254, 255 and 0, after the leading count of 3.
    uint8_t sequence = m_floodFirstSequence;
    for (const qint64 time : m_floodReads)
        list += ' ' + QByteArray::number(sequence++) + ':' + QByteArray::number(time);
    return list;
}

} // namespace vpad
