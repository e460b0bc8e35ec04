// The D-Bus door of the shipped padagent on a private session bus, the
// virtual pad signing: a caller gets the picture the window-message door
// saves, the pen and the ink when it asks, exactly one outcome whichever door
// ends its request, and the pad back when it calls off or leaves. The bus
// starts padagent by the packaged service file when none runs; the name
// taken or the door switched off leave padagent running without it. The
// Python example of docs/dbus-door.md runs as it is written there.

#include "AgentProcess.h"
#include "BusCaller.h"
#include "FileTree.h"
#include "FreePort.h"
#include "WebPageClient.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kPatienceMs = 20000;
const QString kPage = QStringLiteral("http://127.0.0.1:8080");

QVariantList pathArgument(const QString& path)
{
    return {QVariant::fromValue(QDBusObjectPath(path))};
}

// The Python block of the document, as a reader copies it.
QString pythonExample()
{
    const QString doc = QString::fromUtf8(fileBytes(QStringLiteral(DBUS_DOOR_DOC)));
    const QRegularExpression block(QStringLiteral("```python\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    return block.match(doc).captured(1);
}

} // namespace

class TestDbusDoorEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void samePictureAsTheWindowMessageDoor();
    void fingerprintComesBackAsBytes();
    void livePenAndInk();
    void callingOffFreesThePad_data();
    void callingOffFreesThePad();
    void supersededByAnotherDoor_data();
    void supersededByAnotherDoor();
    void padComingAndGoingIsAnnounced();
    void doorClosedPadagentRunsOn_data();
    void doorClosedPadagentRunsOn();
    void callStartsPadagentInTheSessionsFolder();
    void pythonExampleOfTheDocs();

private:
    void start(bool padAttached = true);
    void padSays(const QStringList& command);
    void signOnPad();
    bool nameOwned();

    quint16 m_port = 0;
    std::unique_ptr<AgentProcess> m_agent;
};

void TestDbusDoorEndToEnd::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run the test through dbus-run-session");
    QVERIFY2(!pythonExample().isEmpty(), "no Python block in " DBUS_DOOR_DOC);
}

void TestDbusDoorEndToEnd::init()
{
    m_port = freeLoopbackPort();
    m_agent = std::make_unique<AgentProcess>();
    m_agent->useSessionBus();
    QVERIFY(m_agent->setWebDoor(m_port, {kPage}));
}

void TestDbusDoorEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
    // The next test finds the name free, as a session does after padagent ended.
    QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
}

void TestDbusDoorEndToEnd::start(bool padAttached)
{
    if (!padAttached)
        m_agent->setPadAbsent();
    QVERIFY2(padAttached ? m_agent->start() : m_agent->launch(), qPrintable(m_agent->log()));
    QVERIFY2(m_agent->waitForLog(QStringLiteral("D-Bus door open: org.padagent.SigningPad1"), 15000),
             qPrintable(m_agent->log()));
}

void TestDbusDoorEndToEnd::padSays(const QStringList& command)
{
    const ToolResult result = m_agent->pad(command);
    QVERIFY2(result.exitCode == 0, qPrintable(command.join(' ') + ": " + result.out + result.err));
}

void TestDbusDoorEndToEnd::signOnPad()
{
    padSays({"wait", "81", "10000"});
    padSays({"sign"});
    padSays({"confirm"});
}

bool TestDbusDoorEndToEnd::nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(bus::kName).value();
}

