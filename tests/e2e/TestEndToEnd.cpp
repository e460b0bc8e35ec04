#include "AgentProcess.h"
#include "FileTree.h"
#include "PadReports.h"
#include "WinMsgTestSupport.h"

#include <QImage>
#include <QtTest>

namespace {

const QString kSignatureNotice = QStringLiteral(R"(notice kind=4 wParam=0 payload="test\0" (5 bytes))");

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typicalSignature();
    void secondSignatureWithoutDrive();
    void otherKindRenamesNextSignature();
    void payloadWithoutZeroByte();
    void hostileBaseNameWritesNothing();
    void noHostWindowStillWritesFile();
    void malformedFramesRefused_data();
    void malformedFramesRefused();
    void eightHostsAtOnce();
    void sigtermReleasesDeviceAndSocket();
    void hostAsksWhetherThePadIsThere();

private:
    void sendRequest(int kind, const QString& payload, const QStringList& extra = {});
    void signOnPad();
    void expectNoProtocolErrors();

    std::unique_ptr<AgentProcess> m_agent;
};

void TestEndToEnd::init()
{
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
}

void TestEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

void TestEndToEnd::sendRequest(int kind, const QString& payload, const QStringList& extra)
{
    const ToolResult sent = m_agent->padhost(QStringList{"send", QString::number(kind), payload} + extra);
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(sent.out, QString("reply 1"));
}

// The signer writes on the pad's signing screen and presses confirm.
void TestEndToEnd::signOnPad()
{
    QCOMPARE(m_agent->pad({"wait", "81", "10000"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"sign"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"confirm"}).exitCode, 0);
}

void TestEndToEnd::expectNoProtocolErrors()
{
    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
}

void TestEndToEnd::typicalSignature()
{
    QDir(m_agent->workDir()).mkpath("D:/Temp");
    QProcess* host = m_agent->startListener();
    sendRequest(1, "D;A17");
    signOnPad();

    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    const QString file = m_agent->workDir() + "/D:/Temp/A17_sig.png";
    QImage image(file);
    QVERIFY2(!image.isNull(), qPrintable(file));
    QCOMPARE(image.size(), QSize(800, 480));
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
    QVERIFY(darkPixels(image, 100) > 200);

    QString notices;
    QTRY_VERIFY_WITH_TIMEOUT((notices += QString::fromUtf8(host->readAllStandardOutput())).contains(kSignatureNotice),
                             10000);
    expectNoProtocolErrors();
}

void TestEndToEnd::secondSignatureWithoutDrive()
{
    QProcess* request =
        m_agent->startPadhost({"request", "2", ";A17", "--workdir", m_agent->workDir(), "--timeout", "30"});
    signOnPad();
    QVERIFY(request->waitForFinished(30000));
    QCOMPARE(request->exitCode(), 0);
    const QString printed = QString::fromUtf8(request->readAllStandardOutput()).trimmed();
    QCOMPARE(QFileInfo(printed).canonicalFilePath(), QFileInfo(m_agent->root() + "/A17_sig1.png").canonicalFilePath());
    QVERIFY(QFileInfo::exists(m_agent->root() + "/A17_sig1.png"));
}

// Names come from the last message, the suffix from the last kind 1 or 2.
void TestEndToEnd::otherKindRenamesNextSignature()
{
    sendRequest(2, ";A1");
    QCOMPARE(m_agent->pad({"wait", "81", "10000"}).exitCode, 0);
    sendRequest(9, ";Z9");
    QCOMPARE(m_agent->pad({"sign"}).exitCode, 0);
    QCOMPARE(m_agent->pad({"confirm"}).exitCode, 0);
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QCOMPARE(filesBelow(m_agent->root()).filter(".png"), QStringList{"Z9_sig1.png"});
}

void TestEndToEnd::payloadWithoutZeroByte()
{
    sendRequest(1, ";NZ", {"--no-zero"});
    signOnPad();
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QVERIFY(QFileInfo::exists(m_agent->root() + "/NZ_sig.png"));
}

