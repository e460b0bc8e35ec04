// The pen path under a flood, in one process with the real window: the
// virtual pad offers a full 80-point pen report on every read for 10 s while
// the window is shown with mirroring on. Prints reads per second against the
// poll timer's real tick rate, points taken by the canvas per second, CPU,
// the lag from a report's read to the first paint of the canvas that shows
// its last point (p50, p99, and first against last second), and resident
// memory before, halfway and after; then the table rows for scripts/bench.sh.

#include "BenchSupport.h"
#include "HandWriteWidget.h"
#include "ProcessStats.h"
#include "ProcessValues.h"
#include "USBHIDWidget.h"
#include "VirtualPad.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFloodMs = 10000;
constexpr int kDrainMs = 2000;
constexpr int kSettleMs = 500;
constexpr int kPointsPerReport = 80;
constexpr double kNsPerMs = 1e6;
constexpr double kLagGoalMs = 16;
constexpr uint8_t kMirrorSwitch = 0xA9;

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

void runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each paint of the canvas, with how many points it had taken by then.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(HandWriteWidget* canvas)
        : m_canvas(canvas)
    {
        canvas->installEventFilter(this);
    }

    struct Paint
    {
        qint64 time;
        quint64 points;
    };
    QVector<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_canvas && event->type() == QEvent::Paint)
            paints.push_back({steadyNanoseconds(), m_canvas->pointsTaken()});
        return false;
    }

private:
    HandWriteWidget* m_canvas;
};

void row(const QString& figure, const QString& measured, const QString& floor, const QString& ratio,
         const QString& goal)
{
    std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(figure), qPrintable(measured), qPrintable(floor),
                qPrintable(ratio), qPrintable(goal));
}

// Lag of each report: its read to the first paint that shows its last point.
QVector<double> reportLags(const std::vector<qint64>& reads, const QVector<PaintProbe::Paint>& paints,
                           quint64 pointsBefore)
{
    QVector<double> lags;
    size_t report = 0;
    for (const PaintProbe::Paint& paint : paints) {
        while (report < reads.size() && paint.points >= pointsBefore + (report + 1) * kPointsPerReport) {
            lags << (paint.time - reads[report]) / kNsPerMs;
            ++report;
        }
    }
    return lags;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("work/sigstash"));
    QDir::setCurrent(root.filePath(QStringLiteral("work")));
    g_imageFolder = QStringLiteral("./sigstash/");

    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.reset();
    USBHIDWidget window;
    window.show();
    while (!pad.waitForCommand(kMirrorSwitch, 5))
        QApplication::processEvents();
    QMetaObject::invokeMethod(&window, "on_pushButton_10_clicked");
    runEventsFor(kSettleMs);

    auto* canvas = window.findChild<HandWriteWidget*>();
    PaintProbe probe(canvas);
    const pid_t self = getpid();
    const long residentBefore = residentKilobytes(self);
    long residentHalfway = 0;
    QTimer::singleShot(kFloodMs / 2, [&] { residentHalfway = residentKilobytes(self); });
    const quint64 pointsBefore = canvas->pointsTaken();
    const int readsBefore = pad.readCount();
    const qint64 cpuBefore = threadCpuNanoseconds(self);
    const qint64 start = steadyNanoseconds();

    vpad::BenchSupport::instance().startFlood(kFloodMs);
    runEventsFor(kFloodMs);
    const double seconds = (steadyNanoseconds() - start) / 1e9;
    const double cpuPercent = 100.0 * double(threadCpuNanoseconds(self) - cpuBefore) / 1e9 / seconds;
    const int reads = pad.readCount() - readsBefore;
    const std::vector<qint64> reports = vpad::BenchSupport::instance().floodReadTimes();
    runEventsFor(kDrainMs);
    const long residentAfter = residentKilobytes(self);
    const quint64 points = canvas->pointsTaken() - pointsBefore;

    const QVector<double> lags = reportLags(reports, probe.paints, pointsBefore);
    const int perSecond = int(double(reports.size()) / seconds);
    const double firstSecond = median(lags.mid(0, perSecond));
    const double lastSecond = median(lags.mid(qMax(0, lags.size() - perSecond)));
    const double p99 = percentile(lags, 99);
    const double readRate = double(reports.size()) / seconds, tickRate = double(reads) / seconds;
    const bool allDrawn = points == quint64(reports.size()) * kPointsPerReport && lags.size() == int(reports.size());

    std::printf("  flood: %zu reports read, %llu points taken by the canvas, %d of %zu reports seen painted\n",
                reports.size(), static_cast<unsigned long long>(points), lags.size(), reports.size());
    std::printf("  lag (ms): p50 %.2f, p99 %.2f, max %.2f; median in the first second %.2f, in the last %.2f\n",
                percentile(lags, 50), p99, percentile(lags, 100), firstSecond, lastSecond);
    std::printf("  resident: %.1f MB before, %.1f MB halfway, %.1f MB after\n", residentBefore / 1024.0,
                residentHalfway / 1024.0, residentAfter / 1024.0);
    row(QStringLiteral("2 pen flood: reports read/s"), QString::number(readRate, 'f', 0),
        QString::number(tickRate, 'f', 0) + QStringLiteral(" poll ticks/s"),
        QString::number(readRate / tickRate, 'f', 2) + "x",
        QStringLiteral("every read drawn: %1").arg(allDrawn ? "met" : "MISSED"));
    row(QStringLiteral("  points taken by the canvas/s"), QString::number(double(points) / seconds, 'f', 0),
        QString::number(readRate * kPointsPerReport, 'f', 0) + QStringLiteral(" offered"), "-", "-");
    row(QStringLiteral("  CPU of the process (window shown)"), QString::number(cpuPercent, 'f', 1) + " % of a core",
        "-", "-", "-");
    row(QStringLiteral("  lag read→painted p50 / p99"),
        QStringLiteral("%1 / %2 ms").arg(percentile(lags, 50), 0, 'f', 2).arg(p99, 0, 'f', 2),
        QStringLiteral("1st s %1, last s %2 ms").arg(firstSecond, 0, 'f', 2).arg(lastSecond, 0, 'f', 2), "-",
        QStringLiteral("p99 <= %1 ms %2").arg(kLagGoalMs).arg(p99 <= kLagGoalMs ? "met" : "MISSED"));
    row(QStringLiteral("  resident memory before / after"),
        QStringLiteral("%1 / %2 MB").arg(residentBefore / 1024.0, 0, 'f', 1).arg(residentAfter / 1024.0, 0, 'f', 1),
        "-", QString::number(double(residentAfter) / double(residentBefore), 'f', 2) + "x", "flat");
    return 0;
}
