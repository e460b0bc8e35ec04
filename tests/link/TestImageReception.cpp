/*
 * Lets a simulated pad send pictures to the engine and checks the file or bytes that come out, the
 * signals, the log and whether receive mode has ended. fetch() is the usual way in: it asks for
 * the signature image and pumps, while the engine collects the packets, cuts the padding off the
 * last one, whitens the background and saves a PNG or hands it back. RGB PNGs are processed while
 * they arrive and other pictures as a whole, so several tests have a row for both ways. Results go
 * to paths relative to the working folder, which init() moves into a temporary tree.
 */
#include "EngineFixture.h"
#include "EngineState.h"
#include "FileSizeLimit.h"
#include "ImageFolder.h"
#include "PictureBombs.h"
#include "WhitenedPicture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QRgb kPadBackground = qRgb(230, 232, 229);

// A PNG with the pad's background, one almost-background pixel and one stroke
// pixel, padded after its end chunk to exactly `size` bytes (decoders stop at
// the end chunk), so any packet arithmetic can be exercised with a real image.
QByteArray padImage(int size)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(kPadBackground);
    // One step of blue away from the background: whitening must match the colour exactly, so
    // backgroundIsWhitened() expects this pixel to stay as it is.
    image.setPixel(1, 1, qRgb(230, 232, 228));
    image.setPixel(2, 2, qRgb(10, 20, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A size below the encoded length cannot be met and returns the PNG uncut, so a caller that
    // depends on the size has to check it, as imageOfSize() does.
    if (size >= png.size())
        png.append(size - png.size(), char(0x5A));
    return png;
}

// Noise in every pixel: a lost, repeated or altered packet anywhere in the
// file changes the decoded picture or keeps it from decoding at all.
QByteArray noiseImage(const char* format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The seed comes from the dimensions, for 120 x 90 it is 120 * 131 + 90 = 15810, so the same
    // size gives the same picture on each run and a failure can be repeated.
    QRandomGenerator random(uint(width * 131 + height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return file;
}

// What the saved file must show: the pad's file, background whitened.
QImage expectedPicture(const QByteArray& file)
{
    // QImage counts pictures of different formats as unequal, so this side is brought to RGB32 and
    // the tests convert the saved picture as well.
    return whitenedPadBackground(QImage::fromData(file).convertToFormat(QImage::Format_RGB32));
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

} // namespace

class TestImageReception : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void imageOfSize_data();
    void imageOfSize();
    void backgroundIsWhitened();
    void handedBackWithoutAFile_data();
    void handedBackWithoutAFile();
    void assembledImageIsWhatThePadSent_data();
    void assembledImageIsWhatThePadSent();
    void uploadWaitingForItsAcknowledgementSurvivesAnImage();
    void savedFileKeepsThePixels_data();
    void savedFileKeepsThePixels();
    void resultPath_data();
    void resultPath();
    void undecodableImage();
    void imageLargerThanTheScreen_data();
    void imageLargerThanTheScreen();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void staleUploadBufferDoesNotLeakIntoImage();
    void fingerprintImageEndsReceiveMode();
    void incompleteImageKeepsReceiveMode();
    void dispatch_data();
    void dispatch();

private:
    // Kept out of the slots section, as QtTest would run a private slot as a test of its own.
    void fetch();
    EngineFixture f;
    QTemporaryDir m_root;
    QString m_previousDir;
};

void TestImageReception::init()
{
    // "../" results land next to the working folder, so work one level down.
    m_previousDir = QDir::currentPath();
    // Creates a folder whose name is literally D: below the working folder. Where a colon is an
    // ordinary character in file names, D:/Temp/ is a relative path and stays inside the temporary
    // tree. No folder is made for E:, which resultPath() uses as its missing one.
    QDir(m_root.path()).mkpath("work/D:/Temp");
    QDir::setCurrent(m_root.filePath("work"));
    f.startOpen();
}

void TestImageReception::cleanup()
{
    // Leave the folder before it is deleted. The root itself is then made again, because m_root
    // lives as long as the test object and the next init() builds its folders below it; emptying
    // it also keeps one test's result from counting in the next.
    QDir::setCurrent(m_previousDir);
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

void TestImageReception::fetch()
{
    // By the time pump() returns the transfer has run as far as the pad's packets allow, so the
    // tests check the results straight after this call.
    f.engine->sendCommand(pad::FetchSignatureImage, 0, QString(), QByteArray());
    f.pump();
}

void TestImageReception::imageOfSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("startSignal");
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<QStringList>("trimming");

    // 41394 is 80 * 512 + 434: the last of 81 packets carries 434 bytes of the file, and the 41472
    // bytes collected are cut back to 41394. Progress is logged for packet 1 and packet 50, while
    // the line for packet 81 comes with the trimming.
    QTest::newRow("41394 bytes, 81 packets")
        << 41394 << true
        << QStringList{"收到第1包，包总数：81，当前接收的字节数：512，当前总字节数：41394",
                       "收到第50包，包总数：81，当前接收的字节数：25600，当前总字节数：41394", "收到第81包，包总数：81"}
        << QStringList{"m_sendLength: 41472 m_dataSize: 41394 tmpLen: 434", "m_sendLength: 41394"};
    // A size that is a whole number of packets needs no cut, so packet 2 logs neither a progress
    // nor a trimming line.
    QTest::newRow("1024 bytes, no trimming")
        << 1024 << true << QStringList{"收到第1包，包总数：2，当前接收的字节数：512，当前总字节数：1024"}
        << QStringList();
    QTest::newRow("512 bytes, normal branch")
        << 512 << true << QStringList{"收到第1包，包总数：1，当前接收的字节数：512，当前总字节数：512"}
        << QStringList();
    // The first packet is also the last and a short one, so it goes straight to the trimming: the
    // true that announces the start is not emitted, only the false at the end.
    QTest::newRow("fewer than 512 bytes, trimming branch only")
        << 400 << false << QStringList{"收到第1包，包总数：1"}
        << QStringList{"m_sendLength: 512 m_dataSize: 400 tmpLen: 400", "m_sendLength: 400"};
}

void TestImageReception::imageOfSize()
{
    QFETCH(int, size);
    QFETCH(bool, startSignal);
    QFETCH(QStringList, progress);
    QFETCH(QStringList, trimming);

    const QByteArray file = padImage(size);
    QCOMPARE(file.size(), size);
    f.pad.setSignatureImage(file);
    QSignalSpy receiving(f.engine.get(), &USBHIDData::startAndStopReceiveImage);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    DebugCapture log;
    fetch();

    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QList<bool> expectedSignals;
    if (startSignal)
        expectedSignals << true;
    expectedSignals << false;
    QList<bool> seen;
    for (const QList<QVariant>& emission : receiving)
        seen << emission.first().toBool();
    QCOMPARE(seen, expectedSignals);
    QCOMPARE(log.startingWith("收到第"), progress);
    QCOMPARE(log.startingWith("m_sendLength: "), trimming);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toString(), QString("../_sig.png"));
    QVERIFY(log.contains("图片保存成功！" + g_imageFolder + "sign5inch.jpg"));
    QCOMPARE(log.startingWith("接收文件耗时：").size(), 1);
    QCOMPARE(responses.size(), 0);
    QVERIFY(!receivingImage);

    // Receive mode is over: the next command goes out.
    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

void TestImageReception::backgroundIsWhitened()
{
    f.pad.setSignatureImage(padImage(3000));
    fetch();
    QImage saved("../_sig.png");
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(saved.pixel(1, 1), qRgb(230, 232, 228));
    QCOMPARE(saved.pixel(2, 2), qRgb(10, 20, 90));
}

void TestImageReception::handedBackWithoutAFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("PNG, whitened while it arrives") << padImage(3000);
    QTest::newRow("BMP, decoded and encoded whole") << noiseImage("BMP", 101, 67);
}

// A target that wants the bytes gets the PNG, with the target, and no file is
// written; the target holds until the next one.
void TestImageReception::handedBackWithoutAFile()
{
    QFETCH(QByteArray, file);
    QFile::remove("../_sig.png");
    f.pad.setSignatureImage(file);
    QSignalSpy handedBack(f.engine.get(), &USBHIDData::imageHandedBack);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    // The first member asks for the bytes in place of a file, the second is a request number that
    // comes back with them. It is set once for the two fetches that follow.
    f.engine->setSignatureTarget(ResultTarget{true, 7});
    fetch();
    fetch();

    QCOMPARE(handedBack.size(), 2);
    QCOMPARE(handedBack.first().at(1).value<ResultTarget>().request, quint64(7));
    QCOMPARE(saved.size(), 0);
    QVERIFY(!QFileInfo::exists("../_sig.png"));
    const QByteArray png = handedBack.first().first().toByteArray();
    // The result is PNG for the BMP row too. The escape ends after two digits because P is not a
    // hex digit.
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), expectedPicture(file));

    // A default target means a file again: the count of handed-back images stays at 2 and the
    // picture is saved.
    f.engine->setSignatureTarget(ResultTarget{});
    fetch();
    QCOMPARE(handedBack.size(), 2);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(QImage("../_sig.png").convertToFormat(QImage::Format_RGB32), expectedPicture(file));
}

