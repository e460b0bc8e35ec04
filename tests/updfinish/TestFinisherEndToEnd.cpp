// The shipped program from start to end on its own X server: the real
// question box is answered with xdotool, and a stand-in "Notarix.exe" leaves
// a mark when it is started.

#include "core/Texts.h"

#include "support/QuestionBox.h"
#include "support/Sandbox.h"
#include "support/ZipBuilder.h"

#include "XServer.h"

#include <QtTest>

#include <memory>

using namespace updtest;

namespace {

constexpr int kStartTimeoutMs = 10000;

const QByteArray kStandIn = "#!/bin/sh\n"
                            "touch \"$(dirname \"$0\")/started.mark\"\n";

} // namespace

class TestFinisherEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answerTheRealQuestion_data();
    void answerTheRealQuestion();
    void helpAsksNothing_data();
    void helpAsksNothing();

private:
    QProcessEnvironment displayEnvironment() const;

    std::unique_ptr<XServer> m_server;
};

void TestFinisherEndToEnd::initTestCase()
{
    m_server = std::make_unique<XServer>();
    QVERIFY2(m_server->start(), "Xvfb did not start");
}

void TestFinisherEndToEnd::cleanupTestCase()
{
    m_server.reset();
}

QProcessEnvironment TestFinisherEndToEnd::displayEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_server->display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

void TestFinisherEndToEnd::answerTheRealQuestion_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("started");
    QTest::newRow("Yes") << "alt+y" << true;
    QTest::newRow("No") << "alt+n" << false;
}

void TestFinisherEndToEnd::answerTheRealQuestion()
{
    QFETCH(QString, key);
    QFETCH(bool, started);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString program = sandbox.rootPath(QStringLiteral("updfinish"));
    QVERIFY(QFile::copy(QStringLiteral(UPDFINISH_BINARY), program));
    const QString standIn = sandbox.rootPath(QString::fromLatin1(updfinish::text::kHostProgram));
    QVERIFY(writeFile(standIn, kStandIn));
    QVERIFY(QFile::setPermissions(standIn, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(ZipBuilder().add(fileEntry("bin/a.dll", "dll")).writeTo(sandbox.rootPath(QStringLiteral("update.zip"))));

    QProcess finisher;
    finisher.setProcessEnvironment(displayEnvironment());
    finisher.setProcessChannelMode(QProcess::ForwardedChannels);
    finisher.start(program, {QStringLiteral("update.zip")});
    QVERIFY(finisher.waitForStarted());

    QVERIFY2(answerQuestionBox(displayEnvironment(), key, finisher), "the question was not answered");

    QCOMPARE(finisher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(finisher.exitCode(), 0);
    QCOMPARE(readFile(sandbox.rootPath(QStringLiteral("bin/a.dll"))), QByteArray("dll"));
    QVERIFY(!QFile::exists(sandbox.rootPath(QStringLiteral("update.zip"))));
    const QString mark = sandbox.rootPath(QStringLiteral("started.mark"));
    if (started)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), kStartTimeoutMs);
    else
        QVERIFY(!QFile::exists(mark));
    QCOMPARE(sandbox.outsideRoot(), sandbox.outsideRootAtStart());
}

void TestFinisherEndToEnd::helpAsksNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << "--help";
    QTest::newRow("-h") << "-h";
}

// Asked how it is used, it answers on stdout and touches nothing: no question,
// no log, no update.
void TestFinisherEndToEnd::helpAsksNothing()
{
    QFETCH(QString, option);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString program = sandbox.rootPath(QStringLiteral("updfinish"));
    QVERIFY(QFile::copy(QStringLiteral(UPDFINISH_BINARY), program));

    QProcess finisher;
    finisher.setProcessEnvironment(displayEnvironment());
    finisher.start(program, {option});
    if (!finisher.waitForFinished(kStartTimeoutMs)) {
        finisher.kill();
        finisher.waitForFinished();
        QFAIL("updfinish waited for an answer instead of printing its usage");
    }
    QCOMPARE(finisher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(finisher.exitCode(), 0);
    QVERIFY2(finisher.readAllStandardOutput().startsWith("Usage: updfinish UPDATE.zip"), "no usage line");
    QVERIFY(!QFile::exists(sandbox.rootPath(QString::fromLatin1(updfinish::text::kLogName))));
    QCOMPARE(sandbox.outsideRoot(), sandbox.outsideRootAtStart());
}

QTEST_GUILESS_MAIN(TestFinisherEndToEnd)
#include "TestFinisherEndToEnd.moc"
