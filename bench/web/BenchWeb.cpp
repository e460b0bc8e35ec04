// The web door's cost, from outside the shipped padagent with the virtual pad
// preloaded: one signature asked for through a window message, through a
// WebSocket and, on a session bus (dbus-run-session), through the D-Bus door,
// in turns in the same run; and the delay of the live pen from the
// pad's read of a report to the page, with and without the signer's ink
// recorded, in turns in the same run. Prints detail lines and table rows
// ("| figure | measured | floor or peer | ratio | goal |") for scripts/bench.sh.
//
// The pad's read time of each flooded pen report comes from the virtual pad's
// "pen-stamps", on the machine's monotonic clock; the page matches the points
// it receives to the reports by their order, checked by their count.

#include "BusCaller.h"
#include "FreePort.h"
#include "PadControl.h"
#include "ProcessStats.h"
#include "WinMsg.h"
#include "WindowMessageReceiver.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kRounds = 20;
constexpr int kFloodMs = 2000;
constexpr int kFloodRounds = 8;
constexpr int kTimeoutMs = 15000;
constexpr int kSettleMs = 300;
constexpr int kPointsPerReport = 80;
constexpr double kNsPerMs = 1e6;
constexpr double kExtraGoalMs = 2;
constexpr double kDbusExtraGoalMs = 1;
constexpr double kPenGoalMs = 16;
constexpr double kInkGoalMs = 1;
const char kPageOrigin[] = "http://127.0.0.1:8080";
const char kSetLanguage[] = "81";
const char kMirrorSwitch[] = "a9";
const char kFetchSignatureImage[] = "b1";
const quint64 kSignFirst = 1;
const quint64 kSignatureNotice = 4;

void row(const QString& figure, const QString& measured, const QString& peer, const QString& ratio, const QString& goal)
{
    std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(figure), qPrintable(measured), qPrintable(peer),
                qPrintable(ratio), qPrintable(goal));
    std::fflush(stdout);
}

void detail(const QString& text)
{
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

QString ms(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}

QString met(bool ok)
{
    return ok ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Serves this thread's events until the condition holds or the time is up.
bool serveUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// A page of an allowed origin: every event it receives, with the time it came.
class Page
{
public:
    struct Event
    {
        qint64 received = 0;
        QJsonObject body;
    };

    Page()
        : m_socket(QString::fromLatin1(kPageOrigin))
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const qint64 now = steadyNanoseconds();
            events.append(Event{now, QJsonDocument::fromJson(text.toUtf8()).object()});
        });
    }

    bool open(quint16 port)
    {
        QUrl url(QStringLiteral("ws://127.0.0.1/"));
        url.setPort(port);
        m_socket.open(url);
        return serveUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 1000);
    }

    void send(const QJsonObject& message)
    {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        m_socket.flush();
    }

    // The first event of that name at or after index from, or -1.
    int find(const QString& name, int from) const
    {
        for (int i = from; i < events.size(); ++i)
            if (events.at(i).body.value(QStringLiteral("event")).toString() == name)
                return i;
        return -1;
    }

    QVector<Event> events;

private:
    QWebSocket m_socket;
};

// One door's rounds: the whole, and its parts as the pad saw them.
struct Rounds
{
    QVector<double> total, untilFetch, transfer, afterLastPacket;
};

class Bench
{
public:
    Bench();
    bool startAgent();
    void signatures();
    void penDelay();
    QVector<double> penFlood(bool ink);
    void stopAgent();

private:
    QString runtimeDir() const { return m_root.filePath(QStringLiteral("run")); }
    QProcessEnvironment environment() const;
    bool writeSettings();
    bool publishHostWindow();
    bool waitForCommand(const char* code);
    qint64 windowRound();
    qint64 webRound();
    bool dbusDoorOpen();
    qint64 dbusRound();
    void signOnThePad();
    void note(qint64 sent, qint64 done, Rounds& rounds);
    void describe(const char* door, const Rounds& rounds);

