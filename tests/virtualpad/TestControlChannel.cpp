// The control channel as the end-to-end tests and the demo use it: vpadctl
// talking to a server in this process, and to the preloaded library in a
// child process that only links the system's hidapi.

#include "ControlServer.h"
#include "HostFrames.h"
#include "Preload.h"
#include "VirtualPad.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <thread>

using vpad::VirtualPad;

namespace {

// Longer than the 5000 ms waits the tests ask of vpadctl, so that its own timeout reply arrives
// before the process is given up.
constexpr int kProcessTimeoutMs = 10000;

// The defaults are what vpadctl() returns when the process did not start or finish in time. No row
// expects -1, so such a run fails its comparison.
struct CtlResult
{
    int exitCode = -1;
    QString reply;
};

// Splits the line at spaces into separate arguments, so a path with a space in it cannot be
// passed. The call blocks this thread, so a server in this process has to answer from another one.
CtlResult vpadctl(const QString& socketPath, const QString& line)
{
    QProcess process;
    process.start(QStringLiteral(VPADCTL_PATH),
                  QStringList{"-s", socketPath, "-r", "5000"} + line.split(' ', Qt::SkipEmptyParts));
    if (!process.waitForFinished(kProcessTimeoutMs))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

} // namespace

// One server and one socket serve the whole run, and the pad is a single instance shared by all
// tests. What a test sees as its own state comes from the reset in init().
class TestControlChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void repliesToLines_data();
    void repliesToLines();
    void drivesAndReportsThePad();
    void waitReturnsWhenTheCommandArrives();
    void penStampsNameEachFloodReportRead();
    void preloadedIntoAProgramLinkedWithHidapi_data();
    void preloadedIntoAProgramLinkedWithHidapi();

private:
    hid_device* openPad();
    int write(hid_device* device, const QByteArray& report);

    QTemporaryDir m_dir;
    QString m_socket;
    std::unique_ptr<vpad::ControlServer> m_server;
};

// The socket lies in a temporary folder of this run, so parallel runs do not meet. A server that
// cannot start ends the run here with its own error text.
void TestControlChannel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_socket = m_dir.filePath("control.sock");
    m_server = std::make_unique<vpad::ControlServer>(VirtualPad::instance(), m_socket.toStdString());
    std::string error;
    QVERIFY2(m_server->start(error), error.c_str());
}

// The status row compares counters with zero, so it depends on this reset.
void TestControlChannel::init()
{
    VirtualPad::instance().reset();
}

// The server's destruction has to remove the socket file. The check must come here, before m_dir
// deletes the folder with whatever is left in it.
void TestControlChannel::cleanupTestCase()
{
    m_server.reset();
    QVERIFY(!QFileInfo::exists(m_socket));
}

// Null when the open fails, so callers check it first. Non-blocking mode makes hid_read() return 0
// at once when no report waits.
hid_device* TestControlChannel::openPad()
{
    hid_device* device = hid_open_path(VirtualPad::devicePath());
    if (device)
        hid_set_nonblocking(device, 1);
    return device;
}

// Hands back hid_write()'s own result, because tests tell a refused write (-1) from a full one by
// it.
int TestControlChannel::write(hid_device* device, const QByteArray& report)
{
    return hid_write(device, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size()));
}

