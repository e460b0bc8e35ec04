// The virtual pad must be strict (every wrong output report is reported) and
// right (answers, images and pen reports exactly as the real pad sends them).
// Everything goes through the hid_* functions, as the host's transport does.

#include "HostFrames.h"
#include "PadReports.h"
#include "VirtualPad.h"

#include <QImage>
#include <QtTest>

#include <thread>

using vpad::VirtualPad;

namespace {

// Outside the range of a byte, so it cannot be mistaken for a command code.
constexpr int kNoAnswer = -1;
// The colour of unwritten paper in the signature image, expected in its corners.
const QRgb kBackground = qRgb(230, 232, 229);

VirtualPad& thePad()
{
    return VirtualPad::instance();
}

// An upload command with its size filled in. The check byte must be renewed after the size is
// written, or the pad would refuse the frame for that instead of what the test is after.
QByteArray uploadFrame(uint8_t code, uint32_t size)
{
    QByteArray report = hostReport(code);
    auto* frame = reinterpret_cast<uint8_t*>(report.data() + 1);
    pad::writeSize24(frame, size);
    pad::updateCheckByte(frame);
    return report;
}

// Neighbouring bytes differ: 3, 10, 17 and so on, with index 37 wrapping to 6. A lost or shifted
// byte therefore shows in a comparison, which a file of equal bytes would hide.
QByteArray testFile(int size)
{
    QByteArray file(size, '\0');
    for (int i = 0; i < size; ++i)
        file[i] = char((i * 7 + 3) & 0xFF);
    return file;
}

// The file as the host streams it: 512-byte slices, the last one topped up with 0x30.
QList<QByteArray> uploadPackets(const QByteArray& file, char filler = char(pad::kFiller))
{
    QList<QByteArray> packets;
    for (int offset = 0; offset < file.size(); offset += pad::kPayloadSize) {
        QByteArray packet = QByteArray(1, char(pad::kReportId)) + file.mid(offset, pad::kPayloadSize);
        // For a file of 600 bytes the second packet holds the report ID and 88 file bytes, so 424
        // fillers follow. A size that divides evenly by 512 gets no filler and no extra packet.
        packet.append(pad::kOutputReportSize - packet.size(), filler);
        packets << packet;
    }
    return packets;
}

// The cast keeps values from 0x80 up positive where char is signed. The index must lie inside the
// array, so an empty result of read() must not be passed in.
uint8_t byteAt(const QByteArray& bytes, int index)
{
    return uint8_t(bytes.at(index));
}

// Coordinates and pressure are two bytes each, high byte first. The offset counts from the start
// of the report as read, which carries no report ID.
int penValue(const QByteArray& report, int offset)
{
    return pad::readBigEndian16(reinterpret_cast<const uint8_t*>(report.constData() + offset));
}

} // namespace

// Each test writes reports through hid_write(), reads the pad's answers through hid_read(), and
// then compares the pad's own records. The pad is one shared instance, so a test may leave it
// unplugged or its handle closed, and the resets around each test put that right.
class TestVirtualPad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void protocolErrors_data();
    void protocolErrors();
    void answers_data();
    void answers();
    void autoReplyOffAnswersNothing();
    void uploadRoundTrip_data();
    void uploadRoundTrip();
    void uploadWithBadLastFiller();
    void uploadDataBeforeAcknowledgement();
    void signatureImageRoundTrip();
    void signatureImageOverride_data();
    void signatureImageOverride();
    void imageSizeAckWithoutAnnouncement();
    void commandWhileImageUnread();
    void fingerprintImageStreamsAfterAck();
    void penReportLayout();
    void sequenceNumbersWrapAndSkip();
    void lifecycleCounts();
    void presenceAndPaths();
    void unplugAfterReads();
    void unplugInTheMiddleOfAnUpload();
    void unplugAtUploadPacket_data();
    void unplugAtUploadPacket();
    void failNextWriteFailsExactlyOne();
    void corruptCheckBytes();
    void truncatedImage();
    void callsOnClosedHandle();
    void blockingReadIsReported();
    void waitForCommandAcrossThreads();

private:
    hid_device* openPad();
    int write(const QByteArray& report);
    QByteArray read();
    QList<QByteArray> readAll();
    QByteArray fetchSignatureImage();

    // Tests that close the handle or lose the pad replace it through openPad(). write() and read()
    // use whatever is here.
    hid_device* m_device = nullptr;
};

// The reset comes before the open, so a test starts with an open count of 1, which
// lifecycleCounts() and presenceAndPaths() rely on.
void TestVirtualPad::init()
{
    thePad().reset();
    m_device = openPad();
    QVERIFY(m_device);
}

// A reset and not a close, because some tests end with a closed handle, and closing that again is
// recorded as an error.
void TestVirtualPad::cleanup()
{
    thePad().reset();
}

