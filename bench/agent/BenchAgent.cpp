// The shipped padagent from outside, with the virtual pad preloaded and padhost
// as the host: signature round trips, idle cost, start-up and memory. Prints
// detail lines and then one table row per figure ("| figure | measured |
// floor or peer | ratio | goal |"), which scripts/bench.sh gathers.
//
// Times of the pad's side (a command's write, the last image packet's read)
// come from the virtual pad's "stamps", on the machine's monotonic clock.

#include "BenchImages.h"
#include "PadControl.h"
#include "ProcessStats.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStartRounds = 5;
constexpr int kIdleRounds = 3;
constexpr int kIdleSeconds = 10;
constexpr int kNoPadSeconds = 10;
constexpr int kHotPlugRounds = 10;
constexpr int kSignatures = 102; // 34 of each size: "after 100 signatures"
constexpr int kSettleMs = 500;
constexpr int kWatchWaitMs = 200;
constexpr int kTimeoutMs = 15000;
constexpr double kNsPerMs = 1e6;
constexpr double kRoundTripGoal = 1.1;
constexpr double kIdleGoal = 1.1;
constexpr double kStartGoalMs = 100;
constexpr double kMemoryGrowthGoal = 1.05;
const char kHostHello[] = "a3";
const char kMirrorSwitch[] = "a9";
const char kFetchSignatureImage[] = "b1";
const char kSetLanguage[] = "81";

void row(const QString& figure, const QString& measured, const QString& floor, const QString& ratio,
         const QString& goal)
{
    std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(figure), qPrintable(measured), qPrintable(floor),
                qPrintable(ratio), qPrintable(goal));
    std::fflush(stdout);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString times(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral("x");
}

void detail(const QString& text)
{
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

// When a file in a folder was last put in place, written and closed or, as
// padagent saves it whole, renamed there from its temporary file; seen as it
// happens by a thread of its own, since the benchmark's main thread waits elsewhere.
class WriteWatch
{
public:
    WriteWatch(const QString& folder, const QString& name)
        : m_name(QFile::encodeName(name))
    {
        m_fd = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
        m_thread = std::thread([this] { watch(); });
    }
    ~WriteWatch()
    {
        // Closing a descriptor does not wake a thread blocked reading it.
        const uint64_t one = 1;
        (void)::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_fd);
        ::close(m_stop);
    }
    qint64 lastWrite() const { return m_lastWrite; }

private:
    void watch()
    {
        alignas(inotify_event) char buffer[4096];
        pollfd sources[] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (::poll(sources, 2, -1) > 0 && !(sources[1].revents & POLLIN)) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            const qint64 now = steadyNanoseconds();
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    m_lastWrite = now;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    QByteArray m_name;
    int m_fd = -1;
    int m_stop = eventfd(0, EFD_CLOEXEC);
    std::atomic<qint64> m_lastWrite{0};
    std::thread m_thread;
};

class Bench
{
public:
    Bench()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("work"));
        QDir(m_root.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void startUp();
    void idleWithoutPad();
    void hotPlug();
    void residentUnderX11();
    bool startAgent();
    void idleCost();
    void signatures();
    void stopAgent();

private:
    QString runtimeDir() const { return m_root.filePath(QStringLiteral("run")); }
    QString padSocket() const { return m_root.filePath(QStringLiteral("pad.sock")); }
    QProcessEnvironment environment(bool preload) const;
    bool startWithoutPad(QProcess& agent, const QProcessEnvironment& env);
    void stop(QProcess& agent);
    bool waitForCommand(const char* code);
    double msUntilPad(PadControl& pad, const QByteArray& command, const QByteArray& shows);
    double tickMilliseconds(int seconds);
    struct Stages
    {
        QVector<double> total, transfer, finish, notice;
    };
    void roundTrip(const QString& image, QProcess& listener, const WriteWatch& written, Stages& stages);

    QTemporaryDir m_root;
    QProcess m_agent;
    PadControl m_pad;
    qint64 m_launched = 0;
    long m_idleResidentKb = 0;
    double m_tickMs = 1;
};

QProcessEnvironment Bench::environment(bool preload) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("VIRTUALPAD_CONTROL"), padSocket());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LD_PRELOAD"));
    if (preload)
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VIRTUALPAD_PRELOAD_PATH));
    return env;
}

bool Bench::waitForCommand(const char* code)
{
    return m_pad.ask(QByteArray("wait ") + code + ' ' + QByteArray::number(kTimeoutMs)).startsWith("ok");
}

