// The pen path under a flood, in one process: the link worker on its own
// thread reads the virtual pad, and every point goes by a queued call to the
// canvas on the mirror panel, which is shown, dressed as the window dresses it
// with mirroring on. The virtual pad offers a full 80-point pen report on every
// read for 10 s. Prints reads per second against the
// poll timer's real tick rate, points taken by the canvas per second, CPU,
// the lag from a report's read to the first paint of the canvas that shows
// its last point (p50, p99, and first against last second), and resident
// memory before, halfway and after; then the table rows for scripts/bench.sh.

#include "BenchSupport.h"
#include "HandWriteWidget.h"
#include "HostContract.h"
#include "MirrorPanel.h"
#include "ProcessStats.h"
#include "VirtualPad.h"
#include "usbThread.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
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
constexpr int kPanelWidth = 800;
constexpr int kPanelHeight = 480;

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// A real event loop, which sleeps when there is nothing to do, as the agent's does.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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

// The window's mirror panel with mirroring on: the pad's background picture,
// the transparent caption layer and the canvas over both.
class MirrorPanelStage : public QWidget
{
public:
    MirrorPanelStage()
        : m_background(this)
        , m_captions(this)
        , m_head(&m_captions)
        , m_tail(&m_captions)
        , m_tail2(&m_captions)
        , m_tail3(&m_captions)
        , m_canvas(new HandWriteWidget(&m_captions))
    {
        resize(kPanelWidth, kPanelHeight);
        m_background.setGeometry(rect());
        m_captions.setGeometry(rect());
        dressMirrorPanel({&m_head, &m_tail, &m_tail2, &m_tail3, &m_background, m_canvas}, host::DrawingPanel,
                         QStringLiteral(":/image/a.jpg"));
        m_background.setPixmap(QPixmap::fromImage(QImage(QStringLiteral(":/image/bg.jpg"))));
        m_canvas->m_signAreaOnly = true;
    }

    HandWriteWidget* canvas() const { return m_canvas; }

private:
    QLabel m_background;
    QWidget m_captions;
    QLabel m_head, m_tail, m_tail2, m_tail3;
    HandWriteWidget* m_canvas;
};

// The link worker on a thread of its own, as the window runs it.
class LinkStage
{
public:
    explicit LinkStage(HandWriteWidget* canvas)
    {
        m_worker->moveToThread(&m_thread);
        QObject::connect(m_worker, &usbThread::sgSignatureData, canvas, &HandWriteWidget::slot_timepro);
        m_thread.start();
        QMetaObject::invokeMethod(m_worker, "run", Qt::QueuedConnection);
        m_worker->requestConnect();
    }
    ~LinkStage()
    {
        emit m_worker->sgCloseThread();
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
    }

private:
    QThread m_thread;
    usbThread* m_worker = new usbThread;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.reset();
    MirrorPanelStage panel;
    panel.show();
    HandWriteWidget* canvas = panel.canvas();
    LinkStage link(canvas);
    runEventsFor(kSettleMs);

    PaintProbe probe(canvas);
    const pid_t self = getpid();
    const long residentBefore = residentKilobytes(self);
    long residentHalfway = 0;
    QTimer::singleShot(kFloodMs / 2, [&] { residentHalfway = residentKilobytes(self); });
    const quint64 pointsBefore = canvas->pointsTaken();
    const int readsBefore = pad.readCount();
    const qint64 cpuBefore = threadCpuNanoseconds(self);
    const qint64 guiCpuBefore = mainThreadCpuNanoseconds(self);
    const qint64 start = steadyNanoseconds();

    vpad::BenchSupport::instance().startFlood(kFloodMs);
    runEventsFor(kFloodMs);
    const double seconds = (steadyNanoseconds() - start) / 1e9;
    const double cpuPercent = 100.0 * double(threadCpuNanoseconds(self) - cpuBefore) / 1e9 / seconds;
    const double guiCpuPercent = 100.0 * double(mainThreadCpuNanoseconds(self) - guiCpuBefore) / 1e9 / seconds;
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
    row(QStringLiteral("  CPU of the process / of its GUI thread"),
        QStringLiteral("%1 / %2 % of a core").arg(cpuPercent, 0, 'f', 1).arg(guiCpuPercent, 0, 'f', 1), "-", "-", "-");
    row(QStringLiteral("  lag read→painted p50 / p99"),
        QStringLiteral("%1 / %2 ms").arg(percentile(lags, 50), 0, 'f', 2).arg(p99, 0, 'f', 2),
        QStringLiteral("1st s %1, last s %2 ms").arg(firstSecond, 0, 'f', 2).arg(lastSecond, 0, 'f', 2), "-",
        QStringLiteral("p99 <= %1 ms %2").arg(kLagGoalMs).arg(p99 <= kLagGoalMs ? "met" : "MISSED"));
    row(QStringLiteral("  resident memory before / after"),
        QStringLiteral("%1 / %2 MB").arg(residentBefore / 1024.0, 0, 'f', 1).arg(residentAfter / 1024.0, 0, 'f', 1),
        "-", QString::number(double(residentAfter) / double(residentBefore), 'f', 2) + "x", "flat");
    return 0;
}
