// What the pad keeps of the host's uploads and what its screen shows, through
// the C++ API and through vpadctl, which writes the shown picture as a PNG.

#include "ControlServer.h"
#include "HostFrames.h"
#include "VirtualPad.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using vpad::VirtualPad;

namespace {

VirtualPad& thePad()
{
    return VirtualPad::instance();
}

// The size overwrites bytes that the check byte covers, so the check byte is computed again
// afterwards. The frame starts at index 1, after the report ID.
QByteArray uploadReport(uint8_t code, uint32_t size)
{
    QByteArray report = hostReport(code);
    auto* frame = reinterpret_cast<uint8_t*>(report.data() + 1);
    pad::writeSize24(frame, size);
    pad::updateCheckByte(frame);
    return report;
}

// One flat colour at quality 100 loses so little in JPEG that controlChannel() can compare a pixel
// exactly after decoding.
QByteArray jpeg(const QSize& size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 100);
    return bytes;
}

struct CtlResult
{
    int exitCode = -1;
    QString reply;
};

} // namespace

// The tests share one pad and one server. Each test gets a reset pad and a fresh handle, and
// cleanup() fails it if the pad recorded any protocol error, so the uploads here must follow the
// protocol strictly.
class TestPadScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keepsEveryUploadByCommand();
    void showsTheLastUploadedPicture();
    void recordsAndState();
    void controlChannel();

private:
    void write(const QByteArray& report);
    void drainInput();
    void upload(uint8_t command, const QByteArray& file);
    CtlResult vpadctl(const QString& line, const QString& workingFolder);

    // Opened by init() and closed by cleanup(). A test that resets the pad has to put a new handle
    // here.
    hid_device* m_device = nullptr;
    QTemporaryDir m_dir;
    std::unique_ptr<vpad::ControlServer> m_server;
};

void TestPadScreen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<vpad::ControlServer>(thePad(), m_dir.filePath("control.sock").toStdString());
    std::string error;
    QVERIFY2(m_server->start(error), error.c_str());
}

void TestPadScreen::init()
{
    thePad().reset();
    m_device = hid_open_path(VirtualPad::devicePath());
    QVERIFY(m_device);
    hid_set_nonblocking(m_device, 1);
}

// The errors are compared before the close, so they cover what the test itself sent.
void TestPadScreen::cleanup()
{
    QCOMPARE(thePad().protocolErrors(), QStringList());
    hid_close(m_device);
}

void TestPadScreen::cleanupTestCase()
{
    m_server.reset();
}

// A failed comparison returns from this helper only. The test is marked as failed but runs on, so
// later failures may be mere consequences.
void TestPadScreen::write(const QByteArray& report)
{
    QCOMPARE(hid_write(m_device, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size())),
             pad::kOutputReportSize);
}

// Ends at the first read that brings no data, which relies on the non-blocking mode set in init().
void TestPadScreen::drainInput()
{
    unsigned char report[pad::kPayloadSize];
    while (hid_read(m_device, report, sizeof report) > 0) {
    }
}

// As the host streams a file: the command, the pad's acknowledgement read, then the packets.
void TestPadScreen::upload(uint8_t command, const QByteArray& file)
{
    write(uploadReport(command, uint32_t(file.size())));
    // The pad records an error when file data arrives before its acknowledgement was read, and
    // cleanup() would then fail the test.
    drainInput();
    for (int offset = 0; offset < file.size(); offset += pad::kPayloadSize) {
        QByteArray packet = QByteArray(1, char(pad::kReportId)) + file.mid(offset, pad::kPayloadSize);
        // Tops the packet up to full length. A 1500-byte file makes three packets, the last with
        // 476 file bytes and 36 of filler. After a full slice the count is 0 and nothing is added.
        packet.append(pad::kOutputReportSize - packet.size(), char(pad::kFiller));
        write(packet);
    }
    // Takes the completion code out of the queue, so the next command starts with nothing unread.
    drainInput();
}