// Finds the pad by its IDs as a host would, and gives null when it is not attached. The path
// belongs to the list, so the list is freed only after the open.
hid_device* TestVirtualPad::openPad()
{
    hid_device_info* devices = hid_enumerate(pad::kVendorId, pad::kProductId);
    if (!devices)
        return nullptr;
    hid_device* device = hid_open_path(devices->path);
    hid_free_enumeration(devices);
    if (device)
        hid_set_nonblocking(device, 1);
    return device;
}

int TestVirtualPad::write(const QByteArray& report)
{
    return hid_write(m_device, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size()));
}

// Empty both when no report waits and when the read failed. Tests that must tell 0 from -1 call
// hid_read() themselves.
QByteArray TestVirtualPad::read()
{
    QByteArray buffer(pad::kPayloadSize, '\0');
    const int result = hid_read(m_device, reinterpret_cast<unsigned char*>(buffer.data()), size_t(buffer.size()));
    return result > 0 ? buffer.left(result) : QByteArray();
}

// Relies on the non-blocking handle: the first empty read ends the loop.
QList<QByteArray> TestVirtualPad::readAll()
{
    QList<QByteArray> reports;
    for (QByteArray report = read(); !report.isEmpty(); report = read())
        reports << report;
    return reports;
}

// The host's side of an image transfer: ask, read the announced size, acknowledge it, then read
// the packets. The first report read is taken as the announcement, so earlier ones must be read
// beforehand. With any other code in that place the result is empty.
QByteArray TestVirtualPad::fetchSignatureImage()
{
    write(hostReport(pad::FetchSignatureImage));
    const QByteArray announcement = read();
    if (byteAt(announcement, pad::kFrameCodeIndex) != pad::SignatureImageSize)
        return {};
    const uint32_t size = pad::readSize24(reinterpret_cast<const uint8_t*>(announcement.constData()));
    write(hostReport(pad::ImageSizeAck));
    QByteArray file;
    // Reads as many packets as the size calls for and no more, so a surplus packet stays pending
    // where the caller can see it. For 1025 bytes that is three packets, cut back from 1536 bytes.
    for (int i = 0; i < pad::packetCount(size); ++i)
        file += read();
    return file.left(int(size));
}

// Each bad row breaks one rule, because the test demands exactly one recorded error. The texts are
// fragments of the pad's message.
void TestVirtualPad::protocolErrors_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("expectedError");
    // Anything wrong and the pad refuses the frame: recorded, not acted on.
    QTest::addColumn<bool>("takenAsCommand");

    const QByteArray hello = hostReport(pad::HostHello, {0x00});
    // Changes one byte of a copy of the valid report. The index counts from the report ID, hence
    // the 1 added to the frame positions. The check byte is not renewed.
    auto damaged = [&](int index, char value) {
        QByteArray report = hello;
        report[index] = value;
        return report;
    };
    QTest::newRow("valid HostHello") << hello << QString() << true;
    // One byte short and, in the next row, one too many: a whole report has 513 bytes, the ID
    // included.
    QTest::newRow("512 bytes") << hello.left(pad::kPayloadSize) << "of 512 bytes" << false;
    QTest::newRow("514 bytes") << hello + '0' << "of 514 bytes" << false;
    QTest::newRow("report ID 1") << damaged(0, 0x01) << "report ID 0x01" << false;
    QTest::newRow("start mark") << damaged(1 + pad::kFrameStartIndex, char(0xA5)) << "start mark 0xA5" << false;
    QTest::newRow("end mark") << damaged(1 + pad::kFrameEndIndex, char(0xB4)) << "end mark 0xB4" << false;
    QTest::newRow("check byte") << damaged(1 + pad::kFrameCheckIndex, 0x00) << "check byte 0x00, expected 0xB0"
                                << false;
    // The first byte after the frame. The next row takes the last byte of the report, which is
    // payload byte 511 because the ID comes before the payload, so both ends of the filler are
    // covered.
    QTest::newRow("zero filler") << damaged(1 + pad::kFrameSize, 0x00) << "payload byte 8 is 0x00" << false;
    QTest::newRow("filler at the end") << damaged(pad::kPayloadSize, 0x31) << "payload byte 511 is 0x31" << false;
    QTest::newRow("unknown code") << hostReport(0x99) << "unknown command code 0x99" << false;
    QTest::newRow("pad code from the host")
        << hostReport(pad::SetLanguageReply) << "unknown command code 0x80" << false;
    QTest::newRow("language 3") << hostReport(pad::SetLanguage, {3}) << "language 3 outside 0..2" << false;
    // Without a parameter the frame keeps its default 0x11 in byte 2, which is the 17 in the
    // message.
    QTest::newRow("language default byte") << hostReport(pad::SetLanguage) << "language 17 outside" << false;
    QTest::newRow("screen switch 2") << hostReport(pad::ScreenSwitch, {2}) << "byte 2 is 0x02, expected 0 (on)"
                                     << false;
    // Bytes 2 and 3 must agree. Each of the two values is allowed by itself, so only the pair is
    // wrong here and in the next row.
    QTest::newRow("mirror on, byte 3 off")
        << hostReport(pad::MirrorSwitch, {1, 0}) << "byte 3 is 0x00 with byte 2 0x01" << false;
    QTest::newRow("mirror off, byte 3 on")
        << hostReport(pad::MirrorSwitch, {0, 1}) << "byte 3 is 0x01 with byte 2 0x00" << false;
    QTest::newRow("HostHello byte 2") << hostReport(pad::HostHello, {1}) << "byte 2 is 0x01, expected 0x00" << false;
    // The first three parameters are the defaults, so byte 5 is the only one off.
    QTest::newRow("ShowPicture byte 5") << hostReport(pad::ShowPicture, {0x11, 0x12, 0xAA, 0x00})
                                        << "byte 5 is 0x00, expected the default 0xAB" << false;
    QTest::newRow("upload byte 2") << hostReport(pad::UploadPicture, {0x12, 0, 0, 1}) << "byte 2 is 0x12, expected"
                                   << false;
    QTest::newRow("upload of 0 bytes") << uploadFrame(pad::UploadBootLogo, 0) << "size of 0 bytes" << false;
}

