#include "EngineFixture.h"

#include <QTemporaryDir>

class TestCommandSender : public QObject
{
    Q_OBJECT
private slots:
    void frameOnTheWire_data();
    void frameOnTheWire();
    void uploadAnnouncesFileSize_data();
    void uploadAnnouncesFileSize();
    void uploadRequestsThatWriteNothing_data();
    void uploadRequestsThatWriteNothing();
    void screenSwitchAlternatesAndRestarts();
    void requestsDroppedWhileBusyOrClosed();
    void connectOpensOnceAndSaysHello();
    void connectWithoutPadReportsFailure();
    void failedWriteClosesTheLink();

private:
    EngineFixture f;
};

void TestCommandSender::frameOnTheWire_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<uint>("param");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("HostHello") << uint(pad::HostHello) << 0u << hex("A4A30012AAABB0B5");
    QTest::newRow("SetLanguage English") << uint(pad::SetLanguage) << 1u << hex("A4810112AAAB93B5");
    QTest::newRow("SetLanguage whiteboard") << uint(pad::SetLanguage) << 2u << hex("A4810212AAAB90B5");
    QTest::newRow("SetLanguage 258 keeps low byte") << uint(pad::SetLanguage) << 258u << hex("A4810212AAAB90B5");
    QTest::newRow("MirrorSwitch on") << uint(pad::MirrorSwitch) << 1u << hex("A4A90101AAABA8B5");
    QTest::newRow("MirrorSwitch off") << uint(pad::MirrorSwitch) << 0u << hex("A4A90000AAABA8B5");
    QTest::newRow("FetchSignatureImage ignores param")
        << uint(pad::FetchSignatureImage) << 7u << hex("A4B11112AAABB3B5");
    QTest::newRow("RestartPad") << uint(pad::RestartPad) << 0u << hex("A4511112AAAB53B5");
    QTest::newRow("ShowPicture") << uint(pad::ShowPicture) << 0u << hex("A4171112AAAB15B5");
}

void TestCommandSender::frameOnTheWire()
{
    QFETCH(uint, command);
    QFETCH(uint, param);
    QFETCH(QByteArray, frame);

    f.startOpen();
    f.engine->sendCommand(command, param, QString(), QByteArray());

    const QList<QByteArray> reports = f.pad.outputReports();
    QCOMPARE(reports.size(), 1);
    const QByteArray expected = QByteArray(1, char(pad::kReportId)) + frame
                                + QByteArray(pad::kPayloadSize - pad::kFrameSize, char(pad::kFiller));
    QCOMPARE(reports.first().toHex(), expected.toHex());
    QCOMPARE(f.pad.protocolErrors(), QStringList());
}

void TestCommandSender::uploadAnnouncesFileSize_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<bool>("asData");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("UploadPicture 204800") << uint(pad::UploadPicture) << 204800 << false << hex("A415110320 0027B5");
    QTest::newRow("UploadBootLogo 1") << uint(pad::UploadBootLogo) << 1 << false << hex("A4AB11000001BBB5");
    QTest::newRow("UploadMenuImage 512") << uint(pad::UploadMenuImage) << 512 << false << hex("A4B511000200A6B5");
    QTest::newRow("UploadCaptionImage from data")
        << uint(pad::UploadCaptionImage) << 1000 << true << hex("A4B3110003E849B5");
    QTest::newRow("UploadCaptionImage from file")
        << uint(pad::UploadCaptionImage) << 1000 << false << hex("A4B3110003E849B5");
}

void TestCommandSender::uploadAnnouncesFileSize()
{
    QFETCH(uint, command);
    QFETCH(int, fileSize);
    QFETCH(bool, asData);
    QFETCH(QByteArray, frame);

    QTemporaryDir dir;
    const QString path = dir.filePath("upload.bin");
    const QByteArray content(fileSize, 'x');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    f.startOpen();
    f.pad.setAutoReply(false);
    DebugCapture log;
    if (asData)
        f.engine->sendCommand(command, 0, QString(), content);
    else
        f.engine->sendCommand(command, 0, path, QByteArray());

    QCOMPARE(f.lastCommand().toHex(), frame.toHex());
    if (!asData) {
        QVERIFY(log.contains("sendfile name " + path));
        QVERIFY(log.contains(QString("start send filelen %1").arg(fileSize)));
    }
}

