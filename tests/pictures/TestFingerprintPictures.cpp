// Centring, recolouring and compositing of fingerprint pictures, without a window.

#include "FingerprintPictures.h"
#include "PictureBombs.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <utility>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
// Handed to recolorLayer() as the colour for dropped pixels. Alpha 0 lets whatever lies below show
// through.
const QColor kTransparentWhite(255, 255, 255, 0);

QImage filled(const QSize& size, QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// `top` at alpha 180 over an opaque `bottom`.
QRgb over(QRgb top, QRgb bottom)
{
    // The weights 180 and 75 add up to 255. Black over white gives (0 * 180 + 255 * 75) / 255 = 75
    // in each channel.
    auto mix = [](int t, int b) { return (t * 180 + b * 75) / 255; };
    return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)), mix(qBlue(top), qBlue(bottom)));
}

// Premultiplied blending rounds a little differently.
bool near(QRgb actual, QRgb expected)
{
    // Alpha is not compared, only the three colour channels, each with a tolerance of 2.
    return qAbs(qRed(actual) - qRed(expected)) <= 2 && qAbs(qGreen(actual) - qGreen(expected)) <= 2
           && qAbs(qBlue(actual) - qBlue(expected)) <= 2;
}

QString hex(QRgb colour)
{
    return QString::number(colour, 16);
}

// Turns a point inside a centred picture into its point on the 800x480 canvas. Integer division
// cuts towards zero: a width of 301 gives 499 / 2 = 249, a width of 1001 gives -201 / 2 = -100.
// Negative results mean that the picture reaches past the edge.
QPoint centredAt(const QSize& picture, const QPoint& inPicture)
{
    return QPoint((800 - picture.width()) / 2, (480 - picture.height()) / 2) + inPicture;
}

QImage noise(const QSize& size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    // The seed depends on the size alone, so a given size yields the same pixels on every run and
    // a failure can be repeated.
    QRandomGenerator random(uint(size.width() * 7 + size.height()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate());
    }
    // The random values include alpha, which survives only in a format that stores it. Indexed8
    // and Grayscale8 reduce the colours here, before the picture reaches the code under test.
    return image.convertToFormat(format);
}