// The calls on the request once it has ended are answered with errors.
void TestDbusDoorEndToEnd::samePictureAsTheWindowMessageDoor()
{
    start();
    QProcess* host = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "1", ";WM"}).exitCode, 0);
    signOnPad();
    const QString hostFile = QDir(m_agent->workDir()).absoluteFilePath(QStringLiteral("../WM_sig.png"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(hostFile), kPatienceMs);
    padSays({"clear"});

    BusCaller caller(QStringLiteral("caller"));
    const QString request = caller.sign();
    QVERIFY(request.startsWith(QStringLiteral("/org/padagent/SigningPad1/request/")));
    signOnPad();
    QVERIFY(caller.waitForSignals(2, kPatienceMs));
    QCOMPARE(caller.signalNames(request), (QStringList{"Confirmed", "Result"}));
    const QDBusMessage result = caller.lastSignal(QStringLiteral("Result"));
    QCOMPARE(result.arguments().value(0).toString(), QStringLiteral("signature"));
    QCOMPARE(result.arguments().value(2).toString(), QString());
    const QImage fromBus = QImage::fromData(result.arguments().value(1).toByteArray(), "PNG");
    QCOMPARE(fromBus.size(), QSize(800, 480));
    QCOMPARE(fromBus.convertToFormat(QImage::Format_RGB32), QImage(hostFile).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(m_agent->leftInRuntime(), QStringList());
    QCOMPARE(filesBelow(m_agent->root(), {"*.png"}), QStringList{"WM_sig.png"});

    QCOMPARE(caller.callPad(QStringLiteral("Cancel"), pathArgument(request)).errorName(),
             QStringLiteral("org.padagent.SigningPad1.Error.NoSuchRequest"));
    QCOMPARE(caller.call(request, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"))
                 .errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    // Only the window-message request was announced to "PrintDlg".
    QTest::qWait(300);
    QCOMPARE(QString::fromUtf8(host->readAllStandardOutput()).count(QStringLiteral("notice kind=4")), 1);
}

void TestDbusDoorEndToEnd::fingerprintComesBackAsBytes()
{
    QImage rendering(260, 340, QImage::Format_RGB32);
    rendering.fill(qRgb(60, 90, 60));
    const QString renderingFile = m_agent->root() + "/rendering.png";
    QVERIFY(rendering.save(renderingFile));
    qputenv("FIGSIM_IMAGE1", QFile::encodeName(renderingFile));
    start();
    qunsetenv("FIGSIM_IMAGE1");

    BusCaller caller(QStringLiteral("caller"));
    const QString request = caller.fingerprint();
    QVERIFY(caller.waitForSignals(1, kPatienceMs));
    QCOMPARE(caller.signalNames(request), QStringList{"Result"});
    const QDBusMessage result = caller.lastSignal(QStringLiteral("Result"));
    QCOMPARE(result.arguments().value(0).toString(), QStringLiteral("fingerprint"));
    QCOMPARE(result.arguments().value(1).toByteArray(), fileBytes(renderingFile));
    QCOMPARE(filesBelow(m_agent->root()).filter("_fig."), QStringList());
}

// The strokes reach the caller while the signer writes, and as InkML with the picture.
void TestDbusDoorEndToEnd::livePenAndInk()
{
    start();
    BusCaller caller(QStringLiteral("caller"));
    const QString request = caller.sign({{"live", true}, {"ink", true}});
    signOnPad();
    QTRY_VERIFY_WITH_TIMEOUT(caller.signalNames(request).contains(QStringLiteral("Result")), kPatienceMs);
    const QStringList names = caller.signalNames(request);
    QCOMPARE(names.mid(names.indexOf(QStringLiteral("Confirmed"))), (QStringList{"Confirmed", "Result"}));
    QCOMPARE(names.count(QStringLiteral("Confirmed")), 1);
    QVERIFY2(names.first() == QLatin1String("Pen"), qPrintable(names.join(' ')));
    int points = 0;
    for (const QDBusMessage& pen : caller.received) {
        if (pen.member() == QLatin1String("Pen"))
            points += BusCaller::penPoints(pen).size();
    }
    QVERIFY2(points > 0, "no pen point arrived");
    const QString inkml = caller.lastSignal(QStringLiteral("Result")).arguments().value(2).toString();
    QVERIFY2(inkml.contains(QStringLiteral("<ink")) && inkml.contains(QStringLiteral("<trace")), qPrintable(inkml));
    QCOMPARE(filesBelow(m_agent->root(), {"*.inkml"}), QStringList());
}

void TestDbusDoorEndToEnd::callingOffFreesThePad_data()
{
    QTest::addColumn<bool>("leaves");
    QTest::newRow("Cancel") << false;
    QTest::newRow("the caller leaves the bus") << true;
}

void TestDbusDoorEndToEnd::callingOffFreesThePad()
{
    QFETCH(bool, leaves);
    start();
    BusCaller caller(QStringLiteral("caller")), other(QStringLiteral("other"));
    const QString request = caller.sign();
    padSays({"wait", "81", "10000"});
    padSays({"clear"});
    QCOMPARE(m_agent->padhost({"status"}).out, QString("busy"));
    QCOMPARE(other.callPad(QStringLiteral("Cancel"), pathArgument(request)).errorName(),
             QStringLiteral("org.padagent.SigningPad1.Error.NoSuchRequest"));
    if (leaves) {
        caller.leave();
        QVERIFY(m_agent->waitForLog(QStringLiteral("left the bus; the request is called off"), kPatienceMs));
    } else {
        QCOMPARE(caller.callPad(QStringLiteral("Cancel"), pathArgument(request)).type(), QDBusMessage::ReplyMessage);
        QVERIFY(caller.waitForSignals(1, kPatienceMs));
        QCOMPARE(caller.signalNames(request), QStringList{"Failed"});
        QCOMPARE(caller.lastSignal(QStringLiteral("Failed")).arguments(), QVariantList{"cancelled"});
    }
    // The pad leaves the signing screen for its picture.
    padSays({"wait", "17", "5000"});
    QTRY_COMPARE_WITH_TIMEOUT(m_agent->padhost({"status"}).out, QString("connected"), 5000);
    QCOMPARE(other.received.size(), 0);
}

void TestDbusDoorEndToEnd::supersededByAnotherDoor_data()
{
    QTest::addColumn<QString>("door");
    QTest::newRow("a window message") << "window message";
    QTest::newRow("a page") << "page";
}

void TestDbusDoorEndToEnd::supersededByAnotherDoor()
{
    QFETCH(QString, door);
    start();
    BusCaller caller(QStringLiteral("caller"));
    const QString request = caller.sign({{"live", true}});
    padSays({"wait", "81", "10000"});
    WebPageClient page(m_port, kPage);
    if (door == QLatin1String("page")) {
        QVERIFY(page.waitConnected());
        page.send(R"({"id": "p", "request": "signature"})");
    } else {
        QCOMPARE(m_agent->padhost({"send", "1", ";HOST"}).exitCode, 0);
    }
    QVERIFY(caller.waitForSignals(1, kPatienceMs));
    QCOMPARE(caller.signalNames(request), QStringList{"Superseded"});
    signOnPad();
    if (door == QLatin1String("page"))
        QTRY_VERIFY_WITH_TIMEOUT(page.eventNames().contains(QStringLiteral("signature")), kPatienceMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(m_agent->workDir()).absoluteFilePath("../HOST_sig.png")),
                                 kPatienceMs);
    QTest::qWait(300);
    QCOMPARE(caller.signalNames(), QStringList{"Superseded"});
}

// A program watching the properties sees the pad pulled out and plugged in.
void TestDbusDoorEndToEnd::padComingAndGoingIsAnnounced()
{
    start();
    BusCaller watching(QStringLiteral("watching"));
    QCOMPARE(watching.properties().value(QStringLiteral("PadConnected")), QVariant(true));
    padSays({"unplug"});
    QTRY_VERIFY_WITH_TIMEOUT(watching.propertyChanges.contains(QVariantMap{{"PadConnected", false}}), kPatienceMs);
    padSays({"plug"});
    QTRY_VERIFY_WITH_TIMEOUT(watching.propertyChanges.endsWith(QVariantMap{{"PadConnected", true}}), kPatienceMs);
    QCOMPARE(watching.properties().value(QStringLiteral("PadConnected")), QVariant(true));
}

void TestDbusDoorEndToEnd::doorClosedPadagentRunsOn_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("the name taken") << true;
    QTest::newRow("switched off in padagent.conf") << false;
}

void TestDbusDoorEndToEnd::doorClosedPadagentRunsOn()
{
    QFETCH(bool, nameTaken);
    BusCaller squatter(QStringLiteral("squatter"));
    if (nameTaken) {
        QVERIFY(squatter.connection().registerService(bus::kName));
    } else {
        QFile settings(m_agent->configDir() + "/padagent/padagent.conf");
        QVERIFY(settings.open(QIODevice::Append));
        settings.write("[dbus]\nenabled=false\n");
    }
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    QVERIFY(m_agent->waitForLog(QStringLiteral("web door listening"), 15000));
    m_agent->drainOutput(500);
    const QString closed = QStringLiteral("D-Bus door closed: org.padagent.SigningPad1 is taken on the session bus by "
                                          "process %1")
                               .arg(QCoreApplication::applicationPid());
    QCOMPARE(m_agent->log().count(closed), nameTaken ? 1 : 0);
    QCOMPARE(m_agent->log().count(QStringLiteral("D-Bus door closed: switched off")), nameTaken ? 0 : 1);
    QVERIFY(!m_agent->log().contains(QStringLiteral("D-Bus door open")));
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(bus::kName).value(),
             nameTaken ? squatter.uniqueName() : QString());
    QCOMPARE(m_agent->padhost({"status"}).out, QString("connected"));
    squatter.leave();
}

