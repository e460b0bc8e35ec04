#include "EngineFixture.h"
#include "EngineState.h"

class TestReportIntake : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void penReportYieldsEightyPointsInOrder();
    void sequenceGaps_data();
    void sequenceGaps();
    void penReportWithBadCheckByteIsDroppedSilently();
    void invalidReports_data();
    void invalidReports();
    void commandFrameWithBadCheckByte();
    void commandInsideFullReportIsCutToEightBytes();
    void shortReadIsRefused();
    void imageAnnouncement_data();
    void imageAnnouncement();
    void readErrorIsLoggedAndReturned();
    void failedAcknowledgementLeavesNoReceiveMode();

private:
    EngineFixture f;
};

void TestReportIntake::init()
{
    f.startOpen();
}

void TestReportIntake::penReportYieldsEightyPointsInOrder()
{
    QSignalSpy points(f.engine.get(), &USBHIDData::signatureData);
    f.pad.pushInputReport(penReport(9, 1000));
    QVERIFY(f.engine->pollRead() > 0);

    QCOMPARE(points.size(), pad::kPenPointsPerReport);
    QCOMPARE(points.at(0), (QList<QVariant>{1000, 1000, 0, 9}));
    for (int k = 1; k < pad::kPenPointsPerReport; ++k)
        QCOMPARE(points.at(k), (QList<QVariant>{1000 + k, 1000 + 2 * k, k, 9}));
}

void TestReportIntake::sequenceGaps_data()
{
    QTest::addColumn<QList<int>>("sequence");
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("first report after start, any number") << QList<int>{77} << QStringList();
    QTest::newRow("running") << QList<int>{4, 5, 6} << QStringList();
    QTest::newRow("wrap 255 to 0") << QList<int>{254, 255, 0} << QStringList();
    QTest::newRow("anything after 255") << QList<int>{255, 9} << QStringList();
    QTest::newRow("gap") << QList<int>{5, 7} << QStringList{"lastSn: 5 Sn: 7"};
    QTest::newRow("repeat") << QList<int>{5, 5} << QStringList{"lastSn: 5 Sn: 5"};
    QTest::newRow("backwards") << QList<int>{9, 3} << QStringList{"lastSn: 9 Sn: 3"};
}

void TestReportIntake::sequenceGaps()
{
    QFETCH(QList<int>, sequence);
    QFETCH(QStringList, expectedLog);

    QSignalSpy points(f.engine.get(), &USBHIDData::signatureData);
    DebugCapture log;
    for (int sn : sequence) {
        f.pad.pushInputReport(penReport(sn));
        f.engine->pollRead();
    }
    QCOMPARE(log.lines(), expectedLog);
    QCOMPARE(points.size(), sequence.size() * pad::kPenPointsPerReport);
    QCOMPARE(lastSn, sequence.last());
}

void TestReportIntake::penReportWithBadCheckByteIsDroppedSilently()
{
    QSignalSpy points(f.engine.get(), &USBHIDData::signatureData);
    DebugCapture log;
    QByteArray report = penReport(3);
    report[pad::kFrameCheckIndex] = char(report.at(pad::kFrameCheckIndex) ^ 0xFF);
    f.pad.pushInputReport(report);
    f.engine->pollRead();
    QCOMPARE(points.size(), 0);
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(lastSn, 255);
}

void TestReportIntake::invalidReports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("dumped");

    // Of a pen report only its marks, check byte and sequence number: no point.
    const auto penHeader = [](const QByteArray& report) {
        const QByteArray hex = report.toHex();
        return QStringLiteral("pen report %1, check %2, end %3, sequence %4; its 80 points not shown")
            .arg(QString::fromLatin1(hex.mid(0, 4)), QString::fromLatin1(hex.mid(12, 2)),
                 QString::fromLatin1(hex.mid(14, 2)))
            .arg(quint8(report[pad::kPenSequenceIndex]));
    };
    QByteArray badPenStart = penReport(1);
    badPenStart[pad::kFrameStartIndex] = char(0xA5);
    QTest::newRow("pen report with bad start mark") << badPenStart << penHeader(badPenStart);

    QByteArray badPenEnd = penReport(1);
    badPenEnd[pad::kFrameEndIndex] = char(0x00);
    QTest::newRow("pen report with bad end mark") << badPenEnd << penHeader(badPenEnd);

    QByteArray badFrame = padFrameReport(pad::SignConfirmed);
    badFrame[pad::kFrameEndIndex] = char(0xB6);
    QTest::newRow("frame with bad end mark") << badFrame << QString::fromLatin1(badFrame.left(pad::kFrameSize).toHex());
}