    QTemporaryDir m_root;
    quint16 m_port = freeLoopbackPort();
    QProcess m_agent;
    PadControl m_pad;
    Page m_page;
    WindowMessageReceiver m_hostWindow;
    int m_notices = 0;
    qint64 m_lastNotice = 0;
    int m_nextId = 0;
    qint64 m_webResult = 0;
    BusCaller m_caller{QStringLiteral("bench")};
    qint64 m_dbusResult = 0;
};

Bench::Bench()
{
    QDir(m_root.path()).mkpath(QStringLiteral("work"));
    QDir(m_root.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This process publishes the host's window in the agent's rendezvous folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
}

QProcessEnvironment Bench::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("system-config")));
    env.insert(QStringLiteral("VIRTUALPAD_CONTROL"), m_root.filePath(QStringLiteral("pad.sock")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VIRTUALPAD_PRELOAD_PATH));
    return env;
}

// The agent's own padagent.conf, with the web door open to one page.
bool Bench::writeSettings()
{
    const QString folder = m_root.filePath(QStringLiteral("config/padagent"));
    QFile file(folder + QStringLiteral("/padagent.conf"));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = "[web]\nport=" + QByteArray::number(m_port) + "\norigins=" + kPageOrigin + "\n";
    return file.write(text) == text.size();
}

bool Bench::publishHostWindow()
{
    return m_hostWindow.publish(QStringLiteral("PrintDlg"), [this](const QByteArray& type, void* message, long*) {
        const auto* msg = static_cast<const MSG*>(message);
        if (type != "windows_generic_MSG" || msg->message != WM_COPYDATA)
            return false;
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
        if (data->dwData == kSignatureNotice) {
            m_lastNotice = steadyNanoseconds();
            ++m_notices;
        }
        return true;
    });
}

bool Bench::waitForCommand(const char* code)
{
    return m_pad.ask(QByteArray("wait ") + code + ' ' + QByteArray::number(kTimeoutMs)).startsWith("ok");
}

bool Bench::startAgent()
{
    if (!writeSettings() || !publishHostWindow())
        return false;
    m_agent.setProcessEnvironment(environment());
    m_agent.setWorkingDirectory(m_root.filePath(QStringLiteral("work")));
    m_agent.setStandardOutputFile(m_root.filePath(QStringLiteral("padagent.log")));
    m_agent.setStandardErrorFile(m_root.filePath(QStringLiteral("padagent.log")), QIODevice::Append);
    m_agent.start(QStringLiteral(PADAGENT_PATH), QStringList());
    if (!m_agent.waitForStarted(kTimeoutMs) || !m_pad.connectTo(m_root.filePath(QStringLiteral("pad.sock")), kTimeoutMs)
        || !waitForCommand(kMirrorSwitch))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!m_page.open(m_port))
        if (clock.elapsed() > kTimeoutMs)
            return false;
    return FindWindowW(nullptr, L"padagent") != nullptr;
}

void Bench::stopAgent()
{
    m_pad.close();
    ::kill(pid_t(m_agent.processId()), SIGTERM);
    m_agent.waitForFinished(kTimeoutMs);
}

// Once the agent has set the pad up for the request: the built-in signature, then confirm.
void Bench::signOnThePad()
{
    waitForCommand(kSetLanguage);
    m_pad.ask("sign");
    m_pad.ask("confirm");
}