bool Bench::startAgent()
{
    m_agent.setProcessEnvironment(environment(true));
    m_agent.setWorkingDirectory(m_root.filePath(QStringLiteral("work")));
    m_agent.setStandardOutputFile(m_root.filePath(QStringLiteral("padagent.log")), QIODevice::Append);
    m_agent.setStandardErrorFile(m_root.filePath(QStringLiteral("padagent.log")), QIODevice::Append);
    m_launched = steadyNanoseconds();
    m_agent.start(QStringLiteral(PADAGENT_PATH), QStringList());
    return m_agent.waitForStarted(kTimeoutMs) && m_pad.connectTo(padSocket(), kTimeoutMs)
           && waitForCommand(kMirrorSwitch);
}

void Bench::stopAgent()
{
    m_pad.close();
    stop(m_agent);
}

void Bench::stop(QProcess& agent)
{
    ::kill(pid_t(agent.processId()), SIGTERM);
    agent.waitForFinished(kTimeoutMs);
}

// The system's hidapi and no pad, as on a desktop where none is plugged in; up
// once its window is published for hosts.
bool Bench::startWithoutPad(QProcess& agent, const QProcessEnvironment& env)
{
    agent.setProcessEnvironment(env);
    agent.setWorkingDirectory(m_root.filePath(QStringLiteral("work")));
    agent.setStandardOutputFile(m_root.filePath(QStringLiteral("padagent.log")), QIODevice::Append);
    agent.setStandardErrorFile(m_root.filePath(QStringLiteral("padagent.log")), QIODevice::Append);
    agent.start(QStringLiteral(PADAGENT_PATH), QStringList());
    if (!agent.waitForStarted(kTimeoutMs))
        return false;
    const QString window = runtimeDir() + QStringLiteral("/winmsg/padagent");
    const qint64 deadline = steadyNanoseconds() + qint64(kTimeoutMs) * 1000000;
    while (!QFileInfo::exists(window) && agent.state() == QProcess::Running && steadyNanoseconds() < deadline)
        QThread::msleep(20);
    QThread::msleep(kSettleMs);
    return QFileInfo::exists(window);
}

// Every thread's switches off a CPU over the same seconds: what an agent
// waiting for a pad that is not there costs the machine in wake-ups.
void Bench::idleWithoutPad()
{
    QProcess agent;
    if (!startWithoutPad(agent, environment(false))) {
        detail(QStringLiteral("idle without pad: padagent did not come up"));
        stop(agent);
        return;
    }
    const pid_t pid = pid_t(agent.processId());
    const long long before = contextSwitches(pid);
    const qint64 cpuBefore = threadCpuNanoseconds(pid);
    const qint64 start = steadyNanoseconds();
    QThread::sleep(ulong(kNoPadSeconds));
    const double seconds = double(steadyNanoseconds() - start) / 1e9;
    const double wakeUps = double(contextSwitches(pid) - before) / seconds;
    const double cpu = 100.0 * double(threadCpuNanoseconds(pid) - cpuBefore) / (seconds * 1e9);
    stop(agent);
    row(QStringLiteral("7 idle without a pad: wake-ups/s (%1 s)").arg(kNoPadSeconds), QString::number(wakeUps, 'f', 1),
        QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("CPU %1 % of a core").arg(cpu, 0, 'f', 3));
}

// Sends the command to the pad and waits until its status line shows the
// text: the time the agent took to act on the device event, in ms; -1 when it
// did not within the time limit.
double Bench::msUntilPad(PadControl& pad, const QByteArray& command, const QByteArray& shows)
{
    const qint64 start = steadyNanoseconds();
    pad.ask(command);
    const qint64 deadline = start + qint64(kTimeoutMs) * 1000000;
    while (!pad.ask("status").contains(shows)) {
        if (steadyNanoseconds() > deadline)
            return -1;
        QThread::usleep(200);
    }
    return double(steadyNanoseconds() - start) / 1e6;
}

