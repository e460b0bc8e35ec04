#include "PictureBombs.h"
#include "SignatureFile.h"
#include "StreamingWhitener.h"
#include "WhitenedPicture.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

constexpr int kPacket = 512;

// 60x40 in the pad's background with a stroke, an almost-background pixel and,
// where the format has alpha, a background pixel that is not quite opaque.
QImage sample(QImage::Format format)
{
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(signatureimage::kPadBackground);
    for (int x = 5; x < 50; ++x)
        image.setPixel(x, 20 + x % 7, qRgb(18, 24, 72));
    image.setPixel(1, 1, qRgb(230, 232, 228));
    image.setPixel(2, 2, qRgba(230, 232, 229, 254));
    return image.convertToFormat(format);
}

// The pad's background with one stroke pixel in the far corner.
QImage ofSize(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(signatureimage::kPadBackground);
    image.setPixel(size.width() - 1, size.height() - 1, qRgb(18, 24, 72));
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The rule, pixel by pixel, on what the image decoder makes of the file.
QImage whitenedByRule(const QByteArray& file)
{
    return whitenedPadBackground(QImage::fromData(file).convertToFormat(QImage::Format_ARGB32));
}

QByteArray streamInPackets(StreamingWhitener& whitener, const QByteArray& file)
{
    whitener.start();
    for (int at = 0; at < file.size(); at += kPacket)
        whitener.feed(file.constData() + at, qMin(kPacket, file.size() - at));
    return whitener.finish();
}

} // namespace

class TestStreamingWhitener : public QObject
{
    Q_OBJECT
private slots:
    void streamedPixelsFollowTheRule_data();
    void streamedPixelsFollowTheRule();
    void leftToTheWholeFilePath_data();
    void leftToTheWholeFilePath();
    void startDropsTheImageInProgress();
};

void TestStreamingWhitener::streamedPixelsFollowTheRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("RGB") << encoded(sample(QImage::Format_RGB32), "PNG");
    QTest::newRow("RGBA") << encoded(sample(QImage::Format_ARGB32), "PNG");
    QTest::newRow("filler after the end chunk") << encoded(sample(QImage::Format_RGB32), "PNG") + QByteArray(700, 'Z');
    QTest::newRow("the whole screen, 800x480") << encoded(ofSize(QSize(800, 480)), "PNG");
}

void TestStreamingWhitener::streamedPixelsFollowTheRule()
{
    QFETCH(QByteArray, file);
    StreamingWhitener whitener;
    const QByteArray png = streamInPackets(whitener, file);
    QVERIFY(!png.isEmpty());
    QImage saved;
    QVERIFY(saved.loadFromData(png, "PNG"));
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32), whitenedByRule(file));
}

void TestStreamingWhitener::leftToTheWholeFilePath_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray png = encoded(sample(QImage::Format_RGB32), "PNG");
    QTest::newRow("palette") << encoded(sample(QImage::Format_Indexed8), "PNG");
    QTest::newRow("grey") << encoded(sample(QImage::Format_Grayscale8), "PNG");
    QTest::newRow("16 bits a channel") << encoded(sample(QImage::Format_RGBA64), "PNG");
    QTest::newRow("JPEG") << encoded(sample(QImage::Format_RGB32), "JPEG");
    QTest::newRow("cut short") << png.left(png.size() / 2);
    QTest::newRow("broken inside the image data") << png.left(60) + QByteArray(200, '\x7F') + png.mid(260);
    // Larger than the screen: refused at the header, and the whole-file path refuses it too.
    QTest::newRow("one column wider than the screen") << encoded(ofSize(QSize(801, 480)), "PNG");
    QTest::newRow("one row higher than the screen")
        << encoded(ofSize(QSize(800, 481)).convertToFormat(QImage::Format_ARGB32), "PNG");
    QTest::newRow("header claims 20000x20000") << bombs::pngBomb(QSize(20000, 20000), bombs::PngColour::Rgb);
}

void TestStreamingWhitener::leftToTheWholeFilePath()
{
    QFETCH(QByteArray, file);
    StreamingWhitener whitener;
    QVERIFY(streamInPackets(whitener, file).isEmpty());
}

void TestStreamingWhitener::startDropsTheImageInProgress()
{
    const QByteArray file = encoded(sample(QImage::Format_RGB32), "PNG");
    StreamingWhitener whitener;
    whitener.start();
    whitener.feed(file.constData(), file.size() / 2);
    const QByteArray png = streamInPackets(whitener, file);
    QImage saved;
    QVERIFY(saved.loadFromData(png, "PNG"));
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32), whitenedByRule(file));
}

QTEST_GUILESS_MAIN(TestStreamingWhitener)
#include "TestStreamingWhitener.moc"