// The host's request sent → notice 4 in the host's window; the send time, or
// -1 (m_lastNotice is the end).
qint64 Bench::windowRound()
{
    m_pad.ask("clear");
    const int before = m_notices;
    const QByteArray payload(";BENCH", 7); // UTF-8 with its terminating zero, as padhost sends it
    COPYDATASTRUCT data{};
    data.dwData = kSignFirst;
    data.cbData = DWORD(payload.size());
    data.lpData = const_cast<char*>(payload.constData());
    const qint64 sent = steadyNanoseconds();
    if (SendMessageW(FindWindowW(nullptr, L"padagent"), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 0)
        return -1;
    signOnThePad();
    if (!serveUntil([&] { return m_notices > before; }, kTimeoutMs))
        return -1;
    return sent;
}

// The page's text frame sent → its "signature" event with the PNG; the send
// time, or -1 (the event's receive time is the end).
qint64 Bench::webRound()
{
    m_pad.ask("clear");
    const int from = m_page.events.size();
    const qint64 sent = steadyNanoseconds();
    m_page.send(
        QJsonObject{{QStringLiteral("id"), ++m_nextId}, {QStringLiteral("request"), QStringLiteral("signature")}});
    signOnThePad();
    int at = -1;
    serveUntil(
        [&] {
            return (at = m_page.find(QStringLiteral("signature"), from)) >= 0
                   || m_page.find(QStringLiteral("failed"), from) >= 0;
        },
        kTimeoutMs);
    if (at < 0 || m_page.events.at(at).body.value(QStringLiteral("png")).toString().isEmpty())
        return -1;
    m_webResult = m_page.events.at(at).received;
    return sent;
}

// Without a session bus the agent has no D-Bus door, and its rounds are left out.
bool Bench::dbusDoorOpen()
{
    return m_caller.connected()
           && serveUntil([this] { return m_caller.connection().interface()->isServiceRegistered(bus::kName).value(); },
                         kTimeoutMs);
}

// Sign on the bus → the request's Result signal with the PNG; the send time,
// or -1 (the signal's receive time is the end).
qint64 Bench::dbusRound()
{
    m_pad.ask("clear");
    const int from = m_caller.received.size();
    const qint64 sent = steadyNanoseconds();
    const QString request = m_caller.sign();
    if (request.isEmpty())
        return -1;
    signOnThePad();
    int at = -1;
    const auto ended = [&] {
        for (int i = from; i < m_caller.received.size(); ++i) {
            const QString member = m_caller.received.at(i).member();
            if (m_caller.received.at(i).path() == request && member != QLatin1String("Pen")
                && member != QLatin1String("Confirmed"))
                at = i;
        }
        return at >= 0;
    };
    if (!serveUntil(ended, kTimeoutMs) || m_caller.received.at(at).member() != QLatin1String("Result"))
        return -1;
    m_dbusResult = m_caller.receivedAt.at(at);
    return sent;
}

void Bench::note(qint64 sent, qint64 done, Rounds& rounds)
{
    if (sent < 0)
        return;
    const QMap<QByteArray, qint64> stamps = m_pad.stamps();
    const qint64 fetched = stamps.value(kFetchSignatureImage), lastPacket = stamps.value("image-end");
    rounds.total << (done - sent) / kNsPerMs;
    rounds.untilFetch << (fetched - sent) / kNsPerMs;
    rounds.transfer << (lastPacket - fetched) / kNsPerMs;
    rounds.afterLastPacket << (done - lastPacket) / kNsPerMs;
}

void Bench::describe(const char* door, const Rounds& rounds)
{
    detail(QStringLiteral("%1, medians of %2: sent → fetch %3, → last packet read %4, → result %5; whole %6")
               .arg(door)
               .arg(rounds.total.size())
               .arg(ms(median(rounds.untilFetch)), ms(median(rounds.transfer)), ms(median(rounds.afterLastPacket)),
                    ms(median(rounds.total))));
}

// The doors take turns, so that a change in the machine's load meets each.
// A door's own part is what follows the last image packet: the doors share
// everything before it.
void Bench::signatures()
{
    m_pad.ask("signature-image");
    const bool onTheBus = dbusDoorOpen();
    if (!onTheBus)
        detail(QStringLiteral("no D-Bus door (no session bus: run through dbus-run-session); its rounds are left out"));
    Rounds window, web, bus;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 windowSent = windowRound();
        note(windowSent, m_lastNotice, window);
        serveUntil([] { return false; }, kSettleMs / 10);
        const qint64 webSent = webRound();
        note(webSent, m_webResult, web);
        serveUntil([] { return false; }, kSettleMs / 10);
        if (!onTheBus)
            continue;
        const qint64 busSent = dbusRound();
        note(busSent, m_dbusResult, bus);
        serveUntil([] { return false; }, kSettleMs / 10);
    }
    if (window.total.isEmpty() || web.total.isEmpty() || (onTheBus && bus.total.isEmpty())) {
        detail(QStringLiteral("signatures: no result through %1")
                   .arg(window.total.isEmpty() ? "the window"
                        : web.total.isEmpty()  ? "the web door"
                                               : "the D-Bus door"));
        return;
    }
    describe("window message", window);
    describe("web door", web);
    const double windowTail = median(window.afterLastPacket);
    const QString windowPeer = ms(windowTail) + QStringLiteral(" (window message: → notice 4)");
    const auto extraOver = [windowTail](double tail) {
        const double extra = tail - windowTail;
        return QStringLiteral("%1%2").arg(extra >= 0 ? "+" : "").arg(ms(extra));
    };
    const double webTail = median(web.afterLastPacket);
    row(QStringLiteral("9 web door: last image packet → signature event with PNG (median of %1)").arg(web.total.size()),
        ms(webTail), windowPeer, extraOver(webTail),
        QStringLiteral("<= +%1 ms %2").arg(kExtraGoalMs).arg(met(webTail - windowTail <= kExtraGoalMs)));
    row(QStringLiteral("  request sent → result, whole"), ms(median(web.total)),
        ms(median(window.total)) + QStringLiteral(" (window message)"),
        QStringLiteral("%1").arg(ms(median(web.total) - median(window.total))), QStringLiteral("-"));
    if (!onTheBus)
        return;
    describe("D-Bus door", bus);
    const double busTail = median(bus.afterLastPacket);
    row(QStringLiteral("14 D-Bus door: last image packet → Result signal with PNG (median of %1)")
            .arg(bus.total.size()),
        ms(busTail), windowPeer, extraOver(busTail),
        QStringLiteral("<= +%1 ms %2").arg(kDbusExtraGoalMs).arg(met(busTail - windowTail <= kDbusExtraGoalMs)));
    row(QStringLiteral("  request sent → result, whole"), ms(median(bus.total)),
        ms(median(window.total)) + QStringLiteral(" (window message)"),
        QStringLiteral("%1").arg(ms(median(bus.total) - median(window.total))), QStringLiteral("-"));
}

