#pragma once
// Refusals for the activity log: the first of an interval at once, the rest as
// one line with their count at its end. Another user can open thousands of
// connections a second, and a page left open retries a refused origin; the
// activity log must not grow with them. The debug channel gets every refusal.

#include <QObject>
#include <QString>

class QTimer;

namespace web {

class RefusalLog : public QObject
{
    Q_OBJECT
public:
    explicit RefusalLog(int intervalMs, QObject* parent = nullptr);

    void refused(const QString& line);

signals:
    void logLine(const QString& line);

private:
    void closeInterval();

    QTimer* m_interval;
    int m_intervalMs;
    int m_more = 0;
};

} // namespace web