// The composite as it was made before the visible part was cut out first:
// each picture recoloured whole, then drawn centred.
QImage compositeOfWholeLayers(QImage first, QImage second)
{
    // The wider picture goes below. With equal widths nothing is swapped, so the first one stays
    // below.
    if (first.width() < second.width())
        std::swap(first, second);
    // The result is compared with operator==, which needs equal formats, so this must be the
    // format that composeFingerprintSignature() returns.
    QImage canvas(800, 480, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // The lower layer loses everything from grey 200 upwards. The upper one, with threshold 255,
    // loses only pure opaque white.
    const QImage lower = pictures::recolorLayer(first, QColor(200, 200, 200), kTransparentWhite);
    painter.drawImage(centredAt(lower.size(), QPoint()), lower);
    const QImage upper = pictures::recolorLayer(second, QColor(255, 255, 255), kTransparentWhite);
    painter.drawImage(centredAt(upper.size(), QPoint()), upper);
    // Painting has to be finished before the image is handed back, since the painter would
    // otherwise still be active on it.
    painter.end();
    return canvas;
}

// Returns an empty string if the file can't be opened or written in full, which the caller has to
// check. The name has no suffix, so a reader must recognise the format from the bytes. The file is
// closed, and so flushed, on return.
QString writeFile(const QTemporaryDir& folder, const QByteArray& bytes)
{
    QFile file(folder.filePath("picture"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The tests go from the single steps, centring and recolouring, to the composite built on them,
// and end with reading a file. Expected values come from three sources: constants in the data
// rows, the arithmetic of over() and centredAt(), and a second way of making the composite,
// compositeOfWholeLayers().
class TestFingerprintPictures : public QObject
{
    Q_OBJECT
private slots:
    void centring_data();
    void centring();
    void centringKeepsAlpha();
    void recolouring_data();
    void recolouring();
    void compositeLayerOrder_data();
    void compositeLayerOrder();
    void compositeNeedsBothPictures();
    void compositeCutsOutTheVisiblePart_data();
    void compositeCutsOutTheVisiblePart();
    void readForTheScreen_data();
    void readForTheScreen();
};

void TestFingerprintPictures::centring_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("covered");

    // The margins are (800 - 300) / 2 = 250 and (480 - 400) / 2 = 40.
    QTest::newRow("smaller") << QSize(300, 400) << QRect(250, 40, 300, 400);
    // 499 / 2 = 249 and 79 / 2 = 39, so the spare pixel of margin falls to the right and to the
    // bottom.
    QTest::newRow("odd margins round down") << QSize(301, 401) << QRect(249, 39, 301, 401);
    QTest::newRow("larger, cut at the edges") << QSize(1000, 600) << QRect(0, 0, 800, 480);
    QTest::newRow("screen size") << QSize(800, 480) << QRect(0, 0, 800, 480);
}

void TestFingerprintPictures::centring()
{
    QFETCH(QSize, size);
    QFETCH(QRect, covered);

    // Each pixel tells where it came from, so the offset shows in the result.
    QImage fingerprint(size, QImage::Format_RGB32);
    // Red holds the column and green the row, both modulo 200, so a shift by a single pixel
    // changes the colour. Blue stays at 30, which keeps the picture apart from the white margin.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            fingerprint.setPixel(x, y, qRgb(x % 200, y % 200, 30));

    const QImage canvas = pictures::centreFingerprint(fingerprint);
    QCOMPARE(canvas.size(), QSize(800, 480));
    // Negative for a picture larger than the screen. For 1000x600 it is (-100, -60), so canvas
    // point (0, 0) must show source point (100, 60), with the colour (100, 60, 30).
    const QPoint origin((800 - size.width()) / 2, (480 - size.height()) / 2);
    for (const QPoint& p : {covered.topLeft(), covered.bottomRight(), covered.center()}) {
        const QPoint source = p - origin;
        QCOMPARE(canvas.pixel(p), qRgb(source.x() % 200, source.y() % 200, 30));
    }
    // A picture that fills the canvas has no margin, and the points just outside it would lie off
    // the canvas. For 300x400 these are the columns 249 and 550.
    if (covered != canvas.rect()) {
        QCOMPARE(canvas.pixel(covered.left() - 1, covered.top()), kWhite);
        QCOMPARE(canvas.pixel(covered.right() + 1, covered.bottom()), kWhite);
        QCOMPARE(canvas.pixel(0, 0), kWhite);
    }
}

void TestFingerprintPictures::centringKeepsAlpha()
{
    const QImage canvas = pictures::centreFingerprint(filled(QSize(10, 10), qRgba(0, 0, 0, 0)));
    // The 10x10 picture covers columns 395 to 404 and rows 235 to 244. Alpha 0 here means that its
    // pixels replace the white ones; blending them over opaque white would leave alpha 255.
    QCOMPARE(qAlpha(canvas.pixel(400, 240)), 0);
    QCOMPARE(canvas.pixel(0, 0), kWhite);
    // A null picture gives a null result, not an empty white canvas.
    QVERIFY(pictures::centreFingerprint(QImage()).isNull());
}

// The rows fit a comparison of whole 0xAARRGGBB numbers against the opaque threshold: alpha
// decides first, then red, green and blue. A pixel below it keeps its colour and gets alpha 0xB4,
// which is 180; one equal or above becomes transparent white.
void TestFingerprintPictures::recolouring_data()
{
    QTest::addColumn<QColor>("threshold");
    QTest::addColumn<QRgb>("pixel");
    QTest::addColumn<QRgb>("expected");

    const QColor grey(200, 200, 200, 255);
    const QColor white(255, 255, 255, 255);
    const QRgb transparentWhite = 0x00FFFFFF;
    QTest::newRow("200: red below") << grey << qRgb(199, 255, 255) << QRgb(0xB4C7FFFF);
    QTest::newRow("200: red equal, green below") << grey << qRgb(200, 199, 255) << QRgb(0xB4C8C7FF);
    QTest::newRow("200: red and green equal, blue below") << grey << qRgb(200, 200, 199) << QRgb(0xB4C8C8C7);
    QTest::newRow("200: equal") << grey << qRgb(200, 200, 200) << transparentWhite;
    // Red 201 already exceeds 200, so green and blue no longer count, although the pixel looks
    // dark.
    QTest::newRow("200: red above, rest black") << grey << qRgb(201, 0, 0) << transparentWhite;
    QTest::newRow("200: alpha 0 counts as dark") << grey << qRgba(255, 255, 255, 0) << QRgb(0xB4FFFFFF);
    // 0xFEFAF0E6 is less than 0xFFC8C8C8 because of its alpha, so this light pixel is kept.
    QTest::newRow("200: alpha 254 counts as dark") << grey << qRgba(250, 240, 230, 254) << QRgb(0xB4FAF0E6);
    QTest::newRow("200: black") << grey << qRgb(0, 0, 0) << QRgb(0xB4000000);
    QTest::newRow("255: pure white goes") << white << qRgb(255, 255, 255) << transparentWhite;
    QTest::newRow("255: almost white stays") << white << qRgb(255, 255, 254) << QRgb(0xB4FFFFFE);
    // If the threshold's alpha of 0 counted, no opaque pixel would lie below it and this one would
    // be dropped.
    QTest::newRow("255: threshold alpha ignored") << QColor(200, 200, 200, 0) << qRgb(199, 0, 0) << QRgb(0xB4C70000);
}

void TestFingerprintPictures::recolouring()
{
    QFETCH(QColor, threshold);
    QFETCH(QRgb, pixel);
    QFETCH(QRgb, expected);

    const QImage layer = pictures::recolorLayer(filled(QSize(3, 2), pixel), threshold, kTransparentWhite);
    QCOMPARE(layer.format(), QImage::Format_ARGB32);
    QCOMPARE(layer.size(), QSize(3, 2));
    // The last column of the last row, which a loop that stops too early would miss. Unequal sides
    // would also show swapped width and height.
    QCOMPARE(layer.pixel(2, 1), expected);
}

void TestFingerprintPictures::compositeLayerOrder_data()
{
    QTest::addColumn<QSize>("fingerprintSize");
    QTest::addColumn<QSize>("signatureSize");
    QTest::addColumn<bool>("fingerprintBelow");

    // The width decides which picture lies below; the heights are all 300 so that they can't play
    // a part.
    QTest::newRow("wider fingerprint below") << QSize(600, 300) << QSize(400, 300) << true;
    QTest::newRow("narrower fingerprint above") << QSize(300, 300) << QSize(700, 300) << false;
    QTest::newRow("equal widths keep the fingerprint below") << QSize(400, 300) << QSize(400, 300) << true;
}

// The colours tell the layers apart: light grey survives only in the upper
// layer (threshold 255), dark red and dark blue in both.
void TestFingerprintPictures::compositeLayerOrder()
{
    QFETCH(QSize, fingerprintSize);
    QFETCH(QSize, signatureSize);
    QFETCH(bool, fingerprintBelow);

    const QRgb fingerprintInk = qRgb(0, 0, 120);
    const QRgb signatureInk = qRgb(120, 0, 0);
    const QRgb lightGrey = qRgb(230, 230, 230);
    QImage fingerprint = filled(fingerprintSize, fingerprintInk, QImage::Format_RGB32);
    QImage signature = filled(signatureSize, signatureInk, QImage::Format_RGB32);
    fingerprint.setPixel(fingerprintSize.width() / 2, 10, lightGrey);
    signature.setPixel(signatureSize.width() / 2, 10, lightGrey);

    const QImage canvas = pictures::composeFingerprintSignature(fingerprint, signature);
    QCOMPARE(canvas.size(), QSize(800, 480));
    // The largest picture in the rows is 700x300, so the corner lies outside both layers and shows
    // the bare white canvas.
    QCOMPARE(canvas.pixel(0, 0), kWhite);

    // Where both layers overlap, the upper one lies over the lower one at alpha 180.
    const QRgb lowerInk = fingerprintBelow ? fingerprintInk : signatureInk;
    const QRgb upperInk = fingerprintBelow ? signatureInk : fingerprintInk;
    // With the fingerprint below, the lower ink over white is (75, 75, 159), and the signature ink
    // over that gives (106, 22, 46). The opposite order gives (46, 22, 106), far outside the
    // tolerance of near().
    QVERIFY2(near(canvas.pixel(400, 240), over(upperInk, over(lowerInk, kWhite))),
             qPrintable(hex(canvas.pixel(400, 240))));

    // The light grey pixel of the lower picture is dropped, that of the upper one kept.
    const QSize lowerSize = fingerprintBelow ? fingerprintSize : signatureSize;
    const QSize upperSize = fingerprintBelow ? signatureSize : fingerprintSize;
    const QPoint lowerGrey = centredAt(lowerSize, QPoint(lowerSize.width() / 2, 10));
    const QPoint upperGrey = centredAt(upperSize, QPoint(upperSize.width() / 2, 10));
    // In the rows above both grey points land on (400, 100). The lower grey is dropped there, so
    // the upper one lies over white and gives 237 in each channel. Had the lower grey stayed, the
    // result would be 232, which near() rejects.
    const QRgb underUpperGrey = lowerGrey == upperGrey ? kWhite : over(lowerInk, kWhite);
    QVERIFY2(near(canvas.pixel(upperGrey), over(lightGrey, underUpperGrey)), qPrintable(hex(canvas.pixel(upperGrey))));
    if (lowerGrey != upperGrey)
        QVERIFY2(near(canvas.pixel(lowerGrey), over(upperInk, kWhite)), qPrintable(hex(canvas.pixel(lowerGrey))));
}

void TestFingerprintPictures::compositeNeedsBothPictures()
{
    const QImage picture = filled(QSize(10, 10), qRgb(0, 0, 0));
    QVERIFY(pictures::composeFingerprintSignature(QImage(), picture).isNull());
    QVERIFY(pictures::composeFingerprintSignature(picture, QImage()).isNull());
}

// Only the central 800x480 of a picture can show: cut out first, it must give
// the very pixels the whole picture gave.
void TestFingerprintPictures::compositeCutsOutTheVisiblePart_data()
{
    QTest::addColumn<QImage>("first");
    QTest::addColumn<QImage>("second");

    QTest::newRow("both smaller than the screen")
        << noise(QSize(300, 400), QImage::Format_RGB32) << noise(QSize(700, 300), QImage::Format_RGB32);
    // The margins are -201 and -221 for the first picture, -403 and -5 for the second. All are
    // odd, so a cut that rounds differently from the centring would be off by one pixel.
    QTest::newRow("both larger, odd margins")
        << noise(QSize(1001, 701), QImage::Format_RGB32) << noise(QSize(1203, 485), QImage::Format_Indexed8);
    // The first is cut only at the sides, the second only at top and bottom, so the two directions
    // are tested apart.
    QTest::newRow("each larger one way only")
        << noise(QSize(1200, 300), QImage::Format_RGB888) << noise(QSize(501, 903), QImage::Format_ARGB32);
    QTest::newRow("larger below, smaller above")
        << noise(QSize(901, 601), QImage::Format_Grayscale8) << noise(QSize(256, 360), QImage::Format_RGB32);
}

void TestFingerprintPictures::compositeCutsOutTheVisiblePart()
{
    QFETCH(QImage, first);
    QFETCH(QImage, second);
    // Compared exactly, without the tolerance of near(), since both ways should blend the same
    // values in the same order.
    QCOMPARE(pictures::composeFingerprintSignature(first, second), compositeOfWholeLayers(first, second));
}

// The column "announced" is the size told by the file's header, and "decoded" says whether an
// image is expected. The limit of 800x480 is inclusive; one column or row more is refused, but the
// size is still reported.
void TestFingerprintPictures::readForTheScreen_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("announced");
    QTest::addColumn<bool>("decoded");

    const QImage screen = noise(QSize(800, 480), QImage::Format_RGB32);
    QTest::newRow("the screen's size") << png(screen) << QSize(800, 480) << true;
    QTest::newRow("a small fingerprint") << png(screen.copy(0, 0, 256, 360)) << QSize(256, 360) << true;
    QTest::newRow("one column wider") << png(noise(QSize(801, 480), QImage::Format_RGB32)) << QSize(801, 480) << false;
    QTest::newRow("one row higher") << png(noise(QSize(800, 481), QImage::Format_RGB32)) << QSize(800, 481) << false;
    QTest::newRow("PNG header claims 20000x20000")
        << bombs::pngBomb(QSize(20000, 20000), bombs::PngColour::Grey) << QSize(20000, 20000) << false;
    QTest::newRow("JPEG header claims 30000x30000")
        << bombs::jpegBomb(QSize(30000, 30000)) << QSize(30000, 30000) << false;
    // Nothing can be read from these bytes, so the size stays invalid. Its sides are -1, which is
    // why the picture doesn't count as too large although there is no image.
    QTest::newRow("no picture") << QByteArray("no picture at all") << QSize() << false;
}

void TestFingerprintPictures::readForTheScreen()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, announced);
    QFETCH(bool, decoded);

    QTemporaryDir folder;
    const QString path = writeFile(folder, file);
    QVERIFY(!path.isEmpty());
    const pictures::ScreenPicture picture = pictures::readScreenPicture(path);
    QCOMPARE(picture.announced, announced);
    QCOMPARE(picture.tooLarge(), announced.width() > 800 || announced.height() > 480);
    QCOMPARE(picture.image.isNull(), !decoded);
    if (decoded)
        QCOMPARE(picture.image.size(), announced);
}

QTEST_MAIN(TestFingerprintPictures)
#include "TestFingerprintPictures.moc"
