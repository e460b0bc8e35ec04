// One true outcome for the one who asked, through the shipped padagent with
// the virtual pad: a page's request never becomes the host's, a re-sign on
// the pad after a page's result is nobody's, a request can be called off by
// whoever asked (or a page that closes), and a host that asks for them hears
// of its failures.

#include "AgentProcess.h"
#include "FileTree.h"
#include "FreePort.h"
#include "WebPageClient.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:8080");
constexpr int kPatienceMs = 20000;

} // namespace

class TestOutcomesEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resignAfterAPageIsNobodys();
    void resignAfterTheHostIsTheHosts();
    void pageCancelsItsRequest();
    void closedPageFreesThePad();
    void hostCancelsAndHearsWhy();
    void hostHearsOfFailures_data();
    void hostHearsOfFailures();

private:
    void start(bool padAttached = true);
    void padSays(const QStringList& command);
    void signOnPad();
    QString noticesOf(QProcess* host);
    void signForTheHost(QProcess* host, QString& notices, QByteArray& picture);

    quint16 m_port = 0;
    std::unique_ptr<AgentProcess> m_agent;
};

void TestOutcomesEndToEnd::init()
{
    m_port = freeLoopbackPort();
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY(m_agent->setWebDoor(m_port, {kPage}));
}

void TestOutcomesEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

void TestOutcomesEndToEnd::start(bool padAttached)
{
    if (!padAttached)
        m_agent->setPadAbsent();
    QVERIFY2(padAttached ? m_agent->start() : m_agent->launch(), qPrintable(m_agent->log()));
    QVERIFY2(m_agent->waitForLog(QStringLiteral("web door listening on 127.0.0.1 port %1").arg(m_port), 15000),
             qPrintable(m_agent->log()));
}

void TestOutcomesEndToEnd::padSays(const QStringList& command)
{
    const ToolResult result = m_agent->pad(command);
    QVERIFY2(result.exitCode == 0, qPrintable(command.join(' ') + ": " + result.out + result.err));
}

// The signer writes on the pad's signing screen and presses confirm.
void TestOutcomesEndToEnd::signOnPad()
{
    padSays({"wait", "81", "10000"});
    padSays({"clear"});
    padSays({"sign"});
    padSays({"confirm"});
}

QString TestOutcomesEndToEnd::noticesOf(QProcess* host)
{
    return QString::fromUtf8(host->readAllStandardOutput());
}

// The host asks for ";HOST", the signer signs, notice 4 comes: the picture.
void TestOutcomesEndToEnd::signForTheHost(QProcess* host, QString& notices, QByteArray& picture)
{
    QCOMPARE(m_agent->padhost({"send", "1", ";HOST"}).out, QString("reply 1"));
    signOnPad();
    QTRY_VERIFY_WITH_TIMEOUT((notices += noticesOf(host)).contains("notice kind=4"), kPatienceMs);
    picture = fileBytes(m_agent->root() + "/HOST_sig.png");
    QVERIFY(!picture.isEmpty());
}

// The host signs, then a page; the signer re-signs on the pad without a new
// request. The host's picture stays its own and it hears nothing more; the
// page's bytes are not written anywhere.
void TestOutcomesEndToEnd::resignAfterAPageIsNobodys()
{
    start();
    QProcess* host = m_agent->startListener();
    QString notices;
    QByteArray hostPicture;
    signForTheHost(host, notices, hostPicture);

    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "p", "request": "signature"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, kPatienceMs);
    signOnPad();
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "confirmed", "signature"}), kPatienceMs);

    padSays({"resign"});
    padSays({"sign"});
    padSays({"confirm"});
    QVERIFY(m_agent->waitForLog("signature discarded: the request that asked for it has ended", kPatienceMs));
    QTest::qWait(500);
    notices += noticesOf(host);
    QCOMPARE(notices.count("notice kind=4"), 1);
    QCOMPARE(fileBytes(m_agent->root() + "/HOST_sig.png"), hostPicture);
    QCOMPARE(filesBelow(m_agent->root()).filter(".png"), QStringList{"HOST_sig.png"});
    QCOMPARE(m_agent->leftInRuntime(), QStringList());
    QCOMPARE(page.eventNames(), (QStringList{"accepted", "confirmed", "signature"}));
}

