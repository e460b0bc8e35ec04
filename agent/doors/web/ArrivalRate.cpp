#include "ArrivalRate.h"

#include <algorithm>

namespace web {

namespace {

constexpr qint64 kSecondMs = 1000;
// A page that was silent for a minute must not save up a minute's allowance
// for one burst; an event loop is never busy for this long.
constexpr qint64 kLongestSpreadMs = 5000;

} // namespace

ArrivalRate::ArrivalRate(int perSecond, qint64 now)
    : m_perSecond(perSecond)
    , m_lastRead(now)
{
}

void ArrivalRate::read(qint64 now)
{
    const qint64 from = std::max(m_lastRead, now - kLongestSpreadMs);
    m_lastRead = now;
    m_reads.erase(std::remove_if(m_reads.begin(), m_reads.end(),
                                 [now](const Read& earlier) { return earlier.to <= now - kSecondMs; }),
                  m_reads.end());
    m_reads.append(Read{from, now, 0});
}

bool ArrivalRate::message()
{
    if (m_reads.isEmpty())
        read(m_lastRead);
    ++m_reads.last().messages;
    return inLastSecond() <= m_perSecond;
}

double ArrivalRate::inLastSecond() const
{
    const qint64 end = m_reads.last().to;
    const qint64 start = end - kSecondMs;
    double count = 0;
    for (const Read& read : m_reads) {
        const qint64 span = read.to - read.from;
        if (span <= 0) {
            count += read.to > start ? read.messages : 0;
            continue;
        }
        const qint64 overlap = std::min(read.to, end) - std::max(read.from, start);
        count += overlap > 0 ? double(read.messages) * double(overlap) / double(span) : 0;
    }
    return count;
}

} // namespace web
