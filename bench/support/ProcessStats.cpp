#include "ProcessStats.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <ctime>

qint64 steadyNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

qint64 taskCpuNanoseconds(const QString& taskFolder)
{
    QFile stats(taskFolder + QStringLiteral("/schedstat"));
    return stats.open(QIODevice::ReadOnly) ? stats.readAll().split(' ').value(0).toLongLong() : 0;
}

} // namespace

qint64 threadCpuNanoseconds(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    qint64 total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += taskCpuNanoseconds(tasks + QLatin1Char('/') + task);
    return total;
}

qint64 mainThreadCpuNanoseconds(pid_t pid)
{
    return taskCpuNanoseconds(QStringLiteral("/proc/%1/task/%1").arg(pid));
}

long residentKilobytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression resident(QStringLiteral("VmRSS:\\s+(\\d+)"));
    const QRegularExpressionMatch match = resident.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

long long contextSwitches(pid_t pid)
{
    static const QRegularExpression switches(QStringLiteral("ctxt_switches:\\s+(\\d+)"));
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    long long total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QRegularExpressionMatchIterator found = switches.globalMatch(QString::fromLatin1(status.readAll()));
        while (found.hasNext())
            total += found.next().captured(1).toLongLong();
    }
    return total;
}

QStringList mappedFilesMatching(pid_t pid, const QStringList& texts)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        for (const QString& text : texts) {
            if (line.contains('/') && path.contains(text) && !found.contains(path))
                found << path;
        }
    }
    return found;
}

double percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int rank = std::clamp(int(std::ceil(p / 100.0 * values.size())) - 1, 0, values.size() - 1);
    return values[rank];
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