void TestCommandSender::uploadRequestsThatWriteNothing_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("picture without path")
        << uint(pad::UploadPicture) << QString() << QStringList{"sendfile name ", "图片文件路径为空！退出发送图片！"};
    QTest::newRow("menu image without path")
        << uint(pad::UploadMenuImage) << QString() << QStringList{"sendfile name ", "图片文件路径为空！退出发送图片！"};
    QTest::newRow("picture that does not exist")
        << uint(pad::UploadPicture) << QString("/nonexistent/p.jpg") << QStringList{"sendfile name /nonexistent/p.jpg"};
    QTest::newRow("caption without path or data")
        << uint(pad::UploadCaptionImage) << QString() << QStringList{"图片数据大小异常"};
}

void TestCommandSender::uploadRequestsThatWriteNothing()
{
    QFETCH(uint, command);
    QFETCH(QString, path);
    QFETCH(QStringList, expectedLog);

    f.startOpen();
    DebugCapture log;
    f.engine->sendCommand(command, 0, path, QByteArray());
    QCOMPARE(f.pad.outputReports().size(), 0);
    QCOMPARE(log.lines(), expectedLog);
}

void TestCommandSender::screenSwitchAlternatesAndRestarts()
{
    f.startOpen();
    DebugCapture log;
    f.engine->sendCommand(pad::ScreenSwitch, 0, QString(), QByteArray());
    QCOMPARE(f.lastCommand().toHex(), hex("A4910112AAAB83B5").toHex());
    f.engine->sendCommand(pad::ScreenSwitch, 0, QString(), QByteArray());
    QCOMPARE(f.lastCommand().toHex(), hex("A4910012AAAB82B5").toHex());
    QCOMPARE(log.lines(), (QStringList{"关闭屏幕！", "开启屏幕！"}));

    f.engine->sendCommand(pad::ScreenSwitch, 0, QString(), QByteArray());
    f.engine->closeUSBHID();
    f.engine->connectUSBHID();
    f.engine->sendCommand(pad::ScreenSwitch, 0, QString(), QByteArray());
    QCOMPARE(f.lastCommand().toHex(), hex("A4910112AAAB83B5").toHex());
    QCOMPARE(f.pad.protocolErrors(), QStringList());
}

void TestCommandSender::requestsDroppedWhileBusyOrClosed()
{
    f.start();
    DebugCapture log;
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.outputReports().size(), 0);
    QCOMPARE(log.lines(), QStringList());

    // While an image is being received every command is refused.
    f.engine->connectUSBHID();
    f.pad.setAutoReply(false);
    f.pad.pushInputReport(padFrameReport(pad::SignatureImageSize, 0, 0, 0x04, 0x00));
    f.engine->pollRead();
    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.outputReports().size(), 0);
}

void TestCommandSender::connectOpensOnceAndSaysHello()
{
    f.start();
    QSignalSpy results(f.engine.get(), &USBHIDData::connectUSBHIDWinFail);
    DebugCapture log;
    f.engine->connectUSBHID();
    f.engine->connectUSBHID();

    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().first().toBool(), true);
    QCOMPARE(f.pad.openCount(), 1);
    QCOMPARE(f.pad.commands(), QList<QByteArray>{hex("A4A30012AAABB0B5")});
    QCOMPARE(log.lines(), (QStringList{"开始连接设备!", "设备打开成功！"}));
}

void TestCommandSender::connectWithoutPadReportsFailure()
{
    f.start();
    f.pad.setAttached(false);
    QSignalSpy results(f.engine.get(), &USBHIDData::connectUSBHIDWinFail);
    DebugCapture log;
    f.engine->connectUSBHID();

    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().first().toBool(), false);
    QVERIFY(!f.engine->isOpen());
    QCOMPARE(log.lines(), (QStringList{"开始连接设备!", "pad not found: no HID device 0416:5031", "设备打开失败！"}));
}

void TestCommandSender::failedWriteClosesTheLink()
{
    f.startOpen();
    f.pad.failNextWrite();
    DebugCapture log;
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());

    QVERIFY(!f.engine->isOpen());
    QCOMPARE(f.pad.closeCount(), 1);
    const QStringList failures = log.startingWith("指令数据写入失败!失败原因: ");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().size() > QString("指令数据写入失败!失败原因: ").size(),
             "the library's error text is missing");

    // The closed link drops the next request without trace.
    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.outputReports().size(), 0);
}

QTEST_GUILESS_MAIN(TestCommandSender)
#include "TestCommandSender.moc"
