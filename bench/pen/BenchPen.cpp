// The pen path under a flood, in one process: the link worker on its own
// thread reads the virtual pad, and every point goes by a queued call to the
// canvas on the mirror panel, which is shown, dressed as the window dresses it
// with mirroring on. The virtual pad offers a full 80-point pen report on
// every read, in three floods of 10 s. For each: reads per second against the
// poll timer's real tick rate, points taken by the canvas per second, CPU,
// the lag from a report's read to the first paint of the canvas that shows its
// last point (p50, p99, first against last second) and resident memory; then
// the table rows for scripts/bench.sh, medians of the floods.

#include "BenchSupport.h"
#include "HandWriteWidget.h"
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

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kRounds = 3;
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
    // Precise: a coarse timer may end the wait before the flood is over.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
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
        dressMirrorPanel({&m_head, &m_tail, &m_tail2, &m_tail3, &m_background, m_canvas}, mirror::DrawingPanel,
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

// One 10 s flood and what it showed.
struct FloodRound
{
    double seconds = 0;
    size_t reports = 0;
    int ticks = 0;
    quint64 points = 0;
    double cpuPercent = 0, guiCpuPercent = 0;
    QVector<double> lags;
    long residentBefore = 0, residentHalfway = 0, residentAfter = 0;

    double readRate() const { return double(reports) / seconds; }
    double tickRate() const { return double(ticks) / seconds; }
    bool allDrawn() const { return points == quint64(reports) * kPointsPerReport && lags.size() == int(reports); }
    double lagInFirstSecond() const { return median(lags.mid(0, int(readRate()))); }
    double lagInLastSecond() const { return median(lags.mid(qMax(0, lags.size() - int(readRate())))); }
};

FloodRound flood(HandWriteWidget* canvas)
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    PaintProbe probe(canvas);
    const pid_t self = getpid();
    FloodRound round;
    round.residentBefore = residentKilobytes(self);
    QTimer::singleShot(kFloodMs / 2, [&] { round.residentHalfway = residentKilobytes(self); });
    const quint64 pointsBefore = canvas->pointsTaken();
    const int readsBefore = pad.readCount();
    const qint64 cpuBefore = threadCpuNanoseconds(self);
    const qint64 guiCpuBefore = mainThreadCpuNanoseconds(self);
    const qint64 start = steadyNanoseconds();

    vpad::BenchSupport::instance().startFlood(kFloodMs);
    runEventsFor(kFloodMs);
    round.seconds = (steadyNanoseconds() - start) / 1e9;
    round.cpuPercent = 100.0 * double(threadCpuNanoseconds(self) - cpuBefore) / 1e9 / round.seconds;
    round.guiCpuPercent = 100.0 * double(mainThreadCpuNanoseconds(self) - guiCpuBefore) / 1e9 / round.seconds;
    round.ticks = pad.readCount() - readsBefore;
    const std::vector<qint64> reports = vpad::BenchSupport::instance().floodReadTimes();
    round.reports = reports.size();
    runEventsFor(kDrainMs);
    round.residentAfter = residentKilobytes(self);
    round.points = canvas->pointsTaken() - pointsBefore;
    round.lags = reportLags(reports, probe.paints, pointsBefore);
    return round;
}

void printRound(int number, const FloodRound& round)
{
    std::printf("  round %d: %zu reports read in %d ticks, %llu points taken by the canvas, %d reports seen painted; "
                "CPU %.1f %% (GUI thread %.1f %%)\n",
                number, round.reports, round.ticks, static_cast<unsigned long long>(round.points), round.lags.size(),
                round.cpuPercent, round.guiCpuPercent);
    std::printf("    lag (ms): p50 %.2f, p99 %.2f, max %.2f; median in the first second %.2f, in the last %.2f\n",
                percentile(round.lags, 50), percentile(round.lags, 99), percentile(round.lags, 100),
                round.lagInFirstSecond(), round.lagInLastSecond());
    std::printf("    resident: %.1f MB before, %.1f MB halfway, %.1f MB after\n", round.residentBefore / 1024.0,
                round.residentHalfway / 1024.0, round.residentAfter / 1024.0);
}

template <typename Figure>
double medianOf(const QVector<FloodRound>& rounds, Figure figure)
{
    QVector<double> values;
    for (const FloodRound& round : rounds)
        values << figure(round);
    return median(values);
}

void printRows(const QVector<FloodRound>& rounds)
{
    const auto by = [&rounds](auto figure) { return medianOf(rounds, figure); };
    const double readRate = by([](const FloodRound& r) { return r.readRate(); });
    const double tickRate = by([](const FloodRound& r) { return r.tickRate(); });
    const double pointRate = by([](const FloodRound& r) { return double(r.points) / r.seconds; });
    const double p50 = by([](const FloodRound& r) { return percentile(r.lags, 50); });
    const double p99 = by([](const FloodRound& r) { return percentile(r.lags, 99); });
    const double first = by([](const FloodRound& r) { return r.lagInFirstSecond(); });
    const double last = by([](const FloodRound& r) { return r.lagInLastSecond(); });
    const bool allDrawn = std::all_of(rounds.begin(), rounds.end(), [](const FloodRound& r) { return r.allDrawn(); });
    const long before = rounds.first().residentBefore, after = rounds.last().residentAfter;

    const QString of = QStringLiteral(" (median of %1 x %2 s)").arg(rounds.size()).arg(kFloodMs / 1000);
    row(QStringLiteral("2 pen flood: reports read/s") + of, QString::number(readRate, 'f', 0),
        QString::number(tickRate, 'f', 0) + QStringLiteral(" poll ticks/s"),
        QString::number(readRate / tickRate, 'f', 2) + "x",
        QStringLiteral("every read drawn: %1").arg(allDrawn ? "met" : "MISSED"));
    row(QStringLiteral("  points taken by the canvas/s"), QString::number(pointRate, 'f', 0),
        QString::number(readRate * kPointsPerReport, 'f', 0) + QStringLiteral(" offered"), "-", "-");
    row(QStringLiteral("  CPU of the process / of its GUI thread"),
        QStringLiteral("%1 / %2 % of a core")
            .arg(by([](const FloodRound& r) { return r.cpuPercent; }), 0, 'f', 1)
            .arg(by([](const FloodRound& r) { return r.guiCpuPercent; }), 0, 'f', 1),
        "-", "-", "-");
    row(QStringLiteral("  lag read→painted p50 / p99"),
        QStringLiteral("%1 / %2 ms").arg(p50, 0, 'f', 2).arg(p99, 0, 'f', 2),
        QStringLiteral("1st s %1, last s %2 ms").arg(first, 0, 'f', 2).arg(last, 0, 'f', 2), "-",
        QStringLiteral("p99 <= %1 ms %2").arg(kLagGoalMs).arg(p99 <= kLagGoalMs ? "met" : "MISSED"));
    row(QStringLiteral("  resident memory before the first / after the last"),
        QStringLiteral("%1 / %2 MB").arg(before / 1024.0, 0, 'f', 1).arg(after / 1024.0, 0, 'f', 1), "-",
        QString::number(double(after) / double(before), 'f', 2) + "x", "flat");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    vpad::VirtualPad::instance().reset();
    MirrorPanelStage panel;
    panel.show();
    LinkStage link(panel.canvas());
    runEventsFor(kSettleMs);

    QVector<FloodRound> rounds;
    for (int number = 1; number <= kRounds; ++number) {
        rounds << flood(panel.canvas());
        printRound(number, rounds.last());
    }
    printRows(rounds);
    return 0;
}