// The working folder matters because relative file names in the line are resolved against it. A
// run that does not end in time gives exit code -1 and an empty reply.
CtlResult TestPadScreen::vpadctl(const QString& line, const QString& workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(VPADCTL_PATH),
                  QStringList{"-s", m_dir.filePath("control.sock")} + line.split(' ', Qt::SkipEmptyParts));
    if (!process.waitForFinished(10000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

void TestPadScreen::keepsEveryUploadByCommand()
{
    const QByteArray picture1 = jpeg(QSize(40, 30), qRgb(200, 0, 0));
    const QByteArray logo = QByteArray(1500, '\x5a');
    const QByteArray form = jpeg(QSize(800, 480), qRgb(0, 0, 200));
    // Exactly one packet and no valid JPEG: the pad keeps uploads whatever they contain.
    const QByteArray picture2 = QByteArray(512, '\0');
    upload(pad::UploadPicture, picture1);
    upload(pad::UploadBootLogo, logo);
    upload(pad::UploadCaptionImage, form);
    upload(pad::UploadPicture, picture2);

    const QList<VirtualPad::UploadedFile> uploads = thePad().uploads();
    QCOMPARE(uploads.size(), 4);
    QCOMPARE(int(uploads[1].command), int(pad::UploadBootLogo));
    QCOMPARE(uploads[1].data, logo);
    // Both pictures are kept in the order sent, although other uploads came between them.
    QCOMPARE(thePad().uploadsOf(pad::UploadPicture), (QList<QByteArray>{picture1, picture2}));
    QCOMPARE(thePad().uploadsOf(pad::UploadCaptionImage), QList<QByteArray>{form});
    QCOMPARE(thePad().uploadsOf(pad::UploadMenuImage), QList<QByteArray>());
}

void TestPadScreen::showsTheLastUploadedPicture()
{
    const QByteArray first = jpeg(QSize(40, 30), qRgb(200, 0, 0));
    const QByteArray second = jpeg(QSize(80, 60), qRgb(0, 200, 0));
    // Showing before any upload leaves the screen empty, and cleanup() confirms that it is no
    // protocol error.
    write(hostReport(pad::ShowPicture));
    QCOMPARE(thePad().shownPicture(), QByteArray());

    upload(pad::UploadPicture, first);
    // Uploading alone shows nothing. The picture appears with ShowPicture.
    QCOMPARE(thePad().shownPicture(), QByteArray());
    write(hostReport(pad::ShowPicture));
    QCOMPARE(thePad().shownPicture(), first);

    // Other uploads and a new picture change nothing until the next ShowPicture.
    upload(pad::UploadCaptionImage, second);
    upload(pad::UploadPicture, second);
    QCOMPARE(thePad().shownPicture(), first);
    write(hostReport(pad::ShowPicture));
    QCOMPARE(thePad().shownPicture(), second);
}

void TestPadScreen::recordsAndState()
{
    const QByteArray picture = jpeg(QSize(40, 30), qRgb(200, 0, 0));
    upload(pad::UploadPicture, picture);
    thePad().clearRecords();
    QCOMPARE(thePad().uploads().size(), 0);
    // The pad still holds the picture: clearing records is not the pad forgetting it.
    write(hostReport(pad::ShowPicture));
    QCOMPARE(thePad().shownPicture(), picture);

    // A reset, unlike clearRecords(), empties the screen. The pad is then opened again so that
    // cleanup() has a live handle to close.
    thePad().reset();
    QCOMPARE(thePad().shownPicture(), QByteArray());
    m_device = hid_open_path(VirtualPad::devicePath());
    hid_set_nonblocking(m_device, 1);
}

void TestPadScreen::controlChannel()
{
    QTemporaryDir caller;
    QCOMPARE(vpadctl("shown out.png", caller.path()).reply, QString("error no picture shown"));

    const QByteArray picture = jpeg(QSize(80, 60), qRgb(0, 0, 200));
    const QByteArray logo = QByteArray(700, '\x11');
    upload(pad::UploadBootLogo, logo);
    upload(pad::UploadPicture, picture);
    write(hostReport(pad::ShowPicture));

    // The number of uploads, then command code in hex and size for each, in the order sent: ab is
    // the boot logo, 15 the picture.
    QCOMPARE(vpadctl("uploads", caller.path()).reply, QString("ok 2 ab:700 15:%1").arg(picture.size()));

    // Uploads are numbered from 1, so 2 is the picture. That is also why number 0 is refused
    // below.
    const CtlResult saved = vpadctl("uploaded 2 picture.jpg", caller.path());
    QCOMPARE(saved.reply, QString("ok 15 %1").arg(picture.size()));
    QFile copy(caller.filePath("picture.jpg"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), picture);
    QCOMPARE(vpadctl("uploaded 3 x.bin", caller.path()).reply, QString("error no upload number 3 (2 uploads)"));
    QCOMPARE(vpadctl("uploaded 0 x.bin", caller.path()).exitCode, 1);

    // A relative path names a file in vpadctl's folder, not in the pad's.
    const CtlResult shown = vpadctl("shown screen.png", caller.path());
    QCOMPARE(shown.exitCode, 0);
    // The byte count is that of the uploaded JPEG and not of the PNG written. The dimensions are
    // the picture's.
    QCOMPARE(shown.reply, QString("ok %1 80x60").arg(picture.size()));
    QFile png(caller.filePath("screen.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    // peek() leaves the file position alone. The first bytes prove that the picture was converted
    // and not just copied.
    QVERIFY(png.peek(8).startsWith("\x89PNG"));
    const QImage screen(caller.filePath("screen.png"));
    QCOMPARE(screen.size(), QSize(80, 60));
    // The centre of the picture, whose blue was 200 before the JPEG step.
    QCOMPARE(qBlue(screen.pixel(40, 30)), 200);
}

QTEST_MAIN(TestPadScreen)
#include "TestPadScreen.moc"