void TestReportIntake::invalidReports()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, dumped);

    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    QSignalSpy points(f.engine.get(), &USBHIDData::signatureData);
    DebugCapture log;
    f.pad.pushInputReport(report);
    f.engine->pollRead();
    QCOMPARE(log.lines(), QStringList{"收到的数据长度不合法或数据包头不合法！" + dumped});
    QCOMPARE(responses.size(), 0);
    QCOMPARE(points.size(), 0);
}

void TestReportIntake::commandFrameWithBadCheckByte()
{
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    QByteArray report = padFrameReport(pad::SignConfirmed);
    report[pad::kFrameCheckIndex] = char(report.at(pad::kFrameCheckIndex) ^ 0x01);
    DebugCapture log;
    f.pad.pushInputReport(report);
    f.engine->pollRead();
    QCOMPARE(log.lines(), QStringList{"CRC校验不合法！"});
    QCOMPARE(responses.size(), 0);
}

void TestReportIntake::commandInsideFullReportIsCutToEightBytes()
{
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    QByteArray report = padFrameReport(pad::SignConfirmed);
    report.replace(pad::kFrameSize, 4, "junk");
    f.pad.pushInputReport(report);
    f.engine->pollRead();
    QCOMPARE(responses.size(), 1);
    QCOMPARE(responses.first().at(0).toInt(), int(pad::SignConfirmed));
    QCOMPARE(responses.first().at(1).toByteArray(), report.left(pad::kFrameSize));
}

void TestReportIntake::shortReadIsRefused()
{
    DebugCapture log;
    f.engine->onReadyRead(QByteArray(100, 'a'));
    QCOMPARE(log.lines(), QStringList{"数据长度不足: 100"});
}

void TestReportIntake::imageAnnouncement_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<bool>("acknowledged");

    QTest::newRow("signature, empty") << int(pad::SignatureImageSize) << 0 << "指纹或者签名图片大小：0B0(176)" << false;
    QTest::newRow("signature, 1025 bytes")
        << int(pad::SignatureImageSize) << 1025 << "指纹或者签名图片大小：1025B0(176)" << true;
    QTest::newRow("fingerprint, 600 bytes")
        << int(pad::FingerprintImageSize) << 600 << "指纹或者签名图片大小：60020(32)" << true;
}

void TestReportIntake::imageAnnouncement()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(QString, expectedLog);
    QFETCH(bool, acknowledged);

    f.pad.setAutoReply(false);
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    DebugCapture log;
    f.pad.pushInputReport(padFrameReport(uint8_t(code), 0, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)));
    f.engine->pollRead();

    QCOMPARE(log.lines(), QStringList{expectedLog});
    QCOMPARE(responses.size(), 0);
    QCOMPARE(f.pad.commands().size(), acknowledged ? 1 : 0);
    if (acknowledged)
        QCOMPARE(f.lastCommand().toHex(), hex("A41311 12AAAB11B5").toHex());
    QCOMPARE(receivingImage, acknowledged);
}

void TestReportIntake::readErrorIsLoggedAndReturned()
{
    f.pad.unplugAfterReads(0);
    DebugCapture log;
    QCOMPARE(f.engine->pollRead(), -1);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(!log.lines().first().isEmpty());
}

// The acknowledgement's failed write closes the link; receive mode must not
// survive it, or every command after the next connect would be refused.
void TestReportIntake::failedAcknowledgementLeavesNoReceiveMode()
{
    f.pad.setAutoReply(false);
    f.pad.pushInputReport(padFrameReport(pad::SignatureImageSize, 0, 0, 0x04, 0x00));
    f.pad.failNextWrite();
    f.engine->pollRead();
    QVERIFY(!f.engine->isOpen());
    QVERIFY(!receivingImage);

    f.engine->connectUSBHID();
    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

QTEST_GUILESS_MAIN(TestReportIntake)
#include "TestReportIntake.moc"