void TestEndToEnd::hostileBaseNameWritesNothing()
{
    const QString outside = QFileInfo(m_agent->root() + "/../../evil_sig.png").absoluteFilePath();
    QVERIFY(!QFileInfo::exists(outside));
    QProcess* host = m_agent->startListener();
    // Refused as it arrives: reply 0, and the pad never asks anyone to sign.
    const ToolResult sent = m_agent->padhost({"send", "1", ";../../evil"});
    QCOMPARE(sent.exitCode, 1);
    QVERIFY2(sent.err.contains("reply 0"), qPrintable(sent.err));
    QVERIFY(m_agent->waitForLog("文件名不合法，拒绝保存", 5000));
    QCOMPARE(m_agent->pad({"wait", "81", "1000"}).exitCode, 1);
    QVERIFY(!QFileInfo::exists(outside));
    QCOMPARE(filesBelow(m_agent->root()).filter(".png"), QStringList());
    QTest::qWait(500);
    QCOMPARE(QString::fromUtf8(host->readAllStandardOutput()), QString());
    QVERIFY(!m_agent->log().contains("保存图片成功!"));

    // Still serving: an honest request after it works.
    sendRequest(1, ";OK1");
    signOnPad();
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QVERIFY(QFileInfo::exists(m_agent->root() + "/OK1_sig.png"));
}

void TestEndToEnd::noHostWindowStillWritesFile()
{
    sendRequest(1, ";NP");
    signOnPad();
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QVERIFY(QFileInfo::exists(m_agent->root() + "/NP_sig.png"));
    QVERIFY(m_agent->isRunning());
    sendRequest(9, ";still");
}

void TestEndToEnd::malformedFramesRefused_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("closeEarly");

    HandFrame valid;
    valid.dwData = 9;
    valid.payload = QByteArray(";M\0", 3);

    HandFrame wrongMagic = valid;
    wrongMagic.magic = "WMSX";
    QTest::newRow("wrong magic") << wrongMagic.bytes() << false;
    HandFrame otherMessage = valid;
    otherMessage.message = 0x0F;
    QTest::newRow("other message number") << otherMessage.bytes() << false;
    HandFrame reserved = valid;
    reserved.reserved = 1;
    QTest::newRow("reserved not zero") << reserved.bytes() << false;
    HandFrame oversized = valid;
    oversized.announced = 1048577;
    QTest::newRow("cbData over the limit") << oversized.bytes() << false;
    HandFrame shortFrame = valid;
    shortFrame.announced = 100;
    QTest::newRow("fewer bytes than announced") << shortFrame.bytes() << true;
}

void TestEndToEnd::malformedFramesRefused()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, closeEarly);

    RawClient client(m_agent->padagentSocket());
    QVERIFY(client.isConnected());
    QVERIFY(client.write(frame));
    if (closeEarly)
        client.shutdownWrite();
    const Ending ending = client.waitForEnd(5000);
    QVERIFY(ending.closed);
    QCOMPARE(ending.received, QByteArray());
    QVERIFY(!m_agent->log().contains("收到COPYDATA1！"));

    sendRequest(9, ";after");
    QVERIFY(m_agent->waitForLog("收到COPYDATA1！", 5000));
}

void TestEndToEnd::eightHostsAtOnce()
{
    QList<QProcess*> hosts;
    for (int i = 0; i < 8; ++i)
        hosts << m_agent->startPadhost({"send", "9", QString(";H%1").arg(i)});
    for (QProcess* host : hosts) {
        QVERIFY(host->waitForFinished(30000));
        QCOMPARE(host->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(host->readAllStandardOutput()).trimmed(), QString("reply 1"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->log().count("收到COPYDATA1！"), 8, 5000);
}

void TestEndToEnd::sigtermReleasesDeviceAndSocket()
{
    QVERIFY(m_agent->terminate());
    QVERIFY(m_agent->log().contains("关闭设备！"));
    QVERIFY(!QFileInfo::exists(m_agent->padagentSocket()));
    QVERIFY(!QFileInfo::exists(m_agent->padSocket()));
}

// Connected, busy while a request runs, absent once the pad is gone; the
// question never changes the names a result is saved under.
void TestEndToEnd::hostAsksWhetherThePadIsThere()
{
    const auto status = [this] { return m_agent->padhost({"status"}).out; };
    QCOMPARE(status(), QString("connected"));
    sendRequest(1, ";FIRST");
    QCOMPARE(status(), QString("busy"));
    signOnPad();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_agent->workDir() + "/../FIRST_sig.png"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("connected"), 10000);
    QCOMPARE(m_agent->pad({"unplug"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("absent"), 10000);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "TestEndToEnd.moc"
