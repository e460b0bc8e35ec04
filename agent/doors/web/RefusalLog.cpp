#include "RefusalLog.h"

#include <QDebug>
#include <QTimer>

namespace web {

RefusalLog::RefusalLog(int intervalMs, QObject* parent)
    : QObject(parent)
    , m_interval(new QTimer(this))
    , m_intervalMs(intervalMs)
{
    m_interval->setInterval(intervalMs);
    connect(m_interval, &QTimer::timeout, this, &RefusalLog::closeInterval);
}

void RefusalLog::refused(const QString& line)
{
    if (!m_interval->isActive()) {
        emit logLine(line);
        m_interval->start();
        return;
    }
    qDebug().noquote() << line;
    ++m_more;
}

// A flood that goes on gives one line per interval; a quiet interval ends it.
void RefusalLog::closeInterval()
{
    if (m_more == 0) {
        m_interval->stop();
        return;
    }
    emit logLine(
        QStringLiteral("web door: refused %1 more connections in %2 s").arg(m_more).arg(m_intervalMs / 1000.0));
    m_more = 0;
}

} // namespace web