// One live signature flooded with pen reports, with or without its ink
// recorded: for each pen event, from the pad's read of the oldest report whose
// points it carries to the page receiving it. Empty when the points do not
// match the reports one for one.
QVector<double> Bench::penFlood(bool ink)
{
    const int from = m_page.events.size();
    m_page.send(QJsonObject{{QStringLiteral("id"), QStringLiteral("pen")},
                            {QStringLiteral("request"), QStringLiteral("signature")},
                            {QStringLiteral("live"), true},
                            {QStringLiteral("ink"), ink}});
    waitForCommand(kSetLanguage);
    serveUntil([] { return false; }, kSettleMs);
    const int floodFrom = m_page.events.size();
    const pid_t agent = pid_t(m_agent.processId());
    const qint64 guiBefore = mainThreadCpuNanoseconds(agent), start = steadyNanoseconds();
    m_pad.ask("flood " + QByteArray::number(kFloodMs));
    serveUntil([] { return false; }, kFloodMs + kSettleMs);
    const double guiPercent =
        100.0 * double(mainThreadCpuNanoseconds(agent) - guiBefore) / double(steadyNanoseconds() - start);
    const QByteArrayList stamps = m_pad.ask("pen-stamps").split(' ').mid(2);
    m_pad.ask("cancel");
    serveUntil([] { return false; }, kSettleMs);

    QVector<double> delays;
    qint64 points = 0;
    for (int i = floodFrom; i < m_page.events.size(); ++i) {
        const Page::Event& event = m_page.events.at(i);
        if (event.body.value(QStringLiteral("event")).toString() != QLatin1String("pen"))
            continue;
        const int report = int(points / kPointsPerReport);
        points += event.body.value(QStringLiteral("points")).toArray().size();
        if (report < stamps.size())
            delays << (event.received - stamps.at(report).split(':').value(1).toLongLong()) / kNsPerMs;
    }
    const qint64 offered = qint64(stamps.size()) * kPointsPerReport;
    detail(QStringLiteral("pen flood%1: %2 reports read (%3 points), %4 points reached the page in %5 pen events; "
                          "before the flood %6 events; padagent's GUI thread %7 % of a core")
               .arg(ink ? " with ink" : "")
               .arg(stamps.size())
               .arg(offered)
               .arg(points)
               .arg(delays.size())
               .arg(floodFrom - from)
               .arg(guiPercent, 0, 'f', 1));
    if (delays.isEmpty() || points != offered) {
        detail(QStringLiteral("pen flood: the points do not match the reports one for one; no figure"));
        return {};
    }
    return delays;
}