// Replies are compared as whole text, so a changed wording in the server must be changed here too.
// An "ok" reply goes with exit code 0 and an "error" reply with 1.
void TestControlChannel::repliesToLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expectedReply");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("status") << "status"
                            << "ok attached=1 open=0 opens=0 closes=0 exits=0 reads=0 pending=0 commands=0 errors=0"
                            << 0;
    QTest::newRow("stroke") << "stroke 100,200,300 400,500,600"
                            << "ok 2" << 0;
    QTest::newRow("stroke, two fields") << "stroke 100,200"
                                        << "error usage: stroke x,y,p x,y,p ... (each 0..65535)" << 1;
    // One above the largest value allowed, with the other two fields valid.
    QTest::newRow("stroke, out of range") << "stroke 1,2,65536"
                                          << "error usage: stroke x,y,p x,y,p ... (each 0..65535)" << 1;
    QTest::newRow("frame") << "frame 10"
                           << "ok" << 0;
    QTest::newRow("frame, not hex") << "frame zz"
                                    << "error not a hex byte: zz" << 1;
    QTest::newRow("wait, timeout") << "wait 81 50"
                                   << "error timeout waiting for 81" << 1;
    QTest::newRow("wait, no timeout") << "wait 81"
                                      << "error usage: wait <command-hex> <timeout-ms>" << 1;
    QTest::newRow("negative count") << "unplug-after-reads -1"
                                    << "error usage: unplug-after-reads <n>" << 1;
    QTest::newRow("upload packet 0") << "unplug-at-upload-packet 0"
                                     << "error usage: unplug-at-upload-packet <n>|last (n from 1)" << 1;
    QTest::newRow("last upload packet") << "unplug-at-upload-packet last"
                                        << "ok" << 0;
    QTest::newRow("auto-reply") << "auto-reply maybe"
                                << "error usage: auto-reply on|off" << 1;
    QTest::newRow("missing file") << "fingerprint /nonexistent/f.bmp"
                                  << "error cannot read a non-empty file at /nonexistent/f.bmp" << 1;
    // Three hex digits do not make whole bytes.
    QTest::newRow("report, odd hex") << "report a4b"
                                     << "error usage: report <hex bytes without spaces>" << 1;
    QTest::newRow("unknown") << "bogus 1"
                             << "error unknown command 'bogus' (try help)" << 1;
}

void TestControlChannel::repliesToLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expectedReply);
    QFETCH(int, exitCode);

    const CtlResult result = vpadctl(m_socket, line);
    QCOMPARE(result.reply, expectedReply);
    QCOMPARE(result.exitCode, exitCode);
}

void TestControlChannel::drivesAndReportsThePad()
{
    VirtualPad& pad = VirtualPad::instance();
    hid_device* device = openPad();
    QVERIFY(device);

    QCOMPARE(vpadctl(m_socket, "sign").reply, QString("ok"));
    QVERIFY(pad.pendingInputReports() > 1);
    // The injected failure hits exactly one write: the first returns -1, and the same report sent
    // again goes through. The commands reply below therefore counts one frame.
    QCOMPARE(vpadctl(m_socket, "fail-write").reply, QString("ok"));
    QCOMPARE(write(device, hostReport(pad::SetLanguage, {0})), -1);
    QCOMPARE(write(device, hostReport(pad::SetLanguage, {0})), pad::kOutputReportSize);
    write(device, hostReport(pad::SetLanguage, {7}));

    // Language 7 is refused: reported below, not taken as a command.
    QCOMPARE(vpadctl(m_socket, "commands").reply, QString("ok 1 a4810012aaab92b5"));
    const CtlResult errors = vpadctl(m_socket, "errors");
    QVERIFY2(errors.reply.startsWith("ok 1: SetLanguage") && errors.reply.contains("language 7 outside 0..2"),
             qPrintable(errors.reply));

    // The file is closed before vpadctl runs, so that the other side finds all 1500 bytes on disk
    // and not in this object's buffer. It is deleted only when the object goes out of scope.
    QTemporaryFile fingerprint;
    QVERIFY(fingerprint.open());
    fingerprint.write(QByteArray(1500, 'f'));
    fingerprint.close();
    QCOMPARE(vpadctl(m_socket, "fingerprint " + fingerprint.fileName()).reply, QString("ok 1500"));

    // Changed over the socket and checked in this process, which shows that the server drives this
    // very pad instance.
    QCOMPARE(vpadctl(m_socket, "unplug").reply, QString("ok"));
    QVERIFY(!pad.isAttached());
    QCOMPARE(vpadctl(m_socket, "plug").reply, QString("ok"));
    QVERIFY(pad.isAttached());
    hid_close(device);
}

void TestControlChannel::waitReturnsWhenTheCommandArrives()
{
    hid_device* device = openPad();
    QVERIFY(device);
    std::thread host([&] {
        // The delay lets vpadctl start waiting before the command is written.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        write(device, hostReport(pad::SetLanguage, {1}));
    });
    const CtlResult result = vpadctl(m_socket, "wait 81 5000");
    // Joined before any comparison, since a failing one returns from the test, and destroying a
    // thread that is still joinable ends the program.
    host.join();
    QCOMPARE(result.reply, QString("ok 81"));
    hid_close(device);
}

