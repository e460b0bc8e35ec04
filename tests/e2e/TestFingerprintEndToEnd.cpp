// Fingerprints end to end: the shipped padagent with the preloaded virtual pad
// and the simulated module beside it, a host asking with kind 3 and listening
// for notices as "PrintDlg".

#include "AgentProcess.h"
#include "FileTree.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

const QString kFingerprintNotice = QStringLiteral(R"(notice kind=3 wParam=0 payload="test\0" (5 bytes))");
constexpr int kPatienceMs = 20000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray png(const QSize& size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    for (int y = 0; y < size.height(); y += 6)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(20, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestFingerprintEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void kindThreeStoresNotifiesAndShows();
    void failedCaptureSendsNothing();
    void refusedOrUnwritableFileSendsNothing_data();
    void refusedOrUnwritableFileSendsNothing();

private:
    void startAgent(const QByteArray& result = "0");
    QString notices(QProcess* host);

    QTemporaryDir m_renderings;
    QByteArray m_image1;
    QByteArray m_image2;
    std::unique_ptr<AgentProcess> m_agent;
};

// The module's two renderings come from files, so the stored bytes can be compared.
void TestFingerprintEndToEnd::initTestCase()
{
    m_image1 = png(QSize(300, 400), qRgb(235, 235, 235));
    m_image2 = png(QSize(256, 360), qRgb(200, 220, 240));
    for (const auto& [name, bytes] : {std::pair{"one.png", m_image1}, std::pair{"two.png", m_image2}}) {
        QFile file(m_renderings.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    qputenv("FIGSIM_IMAGE1", QFile::encodeName(m_renderings.filePath("one.png")));
    qputenv("FIGSIM_IMAGE2", QFile::encodeName(m_renderings.filePath("two.png")));
    qputenv("FIGSIM_DELAY_MS", "300");
}

void TestFingerprintEndToEnd::cleanup()
{
    if (QTest::currentTestFailed() && m_agent)
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

// The environment reaches padagent and, through it, the simulated module.
void TestFingerprintEndToEnd::startAgent(const QByteArray& result)
{
    qputenv("FIGSIM_RESULT", result);
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
}

QString TestFingerprintEndToEnd::notices(QProcess* host)
{
    return QString::fromUtf8(host->readAllStandardOutput());
}

void TestFingerprintEndToEnd::kindThreeStoresNotifiesAndShows()
{
    startAgent();
    QDir(m_agent->workDir()).mkpath("E:/Temp");
    QProcess* host = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "3", "E;F01"}).out, QString("reply 1"));

    QString received;
    QTRY_VERIFY_WITH_TIMEOUT((received += notices(host)).contains(kFingerprintNotice), kPatienceMs);
    QCOMPARE(readFile(m_agent->workDir() + "/E:/Temp/F01_fig.png"), m_image1);
    QCOMPARE(m_agent->pad({"wait", "61", "1000"}).exitCode, 0); // the pad prompted for the finger

    // The centred fingerprint goes to the pad, which is then asked to show it.
    QCOMPARE(m_agent->pad({"wait", "17", "10000"}).exitCode, 0);
    const QByteArray centred = readFile(m_agent->workDir() + "/sigstash/zkfpr.jpg");
    QVERIFY(!centred.isEmpty());
    QCOMPARE(m_agent->pad({"uploads"}).out, QString("ok 1 15:%1").arg(centred.size()));
    const QString copy = m_agent->root() + "/uploaded.jpg";
    QCOMPARE(m_agent->pad({"uploaded", "1", copy}).exitCode, 0);
    QCOMPARE(readFile(copy), centred);

    const QString shown = m_agent->root() + "/shown.png";
    QCOMPARE(m_agent->pad({"shown", shown}).out, QString("ok %1 800x480").arg(centred.size()));
    const QImage screen(shown);
    QCOMPARE(screen.pixel(5, 5), qRgb(255, 255, 255));
    QVERIFY(qRed(screen.pixel(400, 241)) > 200 && qRed(screen.pixel(400, 241)) < 250);
    QVERIFY(QDir().mkpath(QStringLiteral(ARTIFACT_DIR)));
    QFile::remove(QStringLiteral(ARTIFACT_DIR "/pad-after-fingerprint-e2e.png"));
    QVERIFY(QFile::copy(shown, QStringLiteral(ARTIFACT_DIR "/pad-after-fingerprint-e2e.png")));

    QCOMPARE(m_agent->pad({"errors"}).out, QString("ok 0"));
    QCOMPARE(received.count("notice kind="), 1);
}

void TestFingerprintEndToEnd::failedCaptureSendsNothing()
{
    startAgent("-1");
    QDir(m_agent->workDir()).mkpath("E:/Temp");
    QProcess* host = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "3", "E;F01"}).out, QString("reply 1"));

    QVERIFY(m_agent->waitForLog("USBHIDWidget::fingerCallFunction: -1", kPatienceMs));
    QTest::qWait(1000);
    QCOMPARE(filesBelow(m_agent->root(), {"*_fig.png"}), QStringList());
    QCOMPARE(notices(host), QString());
    QCOMPARE(m_agent->pad({"uploads"}).out, QString("ok 0"));
}

void TestFingerprintEndToEnd::refusedOrUnwritableFileSendsNothing_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("logged");

    QTest::newRow("hostile base name") << ";../../evil" << QStringLiteral("文件名不合法，拒绝保存");
    QTest::newRow("hostile drive") << "../..;evil" << QStringLiteral("盘符不合法，拒绝保存");
    QTest::newRow("no such folder") << "Q;F01" << QStringLiteral("指纹文件无法创建");
}

void TestFingerprintEndToEnd::refusedOrUnwritableFileSendsNothing()
{
    QFETCH(QString, payload);
    QFETCH(QString, logged);

    startAgent();
    const QString outside = QFileInfo(m_agent->root() + "/../../evil_fig.png").absoluteFilePath();
    QVERIFY(!QFileInfo::exists(outside));
    QProcess* host = m_agent->startListener();
    // Names no file may have are refused as they arrive (reply 0); a folder
    // that is not there is found only when the file is written.
    const bool refused = !logged.startsWith(QStringLiteral("指纹文件无法创建"));
    QCOMPARE(m_agent->padhost({"send", "3", payload}).out, refused ? QString() : QString("reply 1"));
    if (refused)
        QCOMPARE(m_agent->pad({"wait", "61", "1000"}).exitCode, 1);

    QVERIFY(m_agent->waitForLog(logged, kPatienceMs));
    QTest::qWait(800);
    QVERIFY(!QFileInfo::exists(outside));
    QCOMPARE(filesBelow(m_agent->root(), {"*_fig.png"}), QStringList());
    QCOMPARE(notices(host), QString());
    QCOMPARE(m_agent->pad({"uploads"}).out, QString("ok 0"));
    QVERIFY(!QFileInfo::exists(m_agent->workDir() + "/sigstash/zkfpr.jpg"));
}

QTEST_GUILESS_MAIN(TestFingerprintEndToEnd)
#include "TestFingerprintEndToEnd.moc"