// When the host's request was the latest, a re-sign is saved under its names
// and it is told.
void TestOutcomesEndToEnd::resignAfterTheHostIsTheHosts()
{
    start();
    QProcess* host = m_agent->startListener();
    QString notices;
    QByteArray first;
    signForTheHost(host, notices, first);

    padSays({"stroke", "1000,1000,900 6000,6000,900 6500,1500,900"});
    padSays({"confirm"});
    QTRY_VERIFY_WITH_TIMEOUT((notices += noticesOf(host)).count("notice kind=4") == 2, kPatienceMs);
    QVERIFY(fileBytes(m_agent->root() + "/HOST_sig.png") != first);
}

void TestOutcomesEndToEnd::pageCancelsItsRequest()
{
    start();
    WebPageClient page(m_port, kPage), other(m_port, kPage);
    QVERIFY(page.waitConnected() && other.waitConnected());
    page.send(R"({"id": 5, "request": "signature"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, kPatienceMs);
    padSays({"wait", "81", "10000"});
    padSays({"clear"});

    // Another page cannot call it off, nor a wrong id.
    other.send(R"({"id": 5, "request": "cancel"})");
    page.send(R"({"id": 6, "request": "cancel"})");
    QTRY_COMPARE_WITH_TIMEOUT(other.eventNames(), QStringList{"error"}, kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "error"}), kPatienceMs);

    page.send(R"({"id": 5, "request": "cancel"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "error", "failed"}), kPatienceMs);
    QCOMPARE(page.events.last().value(QStringLiteral("reason")).toString(), QStringLiteral("cancelled"));
    QCOMPARE(page.events.last().value(QStringLiteral("id")).toInt(), 5);
    // The pad leaves the signing screen for its picture.
    padSays({"wait", "17", "5000"});
    QCOMPARE(m_agent->padhost({"status"}).out, QString("connected"));
}

void TestOutcomesEndToEnd::closedPageFreesThePad()
{
    start();
    {
        WebPageClient page(m_port, kPage);
        QVERIFY(page.waitConnected());
        page.send(R"({"id": 1, "request": "signature"})");
        QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, kPatienceMs);
        padSays({"wait", "81", "10000"});
        QCOMPARE(m_agent->padhost({"status"}).out, QString("busy"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->padhost({"status"}).out, QString("connected"), 5000);
    padSays({"wait", "17", "5000"});
}

// Kind 11 calls off the host's own request; with "failures" the host hears why.
void TestOutcomesEndToEnd::hostCancelsAndHearsWhy()
{
    start();
    QProcess* host = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "11", ""}).out, QString()); // nothing running: reply 0
    QCOMPARE(m_agent->padhost({"send", "1", ";C1;failures"}).out, QString("reply 1"));
    padSays({"wait", "81", "10000"});
    padSays({"clear"});
    QCOMPARE(m_agent->padhost({"send", "11", ""}).out, QString("reply 1"));
    QString notices;
    QTRY_VERIFY_WITH_TIMEOUT((notices += noticesOf(host)).contains("notice kind=5"), kPatienceMs);
    QVERIFY2(notices.contains(QStringLiteral("payload=\"cancelled")), qPrintable(notices));
    padSays({"wait", "17", "5000"});
    QCOMPARE(m_agent->padhost({"status"}).out, QString("connected"));
}

void TestOutcomesEndToEnd::hostHearsOfFailures_data()
{
    QTest::addColumn<bool>("padAttached");
    QTest::addColumn<QStringList>("pad");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no pad") << false << QStringList{} << "no pad";
    QTest::newRow("cancelled on the pad") << true << QStringList{"cancel"} << "cancelled on the pad";
    QTest::newRow("link lost") << true << QStringList{"unplug"} << "link lost";
}

// padhost asks with "failures" and ends at once with the reason; a host that
// does not ask keeps today's contract.
void TestOutcomesEndToEnd::hostHearsOfFailures()
{
    QFETCH(bool, padAttached);
    QFETCH(QStringList, pad);
    QFETCH(QString, reason);

    start(padAttached);
    QProcess* request =
        m_agent->startPadhost({"request", "1", ";F1;failures", "--workdir", m_agent->workDir(), "--timeout", "30"});
    if (!pad.isEmpty()) {
        padSays({"wait", "81", "10000"});
        padSays(pad);
    }
    QVERIFY(request->waitForFinished(15000));
    QCOMPARE(request->exitCode(), 1);
    const QString said = QString::fromUtf8(request->readAllStandardError());
    QVERIFY2(said.contains("the request failed: " + reason), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestOutcomesEndToEnd)
#include "TestOutcomesEndToEnd.moc"
