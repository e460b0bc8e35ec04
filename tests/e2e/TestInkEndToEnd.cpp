// The signer's strokes as InkML through the shipped padagent: the virtual pad
// plays a known script (three strokes, a gap in the sequence numbers), and
// the file beside the picture, or the page's event, holds exactly it.

#include "AgentProcess.h"
#include "FreePort.h"
#include "WebPageClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString kInkNamespace = QStringLiteral("http://www.w3.org/2003/InkML");
constexpr int kStrokes = 3;
constexpr int kPointsPerStroke = 100;

struct Ink
{
    bool wellFormed = false;
    QList<QStringList> traces; // each point "x y f t"
    int gaps = 0;
};

Ink readInk(const QByteArray& text)
{
    Ink ink;
    QXmlStreamReader reader(text);
    bool rootSeen = false;
    bool everyElementInkML = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        everyElementInkML = everyElementInkML && reader.namespaceUri() == kInkNamespace;
        rootSeen = rootSeen || reader.name() == QLatin1String("ink");
        if (reader.name() == QLatin1String("trace")) {
            QStringList points;
            for (const QString& point : reader.readElementText().split(QLatin1Char(','), Qt::SkipEmptyParts))
                points << point.simplified();
            ink.traces << points;
        } else if (reader.name() == QLatin1String("annotation")
                   && reader.attributes().value(QLatin1String("type")) == QLatin1String("sequenceGap")) {
            ++ink.gaps;
        }
    }
    ink.wellFormed = rootSeen && everyElementInkML && !reader.hasError();
    if (!ink.wellFormed)
        qWarning().noquote() << reader.errorString() << "\n" << text.left(2000);
    return ink;
}

// Stroke k, point i, as the pad sends it: raw units and a pressure above zero.
QString scriptPoint(int stroke, int i)
{
    return QStringLiteral("%1,%2,%3").arg(8000 + stroke * 15000 + i * 40).arg(20000 + i * 30).arg(900 + i);
}

} // namespace

class TestInkEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void strokesBesideThePicture_data();
    void strokesBesideThePicture();
    void withoutInkNothingIsRecorded();
    void unwritableInkStillAnnouncesThePicture();
    void pageGetsTheStrokesInTheEvent();

private:
    void padSays(const QStringList& command);
    void playScript();
    void checkScript(const Ink& ink);
    int mirrorSwitches();

    quint16 m_port = 0;
    std::unique_ptr<AgentProcess> m_agent;
};

void TestInkEndToEnd::init()
{
    m_port = freeLoopbackPort();
    m_agent = std::make_unique<AgentProcess>();
    QVERIFY(m_agent->setWebDoor(m_port, {QStringLiteral("http://127.0.0.1:8080")}));
    QVERIFY2(m_agent->start(), qPrintable(m_agent->log()));
    padSays({"clear"});
}

void TestInkEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "padagent said:\n" << m_agent->log();
    m_agent.reset();
}

void TestInkEndToEnd::padSays(const QStringList& command)
{
    const ToolResult result = m_agent->pad(command);
    QVERIFY2(result.exitCode == 0, qPrintable(command.join(' ') + ": " + result.out + result.err));
}

// Three strokes of two reports each; the second is preceded by a jump of
// three sequence numbers.
void TestInkEndToEnd::playScript()
{
    padSays({"wait", "81", "10000"});
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
        if (stroke == 1)
            padSays({"skip-sn", "3"});
        QStringList command{"stroke"};
        for (int i = 0; i < kPointsPerStroke; ++i)
            command << scriptPoint(stroke, i);
        padSays(command);
    }
    padSays({"confirm"});
}

void TestInkEndToEnd::checkScript(const Ink& ink)
{
    QVERIFY(ink.wellFormed);
    QCOMPARE(ink.traces.size(), kStrokes);
    QCOMPARE(ink.gaps, 1);
    qint64 lastTime = -1;
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
        QCOMPARE(ink.traces.at(stroke).size(), kPointsPerStroke);
        for (int i = 0; i < kPointsPerStroke; ++i) {
            const QStringList values = ink.traces.at(stroke).at(i).split(QLatin1Char(' '));
            QCOMPARE(values.size(), 4);
            QCOMPARE(values.mid(0, 3).join(QLatin1Char(',')), scriptPoint(stroke, i));
            QVERIFY(values.at(3).toLongLong() >= lastTime);
            lastTime = values.at(3).toLongLong();
        }
    }
}

