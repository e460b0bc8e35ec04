// Busy and hostile hosts against the shipped padagent, all on this machine:
// eight hosts sending a thousand requests each at once while a flood of
// malformed frames comes in, a "PrintDlg" that never answers while signatures
// keep coming, and another user's flood of connections to the web door.
// Figures are printed, not asserted.

#include "AgentProcess.h"
#include "FreePort.h"
#include "WinMsgTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kHosts = 8;
constexpr int kRequestsPerHost = 1000;
constexpr int kMalformedFrames = 2000;
constexpr int kSignaturesWhileHostHangs = 5;
constexpr quint64 kStartsNothing = 9;

struct HostTally
{
    int answered = 0;
    int other = 0;
};

// One host: its requests one after the other, each waiting for its reply.
HostTally runHost(int host)
{
    HostTally tally;
    for (int n = 0; n < kRequestsPerHost; ++n) {
        const QByteArray payload = QStringLiteral(";L%1_%2").arg(host).arg(n).toUtf8() + '\0';
        COPYDATASTRUCT data{kStartsNothing, DWORD(payload.size()), const_cast<char*>(payload.constData())};
        const LRESULT reply =
            SendMessageW(FindWindowW(nullptr, L"padagent"), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        (reply == 1 ? tally.answered : tally.other) += 1;
    }
    return tally;
}

// Frames the receiver must refuse without a reply, one per connection.
int floodMalformed(const QString& socket)
{
    HandFrame wrongMagic;
    wrongMagic.magic = "WMSX";
    wrongMagic.payload = QByteArray(";BAD\0", 5);
    HandFrame oversized = wrongMagic;
    oversized.magic = "WMSG";
    oversized.announced = 1048577;
    int sent = 0;
    for (int i = 0; i < kMalformedFrames; ++i) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof address.sun_path);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            continue;
        const QByteArray bytes = (i % 2 ? wrongMagic : oversized).bytes();
        if (::send(fd.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size())
            ++sent;
    }
    return sent;
}

} // namespace

class TestLoad : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void busyHostsAndAFloodOfMalformedFrames();
    void hostThatNeverAnswersWhileSignaturesComeIn();
    void anotherUsersFloodOfConnections();

private:
    std::unique_ptr<AgentProcess> m_agent;
    QByteArray m_previousRuntime;
};

void TestLoad::init()
{
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    // This process is a host too: it finds the windows in padagent's folder.
    m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_agent->runtimeDir().toLocal8Bit());
}

void TestLoad::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    m_agent.reset();
}

