// examples/web/sign.html in headless Chromium against the shipped padagent's
// web door: the virtual pad signing, the strokes kept or not, what the page
// says while it waits, and what it says when it cannot reach the agent;
// tests/e2e/web/drive_page.py drives the browser.

#include "AgentProcess.h"
#include "FreePort.h"
#include "PadReports.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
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

const QString kFetching = QStringLiteral("fetching the signature");

// The first entry of the page's history from index from on whose line
// ("agent" or "status") passes the test; -1 when none does.
template <typename Test>
int firstIn(const QJsonArray& history, int from, const char* line, Test test)
{
    for (int i = qMax(from, 0); i < history.size(); ++i) {
        if (test(history.at(i).toObject().value(QLatin1String(line)).toString()))
            return i;
    }
    return -1;
}

QString describe(const QJsonArray& history)
{
    QStringList lines;
    for (const QJsonValue& entry : history) {
        const QJsonObject seen = entry.toObject();
        lines << QStringLiteral("%1 ms: agent \"%2\", status \"%3\"%4")
                     .arg(seen.value("t").toInt())
                     .arg(seen.value("agent").toString(), seen.value("status").toString(),
                          seen.value("signature").toBool() ? ", signature shown" : "");
    }
    return lines.join('\n');
}

struct DriverRun
{
    int exitCode = -1;
    QJsonObject page;
    QByteArray errors;
};

} // namespace

class TestWebPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageShowsOutcome_data();
    void pageShowsOutcome();
    void pageTellsWhatItFound_data();
    void pageTellsWhatItFound();
    void padLineFollowsThePad();

private:
    QImage signViaWindowMessage(AgentProcess& agent);
    void signOnPad(AgentProcess& agent, const QString& lastButton);
    QStringList driverArguments(const QString& mode, quint16 agentPort, quint16 httpPort,
                                const QString& screenshot) const;
    static DriverRun finish(QProcess& driver);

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

// httpPort 0: the page is opened from a file.
QStringList TestWebPage::driverArguments(const QString& mode, quint16 agentPort, quint16 httpPort,
                                         const QString& screenshot) const
{
    QStringList arguments{WEB_DRIVER_SCRIPT,
                          "--mode",
                          mode,
                          "--folder",
                          WEB_EXAMPLE_DIR,
                          "--agent-port",
                          QString::number(agentPort),
                          "--chromium",
                          m_chromium,
                          "--chromedriver",
                          m_chromedriver,
                          "--screenshot",
                          ARTIFACT_DIR "/" + screenshot};
    if (httpPort == 0)
        arguments << "--from-file";
    else
        arguments << "--http-port" << QString::number(httpPort);
    return arguments;
}

DriverRun TestWebPage::finish(QProcess& driver)
{
    DriverRun run;
    if (!driver.waitForFinished(90000))
        return run;
    const QByteArray printed = driver.readAllStandardOutput();
    run.exitCode = driver.exitCode();
    run.page = QJsonDocument::fromJson(printed).object();
    run.errors = printed + driver.readAllStandardError();
    return run;
}

void TestWebPage::pageShowsOutcome_data()
{
    QTest::addColumn<QString>("lastButton");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("signatureShown");
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<bool>("ink");
    QTest::addColumn<int>("windowHeight"); // the browser's window; 0 for a laptop's

    QTest::newRow("confirmed") << "confirm"
                               << "Signature received." << true << "web-door-page.png" << false << 0;
    QTest::newRow("cancelled") << "cancel"
                               << "No signature: cancelled on the pad." << false << "web-door-page-cancelled.png"
                               << false << 0;
    QTest::newRow("confirmed, strokes kept") << "confirm"
                                             << "Signature received." << true << "web-door-page-ink.png" << true << 0;
    // Not even the signature fits below the controls at its full size, let alone
    // with the link to the strokes.
    QTest::newRow("confirmed, a short window")
        << "confirm"
        << "Signature received." << true << "web-door-page-short.png" << true << 560;
}