void TestImageReception::assembledImageIsWhatThePadSent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("PNG, many packets") << noiseImage("PNG", 120, 90);
    QTest::newRow("BMP, many packets") << noiseImage("BMP", 101, 67);
    QTest::newRow("BMP, one packet") << noiseImage("BMP", 9, 9);
    QByteArray exact = noiseImage("BMP", 64, 60);
    // As a 24-bit BMP this is 54 + 60 * 192 = 11574 bytes, 310 past 22 packets, so 202 bytes are
    // added to make 23 full ones. Were the size a multiple already, a whole packet would be added,
    // which still leaves only full packets.
    exact.append(pad::kPayloadSize - exact.size() % pad::kPayloadSize, char(0x5A));
    QTest::newRow("exactly n packets") << exact;
    QTest::newRow("n packets and one byte") << exact + char(0x5A);
}

void TestImageReception::assembledImageIsWhatThePadSent()
{
    QFETCH(QByteArray, file);
    f.pad.setSignatureImage(file);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    fetch();

    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QCOMPARE(saved.size(), 1);
    const QImage result = QImage("../_sig.png").convertToFormat(QImage::Format_RGB32);
    const QImage expected = expectedPicture(file);
    QCOMPARE(result.size(), expected.size());
    QVERIFY(result == expected);
}