void TestVirtualPad::protocolErrors()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, expectedError);
    QFETCH(bool, takenAsCommand);

    // The write succeeds even for a report the pad refuses, with the length it was given. The
    // refusal shows only in the pad's records.
    QCOMPARE(write(report), report.size());

    const QStringList errors = thePad().protocolErrors();
    if (expectedError.isEmpty()) {
        QCOMPARE(errors, QStringList());
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(expectedError), qPrintable(errors.first()));
    }
    QCOMPARE(thePad().commands().size(), takenAsCommand ? 1 : 0);
    // The raw report is kept in either case, refused or not.
    QCOMPARE(thePad().outputReports(), QList<QByteArray>{report});
}

void TestVirtualPad::answers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("answer");

    QTest::newRow("SetLanguage") << hostReport(pad::SetLanguage, {2}) << int(pad::SetLanguageReply);
    QTest::newRow("ScreenSwitch") << hostReport(pad::ScreenSwitch, {1}) << int(pad::ScreenSwitchReply);
    QTest::newRow("RestartPad") << hostReport(pad::RestartPad) << int(pad::RestartReply);
    QTest::newRow("FingerprintPrompt") << hostReport(pad::FingerprintPrompt) << int(pad::FingerprintPromptReply);
    QTest::newRow("FingerprintCancel") << hostReport(pad::FingerprintCancel) << int(pad::FingerprintCancelReply);
    QTest::newRow("ShowPicture") << hostReport(pad::ShowPicture) << int(pad::ShowPictureReply);
    QTest::newRow("FetchSignatureImage") << hostReport(pad::FetchSignatureImage) << int(pad::SignatureImageSize);
    // The acknowledgement answers the command itself, before any file data, so ten bytes are
    // announced here and none sent.
    QTest::newRow("UploadPicture") << uploadFrame(pad::UploadPicture, 10) << int(pad::UploadPictureAck);
    QTest::newRow("UploadBootLogo") << uploadFrame(pad::UploadBootLogo, 10) << int(pad::UploadBootLogoAck);
    QTest::newRow("UploadCaptionImage") << uploadFrame(pad::UploadCaptionImage, 10) << int(pad::UploadCaptionImageAck);
    // The menu upload is acknowledged with the code that ends a caption upload. A host can tell
    // the two apart only by the upload it is in, as the rows of uploadRoundTrip() show.
    QTest::newRow("UploadMenuImage") << uploadFrame(pad::UploadMenuImage, 10) << int(pad::CaptionImageReceived);
    QTest::newRow("HostHello") << hostReport(pad::HostHello, {0}) << kNoAnswer;
    QTest::newRow("MirrorSwitch") << hostReport(pad::MirrorSwitch, {1, 1}) << kNoAnswer;
    QTest::newRow("Resign") << hostReport(pad::Resign) << kNoAnswer;
}

void TestVirtualPad::answers()
{
    QFETCH(QByteArray, command);
    QFETCH(int, answer);

    write(command);
    const QList<QByteArray> reports = readAll();

    QCOMPARE(thePad().protocolErrors(), QStringList());
    // Commands without an answer must leave the queue empty, and there is no reply to examine
    // further.
    if (answer == kNoAnswer) {
        QCOMPARE(reports.size(), 0);
        return;
    }
    QCOMPARE(reports.size(), 1);
    const QByteArray& reply = reports.first();
    QCOMPARE(reply.size(), pad::kPayloadSize);
    const auto* frame = reinterpret_cast<const uint8_t*>(reply.constData());
    QVERIFY(pad::hasFrameMarks(frame));
    QCOMPARE(int(frame[pad::kFrameCodeIndex]), answer);
    QCOMPARE(frame[pad::kFrameCheckIndex], pad::checkByte(frame));
    // Success is reported although this test uploaded no picture.
    if (answer == pad::ShowPictureReply)
        QCOMPARE(frame[pad::kFrameParam1Index], pad::kShowPictureSuccess);
}

