// The shipped program started as the system starts it: a working directory of
// its own, the virtual pad preloaded, the debug channel read from its output.

#include "AgentProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

constexpr int kStartTimeoutMs = 10000;

QStringList activity(const QString& output)
{
    static const QRegularExpression entry(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)$"),
                                          QRegularExpression::MultilineOption);
    QStringList messages;
    for (auto match = entry.globalMatch(output); match.hasNext();)
        messages << match.next().captured(1);
    return messages;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runtimeFolderBelowWorkingDirectory();
    void existingFolderIsLeftAlone();
    void folderThatCannotBeCreated();
    void connectsToPad_data();
    void connectsToPad();
    void padFoundWhenPluggedIn();

private:
    void start(bool padAttached);
    QString output() { return m_agent->log(); }

    // A rendezvous folder of its own for each case: one padagent runs per
    // rendezvous folder, and other suites start theirs at the same time.
    std::unique_ptr<AgentProcess> m_agent;
};

void TestStartup::init()
{
    m_agent = std::make_unique<AgentProcess>();
}

void TestStartup::cleanup()
{
    // Nothing inside the program ends it, so it must still be running.
    QVERIFY(m_agent->isRunning());
    QVERIFY2(m_agent->terminate(), "padagent did not end with status 0 on SIGTERM");
    m_agent.reset();
}

void TestStartup::start(bool padAttached)
{
    if (!padAttached)
        m_agent->setPadAbsent();
    QVERIFY(m_agent->launch());
}

void TestStartup::runtimeFolderBelowWorkingDirectory()
{
    start(true);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接成功!")), kStartTimeoutMs);
    QVERIFY(QFileInfo(QDir(m_agent->workDir()).filePath(QStringLiteral("sigstash"))).isDir());
    QVERIFY(!QFileInfo::exists(QFileInfo(QStringLiteral(PADAGENT_PATH)).dir().filePath(QStringLiteral("sigstash"))));
    QVERIFY(output().startsWith(QStringLiteral("main thread: ")));
}

void TestStartup::existingFolderIsLeftAlone()
{
    const QDir working(m_agent->workDir());
    QVERIFY(working.mkdir(QStringLiteral("sigstash")));
    QFile kept(working.filePath(QStringLiteral("sigstash/kept.txt")));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    start(true);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接成功!")), kStartTimeoutMs);
    QVERIFY(kept.exists());
    QVERIFY(!output().contains(QStringLiteral("文件夹创建失败!")));
}

// /proc takes no new folders, not even from root; start-up goes on regardless.
void TestStartup::folderThatCannotBeCreated()
{
    m_agent->setWorkDir(QStringLiteral("/proc"));
    start(false);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接失败!")), kStartTimeoutMs);
    QVERIFY(output().contains(QStringLiteral("文件夹创建失败! ./sigstash/\n")));
}

void TestStartup::connectsToPad_data()
{
    QTest::addColumn<bool>("padAttached");
    QTest::addColumn<QStringList>("expected");

    // Entries ending in a line feed show as the entry and an empty line.
    QTest::newRow("no pad") << false << QStringList{"正在连接设备,请稍后...", "连接失败!", "连接失败!"};
    QTest::newRow("pad") << true << QStringList{"正在连接设备,请稍后...", "连接成功!"};
}

void TestStartup::connectsToPad()
{
    QFETCH(bool, padAttached);
    QFETCH(QStringList, expected);

    start(padAttached);
    QTRY_COMPARE_WITH_TIMEOUT(activity(output()), expected, kStartTimeoutMs);
    QTest::qWait(300); // the start-up's second request has been served by now
    QCOMPARE(activity(output()), expected);
}

// The kernel's device events: a pad plugged in later is connected without
// anyone pressing connect, one pulled out is reported absent, and again.
void TestStartup::padFoundWhenPluggedIn()
{
    start(false);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接失败!")), kStartTimeoutMs);
    QCOMPARE(m_agent->padhost({"status"}).out, QStringLiteral("absent"));
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(m_agent->pad({"plug"}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_agent->padhost({"status"}).out, QStringLiteral("connected"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activity(output()).count(QStringLiteral("连接成功!")), round + 1, 5000);
        QCOMPARE(m_agent->pad({"unplug"}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_agent->padhost({"status"}).out, QStringLiteral("absent"), 5000);
    }
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