QString perFlood(const QVector<double>& figures)
{
    QStringList texts;
    for (double figure : figures)
        texts << QString::number(figure, 'f', 2);
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

// Floods with and without ink take turns, each first in every other round, so
// that a change in the machine's load meets both; recording the ink should
// cost the pen nothing. One disturbed flood moves a pooled p99 by milliseconds,
// so the two are compared by the median of their floods' p99s.
void Bench::penDelay()
{
    QVector<double> plain, withInk, plainP99s, inkP99s;
    const auto flood = [this](bool ink, QVector<double>& pooled, QVector<double>& p99s) {
        const QVector<double> delays = penFlood(ink);
        pooled += delays;
        if (!delays.isEmpty())
            p99s << percentile(delays, 99);
    };
    for (int round = 0; round < kFloodRounds; ++round) {
        const bool inkFirst = round % 2 == 1;
        flood(inkFirst, inkFirst ? withInk : plain, inkFirst ? inkP99s : plainP99s);
        flood(!inkFirst, inkFirst ? plain : withInk, inkFirst ? plainP99s : inkP99s);
    }
    if (plain.isEmpty() || withInk.isEmpty())
        return;
    const double p50 = percentile(plain, 50), p99 = percentile(plain, 99);
    const int tenth = std::max(1, int(plain.size() / 10));
    detail(QStringLiteral("pen delay without ink, median of the first tenth of the events %1, of the last tenth %2")
               .arg(ms(median(plain.mid(0, tenth))), ms(median(plain.mid(plain.size() - tenth)))));
    detail(
        QStringLiteral("p99 of each flood, without ink: %1; with ink: %2").arg(perFlood(plainP99s), perFlood(inkP99s)));
    row(QStringLiteral("10 web door: pen, pad read → page (%1 events in %2 floods of %3 s)")
            .arg(plain.size())
            .arg(kFloodRounds)
            .arg(kFloodMs / 1000),
        QStringLiteral("p50 %1 / p99 %2").arg(ms(p50), ms(p99)), QStringLiteral("-"), QStringLiteral("-"),
        QStringLiteral("p99 <= %1 ms %2").arg(kPenGoalMs).arg(met(p99 <= kPenGoalMs)));
    const double inkP99 = median(inkP99s), plainP99 = median(plainP99s), extra = inkP99 - plainP99;
    row(QStringLiteral("11 ink recorded: pen, pad read → page (%1 events; floods taking turns with 10)")
            .arg(withInk.size()),
        QStringLiteral("p50 %1 / p99 %2 (median of the floods' p99 %3)")
            .arg(ms(percentile(withInk, 50)), ms(percentile(withInk, 99)), ms(inkP99)),
        QStringLiteral("%1 without ink").arg(ms(plainP99)),
        QStringLiteral("%1%2").arg(extra >= 0 ? "+" : "").arg(ms(extra)),
        QStringLiteral("p99 within %1 ms %2").arg(kInkGoalMs).arg(met(std::abs(extra) <= kInkGoalMs)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Bench bench;
    if (!bench.startAgent()) {
        std::fprintf(stderr, "padagent did not start, or its doors did not open\n");
        bench.stopAgent();
        return 1;
    }
    bench.signatures();
    bench.penDelay();
    bench.stopAgent();
    return 0;
}