// Switching the answers off silences the pad but does not stop it from taking and recording
// commands.
void TestVirtualPad::autoReplyOffAnswersNothing()
{
    thePad().setAutoReply(false);
    write(hostReport(pad::SetLanguage, {0}));
    write(hostReport(pad::FetchSignatureImage));

    QCOMPARE(thePad().pendingInputReports(), 0);
    QCOMPARE(thePad().commands().size(), 2);
}

// The sizes sit around packet limits: 1 and 512 bytes make one packet, 513 make two, and 25601 is
// 50 full packets and one byte, so 51.
void TestVirtualPad::uploadRoundTrip_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("ack");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("size");

    QTest::newRow("picture, 1 byte") << int(pad::UploadPicture) << int(pad::UploadPictureAck)
                                     << int(pad::PictureReceived) << 1;
    QTest::newRow("boot logo, 512 bytes")
        << int(pad::UploadBootLogo) << int(pad::UploadBootLogoAck) << int(pad::BootLogoReceived) << 512;
    QTest::newRow("caption, 513 bytes") << int(pad::UploadCaptionImage) << int(pad::UploadCaptionImageAck)
                                        << int(pad::CaptionImageReceived) << 513;
    QTest::newRow("menu, 25601 bytes") << int(pad::UploadMenuImage) << int(pad::CaptionImageReceived)
                                       << int(pad::MenuImageReceived) << 25601;
}

void TestVirtualPad::uploadRoundTrip()
{
    QFETCH(int, command);
    QFETCH(int, ack);
    QFETCH(int, done);
    QFETCH(int, size);
    const QByteArray file = testFile(size);

    write(uploadFrame(uint8_t(command), uint32_t(size)));
    QCOMPARE(int(byteAt(read(), pad::kFrameCodeIndex)), ack);
    const QList<QByteArray> packets = uploadPackets(file);
    QCOMPARE(packets.size(), pad::packetCount(uint32_t(size)));
    for (const QByteArray& packet : packets) {
        // Read before each packet: the completion code may come only after the last one.
        QCOMPARE(read(), QByteArray());
        QCOMPARE(write(packet), pad::kOutputReportSize);
    }

    QCOMPARE(int(byteAt(read(), pad::kFrameCodeIndex)), done);
    QCOMPARE(thePad().protocolErrors(), QStringList());
    QCOMPARE(thePad().lastUpload(), file);
    QCOMPARE(int(thePad().lastUploadCommand()), command);
    // File packets are no commands, so the count stays at 1, while the raw output reports include
    // each packet.
    QCOMPARE(thePad().commands().size(), 1);
    QCOMPARE(thePad().outputReports().size(), 1 + packets.size());

    // After the last packet the pad must read the next report as a command again. If it still
    // expected file data, the count would stay at 1.
    write(hostReport(pad::HostHello, {0}));
    QCOMPARE(thePad().commands().size(), 2);
    QCOMPARE(thePad().protocolErrors(), QStringList());
}

// Wrong filler is reported but costs nothing: the file is complete and is kept. Of 600 bytes, 88
// fall into the second packet, so index 88 is the first filler byte.
void TestVirtualPad::uploadWithBadLastFiller()
{
    const QByteArray file = testFile(600);
    write(uploadFrame(pad::UploadPicture, uint32_t(file.size())));
    // Reads the acknowledgement. Without it the early-data error would be recorded as well.
    read();
    for (const QByteArray& packet : uploadPackets(file, '\0'))
        write(packet);

    const QStringList errors = thePad().protocolErrors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("last packet (2 of 2): byte 88 after the file's end is 0x00"),
             qPrintable(errors.first()));
    QCOMPARE(thePad().lastUpload(), file);
}

// Both packets are sent too early, yet the error is expected once for the upload and not once for
// each packet.
void TestVirtualPad::uploadDataBeforeAcknowledgement()
{
    const QByteArray file = testFile(1024);
    write(uploadFrame(pad::UploadBootLogo, uint32_t(file.size())));
    for (const QByteArray& packet : uploadPackets(file))
        write(packet);

    const QStringList errors = thePad().protocolErrors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("before the pad's acknowledgement 0xAA was read"), qPrintable(errors.first()));
}