int TestInkEndToEnd::mirrorSwitches()
{
    const QString commands = m_agent->pad({"commands"}).out;
    int count = 0;
    for (const QString& frame : commands.split(QLatin1Char(' ')).mid(2))
        count += frame.mid(2, 2).compare(QLatin1String("a9"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

void TestInkEndToEnd::strokesBesideThePicture_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("inkName");

    QTest::newRow("first signature") << 1 << "A17_sig.inkml";
    QTest::newRow("second signature") << 2 << "A17_sig1.inkml";
}

void TestInkEndToEnd::strokesBesideThePicture()
{
    QFETCH(int, kind);
    QFETCH(QString, inkName);
    QProcess* host = m_agent->startPadhost(
        {"request", QString::number(kind), ";A17;ink", "--workdir", m_agent->workDir(), "--timeout", "40"});
    playScript();
    QVERIFY(QTest::qWaitFor([host] { return host->state() == QProcess::NotRunning; }, 45000));
    const QStringList printed = QString::fromUtf8(host->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString inkPath = QDir::cleanPath(m_agent->workDir() + "/../" + inkName);
    QCOMPARE(host->exitCode(), 0);
    QCOMPARE(printed.size(), 2);
    QCOMPARE(printed.at(1), inkPath);
    QFile file(inkPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    checkScript(readInk(file.readAll()));
    QCOMPARE(mirrorSwitches(), 2); // on for the signature, off at its end
    QVERIFY(!m_agent->log().contains(QStringLiteral("InkML not written")));
}

void TestInkEndToEnd::withoutInkNothingIsRecorded()
{
    QProcess* host =
        m_agent->startPadhost({"request", "1", ";PLAIN", "--workdir", m_agent->workDir(), "--timeout", "40"});
    playScript();
    QVERIFY(QTest::qWaitFor([host] { return host->state() == QProcess::NotRunning; }, 45000));
    QCOMPARE(host->exitCode(), 0);
    QVERIFY(QFileInfo::exists(m_agent->workDir() + "/../PLAIN_sig.png"));
    QVERIFY(!QFileInfo::exists(m_agent->workDir() + "/../PLAIN_sig.inkml"));
    QCOMPARE(mirrorSwitches(), 0);
}

// A folder where the file should go fails the write, also for root.
void TestInkEndToEnd::unwritableInkStillAnnouncesThePicture()
{
    QVERIFY(QDir(m_agent->workDir()).mkpath("../BLOCKED_sig.inkml/inside"));
    QProcess* listener = m_agent->startListener();
    QCOMPARE(m_agent->padhost({"send", "1", ";BLOCKED;ink"}).exitCode, 0);
    playScript();
    QString notices;
    QTRY_VERIFY_WITH_TIMEOUT((notices += QString::fromUtf8(listener->readAllStandardOutput())).contains("kind=4"),
                             30000);
    QVERIFY(QFileInfo::exists(m_agent->workDir() + "/../BLOCKED_sig.png"));
    QVERIFY(m_agent->waitForLog(QStringLiteral("InkML not written"), 5000));
}

void TestInkEndToEnd::pageGetsTheStrokesInTheEvent()
{
    QVERIFY(m_agent->waitForLog(QStringLiteral("web door listening"), 10000));
    WebPageClient page(m_port, QStringLiteral("http://127.0.0.1:8080"));
    QVERIFY(page.waitConnected());
    page.send(R"({"id": 1, "request": "signature", "ink": true})");
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), QStringList{"accepted"}, 10000);
    playScript();
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "signature"}), 30000);
    checkScript(readInk(page.events.last().value(QStringLiteral("inkml")).toString().toUtf8()));
    QCOMPARE(mirrorSwitches(), 2);
}

QTEST_MAIN(TestInkEndToEnd)
#include "TestInkEndToEnd.moc"