// The pad plugged in and pulled out while the agent runs: how long until the
// agent has it open (connected), and until it has let it go (absent), from
// the device events alone; and the wake-ups of an agent waiting for a pad.
void Bench::hotPlug()
{
    QProcess agent;
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("VIRTUALPAD_ABSENT"), QStringLiteral("1"));
    PadControl pad;
    if (!startWithoutPad(agent, env) || !pad.connectTo(padSocket(), kTimeoutMs)) {
        detail(QStringLiteral("hot-plug: padagent did not come up"));
        stop(agent);
        return;
    }
    const pid_t pid = pid_t(agent.processId());
    const long long before = contextSwitches(pid);
    const qint64 start = steadyNanoseconds();
    QThread::sleep(ulong(kNoPadSeconds));
    const double wakeUps = double(contextSwitches(pid) - before) / (double(steadyNanoseconds() - start) / 1e9);
    QVector<double> plugged, unplugged;
    for (int round = 0; round < kHotPlugRounds; ++round) {
        plugged << msUntilPad(pad, "plug", "open=1");
        unplugged << msUntilPad(pad, "unplug", "open=0");
    }
    pad.close();
    stop(agent);
    // Fractions of a millisecond: the control channel's own round trip is part of it.
    const auto fine = [](double value) { return QString::number(value, 'f', 2) + QStringLiteral(" ms"); };
    row(QStringLiteral("13 pad plugged in → connected (median of %1)").arg(kHotPlugRounds), fine(median(plugged)),
        QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("<= 1000 ms"));
    row(QStringLiteral("13 pad pulled out → absent (median of %1)").arg(kHotPlugRounds), fine(median(unplugged)),
        QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("<= 1000 ms"));
    row(QStringLiteral("13 waiting for a pad, device events only: wake-ups/s (%1 s)").arg(kNoPadSeconds),
        QString::number(wakeUps, 'f', 1), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"));
}

// The hidden agent on an X server, no pad: its resident size, and whether the
// GPU stack (Qt's xcb GL integration, Mesa's driver, LLVM) came along.
void Bench::residentUnderX11()
{
    XServer server;
    if (!server.start(QStringLiteral("1280x800x24"))) {
        detail(QStringLiteral("resident under X11: Xvfb did not start"));
        return;
    }
    QProcessEnvironment env = environment(false);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.remove(QStringLiteral("XAUTHORITY"));
    QProcess agent;
    if (!startWithoutPad(agent, env)) {
        detail(QStringLiteral("resident under X11: padagent did not come up"));
        stop(agent);
        return;
    }
    const pid_t pid = pid_t(agent.processId());
    const long residentKb = residentKilobytes(pid);
    const QStringList gpu = mappedFilesMatching(pid, {QStringLiteral("xcbglintegrations"), QStringLiteral("_dri.so"),
                                                      QStringLiteral("libGLX_mesa"), QStringLiteral("libLLVM")});
    stop(agent);
    for (const QString& file : gpu)
        detail(QStringLiteral("mapped: %1").arg(file));
    row(QStringLiteral("8 resident memory, hidden on X11 (Xvfb), no pad"),
        QStringLiteral("%1 MB").arg(residentKb / 1024.0, 0, 'f', 1), QStringLiteral("-"), QStringLiteral("-"),
        gpu.isEmpty() ? QStringLiteral("no GPU stack mapped")
                      : QStringLiteral("GPU stack mapped (%1 files)").arg(gpu.size()));
}

// Process start to the HostHello write, the agent's first word to the pad.
void Bench::startUp()
{
    QVector<double> startMs;
    for (int round = 0; round < kStartRounds; ++round) {
        if (!startAgent()) {
            detail(QStringLiteral("start-up: padagent did not come up"));
            return;
        }
        startMs << (m_pad.stamps().value(kHostHello) - m_launched) / kNsPerMs;
        stopAgent();
    }
    QStringList rounds;
    for (double value : startMs)
        rounds << QString::number(value, 'f', 1);
    detail(QStringLiteral("start-up rounds (ms): %1").arg(rounds.join(QStringLiteral(", "))));
    const double value = median(startMs);
    row(QStringLiteral("4 start-up to HostHello (median of %1)").arg(kStartRounds), ms(value), QStringLiteral("-"),
        QStringLiteral("-"),
        QStringLiteral("<= %1 ms %2").arg(kStartGoalMs).arg(value <= kStartGoalMs ? "met" : "MISSED"));
}

// The agent's own poll ticks, counted by the pad's reads.
double Bench::tickMilliseconds(int seconds)
{
    const auto reads = [this] {
        const QByteArray status = m_pad.ask("status");
        const int at = status.indexOf("reads=") + int(qstrlen("reads="));
        return status.mid(at, status.indexOf(' ', at) - at).toLongLong();
    };
    const long long before = reads();
    const qint64 start = steadyNanoseconds();
    QThread::sleep(ulong(seconds));
    const long long after = reads();
    return (steadyNanoseconds() - start) / kNsPerMs / double(after - before);
}