void TestVirtualPad::signatureImageRoundTrip()
{
    thePad().playSignature();
    thePad().pressConfirm();
    // The pen reports and the confirmation have to be read first, since fetchSignatureImage()
    // takes the next report for the size announcement.
    const QList<QByteArray> reports = readAll();
    QVERIFY(reports.size() > 2);
    QCOMPARE(byteAt(reports.last(), pad::kFrameCodeIndex), uint8_t(pad::SignConfirmed));

    const QByteArray file = fetchSignatureImage();
    QCOMPARE(thePad().pendingInputReports(), 0);
    QCOMPARE(thePad().protocolErrors(), QStringList());

    const QImage image = QImage::fromData(file, "PNG");
    QCOMPARE(image.size(), QSize(800, 480));
    QCOMPARE(image.pixel(0, 0), kBackground);
    QCOMPARE(image.pixel(799, 479), kBackground);
    QVERIFY2(darkPixels(image, 80) > 2000, qPrintable(QString::number(darkPixels(image, 80))));

    // After a confirm the next strokes start a new signature.
    thePad().playStrokes({{{4000, 6000, 900}, {4100, 6000, 900}}});
    readAll();
    const QImage next = QImage::fromData(fetchSignatureImage(), "PNG");
    // Pen positions shrink to the 800 by 480 image: x 4000 to 4100 becomes 400 to 410, and y 6000
    // becomes 360. The pixel checked lies in the middle of that stroke.
    QVERIFY(qGray(next.pixel(405, 360)) < 80);
    // The first signature had more than 2000 dark pixels, so a count below 100 proves that it is
    // gone.
    QVERIFY2(darkPixels(next, 80) < 100, qPrintable(QString::number(darkPixels(next, 80))));
}

// 1024 bytes end exactly with the second packet, where a transfer could wrongly add an empty one.
// 1025 need a third packet for a single byte.
void TestVirtualPad::signatureImageOverride_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("two full packets") << 1024;
    QTest::newRow("one byte more") << 1025;
}

void TestVirtualPad::signatureImageOverride()
{
    QFETCH(int, size);
    const QByteArray file = testFile(size);
    thePad().setSignatureImage(file);

    write(hostReport(pad::FetchSignatureImage));
    const QByteArray announcement = read();
    QCOMPARE(pad::readSize24(reinterpret_cast<const uint8_t*>(announcement.constData())), uint32_t(size));
    write(hostReport(pad::ImageSizeAck));
    // Reads until nothing is left, so a packet too many would show in the count. The filler behind
    // the file is cut off before the comparison.
    const QList<QByteArray> packets = readAll();

    QCOMPARE(packets.size(), pad::packetCount(uint32_t(size)));
    QCOMPARE(packets.join().left(size), file);
}

// The announcement was queued but not read, so the host cannot know the size it acknowledges. The
// pad records that and sends no image: the one pending report is still the announcement.
void TestVirtualPad::imageSizeAckWithoutAnnouncement()
{
    write(hostReport(pad::FetchSignatureImage));
    write(hostReport(pad::ImageSizeAck));

    const QStringList errors = thePad().protocolErrors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("ImageSizeAck without an image-size announcement"), qPrintable(errors.first()));
    QCOMPARE(thePad().pendingInputReports(), 1);
}

// 2000 bytes make four packets. One is read, so three are unread when the next command arrives,
// and the message must give that number.
void TestVirtualPad::commandWhileImageUnread()
{
    thePad().setSignatureImage(testFile(2000));
    write(hostReport(pad::FetchSignatureImage));
    read();
    write(hostReport(pad::ImageSizeAck));
    read();
    write(hostReport(pad::SetLanguage, {0}));

    const QStringList errors = thePad().protocolErrors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("SetLanguage sent while 3 image packets were still unread"),
             qPrintable(errors.first()));
}

// This announcement comes without a command from the host. The image itself waits for
// ImageSizeAck, so nothing else is pending until then.
void TestVirtualPad::fingerprintImageStreamsAfterAck()
{
    const QByteArray file = testFile(700);
    thePad().announceFingerprintImage(file);
    const QByteArray announcement = read();
    QCOMPARE(byteAt(announcement, pad::kFrameCodeIndex), uint8_t(pad::FingerprintImageSize));
    QCOMPARE(pad::readSize24(reinterpret_cast<const uint8_t*>(announcement.constData())), uint32_t(700));
    QCOMPARE(thePad().pendingInputReports(), 0);

    write(hostReport(pad::ImageSizeAck));
    QCOMPARE(readAll().join().left(700), file);
}