// The pad announces an image while an upload still waits for its
// acknowledgement: both arrive whole.
void TestImageReception::uploadWaitingForItsAcknowledgementSurvivesAnImage()
{
    QTemporaryDir dir;
    QByteArray content(1800, 0);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + 7);
    // With replies off the command goes out unanswered, so the engine now holds 1800 bytes that
    // wait for an acknowledgement.
    f.pad.setAutoReply(false);
    f.engine->sendCommand(pad::UploadPicture, 0, writeFile(dir, "u.bin", content), QByteArray());

    f.pad.setAutoReply(true);
    const QByteArray image = noiseImage("PNG", 40, 30);
    f.pad.setSignatureImage(image);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    // The fetch is not refused although the upload is pending, and the image must be collected
    // apart from the upload's bytes.
    fetch();
    QCOMPARE(saved.size(), 1);
    QVERIFY(QImage("../_sig.png").convertToFormat(QImage::Format_RGB32) == expectedPicture(image));

    // Now comes the acknowledgement the upload was waiting for: it must release the original 1800
    // bytes, in 4 packets. The image adds nothing to responses, so the one entry is the completion
    // code.
    f.pad.pushInputReport(padFrameReport(pad::UploadPictureAck));
    f.pump();
    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QCOMPARE(f.pad.lastUploadCommand(), uint8_t(pad::UploadPicture));
    QCOMPARE(f.pad.lastUpload(), content);
    QCOMPARE(responses.size(), 1);
    QCOMPARE(responses.first().first().toInt(), int(pad::PictureReceived));

    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

// Streamed (RGB) or decoded as a whole (palette), the file is a PNG whose
// pixels are the pad's, its background white.
void TestImageReception::savedFileKeepsThePixels_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("RGB, whitened while it arrives") << QImage::Format_RGB32;
    QTest::newRow("palette, whitened as a whole") << QImage::Format_Indexed8;
}

void TestImageReception::savedFileKeepsThePixels()
{
    QFETCH(QImage::Format, format);
    QImage sent(300, 200, QImage::Format_RGB32);
    sent.fill(kPadBackground);
    for (int x = 10; x < 290; ++x)
        sent.setPixel(x, 100 + x % 30, qRgb(18, 24, 72));
    sent = sent.convertToFormat(format);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    sent.save(&buffer, "PNG");
    f.pad.setSignatureImage(file);
    fetch();

    QImageReader reader("../_sig.png");
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
    // sent has already been through the format of this row, so a colour shifted by the palette
    // would appear on both sides.
    QCOMPARE(saved, whitenedPadBackground(sent.convertToFormat(QImage::Format_RGB32)));
}

