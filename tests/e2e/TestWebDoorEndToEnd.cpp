// The web door of the shipped padagent, the virtual pad signing: a page gets
// the same picture the window-message door saves, every request ends with
// exactly one outcome, and nothing of a page's request stays on disk.

#include "AgentProcess.h"
#include "FileTree.h"
#include "FreePort.h"
#include "WebPageClient.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>
#include <QtTest>

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:8080");

} // namespace

class TestWebDoorEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void samePictureAsTheWindowMessageDoor();
    void fingerprintComesBackAsBytes();
    void padAbsentFails();
    void linkLostMidImageFails();
    void windowMessageRequestSupersedes();

private:
    void start(bool padAttached);
    void padSays(const QStringList& command);
    void signOnPad();
    QStringList webFiles() const;

    quint16 m_port = 0;
    std::unique_ptr<AgentProcess> m_agent;
};

void TestWebDoorEndToEnd::init()
{
    m_port = freeLoopbackPort();
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY(m_agent->setWebDoor(m_port, {kPage}));
}

void TestWebDoorEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

void TestWebDoorEndToEnd::start(bool padAttached)
{
    if (!padAttached)
        m_agent->setPadAbsent();
    QVERIFY2(padAttached ? m_agent->start() : m_agent->launch(), qPrintable(m_agent->log()));
    QVERIFY2(m_agent->waitForLog(QStringLiteral("web door listening on 127.0.0.1 port %1").arg(m_port), 15000),
             qPrintable(m_agent->log()));
}

void TestWebDoorEndToEnd::padSays(const QStringList& command)
{
    const ToolResult result = m_agent->pad(command);
    QVERIFY2(result.exitCode == 0, qPrintable(command.join(' ') + ": " + result.out + result.err));
}

void TestWebDoorEndToEnd::signOnPad()
{
    padSays({"wait", "81", "10000"});
    padSays({"sign"});
    padSays({"confirm"});
}

// The page's results come back as bytes: no file is made for them anywhere.
QStringList TestWebDoorEndToEnd::webFiles() const
{
    return m_agent->leftInRuntime();
}

void TestWebDoorEndToEnd::samePictureAsTheWindowMessageDoor()
{
    start(true);
    QProcess* host = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "1", ";WM"}).exitCode, 0);
    signOnPad();
    const QString hostFile = QDir(m_agent->workDir()).absoluteFilePath(QStringLiteral("../WM_sig.png"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(hostFile), 20000);
    padSays({"clear"});

    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "w1", "request": "signature"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, 10000);
    signOnPad();
    // The signer's confirmation reaches the page before the picture does.
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "confirmed", "signature"}), 20000);
    QCOMPARE(page.events.last().value(QStringLiteral("id")).toString(), QStringLiteral("w1"));

    const QByteArray png =
        QByteArray::fromBase64(page.events.last().value(QStringLiteral("png")).toString().toLatin1());
    const QImage fromPage = QImage::fromData(png, "PNG");
    const QImage fromHost(hostFile);
    QCOMPARE(fromPage.size(), QSize(800, 480));
    QCOMPARE(fromPage.convertToFormat(QImage::Format_RGB32), fromHost.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(webFiles(), QStringList());
    // Only the window-message request was announced to "PrintDlg".
    QTest::qWait(500);
    QCOMPARE(QString::fromUtf8(host->readAllStandardOutput()).count(QStringLiteral("notice kind=4")), 1);
    QCOMPARE(m_agent->pad({"errors"}).out, QStringLiteral("ok 0"));
}

// The module's bytes reach the page unchanged and are not written anywhere;
// the pad still shows the fingerprint centred.
void TestWebDoorEndToEnd::fingerprintComesBackAsBytes()
{
    QImage rendering(260, 340, QImage::Format_RGB32);
    rendering.fill(qRgb(90, 60, 60));
    const QString renderingFile = m_agent->root() + "/rendering.png";
    QVERIFY(rendering.save(renderingFile));
    QFile file(renderingFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray moduleBytes = file.readAll();
    qputenv("FIGSIM_IMAGE1", QFile::encodeName(renderingFile));
    start(true);
    qunsetenv("FIGSIM_IMAGE1");

    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "f", "request": "fingerprint"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "fingerprint"}), 20000);
    QCOMPARE(QByteArray::fromBase64(page.events.last().value(QStringLiteral("png")).toString().toLatin1()),
             moduleBytes);
    padSays({"wait", "17", "10000"}); // the centred fingerprint is shown on the pad
    QCOMPARE(webFiles(), QStringList());
    QCOMPARE(filesBelow(m_agent->root()).filter("_fig."), QStringList());
}

void TestWebDoorEndToEnd::padAbsentFails()
{
    start(false);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": 1, "request": "fingerprint"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "failed"}), 10000);
    QCOMPARE(page.events.last().value(QStringLiteral("reason")).toString(), QStringLiteral("no pad"));
}

void TestWebDoorEndToEnd::linkLostMidImageFails()
{
    start(true);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "lost", "request": "signature"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, 10000);
    padSays({"truncate-image", "1024"});
    signOnPad();
    padSays({"wait", "13", "15000"}); // the image is on its way
    padSays({"unplug"});
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "confirmed", "failed"}), 15000);
    QCOMPARE(page.events.last().value(QStringLiteral("reason")).toString(), QStringLiteral("link lost"));
    QTest::qWait(300);
    QCOMPARE(page.eventNames().size(), 3);
    QCOMPARE(webFiles(), QStringList());
}

void TestWebDoorEndToEnd::windowMessageRequestSupersedes()
{
    start(true);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "first", "request": "signature"})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, 10000);
    QCOMPARE(m_agent->padhost({"send", "1", ";HOST"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "superseded"}), 10000);
    signOnPad();
    // The signature is the window message's, under its name.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(m_agent->workDir()).absoluteFilePath("../HOST_sig.png")), 20000);
    QCOMPARE(page.eventNames(), (QStringList{"accepted", "superseded"}));
}

QTEST_MAIN(TestWebDoorEndToEnd)
#include "TestWebDoorEndToEnd.moc"