void TestVirtualPad::penReportLayout()
{
    // Each value depends on the point's index, so a point in the wrong slot is noticed. The 100
    // points fill the 80 slots of one report and 20 of the next.
    VirtualPad::Stroke first;
    for (int i = 0; i < 100; ++i)
        first.push_back({1000 + i, 5000 - i, 100 + i});
    const VirtualPad::Stroke second{{7999, 7999, 2047}};
    thePad().playStrokes({first, second});

    const QList<QByteArray> reports = readAll();
    QCOMPARE(reports.size(), 2);
    for (const QByteArray& report : reports) {
        QCOMPARE(report.size(), pad::kPayloadSize);
        const auto* bytes = reinterpret_cast<const uint8_t*>(report.constData());
        QCOMPARE(bytes[pad::kFrameStartIndex], pad::kStartMark);
        QCOMPARE(bytes[pad::kFrameCodeIndex], pad::kPenReportMark);
        QCOMPARE(bytes[pad::kFrameEndIndex], pad::kEndMark);
        QCOMPARE(bytes[pad::kFrameCheckIndex], pad::checkByte(bytes));
    }
    const QByteArray& one = reports[0];
    QCOMPARE(penValue(one, pad::kPenX0Index), 1000);
    QCOMPARE(penValue(one, pad::kPenY0Index), 5000);
    QCOMPARE(penValue(one, pad::kPenPressure0Index), 100);
    const int point79 = pad::kPenFirstExtraPointIndex + pad::kPenPointStride * 78;
    // The literal offset pins the layout constants themselves. The other checks use those
    // constants and would move along with a wrong one.
    QCOMPARE(point79, 479);
    QCOMPARE(penValue(one, point79), 1079);
    QCOMPARE(penValue(one, point79 + 2), 4921);
    QCOMPARE(penValue(one, point79 + 4), 179);

    const QByteArray& two = reports[1];
    auto pointOffset = [](int k) { return pad::kPenFirstExtraPointIndex + pad::kPenPointStride * (k - 1); };
    // Slot 19 holds point 99, the last of the stroke, with pressure 100 + 99 = 199.
    QCOMPARE(penValue(two, pointOffset(19) + 4), 199);
    // The end of a stroke takes a slot of its own: the last position again with pressure 0. The
    // next stroke follows directly in slot 21 of the same report.
    QCOMPARE(penValue(two, pointOffset(20)), 1099);
    QCOMPARE(penValue(two, pointOffset(20) + 4), 0);
    QCOMPARE(penValue(two, pointOffset(21)), 7999);
    QCOMPARE(penValue(two, pointOffset(21) + 2), 7999);
    QCOMPARE(penValue(two, pointOffset(21) + 4), 2047);
    // Slot 22 ends the second stroke, and the unused ones after it must read as pen up too.
    for (int k = 22; k < pad::kPenPointsPerReport; ++k)
        QCOMPARE(penValue(two, pointOffset(k) + 4), 0);
    QCOMPARE(byteAt(one, pad::kPenSequenceIndex), uint8_t(0));
    QCOMPARE(byteAt(two, pad::kPenSequenceIndex), uint8_t(1));
}

void TestVirtualPad::sequenceNumbersWrapAndSkip()
{
    const VirtualPad::Stroke dot{{100, 100, 500}};
    QList<uint8_t> sequence;
    // One dot fills one report, so 257 rounds use the numbers 0 to 255 and then 0 again.
    for (int i = 0; i < 257; ++i) {
        thePad().playStrokes({dot});
        sequence << byteAt(read(), pad::kPenSequenceIndex);
    }
    QCOMPARE(sequence[255], uint8_t(255));
    QCOMPARE(sequence[256], uint8_t(0));

    // The next number would be 1, and skipping three makes it 4. The two dots of one call share a
    // report, so the following call gets 5.
    thePad().skipSequenceNumbers(3);
    thePad().playStrokes({dot, dot});
    thePad().playStrokes({dot});
    QCOMPARE(byteAt(read(), pad::kPenSequenceIndex), uint8_t(4));
    QCOMPARE(byteAt(read(), pad::kPenSequenceIndex), uint8_t(5));
}

void TestVirtualPad::lifecycleCounts()
{
    QVERIFY(thePad().isOpen());
    QCOMPARE(thePad().openCount(), 1);
    // Reads that find nothing count as well, since no report is waiting here.
    read();
    read();
    QCOMPARE(thePad().readCount(), 2);

    hid_close(m_device);
    hid_exit();
    QVERIFY(!thePad().isOpen());
    QCOMPARE(thePad().closeCount(), 1);
    QCOMPARE(thePad().exitCount(), 1);

    m_device = openPad();
    QVERIFY(m_device);
    QCOMPARE(thePad().openCount(), 2);
    // Opening a second time still succeeds. The pad only records that the earlier handle was not
    // closed.
    QVERIFY(openPad());
    QVERIFY2(thePad().protocolErrors().value(0).contains("hid_open_path while an earlier handle is still open"),
             qPrintable(thePad().protocolErrors().join('\n')));
}