void TestImageReception::resultPath_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // empty = nothing saved
    QTest::addColumn<QString>("expectedLog");

    // The path is built from drive, base name and kind: D gives D:/Temp/, no drive gives ../, kind
    // 1 adds _sig and kind 2 adds _sig1, then .png follows.
    QTest::newRow("drive, second signature") << "D"
                                             << "A1" << 2 << "D:/Temp/A1_sig1.png"
                                             << "图片保存成功！";
    QTest::newRow("no drive, first signature") << ""
                                               << "A1" << 1 << "../A1_sig.png"
                                               << "图片保存成功！";
    QTest::newRow("kind 3 has no suffix") << "D"
                                          << "A1" << 3 << ""
                                          << "图片文件写入失败！";
    QTest::newRow("drive folder missing") << "E"
                                          << "A1" << 1 << ""
                                          << "图片文件写入失败！";
    // Pasted into the path, this name would climb out of the result folder, so it is refused with
    // a log line of its own. The drive in the next row is refused for the same reason.
    QTest::newRow("hostile base name") << ""
                                       << "../../escape" << 1 << ""
                                       << "文件名不合法，拒绝保存: \"../../escape\"";
    QTest::newRow("hostile drive") << "../.."
                                   << "x" << 1 << ""
                                   << "盘符不合法，拒绝保存: \"../..\"";
}

void TestImageReception::resultPath()
{
    QFETCH(QString, drive);
    QFETCH(QString, baseName);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QFETCH(QString, expectedLog);

    setHostNames(drive, baseName);
    setHostRequestKind(kind);
    f.pad.setSignatureImage(padImage(2000));
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    DebugCapture log;
    fetch();

    QVERIFY2(log.startingWith(expectedLog).size() == 1, qPrintable(log.lines().join('\n')));
    if (expected.isEmpty()) {
        QCOMPARE(saved.size(), 0);
    } else {
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toString(), expected);
        QVERIFY(QFile::exists(expected));
    }
    // Nothing lands anywhere else in the temporary tree.
    QStringList files;
    // Searches the whole temporary tree and writes each hit relative to the working folder, so
    // ../A1_sig.png and D:/Temp/A1_sig1.png compare directly with expected. A stray file would
    // show up as an extra entry.
    QDirIterator it(m_root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(QDir::currentPath()).relativeFilePath(it.next());
    QCOMPARE(files, expected.isEmpty() ? QStringList() : QStringList{expected});
    QVERIFY(!receivingImage);
}

void TestImageReception::undecodableImage()
{
    // The bytes arrive complete but form no picture. Receive mode has to end all the same, or
    // later commands would be refused.
    f.pad.setSignatureImage(QByteArray(1500, 'q'));
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    DebugCapture log;
    fetch();
    QVERIFY(log.contains("图片文件数据加载失败！"));
    QCOMPARE(saved.size(), 0);
    QVERIFY(!receivingImage);
}

// An upload that never got its completion code leaves its file in the buffer;
// the next image must not start with it.
// The pad's screen bounds the image: a larger one is refused from its header,
// streamed or not, before a single row is decoded.
void TestImageReception::imageLargerThanTheScreen_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal"); // empty: saved

    auto png = [](const QSize& size, QImage::Format format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(kPadBackground);
        image.setPixel(size.width() - 1, size.height() - 1, qRgb(10, 20, 90));
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(format).save(&buffer, "PNG");
        return file;
    };
    const QString refused = QStringLiteral("图片尺寸%1x%2超出屏幕800x480，拒绝解码！");
    // 800x480 itself is accepted and one pixel more in either direction is refused, with each
    // limit tried on a different way of decoding.
    QTest::newRow("800x480 RGB, streamed") << png(QSize(800, 480), QImage::Format_RGB32) << QString();
    QTest::newRow("800x480 palette, as a whole") << png(QSize(800, 480), QImage::Format_Indexed8) << QString();
    QTest::newRow("801x480 RGB, streamed") << png(QSize(801, 480), QImage::Format_RGB32) << refused.arg(801).arg(480);
    QTest::newRow("800x481 palette, as a whole")
        << png(QSize(800, 481), QImage::Format_Indexed8) << refused.arg(800).arg(481);
    // Decoded at 4 bytes a pixel, 20000 x 20000 would take 1.6 GB, so the size must be judged from
    // the header alone.
    QTest::newRow("RGB header claims 20000x20000")
        << bombs::pngBomb(QSize(20000, 20000), bombs::PngColour::Rgb) << refused.arg(20000).arg(20000);
    QTest::newRow("grey header claims 20000x20000")
        << bombs::pngBomb(QSize(20000, 20000), bombs::PngColour::Grey) << refused.arg(20000).arg(20000);
}

