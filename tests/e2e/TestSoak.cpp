// 100 signature round trips in a row through the shipped padagent: every file
// is written whole and announced once, and padagent's resident memory after
// round 10 and after round 100 is printed for comparison.

#include "AgentProcess.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int kRounds = 100;
constexpr int kBaselineRound = 10;
const QString kSignatureNotice = QStringLiteral(R"(notice kind=4 wParam=0 payload="test\0" (5 bytes))");

// VmRSS of a process in kB, 0 when it cannot be read.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT
private slots:
    void hundredSignaturesInARow();
};

void TestSoak::hundredSignaturesInARow()
{
    AgentProcess agent;
    QVERIFY2(agent.start(), qPrintable(agent.log()));
    QProcess* host = agent.startListener();
    QString notices;
    qint64 baselineKb = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const QString name = QStringLiteral("SOAK%1").arg(round);
        QCOMPARE(agent.pad({"clear"}).exitCode, 0);
        QCOMPARE(agent.padhost({"send", "1", ";" + name}).out, QString("reply 1"));
        QCOMPARE(agent.pad({"wait", "81", "10000"}).exitCode, 0);
        QCOMPARE(agent.pad({"sign"}).exitCode, 0);
        QCOMPARE(agent.pad({"confirm"}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(agent.log().count(QStringLiteral("保存图片成功!")), round, 20000);
        const QImage image(agent.root() + "/" + name + "_sig.png");
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), QSize(800, 480));
        QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
        QTRY_COMPARE_WITH_TIMEOUT((notices += QString::fromUtf8(host->readAllStandardOutput())).count(kSignatureNotice),
                                  round, 10000);
        QCOMPARE(agent.pad({"errors"}).out, QString("ok 0"));
        if (round == kBaselineRound)
            baselineKb = residentKb(agent.processId());
    }
    const qint64 finalKb = residentKb(agent.processId());
    qInfo("padagent resident memory: round %d %lld kB, round %d %lld kB (%+.1f %%)", kBaselineRound, baselineKb,
          kRounds, finalKb, baselineKb > 0 ? 100.0 * double(finalKb - baselineKb) / double(baselineKb) : 0.0);
    QVERIFY(agent.terminate());
}

QTEST_GUILESS_MAIN(TestSoak)
#include "TestSoak.moc"