// Another process matches what it saw to these by order: one entry per report
// read, in that order, with the report's own sequence number.
void TestControlChannel::penStampsNameEachFloodReportRead()
{
    hid_device* device = openPad();
    QVERIFY(device);
    QCOMPARE(vpadctl(m_socket, "flood 10000").reply, QString("ok"));
    QStringList expected;
    // The handle is non-blocking, so each of the three reads needs a report to be there already.
    for (int read = 0; read < 3; ++read) {
        unsigned char report[pad::kPayloadSize];
        QCOMPARE(hid_read(device, report, sizeof report), int(sizeof report));
        expected << QString::number(report[pad::kPenSequenceIndex]);
    }
    const QStringList reply = vpadctl(m_socket, "pen-stamps").reply.split(' ');
    // The reply is "ok", the number of entries, then one sequence:time pair for each report.
    QCOMPARE(reply.mid(0, 2), (QStringList{"ok", "3"}));
    QStringList sequences;
    // Starting from 0 also catches unreadable times, which toLongLong() turns into 0. Two equal
    // stamps fail as well.
    qint64 previous = 0;
    for (const QString& entry : reply.mid(2)) {
        sequences << entry.section(':', 0, 0);
        const qint64 time = entry.section(':', 1).toLongLong();
        QVERIFY2(time > previous, qPrintable(entry));
        previous = time;
    }
    QCOMPARE(sequences, expected);
    QCOMPARE(vpadctl(m_socket, "flood 0").reply, QString("ok"));
    hid_close(device);
}

void TestControlChannel::preloadedIntoAProgramLinkedWithHidapi_data()
{
    QTest::addColumn<bool>("absent");
    QTest::newRow("attached") << false;
    QTest::newRow("absent") << true;
}

void TestControlChannel::preloadedIntoAProgramLinkedWithHidapi()
{
    QFETCH(bool, absent);
    // A second socket name, because control.sock belongs to the server of this process.
    const QString socket = m_dir.filePath("preloaded.sock");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", preloadList(QStringLiteral(VIRTUALPAD_PRELOAD_PATH)));
    environment.insert("VIRTUALPAD_CONTROL", socket);
    if (absent)
        environment.insert("VIRTUALPAD_ABSENT", "1");
    // A shell in between inherits the preload too; it must not take the socket.
    // In a sanitized build the shell, not ours, runs without the leak check,
    // and hands the probe the options it came with.
    environment.insert("PROBE_ASAN_OPTIONS", environment.value("ASAN_OPTIONS"));
    // The original options were saved just above. Reversing the two lines would hand the probe the
    // shell's setting and switch its leak check off too.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // With sh -c, the argument after the script becomes $0, here the probe's path. The closing
    // exit passes on the probe's code and keeps the shell from replacing itself with the probe.
    probe.start("/bin/sh", {"-c", "ASAN_OPTIONS=$PROBE_ASAN_OPTIONS \"$0\"; exit $?", QStringLiteral(VPADPROBE_PATH)});
    QVERIFY(probe.waitForStarted());
    QVERIFY(probe.waitForReadyRead(kProcessTimeoutMs));
    const QByteArray path = probe.readLine().trimmed();

    if (absent) {
        QCOMPARE(path, QByteArray("none"));
    } else {
        QCOMPARE(path, QByteArray(VirtualPad::devicePath()));
        // Waiting for this command first makes the counts below stable: a command has arrived, so
        // the probe must have opened the pad.
        QCOMPARE(vpadctl(socket, "wait a3 5000").reply, QString("ok a3"));
        QVERIFY(vpadctl(socket, "status").reply.startsWith("ok attached=1 open=1 opens=1 closes=0"));
        QCOMPARE(vpadctl(socket, "errors").reply, QString("ok 0"));
    }
    // Closing its input is the probe's sign to finish. It then has to exit with 0 and leave no
    // socket file behind.
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(socket));
}

QTEST_GUILESS_MAIN(TestControlChannel)
#include "TestControlChannel.moc"