void TestImageReception::imageLargerThanTheScreen()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);

    f.pad.setSignatureImage(file);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    DebugCapture log;
    fetch();

    QCOMPARE(f.pad.protocolErrors(), QStringList());
    QVERIFY(!receivingImage);
    QCOMPARE(log.startingWith("图片尺寸"), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // A refusal for size has its own log line and must not be joined by the general one for
    // pictures that fail to load.
    QCOMPARE(log.startingWith("图片文件数据加载失败！"), QStringList());
    QCOMPARE(saved.size(), refusal.isEmpty() ? 1 : 0);
    QCOMPARE(QFile::exists("../_sig.png"), refusal.isEmpty());
}

// The host may be reading the earlier signature: a write that fails half way
// leaves it whole, and no piece of the new one lies beside it.
void TestImageReception::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<QByteArray>("file");
    // 120 * 90 * 3 is 32400 bytes of noise that hardly compresses, well over the 4096 allowed
    // below, so the write starts and breaks off part way.
    QTest::newRow("streamed") << noiseImage("PNG", 120, 90);
    QTest::newRow("as a whole") << noiseImage("BMP", 120, 90);
}

void TestImageReception::failedWriteKeepsTheEarlierFile()
{
    QFETCH(QByteArray, file);
    const QByteArray earlier(1000, 'e');
    QFile old("../_sig.png");
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(earlier), qint64(earlier.size()));
    old.close();
    f.pad.setSignatureImage(file);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    DebugCapture log;
    {
        // The braces end the limit as soon as the fetch is over, so the checks after them run
        // without it.
        const FileSizeLimit limit(4096);
        fetch();
    }
    QVERIFY(log.contains("图片文件写入失败！"));
    QCOMPARE(saved.size(), 0);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), earlier);
    // Hidden is included because a temporary file may have a name that starts with a dot and would
    // otherwise be missed. The work folder is not listed since it is no file.
    QCOMPARE(QDir("..").entryList(QDir::Files | QDir::Hidden), QStringList{"_sig.png"});
}

void TestImageReception::staleUploadBufferDoesNotLeakIntoImage()
{
    QTemporaryDir dir;
    QFile upload(dir.filePath("u.bin"));
    QVERIFY(upload.open(QIODevice::WriteOnly));
    upload.write(QByteArray(700, 'u'));
    upload.close();
    f.pad.setAutoReply(false);
    f.engine->sendCommand(pad::UploadPicture, 0, upload.fileName(), QByteArray());
    // The acknowledgement is pushed by hand and no completion code follows, so the 700 bytes are
    // streamed but the upload never ends.
    f.pad.pushInputReport(padFrameReport(pad::UploadPictureAck));
    f.engine->pollRead();

    f.pad.setAutoReply(true);
    const QByteArray image = padImage(1200);
    f.pad.setSignatureImage(image);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    fetch();
    QCOMPARE(saved.size(), 1);
    QImage expected = QImage::fromData(image).convertToFormat(QImage::Format_RGB32);
    QImage result = QImage("../_sig.png").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(result.size(), expected.size());
    // expected is not whitened here, so the whole pictures would differ; the stroke pixel keeps
    // its colour in both. With the 700 bytes of 'u' in front the file would not decode at all.
    QCOMPARE(result.pixel(2, 2), expected.pixel(2, 2));
}

void TestImageReception::fingerprintImageEndsReceiveMode()
{
    const QByteArray file(1300, 'f');
    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    f.pad.announceFingerprintImage(file);
    f.pump();

    // 1300 bytes arrive in 3 packets and each is passed on as a full 512-byte payload, so the last
    // one holds 276 bytes of the file and 236 beyond its end.
    QCOMPARE(responses.size(), pad::packetCount(1300));
    for (const QList<QVariant>& response : responses) {
        QCOMPARE(response.at(0).toInt(), int(pad::FingerprintImageSize));
        QCOMPARE(response.at(1).toByteArray().size(), pad::kPayloadSize);
    }
    QCOMPARE(responses.first().at(1).toByteArray(), file.left(pad::kPayloadSize));
    QCOMPARE(saved.size(), 0);
    QVERIFY(!receivingImage);

    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 1);
}