// padagent connected and idle against the bare 1 ms timer program, over the same seconds.
void Bench::idleCost()
{
    QThread::msleep(kSettleMs);
    m_idleResidentKb = residentKilobytes(pid_t(m_agent.processId()));
    QVector<double> agentPercent, floorPercent, ratios, ticks;
    for (int round = 0; round < kIdleRounds; ++round) {
        QProcess floor;
        floor.setProcessEnvironment(environment(false));
        floor.start(QStringLiteral(IDLE_FLOOR_PATH), QStringList());
        floor.waitForStarted(kTimeoutMs);
        QThread::msleep(kSettleMs);
        const pid_t agentPid = pid_t(m_agent.processId()), floorPid = pid_t(floor.processId());
        const qint64 agentBefore = threadCpuNanoseconds(agentPid), floorBefore = threadCpuNanoseconds(floorPid);
        const qint64 start = steadyNanoseconds();
        ticks << tickMilliseconds(kIdleSeconds);
        const double wall = double(steadyNanoseconds() - start);
        const double agent = 100.0 * double(threadCpuNanoseconds(agentPid) - agentBefore) / wall;
        const double bare = 100.0 * double(threadCpuNanoseconds(floorPid) - floorBefore) / wall;
        ::kill(floorPid, SIGTERM);
        floor.waitForFinished(kTimeoutMs);
        agentPercent << agent;
        floorPercent << bare;
        ratios << agent / bare;
        detail(QStringLiteral("idle round %1: padagent %2 %, bare 1 ms timer %3 %, tick %4 ms")
                   .arg(round + 1)
                   .arg(agent, 0, 'f', 2)
                   .arg(bare, 0, 'f', 2)
                   .arg(ticks.last(), 0, 'f', 3));
    }
    m_tickMs = median(ticks);
    const double ratio = median(ratios);
    row(QStringLiteral("3 idle CPU, connected (%1 x %2 s)").arg(kIdleRounds).arg(kIdleSeconds),
        QString::number(median(agentPercent), 'f', 2) + QStringLiteral(" % of a core"),
        QString::number(median(floorPercent), 'f', 2) + QStringLiteral(" % (bare 1 ms timer)"), times(ratio),
        QStringLiteral("<= %1x %2").arg(kIdleGoal).arg(ratio <= kIdleGoal ? "met" : "MISSED"));
    row(QStringLiteral("  poll tick, real"), QString::number(m_tickMs, 'f', 3) + QStringLiteral(" ms"),
        QStringLiteral("1 ms timer"), times(m_tickMs), QStringLiteral("-"));
}

void Bench::roundTrip(const QString& image, QProcess& listener, const WriteWatch& written, Stages& stages)
{
    m_pad.ask("signature-image " + QFile::encodeName(image));
    m_pad.ask("clear");
    m_pad.ask("confirm");
    qint64 noticed = 0;
    while (!noticed && listener.waitForReadyRead(kTimeoutMs)) {
        while (listener.canReadLine()) {
            if (listener.readLine().startsWith("notice kind=4"))
                noticed = steadyNanoseconds();
        }
    }
    const QMap<QByteArray, qint64> stamps = m_pad.stamps();
    const qint64 fetched = stamps.value(kFetchSignatureImage), lastPacket = stamps.value("image-end");
    // The watching thread may not have run yet on a busy machine.
    for (int wait = 0; written.lastWrite() < lastPacket && wait < kWatchWaitMs; ++wait)
        QThread::msleep(1);
    const qint64 saved = written.lastWrite();
    if (!noticed || lastPacket < fetched || saved < lastPacket) {
        detail(QStringLiteral("round trip of %1: no notice or no file").arg(image));
        return;
    }
    stages.total << (noticed - fetched) / kNsPerMs;
    stages.transfer << (lastPacket - fetched) / kNsPerMs;
    stages.finish << (saved - lastPacket) / kNsPerMs;
    stages.notice << (noticed - saved) / kNsPerMs;
}

