// The shipped padagent against a pad that fails at every phase of its work.
// In each case padagent stays alive, the console returns to idle once, a
// failed image leaves no file and sends no notice, and the next request after
// the pad is back runs a whole signature. A fingerprint is stored and
// announced before its picture goes to the pad, so a failed upload keeps it,
// and the picture goes to the pad whole once the pad is back.

#include "AgentProcess.h"
#include "FileTree.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kSignatureNotice = QStringLiteral(R"(notice kind=4 wParam=0 payload="test\0" (5 bytes))");
const QString kFingerprintNotice = QStringLiteral(R"(notice kind=3 wParam=0 payload="test\0" (5 bytes))");
const QString kAnyNotice = QStringLiteral("notice kind=");
const QString kIdle = QStringLiteral("设备断开连接!");
constexpr int kPacket = 512;
constexpr int kImagePackets = 40;
constexpr int kMiddleUploadPacket = 10;

enum class Fault {
    UnplugIdle,
    UnplugPenStreaming,
    UnplugAtFirstImagePacket,
    UnplugAtMiddleImagePacket,
    UnplugAtLastImagePacket,
    UnplugAtFirstUploadPacket,
    UnplugAtMiddleUploadPacket,
    UnplugAtLastUploadPacket,
    HostHelloWriteFails,
    ImageStopsEarlyThenDisconnect,
    FetchNeverAnswered,
    RestartReply,
};

