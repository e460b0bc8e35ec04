/*
 * Drives the engine's file upload against a simulated pad and compares the reports the pad got,
 * the debug log and the signals with what is expected. An upload has three steps: sendCommand()
 * sends the command frame, the pad's acknowledgement makes the engine stream the content in
 * 512-byte packets, and a completion code ends it. Some tests let the pad answer by itself while
 * pump() runs; others switch its replies off and push the acknowledgement by hand, to leave an
 * upload unfinished. The link is opened again before each test, while the temporary folder is
 * shared.
 */
#include "EngineFixture.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // WriteOnly truncates, so a data row that reuses a name such as file.bin never meets bytes of
    // the row before. The file is flushed and closed when it goes out of scope, before the caller
    // hands the path to the engine.
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, 0);
    for (char& b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Builds the engine's log line word for word, so a change to that text in the engine must be made
// here too. result is the payload size of this packet, sent the running total: packet 51 of a
// 25601-byte file gives result 1 and sent 25601.
QString progressLine(int result, int sn, int totPack, int sent, int total)
{
    return QString("本次发送数据: %1, 第%2包, 共%3包,已发送总数据: %4 ,数据总数: %5")
        .arg(result)
        .arg(sn)
        .arg(totPack)
        .arg(sent)
        .arg(total);
}

} // namespace

class TestFileUpload : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void streamsWholeFile_data();
    void streamsWholeFile();
    void menuImageStreamsOnItsAcknowledgement();
    void emptyBufferSendsNothing();
    void closedLinkSendsNothing();
    void newUploadStartsAtFirstPacket();
    void unplugMidUploadClosesLink();
    void fileOverTheLimitIsNotSent_data();
    void fileOverTheLimitIsNotSent();
    void sizeFieldHolds24Bits_data();
    void sizeFieldHolds24Bits();

private:
    EngineFixture f;
    QTemporaryDir m_dir;
};

void TestFileUpload::init()
{
    f.startOpen();
}

void TestFileUpload::streamsWholeFile_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<int>("size");
    QTest::addColumn<uint>("completion");
    QTest::addColumn<QStringList>("progress");

    // Progress is logged for the first packet, each fiftieth and the last, and a packet that is
    // two of these at once gives one line. One byte is a single packet, first and last, hence one
    // line.
    QTest::newRow("1 byte picture") << uint(pad::UploadPicture) << 1 << uint(pad::PictureReceived)
                                    << QStringList{progressLine(1, 1, 1, 1, 1)};
    QTest::newRow("1024 byte boot logo") << uint(pad::UploadBootLogo) << 1024 << uint(pad::BootLogoReceived)
                                         << QStringList{progressLine(512, 1, 2, 512, 1024),
                                                        progressLine(512, 2, 2, 1024, 1024)};
    QTest::newRow("25601 byte caption") << uint(pad::UploadCaptionImage) << 25601 << uint(pad::CaptionImageReceived)
                                        << QStringList{progressLine(512, 1, 51, 512, 25601),
                                                       progressLine(512, 50, 51, 25600, 25601),
                                                       progressLine(1, 51, 51, 25601, 25601)};
    QStringList fiveHundred{progressLine(512, 1, 500, 512, 256000)};
    // Packet 500 is both a fiftieth and the last, so the lines are 1 + 10 = 11. 256000 is also the
    // largest size accepted: fileOverTheLimitIsNotSent() starts one byte above it.
    for (int sn = 50; sn <= 500; sn += 50)
        fiveHundred << progressLine(512, sn, 500, sn * 512, 256000);
    QTest::newRow("250 KB picture: 11 progress lines")
        << uint(pad::UploadPicture) << 256000 << uint(pad::PictureReceived) << fiveHundred;
}