// FetchSignatureImage written → notice received, against one tick per packet
// plus the two of the size exchange at the tick rate measured above.
void Bench::signatures()
{
    QMap<int, QString> images;
    for (int size : benchImageSizes()) {
        const QString path = m_root.filePath(QStringLiteral("signature-%1.png").arg(size));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(signatureImageOfSize(size));
        images.insert(size, path);
    }
    QProcess listener;
    listener.setProcessEnvironment(environment(false));
    listener.start(QStringLiteral(PADHOST_PATH), {QStringLiteral("listen")});
    const QString listenerSocket = runtimeDir() + QStringLiteral("/winmsg/PrintDlg");
    while (!QFileInfo::exists(listenerSocket))
        QThread::msleep(10);
    QProcess request;
    request.setProcessEnvironment(environment(false));
    request.start(QStringLiteral(PADHOST_PATH),
                  {QStringLiteral("send"), QStringLiteral("1"), QStringLiteral(";BENCH")});
    request.waitForFinished(kTimeoutMs);
    waitForCommand(kSetLanguage);

    const WriteWatch written(m_root.path(), QStringLiteral("BENCH_sig.png"));
    QMap<int, Stages> stages;
    const pid_t agentPid = pid_t(m_agent.processId());
    const int rounds = kSignatures / benchImageSizes().size();
    QVector<long> residentKb;
    for (int round = 1; round <= rounds; ++round) {
        for (int size : benchImageSizes())
            roundTrip(images.value(size), listener, written, stages[size]);
        if (round % (rounds / 3) == 0)
            residentKb << residentKilobytes(agentPid);
    }
    int signatures = 0;
    for (int size : benchImageSizes()) {
        const Stages& of = stages[size];
        signatures += of.total.size();
        const int packets = (size + 511) / 512;
        const double floor = (packets + 2) * m_tickMs;
        const double value = median(of.total);
        detail(QStringLiteral("%1 bytes, medians of %2: fetch→last packet read %3 ms, →file written %4 ms, "
                              "→notice received %5 ms")
                   .arg(size)
                   .arg(of.total.size())
                   .arg(median(of.transfer), 0, 'f', 1)
                   .arg(median(of.finish), 0, 'f', 1)
                   .arg(median(of.notice), 0, 'f', 1));
        row(QStringLiteral("1 signature round trip, %1 B (%2 packets)").arg(size).arg(packets), ms(value),
            ms(floor) + QStringLiteral(" (%1 ticks)").arg(packets + 2), times(value / floor),
            QStringLiteral("<= %1x %2").arg(kRoundTripGoal).arg(value / floor <= kRoundTripGoal ? "met" : "MISSED"));
    }
    const QString saved = m_root.filePath(QStringLiteral("BENCH_sig.png"));
    detail(QStringLiteral("saved file of the last round: %1 bytes, %2")
               .arg(QFileInfo(saved).size())
               .arg(QImage(saved).isNull() ? "NOT a readable image" : "a readable PNG"));
    QStringList thirds;
    for (long kb : residentKb)
        thirds << QString::number(kb / 1024.0, 'f', 1);
    // The first third warms up (image buffers, Qt's caches); after it the size must hold.
    const double growth = double(residentKb.last()) / double(residentKb.first());
    row(QStringLiteral("5 resident memory, idle; after each third of %1 signatures").arg(signatures),
        QStringLiteral("%1 MB; %2 MB")
            .arg(m_idleResidentKb / 1024.0, 0, 'f', 1)
            .arg(thirds.join(QStringLiteral(" / "))),
        QStringLiteral("-"), times(growth) + QStringLiteral(" (last third / first)"),
        QStringLiteral("<= %1x %2").arg(kMemoryGrowthGoal).arg(growth <= kMemoryGrowthGoal ? "met" : "MISSED"));
    ::kill(pid_t(listener.processId()), SIGTERM);
    listener.waitForFinished(kTimeoutMs);
}

} // namespace

// Arguments name the figures to take (start-up, no-pad, hot-plug, x11, connected); none: all.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList chosen = app.arguments().mid(1);
    const auto wanted = [&chosen](const char* figure) { return chosen.isEmpty() || chosen.contains(figure); };
    Bench bench;
    if (wanted("start-up"))
        bench.startUp();
    if (wanted("no-pad"))
        bench.idleWithoutPad();
    if (wanted("hot-plug"))
        bench.hotPlug();
    if (wanted("x11"))
        bench.residentUnderX11();
    if (!wanted("connected"))
        return 0;
    if (!bench.startAgent()) {
        std::fprintf(stderr, "padagent did not start\n");
        return 1;
    }
    bench.idleCost();
    bench.signatures();
    bench.stopAgent();
    return 0;
}