void TestVirtualPad::presenceAndPaths()
{
    QVERIFY(!hid_enumerate(pad::kVendorId, pad::kProductId + 1));
    QVERIFY(!hid_enumerate(pad::kVendorId + 1, pad::kProductId));
    QVERIFY(!hid_open_path("/dev/hidraw0"));
    // A failed open gives no handle, so its error has to be available through the null one.
    QVERIFY(hid_error(nullptr));

    thePad().setAttached(false);
    QVERIFY(!hid_enumerate(pad::kVendorId, pad::kProductId));
    QVERIFY(!hid_open_path(VirtualPad::devicePath()));
    // Failed opens are not counted, so only the one from init() remains.
    QCOMPARE(thePad().openCount(), 1);

    thePad().setAttached(true);
    hid_device* again = hid_open_path(VirtualPad::devicePath());
    QVERIFY(again);
    // In this file null from hid_error() means that the handle's last call went well.
    QVERIFY(!hid_error(again));
}

// The limit counts read calls and not reports: the first read brings the frame, the second finds
// nothing, and from the third on the pad is gone.
void TestVirtualPad::unplugAfterReads()
{
    thePad().sendFrame(pad::SignConfirmed);
    thePad().unplugAfterReads(2);
    QCOMPARE(read().size(), pad::kPayloadSize);
    QCOMPARE(read(), QByteArray());

    unsigned char buffer[pad::kPayloadSize];
    QCOMPARE(hid_read(m_device, buffer, sizeof buffer), -1);
    QVERIFY(hid_error(m_device));
    QCOMPARE(write(hostReport(pad::HostHello, {0})), -1);
    QVERIFY(!hid_enumerate(pad::kVendorId, pad::kProductId));

    thePad().setAttached(true);
    // Plugging the pad back in does not revive the old handle. The host has to close it and open a
    // new one, which then reads 0 for no data.
    QCOMPARE(hid_read(m_device, buffer, sizeof buffer), -1);
    hid_close(m_device);
    m_device = openPad();
    QVERIFY(m_device);
    QCOMPARE(hid_read(m_device, buffer, sizeof buffer), 0);
    QCOMPARE(thePad().protocolErrors(), QStringList());

    // With 0 the pad is gone before the very next read.
    thePad().unplugAfterReads(0);
    QCOMPARE(hid_read(m_device, buffer, sizeof buffer), -1);
}

void TestVirtualPad::unplugInTheMiddleOfAnUpload()
{
    const QByteArray file = testFile(5 * pad::kPayloadSize);
    write(uploadFrame(pad::UploadPicture, uint32_t(file.size())));
    read();
    // The count starts here, so the upload command written before is not part of it, and two of
    // the five packets get through.
    thePad().unplugAfterWrites(2);
    QList<int> results;
    for (const QByteArray& packet : uploadPackets(file))
        results << write(packet);

    QCOMPARE(results, (QList<int>{513, 513, -1, -1, -1}));
    QVERIFY(QString::fromWCharArray(hid_error(m_device)).contains("unplugged"));
    // An upload cut short leaves no file behind, not even the part that arrived.
    QCOMPARE(thePad().lastUpload(), QByteArray());
    hid_close(m_device);
    QCOMPARE(thePad().protocolErrors(), QStringList());
}

// The named packet is still taken, and the pad is gone right after it. With the last packet all
// five writes succeed, so the host learns of the loss only later. Packet 6 is never reached in a
// file of five.
void TestVirtualPad::unplugAtUploadPacket_data()
{
    QTest::addColumn<int>("packet");
    QTest::addColumn<QList<int>>("results");

    const int taken = pad::kOutputReportSize;
    QTest::newRow("first") << 1 << QList<int>{taken, -1, -1, -1, -1};
    QTest::newRow("middle") << 3 << QList<int>{taken, taken, taken, -1, -1};
    QTest::newRow("last") << int(VirtualPad::kLastUploadPacket) << QList<int>{taken, taken, taken, taken, taken};
    QTest::newRow("past the end") << 6 << QList<int>{taken, taken, taken, taken, taken};
}

void TestVirtualPad::unplugAtUploadPacket()
{
    QFETCH(int, packet);
    QFETCH(QList<int>, results);
    const QByteArray file = testFile(5 * pad::kPayloadSize);
    // Only the row past the end is above 5, which requires the constant for the last packet not to
    // be.
    const bool staysAttached = packet > 5;

    thePad().unplugAtUploadPacket(packet);
    write(uploadFrame(pad::UploadPicture, uint32_t(file.size())));
    QCOMPARE(int(byteAt(read(), pad::kFrameCodeIndex)), int(pad::UploadPictureAck));
    QList<int> written;
    for (const QByteArray& upload : uploadPackets(file))
        written << write(upload);

    QCOMPARE(written, results);
    QCOMPARE(thePad().isAttached(), staysAttached);
    // The pad leaving at the last packet discards the upload even though each write succeeded.
    QCOMPARE(thePad().lastUpload(), staysAttached ? file : QByteArray());
    QCOMPARE(readAll().size(), staysAttached ? 1 : 0); // the completion code, or nothing before the pad went
    QCOMPARE(thePad().protocolErrors(), QStringList());

    // Once is all: the next upload, after the pad is back, goes through whole.
    hid_close(m_device);
    thePad().setAttached(true);
    m_device = openPad();
    write(uploadFrame(pad::UploadPicture, uint32_t(file.size())));
    // The acknowledgement has to be read here as well before the packets go out.
    read();
    for (const QByteArray& upload : uploadPackets(file))
        QCOMPARE(write(upload), pad::kOutputReportSize);
    QCOMPARE(thePad().lastUpload(), file);
}

