// The signer's strokes as InkML through the shipped padagent: the virtual pad
// plays a known script (three strokes, a gap in the sequence numbers), and
// the file beside the picture, or the page's event, holds exactly it, and
// drawn, it shows the picture the pad sent.

#include "AgentProcess.h"
#include "FreePort.h"
#include "WebPageClient.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QWebSocket>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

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

// A signature as a hand writes it: a wave, a loop, a long underline, with the
// pressure rising and falling; raw pad units, all on the screen.
QList<QStringList> handwrittenScript()
{
    QList<QStringList> strokes{{}, {}, {}};
    const auto add = [](QStringList& stroke, double x, double y, double pressure) {
        stroke << QStringLiteral("%1,%2,%3").arg(qRound(x)).arg(qRound(y)).arg(qRound(pressure));
    };
    for (int i = 0; i < 120; ++i)
        add(strokes[0], 900 + 24 * i, 3000 + 1300 * std::sin(i * 0.16), 600 + 900 * std::sin(i * 0.026));
    for (int i = 0; i < 100; ++i)
        add(strokes[1], 4900 + 900 * std::cos(i * 0.07), 3500 + 1100 * std::sin(i * 0.07), 1500 - 6 * i);
    for (int i = 0; i < 90; ++i)
        add(strokes[2], 700 + 72 * i, 6300 + 160 * std::sin(i * 0.1), 900 + 8 * i);
    return strokes;
}

// The traces drawn as any InkML reader would: X and Y over the pad's range
// onto the 800x480 screen, 3 px lines, dark on white. Shifted, or without one
// trace, it shows the comparison tells signatures apart.
QImage drawInk(const Ink& ink, int shiftX, int leftOut)
{
    QImage image(800, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int trace = 0; trace < ink.traces.size(); ++trace) {
        if (trace == leftOut)
            continue;
        QPolygonF line;
        for (const QString& point : ink.traces.at(trace)) {
            const QStringList values = point.split(QLatin1Char(' '));
            line << QPointF(values.at(0).toDouble() * 800 / 7999 + shiftX, values.at(1).toDouble() * 480 / 7999);
        }
        painter.drawPolyline(line);
    }
    return image;
}

using Mask = QVector<bool>;

// The dark pixels of a picture, grown by `grow` pixels in every direction.
Mask darkMask(const QImage& picture, int grow)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    Mask mask(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) >= 128)
                continue;
            for (int dy = -grow; dy <= grow; ++dy)
                for (int dx = -grow; dx <= grow; ++dx)
                    if (image.rect().contains(x + dx, y + dy))
                        mask[(y + dy) * image.width() + x + dx] = true;
        }
    }
    return mask;
}

// The share of the dark pixels of `picture` that lie within 2 px of the other's.
double shareNear(const QImage& picture, const QImage& other)
{
    const Mask dark = darkMask(picture, 0), near = darkMask(other, 2);
    int inside = 0, all = 0;
    for (int i = 0; i < dark.size(); ++i) {
        all += dark[i] ? 1 : 0;
        inside += dark[i] && near[i] ? 1 : 0;
    }
    return all == 0 ? 0 : double(inside) / all;
}

// Pen data is biometric: no point of the script, its x and its y on one line,
// may reach padagent's output, which carries the activity log and the debug channel.
QStringList penPointsIn(const QString& log)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QStringList found;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        QSet<QString> numbers;
        for (auto match = number.globalMatch(line); match.hasNext();)
            numbers.insert(match.next().captured());
        for (int stroke = 0; stroke < kStrokes; ++stroke) {
            for (int i = 0; i < kPointsPerStroke; ++i) {
                const QStringList values = scriptPoint(stroke, i).split(QLatin1Char(','));
                if (numbers.contains(values.at(0)) && numbers.contains(values.at(1)))
                    found << line;
            }
        }
    }
    return found;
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
    void inkDrawsThePadsPicture_data();
    void inkDrawsThePadsPicture();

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
    QVERIFY(m_agent->log().contains(QStringLiteral("收到确定签名命令"))); // the debug channel is in the output
    QCOMPARE(penPointsIn(m_agent->log()), QStringList());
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
    QTRY_COMPARE_WITH_TIMEOUT(page.eventNames(), (QStringList{"accepted", "confirmed", "signature"}), 30000);
    checkScript(readInk(page.events.last().value(QStringLiteral("inkml")).toString().toUtf8()));
    QCOMPARE(mirrorSwitches(), 2);
}

void TestInkEndToEnd::inkDrawsThePadsPicture_data()
{
    QTest::addColumn<int>("shiftX");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<bool>("same");

    QTest::newRow("the strokes as written") << 0 << -1 << true;
    QTest::newRow("shifted by 6 px") << 6 << -1 << false;
    QTest::newRow("the loop left out") << 0 << 1 << false;
}

// Both ways: the pad's strokes lie on the ink's, and the ink's on the pad's.
void TestInkEndToEnd::inkDrawsThePadsPicture()
{
    QFETCH(int, shiftX);
    QFETCH(int, leftOut);
    QFETCH(bool, same);
    QProcess* host =
        m_agent->startPadhost({"request", "1", ";DRAWN;ink", "--workdir", m_agent->workDir(), "--timeout", "40"});
    padSays({"wait", "81", "10000"});
    const QList<QStringList> script = handwrittenScript();
    for (int stroke = 0; stroke < script.size(); ++stroke) {
        if (stroke == 1)
            padSays({"skip-sn", "2"});
        padSays(QStringList{"stroke"} + script.at(stroke));
    }
    padSays({"confirm"});
    QVERIFY(QTest::qWaitFor([host] { return host->state() == QProcess::NotRunning; }, 45000));
    QCOMPARE(host->exitCode(), 0);
    const QString base = QDir::cleanPath(m_agent->workDir() + "/../DRAWN_sig");
    const QImage padPicture(base + ".png");
    QFile file(base + ".inkml");
    QVERIFY(!padPicture.isNull() && file.open(QIODevice::ReadOnly));
    const Ink ink = readInk(file.readAll());
    QVERIFY(ink.wellFormed);
    QCOMPARE(ink.traces.size(), script.size());

    const QImage inkPicture = drawInk(ink, shiftX, leftOut);
    const double padOnInk = shareNear(padPicture, inkPicture), inkOnPad = shareNear(inkPicture, padPicture);
    if (shiftX == 0 && leftOut < 0) {
        QVERIFY(QDir().mkpath(QStringLiteral(ARTIFACT_DIR)));
        inkPicture.save(QStringLiteral(ARTIFACT_DIR "/ink-drawn.png"));
        padPicture.save(QStringLiteral(ARTIFACT_DIR "/ink-pad-picture.png"));
    }
    const QString shares = QStringLiteral("pad on ink %1, ink on pad %2").arg(padOnInk).arg(inkOnPad);
    qInfo().noquote() << shares;
    if (same)
        QVERIFY2(padOnInk >= 0.98 && inkOnPad >= 0.98, qPrintable(shares));
    else
        QVERIFY2(padOnInk < 0.9 || inkOnPad < 0.9, qPrintable(shares));
}

QTEST_MAIN(TestInkEndToEnd)
#include "TestInkEndToEnd.moc"