void TestLoad::busyHostsAndAFloodOfMalformedFrames()
{
    const int requestsBefore = m_agent->log().count(QStringLiteral("收到COPYDATA1！"));
    QElapsedTimer clock;
    clock.start();
    std::vector<HostTally> tallies(kHosts);
    std::vector<std::thread> hosts;
    std::atomic<int> finished{0};
    for (int host = 0; host < kHosts; ++host) {
        hosts.emplace_back([&tallies, &finished, host] {
            tallies[size_t(host)] = runHost(host);
            ++finished;
        });
    }
    int malformedSent = 0;
    const QString socket = m_agent->padagentSocket();
    std::thread flood([&malformedSent, &finished, socket] {
        malformedSent = floodMalformed(socket);
        ++finished;
    });
    while (finished < kHosts + 1)
        m_agent->drainOutput(50);
    for (std::thread& host : hosts)
        host.join();
    flood.join();
    const qint64 elapsedMs = clock.elapsed();

    for (const HostTally& tally : tallies) {
        QCOMPARE(tally.answered, kRequestsPerHost);
        QCOMPARE(tally.other, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->log().count(QStringLiteral("收到COPYDATA1！")) - requestsBefore,
                              kHosts * kRequestsPerHost, 30000);
    QVERIFY(m_agent->isRunning());
    qInfo("%d hosts x %d requests with %d malformed frames alongside: %lld ms, %.0f requests/s", kHosts,
          kRequestsPerHost, malformedSent, elapsedMs,
          1000.0 * kHosts * kRequestsPerHost / double(qMax<qint64>(1, elapsedMs)));

    // No host sends after its last reply, so the names in force are those of
    // one host's last request: a signature confirmed now is saved under them.
    QCOMPARE(m_agent->pad({"sign"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"confirm"}).exitCode, 0);
    QVERIFY(m_agent->waitForLog(QStringLiteral("保存图片成功!"), 20000));
    const QStringList saved = QDir(m_agent->root()).entryList({"*_sig.png"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^L[0-%1]_%2_sig\\.png$").arg(kHosts - 1).arg(kRequestsPerHost - 1))
                 .match(saved.first())
                 .hasMatch(),
             qPrintable(saved.first()));

    QCOMPARE(m_agent->padhost({"send", "1", ";AFTER"}).out, QString("reply 1"));
    QCOMPARE(m_agent->pad({"wait", "81", "10000"}).exitCode, 0);
    QVERIFY(m_agent->terminate());
}

void TestLoad::hostThatNeverAnswersWhileSignaturesComeIn()
{
    RawServer silentHost(m_agent->runtimeDir() + "/winmsg/PrintDlg");
    QVERIFY(silentHost.isListening());
    std::atomic<bool> stop{false};
    std::vector<UniqueFd> held;
    // Takes every notice and never replies.
    std::thread host([&] {
        while (!stop) {
            UniqueFd connection = silentHost.acceptRequest(200);
            if (connection.isValid())
                held.push_back(std::move(connection));
        }
    });
    QList<qint64> roundMs;
    for (int round = 1; round <= kSignaturesWhileHostHangs; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString name = QStringLiteral("HUNG%1").arg(round);
        QCOMPARE(m_agent->pad({"clear"}).exitCode, 0);
        QCOMPARE(m_agent->padhost({"send", "1", ";" + name}).out, QString("reply 1"));
        QCOMPARE(m_agent->pad({"wait", "81", "10000"}).exitCode, 0);
        QCOMPARE(m_agent->pad({"sign"}).exitCode, 0);
        QCOMPARE(m_agent->pad({"confirm"}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_agent->log().count(QStringLiteral("保存图片成功!")), round, 30000);
        // A request while the notice hangs is answered.
        QCOMPARE(m_agent->padhost({"send", "9", ";" + name}).out, QString("reply 1"));
        QVERIFY(!QImage(m_agent->root() + "/" + name + "_sig.png").isNull());
        roundMs << clock.elapsed();
    }
    stop = true;
    host.join();
    QStringList figures;
    for (qint64 ms : roundMs)
        figures << QString::number(ms);
    qInfo("signature round trips with a host that never answers (ms): %s", qPrintable(figures.join(' ')));
    QVERIFY(m_agent->terminate());
}

namespace {

long residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB$"), QRegularExpression::MultilineOption);
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

int openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

// Another user (uid 65534) opens connections to the web door for a minute,
// each refused before a byte is read: what that leaves in padagent.
void TestLoad::anotherUsersFloodOfConnections()
{
    if (geteuid() != 0)
        QSKIP("needs root to run a client as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (setpriv.isEmpty() || python.isEmpty())
        QSKIP("needs setpriv and python3");
    m_agent.reset();
    m_agent = std::make_unique<AgentProcess>();
    const quint16 port = freeLoopbackPort();
    QVERIFY(m_agent->setWebDoor(port, {QStringLiteral("https://records.example")}));
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    QVERIFY(m_agent->waitForLog(QStringLiteral("web door listening on 127.0.0.1"), 15000));
    const qint64 pid = m_agent->processId();
    QTest::qWait(1000);
    const long residentBefore = residentKilobytes(pid);
    const int descriptorsBefore = openDescriptors(pid);

    // As many as a minute allows, up to 20,000, from 4 processes; the whole
    // probe (100,000, however long it takes) with PAD_FLOOD_CONNECTIONS=100000.
    const int wanted = qEnvironmentVariableIntValue("PAD_FLOOD_CONNECTIONS");
    const QString client = QStringLiteral("import os, socket, time\n"
                                          "start, each, seconds = time.time(), %2 // 4, %3\n"
                                          "readers = []\n"
                                          "for _ in range(4):\n"
                                          "    reader, writer = os.pipe()\n"
                                          "    if os.fork() == 0:\n"
                                          "        opened = 0\n"
                                          "        while opened < each and time.time() - start < seconds:\n"
                                          "            s = socket.socket()\n"
                                          "            s.connect(('127.0.0.1', %1))\n"
                                          "            s.close()\n"
                                          "            opened += 1\n"
                                          "        os.write(writer, str(opened).encode())\n"
                                          "        os._exit(0)\n"
                                          "    os.close(writer)\n"
                                          "    readers.append(reader)\n"
                                          "print(sum(int(os.read(reader, 32) or 0) for reader in readers))\n")
                               .arg(port)
                               .arg(wanted > 0 ? wanted : 20000)
                               .arg(wanted > 0 ? 3600 : 60);
    QElapsedTimer took;
    took.start();
    QProcess flood;
    flood.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", client});
    QVERIFY(flood.waitForStarted());
    while (!flood.waitForFinished(200) && took.elapsed() < 3700000)
        m_agent->drainOutput(200);
    QCOMPARE(flood.state(), QProcess::NotRunning);
    QCOMPARE(flood.exitCode(), 0);
    const int opened = flood.readAllStandardOutput().trimmed().toInt();
    const qint64 floodMs = took.elapsed();
    m_agent->drainOutput(2000);
    const long residentAfter = residentKilobytes(pid);
    const int descriptorsAfter = openDescriptors(pid);

    qInfo().noquote() << QStringLiteral("%1 refused connections of another user in %2 s: resident %3 → %4 MB "
                                        "(%5 MB), descriptors %6 → %7")
                             .arg(opened)
                             .arg(floodMs / 1000.0, 0, 'f', 1)
                             .arg(residentBefore / 1024.0, 0, 'f', 1)
                             .arg(residentAfter / 1024.0, 0, 'f', 1)
                             .arg((residentAfter - residentBefore) / 1024.0, 0, 'f', 1)
                             .arg(descriptorsBefore)
                             .arg(descriptorsAfter);
    QCOMPARE(descriptorsAfter, descriptorsBefore);
    // The debug channel has every refusal; the activity log (stamped) a few lines.
    const QRegularExpression logged(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d web door: refused"),
                                    QRegularExpression::MultilineOption);
    // One line each 10 s interval, and the first at once.
    const int lines = m_agent->log().count(logged);
    QVERIFY2(lines <= floodMs / 10000 + 2, qPrintable(QStringLiteral("%1 lines in %2 ms").arg(lines).arg(floodMs)));
}

QTEST_GUILESS_MAIN(TestLoad)
#include "TestLoad.moc"
