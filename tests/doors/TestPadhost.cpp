#include "WinMsg.h"
#include "WinMsgTestSupport.h"
#include "WindowMessageReceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs padhost while this thread's event loop keeps serving; kills it when it
// outlives timeoutMs.
Run runPadhost(const QStringList& arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.start(QStringLiteral(PADHOST_PATH), arguments);
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    Run run;
    run.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

LRESULT sendNotice(quint64 kind)
{
    const HWND host = FindWindowW(nullptr, L"PrintDlg");
    char payload[] = "test";
    COPYDATASTRUCT data{ULONG_PTR(kind), sizeof payload, payload};
    return SendMessageW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// Stands in for padagent: keeps each request and runs a reaction after it.
class FakeAgent
{
public:
    bool publish()
    {
        return m_receiver.publish(QStringLiteral("padagent"), [this](const QByteArray&, void* message, long* result) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<const MSG*>(message)->lParam);
            kinds.append(quint64(data->dwData));
            payloads.append(QByteArray(static_cast<const char*>(data->lpData), int(data->cbData)));
            if (reaction)
                QTimer::singleShot(0, reaction);
            if (reply)
                *result = reply;
            return verdict;
        });
    }

    QVector<quint64> kinds;
    QVector<QByteArray> payloads;
    bool verdict = true;
    long reply = 0; // 0: the handler gives no value of its own
    std::function<void()> reaction;

private:
    WindowMessageReceiver m_receiver;
};

} // namespace

class TestPadhost : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void helpDescribesTheCommands();
    void refusesWrongUsage_data();
    void refusesWrongUsage();
    void sendsRequestToPadagent_data();
    void sendsRequestToPadagent();
    void statusPrintsThePadState_data();
    void statusPrintsThePadState();
    void sendReportsFailure_data();
    void sendReportsFailure();
    void requestPrintsResultFile_data();
    void requestPrintsResultFile();
    void requestFailsWithoutResult_data();
    void requestFailsWithoutResult();
    void listenPrintsNoticesUntilTerminated();

private:
    std::unique_ptr<RuntimeFolder> m_folder;
};

void TestPadhost::init()
{
    m_folder = std::make_unique<RuntimeFolder>();
}

void TestPadhost::cleanup()
{
    m_folder.reset();
}

void TestPadhost::helpDescribesTheCommands()
{
    const Run run = runPadhost({QStringLiteral("--help")});

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QLatin1String("listen")));
    QVERIFY(run.out.contains(QLatin1String("send <kind> <payload>")));
    QVERIFY(run.out.contains(QLatin1String("request <kind> <payload>")));
    QVERIFY(run.out.contains(QLatin1String("--workdir")));
}

void TestPadhost::refusesWrongUsage_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{"sign"};
    QTest::newRow("kind not a number") << QStringList{"send", "one", ";A17"};
    QTest::newRow("payload missing") << QStringList{"send", "1"};
    QTest::newRow("request of another kind") << QStringList{"request", "9", "C;X"};
    QTest::newRow("timeout not a number") << QStringList{"listen", "--timeout", "soon"};
    QTest::newRow("unknown option") << QStringList{"listen", "--loud"};
}

void TestPadhost::refusesWrongUsage()
{
    QFETCH(QStringList, arguments);

    const Run run = runPadhost(arguments);

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.startsWith(QLatin1String("padhost: ")));
}

void TestPadhost::sendsRequestToPadagent_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint64>("kind");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("signature") << QStringList{"send", "1", "D;A17"} << quint64(1) << QByteArray("D;A17", 6);
    QTest::newRow("without the zero byte")
        << QStringList{"send", "--no-zero", "2", ";A17"} << quint64(2) << QByteArray(";A17");
    QTest::newRow("names only") << QStringList{"send", "9", "C;X"} << quint64(9) << QByteArray("C;X", 4);
    QTest::newRow("UTF-8 base name") << QStringList{"send", "1", QStringLiteral(";签名")} << quint64(1)
                                     << QByteArray(";\xe7\xad\xbe\xe5\x90\x8d", 8);
}

void TestPadhost::sendsRequestToPadagent()
{
    QFETCH(QStringList, arguments);
    QFETCH(quint64, kind);
    QFETCH(QByteArray, payload);
    FakeAgent agent;
    QVERIFY(agent.publish());

    const Run run = runPadhost(arguments);

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("reply 1\n"));
    QCOMPARE(agent.kinds, QVector<quint64>{kind});
    QCOMPARE(agent.payloads, QVector<QByteArray>{payload});
}

void TestPadhost::statusPrintsThePadState_data()
{
    QTest::addColumn<bool>("agentRunning");
    QTest::addColumn<long>("reply");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("connected") << true << 2L << 0 << "connected\n"
                               << "";
    QTest::newRow("absent") << true << 3L << 0 << "absent\n"
                            << "";
    QTest::newRow("busy") << true << 4L << 0 << "busy\n"
                          << "";
    QTest::newRow("an older padagent only says handled") << true << 0L << 1 << ""
                                                         << "padhost: \"padagent\" gave no pad status (reply 1)";
    QTest::newRow("padagent not running") << false << 0L << 1 << ""
                                          << "padhost: no window \"padagent\"";
}