void TestWebPage::pageShowsOutcome()
{
    QFETCH(QString, lastButton);
    QFETCH(QString, status);
    QFETCH(bool, signatureShown);
    QFETCH(QString, screenshot);
    QFETCH(bool, ink);
    QFETCH(int, windowHeight);

    const quint16 agentPort = freeLoopbackPort();
    const quint16 httpPort = freeLoopbackPort();
    QVERIFY(agentPort != 0 && httpPort != 0 && agentPort != httpPort);
    AgentProcess agent;
    QVERIFY(agent.setWebDoor(agentPort, {QString("http://127.0.0.1:%1").arg(httpPort)}));
    QVERIFY2(agent.start(), qPrintable(agent.log()));
    const QImage reference = signatureShown ? signViaWindowMessage(agent) : QImage();
    QVERIFY(!signatureShown || !reference.isNull());

    const QString png = agent.root() + "/page.png";
    QStringList arguments = driverArguments("sign", agentPort, httpPort, screenshot);
    arguments << "--png" << png << "--timeout"
              << "60";
    if (signatureShown)
        arguments << "--fetching-screenshot" << ARTIFACT_DIR "/" + QString(screenshot).replace(".png", "-fetching.png");
    if (ink)
        arguments << "--ink";
    if (windowHeight > 0)
        arguments << "--window-height" << QString::number(windowHeight);
    QProcess driver;
    driver.start(DRIVER_PYTHON, arguments);
    QVERIFY(driver.waitForStarted(10000));
    signOnPad(agent, lastButton);
    const DriverRun run = finish(driver);
    QVERIFY2(run.exitCode == 0, run.errors);
    const QJsonObject& page = run.page;
    QJsonObject summary = page;
    if (page.value("inkml").isString())
        summary.insert("inkml", QString("%1 characters").arg(page.value("inkml").toString().size()));
    summary.remove("history");
    qInfo().noquote() << "the page showed:" << QJsonDocument(summary).toJson(QJsonDocument::Compact);
    const QJsonArray history = page.value("history").toArray();
    qInfo().noquote() << "its lines changed:\n" + describe(history);
    QCOMPARE(page.value("status").toString(), status);
    QVERIFY(page.value("agent").toString().contains("pad connected"));
    QVERIFY2(page.value("inkedPixels").toInt() > 200, "no live strokes on the canvas");
    QCOMPARE(page.value("signatureShown").toBool(), signatureShown);
    // The strokes are offered only when they were asked for, as InkML.
    QCOMPARE(page.value("inkml").isString(), ink);
    if (ink)
        QVERIFY2(inkmlTraces(page.value("inkml").toString()) > 0, qPrintable(page.value("inkml").toString().left(500)));

    // Between the signer's confirmation and the picture the page says it is
    // fetching; without a confirmation it never does.
    const int asked = firstIn(history, 0, "status", [](const QString& text) { return text.startsWith("Please sign"); });
    const int fetching =
        firstIn(history, asked, "status", [](const QString& text) { return text.contains(kFetching); });
    const int told = firstIn(history, asked, "status", [&](const QString& text) { return text == status; });
    QVERIFY(asked >= 0 && told > asked);
    if (signatureShown) {
        QVERIFY2(fetching > asked && fetching < told,
                 "no \"fetching the signature\" between the request and the picture");
        QVERIFY(!history.at(fetching).toObject().value("signature").toBool());
    } else {
        QCOMPARE(fetching, -1);
    }
    // The pad line follows the request: busy while the picture is fetched (a
    // cancel may end the request before any look), free again at once when it
    // ends, not at the next periodic look.
    if (signatureShown)
        QVERIFY2(firstIn(history, asked, "agent", [](const QString& text) { return text.endsWith(", busy"); }) >= 0,
                 "the pad line never said busy during the request");
    const int free = firstIn(history, told, "agent", [](const QString& text) { return !text.endsWith(", busy"); });
    QVERIFY2(free >= 0, "the pad line still says busy after the outcome");
    const int toldAt = history.at(told).toObject().value("t").toInt();
    QVERIFY2(history.at(free).toObject().value("t").toInt() - toldAt < 1000,
             "the pad line was refreshed only a second or more after the outcome");

    if (signatureShown) {
        // The signature in view, and the status line that says what it is.
        QVERIFY2(page.value("signatureInView").toBool(), "the signature is not in view below the page's controls");
        QVERIFY2(page.value("statusInView").toBool(), "the status line scrolled out of view");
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

// The browser hides why a request failed: an agent that is not there and one
// that refuses the page's origin read the same, naming the port and the origin.
// A page opened from a file has the origin "null", which the agent always refuses.
void TestWebPage::pageTellsWhatItFound_data()
{
    QTest::addColumn<bool>("agentRuns");
    QTest::addColumn<bool>("originAllowed");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("expected"); // with %version, %port and %origin
    QTest::addColumn<bool>("signEnabled");
    QTest::addColumn<QString>("screenshot");

    const QString unreachable =
        "No agent answered on port %port, or it does not allow this page's origin %origin: see the agent's log.";
    QTest::newRow("ready") << true << true << false << "padagent %version: pad connected" << true
                           << "web-door-page-ready.png";
    QTest::newRow("origin refused") << true << false << false << unreachable << true << "web-door-page-refused.png";
    QTest::newRow("no agent") << false << false << false << unreachable << true << "web-door-page-no-agent.png";
    QTest::newRow("opened from a file")
        << true << true << true
        << "This page was opened from a file, so its origin is \"null\", which the agent always refuses: open the "
           "page from a web server whose origin the agent allows."
        << false << "web-door-page-file.png";
}

void TestWebPage::pageTellsWhatItFound()
{
    QFETCH(bool, agentRuns);
    QFETCH(bool, originAllowed);
    QFETCH(bool, fromFile);
    QFETCH(QString, expected);
    QFETCH(bool, signEnabled);
    QFETCH(QString, screenshot);

    const quint16 agentPort = freeLoopbackPort();
    const quint16 httpPort = freeLoopbackPort();
    QVERIFY(agentPort != 0 && httpPort != 0 && agentPort != httpPort);
    const QString origin = QString("http://127.0.0.1:%1").arg(httpPort);
    AgentProcess agent;
    if (agentRuns) {
        QVERIFY(agent.setWebDoor(agentPort, {originAllowed ? origin : QString("https://records.example")}));
        QVERIFY2(agent.start(), qPrintable(agent.log()));
    }
    QStringList arguments = driverArguments("look", agentPort, fromFile ? 0 : httpPort, screenshot);
    arguments << "--timeout"
              << "20";
    QProcess driver;
    driver.start(DRIVER_PYTHON, arguments);
    QVERIFY(driver.waitForStarted(10000));
    const DriverRun run = finish(driver);
    QVERIFY2(run.exitCode == 0, run.errors);
    QCOMPARE(run.page.value("agent").toString(), expected.replace("%version", PADAGENT_VERSION)
                                                     .replace("%port", QString::number(agentPort))
                                                     .replace("%origin", origin));
    QCOMPARE(run.page.value("signEnabled").toBool(), signEnabled);
    // The agent did refuse the page: the log names its origin.
    if (agentRuns && !originAllowed)
        QVERIFY2(agent.waitForLog(QString("web door: refused origin \"%1\"").arg(origin), 5000),
                 qPrintable(agent.log()));
}

// The page looks at the agent every few seconds on its own: a pad plugged in
// while the page is open shows up without a click.
void TestWebPage::padLineFollowsThePad()
{
    const quint16 agentPort = freeLoopbackPort();
    const quint16 httpPort = freeLoopbackPort();
    QVERIFY(agentPort != 0 && httpPort != 0 && agentPort != httpPort);
    AgentProcess agent;
    QVERIFY(agent.setWebDoor(agentPort, {QString("http://127.0.0.1:%1").arg(httpPort)}));
    agent.setPadAbsent();
    QVERIFY(agent.launch());
    QVERIFY2(agent.waitForLog(QString("web door listening on 127.0.0.1 port %1").arg(agentPort), 15000),
             qPrintable(agent.log()));

    QStringList arguments = driverArguments("watch", agentPort, httpPort, "web-door-page-pad-plugged.png");
    arguments << "--first"
              << "pad absent"
              << "--then"
              << "pad connected"
              << "--timeout"
              << "20";
    QProcess driver;
    driver.start(DRIVER_PYTHON, arguments);
    QVERIFY(driver.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += driver.readAllStandardError()).contains("seen"), 60000);
    QCOMPARE(agent.pad({"plug"}).exitCode, 0);
    const DriverRun run = finish(driver);
    QVERIFY2(run.exitCode == 0, said + run.errors);
    const QJsonObject timings = run.page.value("timings").toObject();
    QVERIFY2(timings.value("thenSeen").toDouble() - timings.value("firstSeen").toDouble() < 8,
             qPrintable(QJsonDocument(timings).toJson(QJsonDocument::Compact)));
}

QTEST_GUILESS_MAIN(TestWebPage)
#include "TestWebPage.moc"