void TestVirtualPad::failNextWriteFailsExactlyOne()
{
    thePad().failNextWrite();
    QCOMPARE(write(hostReport(pad::SetLanguage, {1})), -1);
    QVERIFY(hid_error(m_device));
    QCOMPARE(write(hostReport(pad::SetLanguage, {1})), pad::kOutputReportSize);
    // A write that succeeds clears the error of the one before.
    QVERIFY(!hid_error(m_device));

    QCOMPARE(thePad().commands().size(), 1);
    // The failed write is kept among the raw reports but neither taken as a command nor answered,
    // so there are two reports, one command and one reply.
    QCOMPARE(thePad().outputReports().size(), 2);
    QCOMPARE(readAll().size(), 1);
}

// The damage counts reports of both kinds in the order sent. Of frame, pen, frame and pen, the
// first two are wrong, which proves one shared counter.
void TestVirtualPad::corruptCheckBytes()
{
    thePad().corruptNextCheckBytes(2);
    thePad().sendFrame(pad::SignConfirmed);
    thePad().playStrokes({{{10, 10, 10}}});
    thePad().sendFrame(pad::SignCancelled);
    thePad().playStrokes({{{10, 10, 10}}});

    QList<bool> checkBytesRight;
    for (const QByteArray& report : readAll()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(report.constData());
        checkBytesRight << (bytes[pad::kFrameCheckIndex] == pad::checkByte(bytes));
    }
    QCOMPARE(checkBytesRight, (QList<bool>{false, false, true, true}));
}

// The announcement still promises 2000 bytes, or four packets, but the pad stops after 600 and
// sends two. A host trusting the size would wait for the rest.
void TestVirtualPad::truncatedImage()
{
    thePad().setSignatureImage(testFile(2000));
    thePad().truncateNextImage(600);
    write(hostReport(pad::FetchSignatureImage));
    const QByteArray announcement = read();
    write(hostReport(pad::ImageSizeAck));

    QCOMPARE(pad::readSize24(reinterpret_cast<const uint8_t*>(announcement.constData())), uint32_t(2000));
    const QList<QByteArray> packets = readAll();
    QCOMPARE(packets.size(), 2);
    QCOMPARE(packets.join().left(600), testFile(600));
}

// Each call on the closed handle is recorded once, in the order made. The read and the write also
// return -1, and the write leaves no command.
void TestVirtualPad::callsOnClosedHandle()
{
    hid_close(m_device);
    unsigned char buffer[pad::kPayloadSize];
    QCOMPARE(hid_read(m_device, buffer, sizeof buffer), -1);
    QCOMPARE(write(hostReport(pad::HostHello, {0})), -1);
    hid_close(m_device);

    const QStringList errors = thePad().protocolErrors();
    QCOMPARE(errors, (QStringList{"hid_read on a closed handle", "hid_write on a closed handle",
                                  "hid_close on a closed handle"}));
    QCOMPARE(thePad().commands().size(), 0);
}

// Two such reads give a single entry. Both find nothing to read and must return all the same, or
// the test would hang.
void TestVirtualPad::blockingReadIsReported()
{
    hid_set_nonblocking(m_device, 0);
    read();
    read();
    QCOMPARE(thePad().protocolErrors(), QStringList{"hid_read on a handle that was not set non-blocking"});
}

void TestVirtualPad::waitForCommandAcrossThreads()
{
    // The command has not been sent yet, so this wait must run out.
    QVERIFY(!thePad().waitForCommand(pad::SetLanguage, 20));
    std::thread host([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write(hostReport(pad::SetLanguage, {1}));
    });
    const bool arrived = thePad().waitForCommand(pad::SetLanguage, 5000);
    // The join comes before the check of the result, because a failed check returns at once, and a
    // thread destroyed while joinable ends the program.
    host.join();
    QVERIFY(arrived);
    QVERIFY(!thePad().waitForCommand(pad::ScreenSwitch, 20));

    // A timeout of 0 leaves no time for a new command, so only a recorded one could satisfy it,
    // and the records were just cleared.
    thePad().clearRecords();
    QVERIFY(!thePad().waitForCommand(pad::SetLanguage, 0));
}

QTEST_GUILESS_MAIN(TestVirtualPad)
#include "TestVirtualPad.moc"