// A picture whose file spans exactly kImagePackets packets, so the packet a
// fault hits is known.
QByteArray signatureFile()
{
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(qRgb(230, 232, 229));
    QRandomGenerator random(7);
    for (int y = 40; y < 80; ++y) {
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Bytes after the end chunk are ignored by decoders.
    png.append(kImagePackets * kPacket - png.size(), char(0x5A));
    return png;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void padFailsAtEveryPhase_data();
    void padFailsAtEveryPhase();

private:
    void padSays(const QStringList& command);
    void waitForPad(const QString& code);
    void waitUntilPadQueueIsRead();
    void waitForIdle(int count);
    void requestSignature(const QString& baseName);
    void requestFingerprint(const QString& baseName);
    void signAndConfirm();
    void injectFault(Fault fault);
    void uploadBreaksOffAt(const QString& packet);
    QString centredFingerprint() const;
    void nextPictureReachesThePadWhole();

    std::unique_ptr<AgentProcess> m_agent;
    QProcess* m_host = nullptr;
    QString m_notices;
};

void TestFaults::init()
{
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    m_host = m_agent->startListener();
    QFile file(m_agent->root() + "/signature.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(signatureFile());
    file.close();
    padSays({"signature-image", file.fileName()});
    m_notices.clear();
}

void TestFaults::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

void TestFaults::padSays(const QStringList& command)
{
    const ToolResult result = m_agent->pad(command);
    QVERIFY2(result.exitCode == 0, qPrintable(command.join(' ') + ": " + result.out + result.err));
}

void TestFaults::waitForPad(const QString& code)
{
    padSays({"wait", code, "15000"});
}

void TestFaults::waitUntilPadQueueIsRead()
{
    static const QRegularExpression pending(QStringLiteral("pending=(\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT(pending.match(m_agent->pad({"status"}).out).captured(1) == "0", 15000);
}

void TestFaults::waitForIdle(int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->log().count(kIdle), count, 15000);
}

void TestFaults::requestSignature(const QString& baseName)
{
    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
    padSays({"clear"});
    const ToolResult sent = m_agent->padhost({"send", "1", ";" + baseName});
    QCOMPARE(sent.out, QString("reply 1"));
    waitForPad("81");
}

void TestFaults::requestFingerprint(const QString& baseName)
{
    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
    padSays({"clear"});
    QCOMPARE(m_agent->padhost({"send", "3", ";" + baseName}).out, QString("reply 1"));
}

QString TestFaults::centredFingerprint() const
{
    return m_agent->workDir() + "/sigstash/zkfpr.jpg";
}

// The captured fingerprint, centred, is the upload; the pad is gone once it
// has taken that packet.
void TestFaults::uploadBreaksOffAt(const QString& packet)
{
    padSays({"unplug-at-upload-packet", packet});
    requestFingerprint("UPLOAD");
    QTRY_VERIFY_WITH_TIMEOUT(m_agent->pad({"status"}).out.contains("attached=0"), 15000);
}

void TestFaults::nextPictureReachesThePadWhole()
{
    requestFingerprint("UPLOAD");
    waitForPad("17");
    const QByteArray centred = readFile(centredFingerprint());
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->pad({"uploads"}).out, QString("ok 1 15:%1").arg(centred.size()), 10000);
    const QString copy = m_agent->root() + "/uploaded.jpg";
    padSays({"uploaded", "1", copy});
    QCOMPARE(readFile(copy), centred);
}

void TestFaults::signAndConfirm()
{
    padSays({"sign"});
    padSays({"confirm"});
}

void TestFaults::injectFault(Fault fault)
{
    auto truncatedImageThenUnplug = [this](int packetsSent) {
        requestSignature("FAILED");
        padSays({"truncate-image", QString::number(packetsSent * kPacket)});
        signAndConfirm();
        waitForPad("13");
        waitUntilPadQueueIsRead();
        padSays({"unplug"});
    };
    switch (fault) {
    case Fault::UnplugIdle:
        padSays({"unplug"});
        break;
    case Fault::UnplugPenStreaming:
        requestSignature("FAILED");
        padSays({"sign"});
        padSays({"unplug"});
        break;
    case Fault::UnplugAtFirstImagePacket:
        truncatedImageThenUnplug(0);
        break;
    case Fault::UnplugAtMiddleImagePacket:
        truncatedImageThenUnplug(kImagePackets / 2);
        break;
    case Fault::UnplugAtLastImagePacket:
        truncatedImageThenUnplug(kImagePackets - 1);
        break;
    case Fault::UnplugAtFirstUploadPacket:
        uploadBreaksOffAt("1");
        break;
    case Fault::UnplugAtMiddleUploadPacket:
        uploadBreaksOffAt(QString::number(kMiddleUploadPacket));
        QVERIFY2(QFileInfo(centredFingerprint()).size() > (kMiddleUploadPacket + 1) * kPacket,
                 "the picture must have packets after the middle one");
        break;
    case Fault::UnplugAtLastUploadPacket:
        uploadBreaksOffAt("last");
        break;
    case Fault::HostHelloWriteFails:
        padSays({"unplug"});
        waitForIdle(1);
        padSays({"plug"});
        padSays({"fail-write"});
        QCOMPARE(m_agent->padhost({"send", "1", ";FAILED"}).out, QString("reply 1"));
        break;
    case Fault::ImageStopsEarlyThenDisconnect:
        requestSignature("FAILED");
        padSays({"truncate-image", QString::number(3 * kPacket)});
        signAndConfirm();
        waitForPad("13");
        waitUntilPadQueueIsRead();
        QTest::qWait(300);
        padSays({"unplug"});
        break;
    case Fault::FetchNeverAnswered:
        requestSignature("FAILED");
        padSays({"auto-reply", "off"});
        signAndConfirm();
        waitForPad("b1");
        QTest::qWait(300);
        break;
    case Fault::RestartReply:
        padSays({"frame", "50"});
        break;
    }
}

void TestFaults::padFailsAtEveryPhase_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("idles");
    QTest::addColumn<QStringList>("kept");

    const QStringList none;
    const QStringList fingerprint{"UPLOAD_fig.png"};
    QTest::newRow("unplug while idle") << Fault::UnplugIdle << 1 << none;
    QTest::newRow("unplug during pen streaming") << Fault::UnplugPenStreaming << 1 << none;
    QTest::newRow("unplug at image packet 1") << Fault::UnplugAtFirstImagePacket << 1 << none;
    QTest::newRow("unplug at a middle image packet") << Fault::UnplugAtMiddleImagePacket << 1 << none;
    QTest::newRow("unplug at the last image packet") << Fault::UnplugAtLastImagePacket << 1 << none;
    QTest::newRow("unplug at upload packet 1") << Fault::UnplugAtFirstUploadPacket << 1 << fingerprint;
    QTest::newRow("unplug at a middle upload packet") << Fault::UnplugAtMiddleUploadPacket << 1 << fingerprint;
    QTest::newRow("unplug at the last upload packet") << Fault::UnplugAtLastUploadPacket << 1 << fingerprint;
    // The unplug that makes it reconnect counts once, the failed HostHello once.
    QTest::newRow("HostHello write fails") << Fault::HostHelloWriteFails << 2 << none;
    QTest::newRow("image stops early, then a disconnect") << Fault::ImageStopsEarlyThenDisconnect << 1 << none;
    QTest::newRow("pad never answers FetchSignatureImage") << Fault::FetchNeverAnswered << 0 << none;
    QTest::newRow("pad's restart reply") << Fault::RestartReply << 1 << none;
}

void TestFaults::padFailsAtEveryPhase()
{
    QFETCH(Fault, fault);
    QFETCH(int, idles);
    QFETCH(QStringList, kept);

    injectFault(fault);
    if (QTest::currentTestFailed())
        return;
    waitForIdle(idles);
    QTest::qWait(300);
    QVERIFY(m_agent->isRunning());
    QCOMPARE(m_agent->log().count(kIdle), idles);
    QCOMPARE(filesBelow(m_agent->root(), {"*.png"}), kept);
    m_notices += QString::fromUtf8(m_host->readAllStandardOutput());
    QCOMPARE(m_notices.count(kAnyNotice), kept.size());
    QCOMPARE(m_notices.count(kFingerprintNotice), kept.size());

    // The pad is back; the next requests run whole.
    padSays({"plug"});
    padSays({"auto-reply", "on"});
    if (!kept.isEmpty())
        nextPictureReachesThePadWhole();
    requestSignature("NEXT");
    signAndConfirm();
    QVERIFY(m_agent->waitForLog("保存图片成功!", 20000));
    QStringList results = kept + QStringList{"NEXT_sig.png"};
    results.sort();
    QCOMPARE(filesBelow(m_agent->root(), {"*.png"}), results);
    QVERIFY(!QImage(m_agent->root() + "/NEXT_sig.png").isNull());
    QTRY_VERIFY_WITH_TIMEOUT(
        (m_notices += QString::fromUtf8(m_host->readAllStandardOutput())).contains(kSignatureNotice), 10000);
    QCOMPARE(m_notices.count(kSignatureNotice), 1);
    QCOMPARE(m_agent->log().count(kIdle), idles);
    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
    QVERIFY(m_agent->terminate());
}

QTEST_GUILESS_MAIN(TestFaults)
#include "TestFaults.moc"