void TestFileUpload::streamsWholeFile()
{
    QFETCH(uint, command);
    QFETCH(int, size);
    QFETCH(uint, completion);
    QFETCH(QStringList, progress);

    const QByteArray content = randomBytes(size);
    const QString path = writeFile(m_dir, "file.bin", content);
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    DebugCapture log;
    // Only the command frame leaves here; the content follows inside pump(), once the pad's
    // acknowledgement is read.
    f.engine->sendCommand(command, 0, path, QByteArray());
    f.pump();

    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QCOMPARE(f.pad.lastUploadCommand(), uint8_t(command));
    QCOMPARE(f.pad.lastUpload(), content);
    QCOMPARE(log.startingWith("本次发送数据: "), progress);
    QVERIFY(log.contains(QString("totpack：%1 sn：1").arg(pad::packetCount(uint32_t(size)))));
    QCOMPARE(log.startingWith("发送文件耗时：").size(), 1);
    QVERIFY(log.contains("收到应答!"));
    QVERIFY(log.contains("收到图片接收完成的回应！"));
    // The acknowledgement is not passed on; the completion is.
    QCOMPARE(responses.size(), 1);
    QCOMPARE(responses.first().first().toUInt(), completion);

    // Upload finished: commands flow again.
    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

void TestFileUpload::menuImageStreamsOnItsAcknowledgement()
{
    const QByteArray content = randomBytes(700);
    const QString path = writeFile(m_dir, "menu.bin", content);
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    f.engine->sendCommand(pad::UploadMenuImage, 0, path, QByteArray());
    f.pump();

    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QCOMPARE(f.pad.lastUpload(), content);
    // 0xB4 acknowledges a menu image (and is passed on), 0xB6 ends it.
    QCOMPARE(responses.size(), 2);
    QCOMPARE(responses.at(0).first().toUInt(), uint(pad::CaptionImageReceived));
    QCOMPARE(responses.at(1).first().toUInt(), uint(pad::MenuImageReceived));
}

void TestFileUpload::emptyBufferSendsNothing()
{
    DebugCapture log;
    // Called directly, with no file loaded: a count of zero packets is logged and no report is
    // written, yet the elapsed time still follows.
    f.engine->sendFileData();
    QCOMPARE(f.pad.outputReports().size(), 0);
    QCOMPARE(log.lines().size(), 2);
    QCOMPARE(log.lines().at(0), QString("totpack：0 sn：1"));
    QVERIFY(log.lines().at(1).startsWith("发送文件耗时："));
    QVERIFY(log.lines().at(1).endsWith("s"));

    // m_isSending was cleared again: commands are not refused.
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

void TestFileUpload::closedLinkSendsNothing()
{
    f.engine->closeUSBHID();
    DebugCapture log;
    // The link is checked before anything else: the refusal is the sole line logged, without even
    // a packet count.
    f.engine->sendFileData();
    QCOMPARE(log.lines(), QStringList{"设备未打开！"});
    QCOMPARE(f.pad.outputReports().size(), 0);
}

// An upload whose completion code never came must not leave its packet
// counter to the next one.
void TestFileUpload::newUploadStartsAtFirstPacket()
{
    const QByteArray first = randomBytes(3000);
    const QByteArray second = randomBytes(1500);
    // With automatic replies off the pad sends neither acknowledgement nor completion code, so the
    // first upload never gets its end.
    f.pad.setAutoReply(false);
    f.engine->sendCommand(pad::UploadPicture, 0, writeFile(m_dir, "a.bin", first), QByteArray());
    f.pad.pushInputReport(padFrameReport(pad::UploadPictureAck));
    // One pollRead() reads the acknowledgement and streams the entire file before it returns: 3000
    // bytes make 6 packets, and the command frame brings the reports to 7.
    f.engine->pollRead();
    QCOMPARE(f.pad.outputReports().size(), 1 + pad::packetCount(3000));

    f.pad.clearRecords();
    f.engine->sendCommand(pad::UploadPicture, 0, writeFile(m_dir, "b.bin", second), QByteArray());
    f.pad.pushInputReport(padFrameReport(pad::UploadPictureAck));
    f.engine->pollRead();

    const QList<QByteArray> reports = f.pad.outputReports();
    QCOMPARE(reports.size(), 1 + pad::packetCount(1500));
    QByteArray streamed;
    // Report 0 is the command frame, so the loop starts at 1. The first byte of each later report
    // is not payload and is dropped by mid(1).
    for (int i = 1; i < reports.size(); ++i)
        streamed += reports.at(i).mid(1);
    QCOMPARE(streamed.left(1500), second);
    // Three packets hold 1536 bytes, so 36 filler bytes must follow the 1500 of the file.
    QCOMPARE(streamed.mid(1500), QByteArray(3 * pad::kPayloadSize - 1500, char(pad::kFiller)));
}

void TestFileUpload::unplugMidUploadClosesLink()
{
    // 20000 bytes need 40 packets, so ten writes end well inside the file.
    const QString path = writeFile(m_dir, "big.bin", randomBytes(20000));
    f.engine->sendCommand(pad::UploadPicture, 0, path, QByteArray());
    f.pad.unplugAfterWrites(10);
    DebugCapture log;
    f.pump();

    QVERIFY(!f.engine->isOpen());
    QCOMPARE(f.pad.closeCount(), 1);
    const QStringList failures = log.startingWith("图片数据写入失败!失败原因: ");
    QCOMPARE(failures.size(), 1);
    QVERIFY(failures.first() != "图片数据写入失败!失败原因: ");
    QCOMPARE(log.startingWith("发送文件耗时：").size(), 0);
}

// The window checked the file when it was chosen; what counts is what is read
// when it is sent.
void TestFileUpload::fileOverTheLimitIsNotSent_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fromMemory");

    QTest::newRow("picture, one byte over") << uint(pad::UploadPicture) << 256001 << false;
    QTest::newRow("boot logo, one byte over") << uint(pad::UploadBootLogo) << 256001 << false;
    QTest::newRow("menu image, one byte over") << uint(pad::UploadMenuImage) << 256001 << false;
    QTest::newRow("caption file, one byte over") << uint(pad::UploadCaptionImage) << 256001 << false;
    QTest::newRow("caption in memory, one byte over") << uint(pad::UploadCaptionImage) << 256001 << true;
    // The largest 24-bit value plus 2 is 2^24 + 1, whose low 24 bits are just 1. Cut to the
    // field's width this file would pass as one byte, so the full size must be compared.
    QTest::newRow("picture past the 24-bit field") << uint(pad::UploadPicture) << int(pad::kMaxSize24) + 2 << false;
}

void TestFileUpload::fileOverTheLimitIsNotSent()
{
    QFETCH(uint, command);
    QFETCH(int, size);
    QFETCH(bool, fromMemory);

    const QByteArray content(size, 'p');
    // With no path the content travels in the last argument of sendCommand(), so both ways in must
    // apply the limit.
    const QString path = fromMemory ? QString() : writeFile(m_dir, "large.jpg", content);
    DebugCapture log;
    f.engine->sendCommand(command, 0, path, fromMemory ? content : QByteArray());
    f.pump();

    QCOMPARE(f.pad.outputReports().size(), 0);
    QCOMPARE(log.startingWith("图片数据超过"), QStringList{QString("图片数据超过256000字节，不予发送！")});
    QCOMPARE(log.startingWith("start send filelen"), QStringList());

    // Nothing is waiting for an acknowledgement: the next command goes out.
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

void TestFileUpload::sizeFieldHolds24Bits_data()
{
    QTest::addColumn<quint32>("size");
    QTest::addColumn<bool>("written");

    QTest::newRow("largest the field holds") << quint32(pad::kMaxSize24) << true;
    QTest::newRow("one more") << quint32(pad::kMaxSize24 + 1) << false;
    // The low 24 bits of 3 * 2^24 are all zero, so a cut size would announce an empty file.
    QTest::newRow("a multiple of 2^24") << quint32(3u << 24) << false;
}

// A size the field cannot hold is never announced, not even cut to its low bits.
void TestFileUpload::sizeFieldHolds24Bits()
{
    QFETCH(quint32, size);
    QFETCH(bool, written);

    uint8_t frame[pad::kFrameSize] = {};
    pad::writeDefaultFrame(frame, pad::UploadPicture);
    uint8_t before[pad::kFrameSize];
    // The copy is taken after the default frame is filled in, so a refused size must leave the
    // entire frame as it was, not only the size field.
    std::copy(std::begin(frame), std::end(frame), std::begin(before));
    QCOMPARE(pad::writeSize24(frame, size), written);
    if (written)
        QCOMPARE(pad::readSize24(frame), size);
    else
        QVERIFY(std::equal(std::begin(frame), std::end(frame), std::begin(before)));
}

QTEST_GUILESS_MAIN(TestFileUpload)
#include "TestFileUpload.moc"