void TestImageReception::incompleteImageKeepsReceiveMode()
{
    f.pad.setSignatureImage(padImage(5000));
    // The pad announces 5000 bytes and stops after 2048, which is 4 of 10 packets, so the engine
    // goes on waiting for the rest and refuses commands meanwhile.
    f.pad.truncateNextImage(2048);
    QSignalSpy saved(f.engine.get(), &USBHIDData::saveImageOk);
    fetch();
    QCOMPARE(saved.size(), 0);
    QVERIFY(receivingImage);

    f.pad.clearRecords();
    f.engine->sendCommand(pad::RestartPad, 0, QString(), QByteArray());
    QCOMPARE(f.pad.commands().size(), 0);

    // Only a close (or reset) ends it.
    f.engine->closeUSBHID();
    QVERIFY(!receivingImage);
}

void TestImageReception::dispatch_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<bool>("passedOn");
    QTest::addColumn<bool>("staysOpen");

    QTest::newRow("SignConfirmed") << int(pad::SignConfirmed) << "收到确定签名命令！" << true << true;
    QTest::newRow("SignCancelled") << int(pad::SignCancelled) << "收到取消签名信号！" << true << true;
    QTest::newRow("ResignRequested") << int(pad::ResignRequested) << "收到重签信号!" << true << true;
    // The two flags are independent: this reply closes the link and is still passed on.
    QTest::newRow("RestartReply closes") << int(pad::RestartReply) << "收到请求重启的信号回复!" << true << false;
    QTest::newRow("FingerprintPromptReply")
        << int(pad::FingerprintPromptReply) << "收到请求请按指纹信号的回复!" << true << true;
    QTest::newRow("FingerprintCancelReply")
        << int(pad::FingerprintCancelReply) << "收到取消按指纹信号的回复!" << true << true;
    QTest::newRow("SetLanguageReply") << int(pad::SetLanguageReply) << "收到设置语言回复！" << true << true;
    QTest::newRow("ScreenSwitchReply") << int(pad::ScreenSwitchReply) << "收到屏幕开关回复！" << true << true;
    QTest::newRow("ShowPictureReply") << int(pad::ShowPictureReply) << "收到显示广告图片回应！" << true << true;
    QTest::newRow("PictureReceived") << int(pad::PictureReceived) << "收到图片接收完成的回应！" << true << true;
    QTest::newRow("BootLogoReceived") << int(pad::BootLogoReceived) << "收到图片接收完成的回应！" << true << true;
    QTest::newRow("UploadPictureAck") << int(pad::UploadPictureAck) << "收到应答!" << false << true;
    // 0x00 is dropped without a response, while a code the engine does not know is passed on for
    // the listener to judge.
    QTest::newRow("code 0x00") << 0x00 << QString() << false << true;
    QTest::newRow("unknown code 0x12") << 0x12 << QString() << true << true;
}

void TestImageReception::dispatch()
{
    QFETCH(int, code);
    QFETCH(QString, expectedLog);
    QFETCH(bool, passedOn);
    QFETCH(bool, staysOpen);

    QSignalSpy responses(f.engine.get(), &USBHIDData::sgReceiveAResponse);
    DebugCapture log;
    const QByteArray frame = padFrameReport(uint8_t(code)).left(pad::kFrameSize);
    f.pad.pushInputReport(padFrameReport(uint8_t(code)));
    f.engine->pollRead();

    const QStringList expectedLines = expectedLog.isEmpty() ? QStringList() : QStringList{expectedLog};
    // Compares only the first line, as handling a code may log more after it. A row without an
    // expected line leaves the log unchecked.
    QCOMPARE(log.lines().mid(0, expectedLines.size()), expectedLines);
    QCOMPARE(responses.size(), passedOn ? 1 : 0);
    if (passedOn)
        QCOMPARE(responses.first(), (QList<QVariant>{code, frame}));
    QCOMPARE(f.engine->isOpen(), staysOpen);
}

QTEST_GUILESS_MAIN(TestImageReception)
#include "TestImageReception.moc"
