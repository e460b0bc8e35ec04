#pragma once
// A page's messages per second by when they arrived, not by when the door got
// to them. The door reads a socket only when its event loop is free: after a
// busy moment one read may hand over several seconds' worth of an honest
// page's messages. What a read hands over arrived after the read before, so
// its messages are spread evenly over that span.

#include <QVector>
#include <QtGlobal>

namespace web {

class ArrivalRate
{
public:
    ArrivalRate(int perSecond, qint64 now);

    // The socket was read at this time (milliseconds).
    void read(qint64 now);
    // One more message of the latest read: whether the last second, as the
    // messages arrived, holds no more than the limit.
    bool message();

private:
    struct Read
    {
        qint64 from;
        qint64 to;
        int messages;
    };

    double inLastSecond() const;

    int m_perSecond;
    qint64 m_lastRead;
    QVector<Read> m_reads;
};

} // namespace web
