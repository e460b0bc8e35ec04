// examples/web/sign.html in headless Chromium against the shipped padagent's
// web door, the virtual pad signing, the strokes kept or not; tests/e2e/web/drive_page.py
// drives the browser.

#include "AgentProcess.h"
#include "FreePort.h"
#include "PadReports.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

QImage asRgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Traces of a well-formed document whose every element is InkML; -1 otherwise.
int inkmlTraces(const QString& text)
{
    QXmlStreamReader reader(text);
    int traces = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.namespaceUri() != QLatin1String("http://www.w3.org/2003/InkML"))
            return -1;
        traces += reader.name() == QLatin1String("trace") ? 1 : 0;
    }
    return reader.hasError() ? -1 : traces;
}

} // namespace

class TestWebPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageShowsOutcome_data();
    void pageShowsOutcome();

private:
    QImage signViaWindowMessage(AgentProcess& agent);
    void signOnPad(AgentProcess& agent, const QString& lastButton);

    QString m_chromium;
    QString m_chromedriver;
};

void TestWebPage::initTestCase()
{
    m_chromium = QStandardPaths::findExecutable("chromium");
    m_chromedriver = QStandardPaths::findExecutable("chromedriver");
    if (m_chromium.isEmpty() || m_chromedriver.isEmpty())
        QSKIP("chromium or chromedriver is not installed (scripts/setup.sh installs them)");
    QVERIFY(QDir().mkpath(ARTIFACT_DIR));
}

void TestWebPage::signOnPad(AgentProcess& agent, const QString& lastButton)
{
    // The browser starts first: the sign screen may be a while coming.
    QCOMPARE(agent.pad({"wait", "81", "60000"}, 65000).exitCode, 0);
    QCOMPARE(agent.pad({"sign"}).exitCode, 0);
    QCOMPARE(agent.pad({lastButton}).exitCode, 0);
}

// The same strokes through the window-message door: the file the page's PNG must equal.
QImage TestWebPage::signViaWindowMessage(AgentProcess& agent)
{
    QProcess* host = agent.startPadhost({"request", "1", ";REF", "--workdir", agent.workDir(), "--timeout", "30"});
    signOnPad(agent, "confirm");
    if (!host->waitForFinished(30000) || host->exitCode() != 0 || agent.pad({"errors"}).out != "ok 0")
        return QImage();
    // The page's turn starts from a clean record: its sign screen is the one waited for.
    agent.pad({"clear"});
    return QImage(agent.root() + "/REF_sig.png");
}

void TestWebPage::pageShowsOutcome_data()
{
    QTest::addColumn<QString>("lastButton");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("signatureShown");
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<bool>("ink");

    QTest::newRow("confirmed") << "confirm"
                               << "Signature received." << true << "web-door-page.png" << false;
    QTest::newRow("cancelled") << "cancel"
                               << "No signature: cancelled on the pad." << false << "web-door-page-cancelled.png"
                               << false;
    QTest::newRow("confirmed, strokes kept") << "confirm"
                                             << "Signature received." << true << "web-door-page-ink.png" << true;
}

void TestWebPage::pageShowsOutcome()
{
    QFETCH(QString, lastButton);
    QFETCH(QString, status);
    QFETCH(bool, signatureShown);
    QFETCH(QString, screenshot);
    QFETCH(bool, ink);

    const quint16 agentPort = freeLoopbackPort();
    const quint16 httpPort = freeLoopbackPort();
    QVERIFY(agentPort != 0 && httpPort != 0 && agentPort != httpPort);
    AgentProcess agent;
    QVERIFY(agent.setWebDoor(agentPort, {QString("http://127.0.0.1:%1").arg(httpPort)}));
    QVERIFY2(agent.start(), qPrintable(agent.log()));
    const QImage reference = signatureShown ? signViaWindowMessage(agent) : QImage();
    QVERIFY(!signatureShown || !reference.isNull());

    const QString png = agent.root() + "/page.png";
    QStringList arguments{WEB_DRIVER_SCRIPT,
                          "--folder",
                          WEB_EXAMPLE_DIR,
                          "--http-port",
                          QString::number(httpPort),
                          "--agent-port",
                          QString::number(agentPort),
                          "--chromium",
                          m_chromium,
                          "--chromedriver",
                          m_chromedriver,
                          "--png",
                          png,
                          "--screenshot",
                          ARTIFACT_DIR "/" + screenshot,
                          "--timeout",
                          "60"};
    if (ink)
        arguments << "--ink";
    QProcess driver;
    driver.start(DRIVER_PYTHON, arguments);
    QVERIFY(driver.waitForStarted(10000));
    signOnPad(agent, lastButton);
    QVERIFY(driver.waitForFinished(90000));
    const QByteArray printed = driver.readAllStandardOutput();
    QVERIFY2(driver.exitCode() == 0, printed + driver.readAllStandardError());
    const QJsonObject page = QJsonDocument::fromJson(printed).object();
    QJsonObject summary = page;
    if (page.value("inkml").isString())
        summary.insert("inkml", QString("%1 characters").arg(page.value("inkml").toString().size()));
    qInfo().noquote() << "the page showed:" << QJsonDocument(summary).toJson(QJsonDocument::Compact);
    QCOMPARE(page.value("status").toString(), status);
    QVERIFY(page.value("agent").toString().contains("pad connected"));
    QVERIFY2(page.value("inkedPixels").toInt() > 200, "no live strokes on the canvas");
    QCOMPARE(page.value("signatureShown").toBool(), signatureShown);
    // The strokes are offered only when they were asked for, as InkML.
    QCOMPARE(page.value("inkml").isString(), ink);
    if (ink)
        QVERIFY2(inkmlTraces(page.value("inkml").toString()) > 0, qPrintable(page.value("inkml").toString().left(500)));
    if (signatureShown) {
        const QImage got(png);
        QCOMPARE(got.size(), QSize(800, 480));
        QVERIFY(darkPixels(got, 100) > 200);
        QVERIFY2(asRgb(got) == asRgb(reference), "the page's PNG differs from the window-message door's file");
        QFile::copy(png, ARTIFACT_DIR "/web-door-signature.png");
    }
    QCOMPARE(agent.pad({"errors"}).out, QString("ok 0"));
    // The page's result came back as bytes: no file was made for it.
    QCOMPARE(agent.leftInRuntime(), QStringList());
}

QTEST_GUILESS_MAIN(TestWebPage)
#include "TestWebPage.moc"
