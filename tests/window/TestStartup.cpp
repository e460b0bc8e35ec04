// The shipped program started as the system starts it: a working directory of
// its own, the virtual pad preloaded, the debug channel read from its output.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
    void cleanup();

    void runtimeFolderBelowWorkingDirectory();
    void existingFolderIsLeftAlone();
    void folderThatCannotBeCreated();
    void connectsToPad_data();
    void connectsToPad();

private:
    void start(const QString& workingDirectory, bool padAttached);
    QString output();

    // A rendezvous folder of its own: one padagent runs per rendezvous folder,
    // and other suites start theirs at the same time.
    QTemporaryDir m_runtime;
    QProcess m_agent;
    QByteArray m_output;
};

void TestStartup::cleanup()
{
    // Nothing inside the program ends it, so it must still be running.
    QCOMPARE(m_agent.state(), QProcess::Running);
    m_agent.kill();
    m_agent.waitForFinished();
    m_output.clear();
}

void TestStartup::start(const QString& workingDirectory, bool padAttached)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VIRTUALPAD_PRELOAD));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    if (!padAttached)
        environment.insert(QStringLiteral("VIRTUALPAD_ABSENT"), QStringLiteral("1"));
    m_agent.setProcessEnvironment(environment);
    m_agent.setWorkingDirectory(workingDirectory);
    m_agent.setProcessChannelMode(QProcess::MergedChannels);
    m_agent.start(QStringLiteral(PADAGENT), QStringList());
    QVERIFY(m_agent.waitForStarted(kStartTimeoutMs));
}

QString TestStartup::output()
{
    m_output += m_agent.readAll();
    return QString::fromUtf8(m_output);
}

void TestStartup::runtimeFolderBelowWorkingDirectory()
{
    QTemporaryDir working;
    start(working.path(), true);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接成功!")), kStartTimeoutMs);
    QVERIFY(QFileInfo(working.filePath(QStringLiteral("sigstash"))).isDir());
    QVERIFY(!QFileInfo::exists(QFileInfo(QStringLiteral(PADAGENT)).dir().filePath(QStringLiteral("sigstash"))));
    QVERIFY(output().startsWith(QStringLiteral("main thread: ")));
}

void TestStartup::existingFolderIsLeftAlone()
{
    QTemporaryDir working;
    QVERIFY(QDir(working.path()).mkdir(QStringLiteral("sigstash")));
    QFile kept(working.filePath(QStringLiteral("sigstash/kept.txt")));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    start(working.path(), true);
    QTRY_VERIFY_WITH_TIMEOUT(activity(output()).contains(QStringLiteral("连接成功!")), kStartTimeoutMs);
    QVERIFY(kept.exists());
    QVERIFY(!output().contains(QStringLiteral("文件夹创建失败!")));
}

// /proc takes no new folders, not even from root; start-up goes on regardless.
void TestStartup::folderThatCannotBeCreated()
{
    start(QStringLiteral("/proc"), false);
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

    QTemporaryDir working;
    start(working.path(), padAttached);
    QTRY_COMPARE_WITH_TIMEOUT(activity(output()), expected, kStartTimeoutMs);
    QTest::qWait(300); // the start-up's second request has been served by now
    QCOMPARE(activity(output()), expected);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
