#pragma once
// What benchmarks need from the pad beyond its protocol: when it accepted each
// command and handed out the last image packet (steady clock, which all
// processes on the machine share), and a pen flood that offers a full pen
// report on every read for a while.

#include <QByteArray>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vpad {

class BenchSupport
{
public:
    static BenchSupport& instance();

    void noteCommand(uint8_t code);
    void noteImagePacketRead();
    // "<code>=<ns> ... image-end=<ns>": the last time of each.
    QByteArray stamps() const;

    void startFlood(int durationMs);
    // The next flood report while the flood lasts; its read time is recorded.
    std::optional<QByteArray> floodReport();
    // "reports=<n> active=<0|1>".
    QByteArray floodStatus() const;
    // Steady-clock nanoseconds at which each flood report was read.
    std::vector<qint64> floodReadTimes() const;
    // "<n> <sequence>:<ns> ...": each report of the last flood in the order read.
    QByteArray penStamps() const;

private:
    BenchSupport() = default;

    mutable std::mutex m_mutex;
    std::map<uint8_t, qint64> m_commandTimes;
    qint64 m_imageEnd = 0;
    qint64 m_floodUntil = 0;
    uint8_t m_floodSequence = 0;
    uint8_t m_floodFirstSequence = 0;
    int m_floodPoint = 0;
    std::vector<qint64> m_floodReads;
};

} // namespace vpad