void TestPadhost::statusPrintsThePadState()
{
    QFETCH(bool, agentRunning);
    QFETCH(long, reply);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    FakeAgent agent;
    agent.reply = reply;
    if (agentRunning)
        QVERIFY(agent.publish());

    const Run run = runPadhost({"status"});

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), qPrintable(run.err));
    if (agentRunning)
        QCOMPARE(agent.kinds, QVector<quint64>{10});
}

void TestPadhost::sendReportsFailure_data()
{
    QTest::addColumn<bool>("agentRunning");
    QTest::addColumn<QString>("message");

    QTest::newRow("padagent not running") << false << "padhost: no window \"padagent\"";
    QTest::newRow("request not handled") << true << "padhost: \"padagent\" did not handle the request";
}

void TestPadhost::sendReportsFailure()
{
    QFETCH(bool, agentRunning);
    QFETCH(QString, message);
    FakeAgent agent;
    agent.verdict = false;
    if (agentRunning)
        QVERIFY(agent.publish());

    const Run run = runPadhost({"send", "1", ";A17"});

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
}

void TestPadhost::requestPrintsResultFile_data()
{
    QTest::addColumn<quint64>("kind");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("resultFile");
    QTest::addColumn<quint64>("notice");
    QTest::addColumn<quint64>("otherNotice");

    QTest::newRow("first signature on drive D") << quint64(1) << "D;A17"
                                                << "D:/Temp/A17_sig.png" << quint64(4) << quint64(3);
    QTest::newRow("second signature without drive") << quint64(2) << ";A17"
                                                    << "../A17_sig1.png" << quint64(4) << quint64(3);
    QTest::newRow("fingerprint") << quint64(3) << "E;F01"
                                 << "E:/Temp/F01_fig.png" << quint64(3) << quint64(4);
}

// The fake agent first announces the other kind of result, which padhost must
// not take for its own, then writes the file and sends the right notice.
void TestPadhost::requestPrintsResultFile()
{
    QFETCH(quint64, kind);
    QFETCH(QString, payload);
    QFETCH(QString, resultFile);
    QFETCH(quint64, notice);
    QFETCH(quint64, otherNotice);
    const QString workdir = m_folder->path() + QStringLiteral("/work");
    const QString expectedPath = QDir::cleanPath(workdir + QLatin1Char('/') + resultFile);
    QVERIFY(QDir().mkpath(workdir));
    FakeAgent agent;
    QVERIFY(agent.publish());
    agent.reaction = [&] {
        sendNotice(otherNotice);
        QDir().mkpath(QFileInfo(expectedPath).path());
        QFile(expectedPath).open(QIODevice::WriteOnly);
        sendNotice(notice);
    };

    const Run run = runPadhost({"request", QString::number(kind), payload, "--workdir", workdir, "--timeout", "10"});

    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, expectedPath + QLatin1Char('\n'));
    QCOMPARE(agent.kinds, QVector<quint64>{kind});
    QCOMPARE(agent.payloads, QVector<QByteArray>{payload.toUtf8() + '\0'});
}

void TestPadhost::requestFailsWithoutResult_data()
{
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("message");

    QTest::newRow("no notice in time") << false << "padhost: no notice 4 within 1 s";
    QTest::newRow("notice without the file") << true << "padhost: notice 4 came but";
}

void TestPadhost::requestFailsWithoutResult()
{
    QFETCH(bool, notify);
    QFETCH(QString, message);
    FakeAgent agent;
    QVERIFY(agent.publish());
    if (notify)
        agent.reaction = [] { sendNotice(4); };

    const Run run = runPadhost({"request", "1", ";A17", "--workdir", m_folder->path(), "--timeout", "1"});

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
}

void TestPadhost::listenPrintsNoticesUntilTerminated()
{
    QProcess listener;
    listener.start(QStringLiteral(PADHOST_PATH), {QStringLiteral("listen")});
    const QString socketFile = m_folder->socketFile(QStringLiteral("PrintDlg"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketFile), 5000);

    auto delivered = sendInBackground(QStringLiteral("PrintDlg"), 0, 4, QByteArray("test", 5));
    QVERIFY(waitWhileServing(delivered, 6000));
    QCOMPARE(delivered.get(), LRESULT(1));
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += listener.readAllStandardOutput()).contains('\n'), 5000);
    listener.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(listener.state(), QProcess::NotRunning, 5000);

    QCOMPARE(printed, QByteArray("notice kind=4 wParam=0 payload=\"test\\0\" (5 bytes)\n"));
    QCOMPARE(listener.exitStatus(), QProcess::NormalExit);
    QCOMPARE(listener.exitCode(), 0);
    QVERIFY(!QFile::exists(socketFile));
}

QTEST_GUILESS_MAIN(TestPadhost)
#include "TestPadhost.moc"
