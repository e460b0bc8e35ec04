// The signer's strokes as InkML through the shipped padagent: the virtual pad
// plays a known script (three strokes, a gap in the sequence numbers), and
// the file beside the picture, or the page's event, holds exactly it, and
// drawn, it shows the picture the pad sent.

#include "AgentProcess.h"
#include "FreePort.h"
#include "StrictInk.h"
#include "WebPageClient.h"

#include <QCryptographicHash>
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

StrictInk readInk(const QByteArray& text)
{
    const StrictInk ink = readStrictInk(QString::fromUtf8(text));
    if (!ink.ok())
        qWarning().noquote() << ink.error << "\n" << text.left(2000);
    return ink;
}

// Stroke k, point i, as the pad sends it: on the screen (0..7999), a pressure
// above zero; numbers unlike any other in padagent's output.
QString scriptPoint(int stroke, int i)
{
    return QStringLiteral("%1,%2,%3").arg(1237 + stroke * 2111 + i * 17).arg(2311 + i * 23).arg(900 + i);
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
QImage drawInk(const StrictInk& ink, int shiftX, int leftOut)
{
    QImage image(800, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto strokes = ink.strokes();
    for (int stroke = 0; stroke < strokes.size(); ++stroke) {
        if (stroke == leftOut)
            continue;
        QPolygonF line;
        for (const auto& point : strokes.at(stroke))
            line << QPointF(point[0] * 800.0 / 7999 + shiftX, point[1] * 480.0 / 7999);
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

// Pen data is biometric: no point of the script may reach padagent's output,
// which carries the activity log and the debug channel: not its x and its y
// on one line, nor the two as the pad's report holds them (big-endian, in hex).
QStringList penPointsIn(const QString& log)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QStringList found;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        QSet<QString> numbers;
        for (auto match = number.globalMatch(line); match.hasNext();)
            numbers.insert(match.next().captured());
        const QString lower = line.toLower();
        for (int stroke = 0; stroke < kStrokes; ++stroke) {
            for (int i = 0; i < kPointsPerStroke; ++i) {
                const QStringList values = scriptPoint(stroke, i).split(QLatin1Char(','));
                const QString asReported = QStringLiteral("%1%2")
                                               .arg(values.at(0).toInt(), 4, 16, QLatin1Char('0'))
                                               .arg(values.at(1).toInt(), 4, 16, QLatin1Char('0'));
                if ((numbers.contains(values.at(0)) && numbers.contains(values.at(1))) || lower.contains(asReported))
                    found << line;
            }
        }
    }
    return found;
}

// A pen report of the script's first points whose end mark is wrong.
QString badPenReportHex()
{
    QByteArray report(512, '\0');
    report[0] = char(0xA4);
    report[1] = char(0xA6);
    report[7] = char(0x00);
    const auto put = [&report](int at, int value) {
        report[at] = char(value >> 8);
        report[at + 1] = char(value & 0xFF);
    };
    const QStringList first = scriptPoint(0, 0).split(QLatin1Char(','));
    put(2, first.at(0).toInt());
    put(4, first.at(1).toInt());
    put(8, first.at(2).toInt());
    for (int i = 1; i < 80; ++i) {
        const QStringList values = scriptPoint(0, i % kPointsPerStroke).split(QLatin1Char(','));
        put(11 + 6 * (i - 1), values.at(0).toInt());
        put(13 + 6 * (i - 1), values.at(1).toInt());
        put(15 + 6 * (i - 1), values.at(2).toInt());
    }
    return QString::fromLatin1(report.toHex());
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
    void evidenceAsThePadPlaysIt();

private:
    void padSays(const QStringList& command);
    void playScript();
    void checkScript(const StrictInk& ink);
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

void TestInkEndToEnd::checkScript(const StrictInk& ink)
{
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    const auto strokes = ink.strokes();
    QCOMPARE(strokes.size(), kStrokes);
    QCOMPARE(ink.gaps.size(), 1);
    qint64 lastTime = -1;
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
        QCOMPARE(strokes.at(stroke).size(), kPointsPerStroke);
        for (int i = 0; i < kPointsPerStroke; ++i) {
            const auto& values = strokes.at(stroke).at(i);
            QCOMPARE(QStringLiteral("%1,%2,%3").arg(values[0]).arg(values[1]).arg(values[2]), scriptPoint(stroke, i));
            QVERIFY(values[3] >= lastTime);
            lastTime = values[3];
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
    const QJsonObject event = page.events.last();
    const StrictInk ink = readInk(event.value(QStringLiteral("inkml")).toString().toUtf8());
    checkScript(ink);
    // The record names the picture sent beside it.
    const QByteArray png = QByteArray::fromBase64(event.value(QStringLiteral("png")).toString().toLatin1());
    QVERIFY(ink.annotations.value(QStringLiteral("picture"))
                .endsWith(QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex())));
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
    const StrictInk ink = readInk(file.readAll());
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QCOMPARE(ink.strokes().size(), script.size());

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

// The pad as a hand writes on it: reports in real time (one each 20 ms), a
// first attempt thrown away with the pad's re-sign button, a pause of 1.5 s,
// the pen hovering between strokes, the last stroke's reports read together
// from the queue, and a report with a bad end mark. The file holds what an
// examiner needs, and nothing of the pen reaches the log.
void TestInkEndToEnd::evidenceAsThePadPlaysIt()
{
    const auto stroke = [](int k) {
        QStringList command{"stroke"};
        for (int i = 0; i < kPointsPerStroke; ++i)
            command << scriptPoint(k % kStrokes, i);
        return command;
    };
    QProcess* host =
        m_agent->startPadhost({"request", "1", ";EVIDENCE;ink", "--workdir", m_agent->workDir(), "--timeout", "40"});
    padSays({"wait", "81", "10000"});
    padSays({"pace", "20"});
    padSays(stroke(2)); // the attempt re-signed away
    padSays({"resign"});
    padSays(stroke(0));
    QTest::qWait(1500 + 2 * 20);
    padSays({"stroke", "3000,6000,0", "3050,6020,0", "3100,6040,0"}); // hovering
    padSays(stroke(1));
    padSays({"report", badPenReportHex()});
    padSays({"pace", "0"});
    padSays(stroke(2));
    padSays({"confirm"});
    QVERIFY(QTest::qWaitFor([host] { return host->state() == QProcess::NotRunning; }, 45000));
    QCOMPARE(host->exitCode(), 0);

    const QString base = QDir::cleanPath(m_agent->workDir() + "/../EVIDENCE_sig");
    QFile file(base + ".inkml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const StrictInk ink = readInk(file.readAll());
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QVERIFY(QDir().mkpath(QStringLiteral(ARTIFACT_DIR)));
    QFile::remove(QStringLiteral(ARTIFACT_DIR "/ink-evidence.inkml"));
    QVERIFY(QFile::copy(base + ".inkml", QStringLiteral(ARTIFACT_DIR "/ink-evidence.inkml")));

    // The attempt before the re-sign is gone; the three strokes after it are there, whole.
    const auto strokes = ink.strokes();
    QCOMPARE(strokes.size(), 3);
    const QList<int> played{0, 1, 2};
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(strokes[k].size(), kPointsPerStroke);
        QCOMPARE(QStringLiteral("%1,%2,%3").arg(strokes[k][5][0]).arg(strokes[k][5][1]).arg(strokes[k][5][2]),
                 scriptPoint(played[k], 5));
    }
    // The hovering, as pen-up movement.
    bool hovered = false;
    for (const auto& trace : ink.traces)
        for (const auto& point : trace.points)
            hovered = hovered || (trace.type == QLatin1String("penUp") && point[0] == 3050 && point[1] == 6020);
    QVERIFY(hovered);

    // The pause is a pause; each report's points lie within one report
    // interval (the paced 20 ms, measured), the queued ones too.
    const QRegularExpression measured(QStringLiteral("I = (\\d+) ms"));
    const qint64 interval = measured.match(ink.annotations.value(QStringLiteral("timing"))).captured(1).toLongLong();
    // Measured from the paced reads, not from reads of a queue (about 1 ms
    // apart); a slow build reads the paced pad later, never sooner.
    QVERIFY2(interval >= 10, qPrintable(QString::number(interval)));
    QVERIFY2(strokes[1].first()[3] - strokes[0].last()[3] >= 1300,
             qPrintable(QStringLiteral("%1 ms between the strokes").arg(strokes[1].first()[3] - strokes[0].last()[3])));
    QVERIFY2(
        strokes[2].last()[3] - strokes[2].first()[3] >= interval,
        qPrintable(QStringLiteral("the queued stroke took %1 ms").arg(strokes[2].last()[3] - strokes[2].first()[3])));
    QVERIFY(ink.annotations.value(QStringLiteral("reports")).contains(QLatin1Char('@')));

    // The record names its picture and its pad; it is its owner's alone.
    QFile png(base + ".png");
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray pngHash = QCryptographicHash::hash(png.readAll(), QCryptographicHash::Sha256).toHex();
    QVERIFY(ink.annotations.value(QStringLiteral("picture")).endsWith(QString::fromLatin1(pngHash)));
    QCOMPARE(ink.inkSource.value(QStringLiteral("manufacturer")), QStringLiteral("Virtual"));
    QCOMPARE(ink.inkSource.value(QStringLiteral("serialNo")), QStringLiteral("VPAD0001"));
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QVERIFY(QFileInfo(png).permissions() & QFile::ReadOther);

    QVERIFY(m_agent->log().contains(QStringLiteral("its 80 points not shown")));
    QCOMPARE(penPointsIn(m_agent->log()), QStringList());
}

QTEST_MAIN(TestInkEndToEnd)
#include "TestInkEndToEnd.moc"