// The bus starts padagent by the packaged service file and launcher, with the
// session's activation environment, in the folder the autostart uses.
void TestDbusDoorEndToEnd::callStartsPadagentInTheSessionsFolder()
{
    const QString dataHome = m_agent->root() + "/data";
    QProcessEnvironment environment = m_agent->agentEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    QMap<QString, QString> activation;
    for (const QString& name : environment.keys()) {
        if (!name.startsWith(QLatin1String("DBUS_")))
            activation.insert(name, environment.value(name));
    }
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage update = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(activation);
    const QDBusMessage updated = QDBusConnection::sessionBus().call(update);
    QVERIFY2(updated.type() == QDBusMessage::ReplyMessage, qPrintable(updated.errorMessage()));
    QVERIFY(!nameOwned());

    BusCaller caller(QStringLiteral("caller"));

    const QString request = caller.sign();
    QVERIFY2(!request.isEmpty(), "the bus did not start padagent");
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(bus::kName).value();
    QVERIFY(pid != 0);
    const auto stopStarted = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), dataHome + "/padagent/work");
    signOnPad();
    QVERIFY(caller.waitForSignals(2, kPatienceMs));
    QCOMPARE(caller.signalNames(request), (QStringList{"Confirmed", "Result"}));
}

void TestDbusDoorEndToEnd::pythonExampleOfTheDocs()
{
    start();
    const QString script = m_agent->root() + "/sign.py";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pythonExample().toUtf8());
    file.close();
    const QString out = m_agent->root() + "/out.png";
    QProcess python;
    python.setWorkingDirectory(m_agent->root());
    python.start(QStringLiteral(DRIVER_PYTHON), {script, out});
    QVERIFY(python.waitForStarted());
    signOnPad();
    QVERIFY(python.waitForFinished(kPatienceMs));
    const QString said = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    QVERIFY2(python.exitCode() == 0, qPrintable(said));
    QVERIFY2(said.contains(QRegularExpression(QStringLiteral("^confirmed on the pad\nsignature: \\d+ bytes in "))),
             qPrintable(said));
    QCOMPARE(QImage(out).size(), QSize(800, 480));
}

QTEST_MAIN(TestDbusDoorEndToEnd)
#include "TestDbusDoorEndToEnd.moc"
