// The checks a picture file passes before it is uploaded, on real files.

#include "PictureBombs.h"
#include "PictureLimits.h"

#include <QtTest>

namespace {

// A JPEG of the given dimensions padded after its end marker to `bytes`, which
// decoders ignore; 0 leaves it as encoded.
QByteArray jpegFile(const QSize& size, qint64 bytes)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(90, 140, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    // A positive value must not be smaller than the encoded JPEG, since the difference is the
    // number of zero bytes to add.
    if (bytes > 0)
        jpeg.append(QByteArray(int(bytes - jpeg.size()), '\0'));
    return jpeg;
}

} // namespace

// check() writes the bytes of a row to a real file and compares the verdict, byte count and
// dimensions from checkPictureForPad(). kibibytes() tests the size text by itself.
class TestPictureLimits : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void kibibytes_data();
    void kibibytes();
};

using Verdict = pictures::PictureCheck::Verdict;
// Lets QVariant carry the enum, which addColumn() and QFETCH need. The macro has to stand outside
// any namespace and before the first use of the type in a test.
Q_DECLARE_METATYPE(Verdict)

void TestPictureLimits::check_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QSize>("dimensions");

    // Both limits are inclusive: 256000 bytes and 800x480 pixels pass, one byte or one pixel more
    // does not.
    QTest::newRow("exactly the limits") << jpegFile(QSize(800, 480), 256000) << Verdict::Accepted << QSize(800, 480);
    QTest::newRow("one byte over") << jpegFile(QSize(800, 480), 256001) << Verdict::FileTooLarge << QSize();
    QTest::newRow("one pixel too wide") << jpegFile(QSize(801, 480), 0) << Verdict::PictureTooLarge << QSize(801, 480);
    QTest::newRow("one pixel too high") << jpegFile(QSize(800, 481), 0) << Verdict::PictureTooLarge << QSize(800, 481);
    QTest::newRow("small picture") << jpegFile(QSize(640, 400), 0) << Verdict::Accepted << QSize(640, 400);
    // Bytes that are no picture are accepted and reported as 0x0. This check turns files away for
    // their size alone.
    QTest::newRow("does not decode") << QByteArray("not a picture at all") << Verdict::Accepted << QSize(0, 0);
    QTest::newRow("empty file") << QByteArray() << Verdict::Accepted << QSize(0, 0);
    // Told by the header, never decoded; a decoder would give up on them and leave no size.
    QTest::newRow("JPEG header claims 30000x30000")
        << bombs::jpegBomb(QSize(30000, 30000)) << Verdict::PictureTooLarge << QSize(30000, 30000);
    // Too large even though no size could be read: the invalid QSize is the expected value here
    // and is compared.
    QTest::newRow("JPEG header claims 65535x65535, past the decoder's limit")
        << bombs::jpegBomb(QSize(65535, 65535)) << Verdict::PictureTooLarge << QSize();
    QTest::newRow("PNG header claims 20000x20000") << bombs::pngBomb(QSize(20000, 20000), bombs::PngColour::Grey)
                                                   << Verdict::PictureTooLarge << QSize(20000, 20000);
}

void TestPictureLimits::check()
{
    QFETCH(QByteArray, file);
    QFETCH(Verdict, verdict);
    QFETCH(QSize, dimensions);

    QTemporaryDir folder;
    // The PNG row is stored under this name as well, so its size has to be found from the content
    // and not from the suffix.
    const QString path = folder.filePath("picture.jpg");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), qint64(file.size()));
    out.close();

    const pictures::PictureCheck check = pictures::checkPictureForPad(path);
    QCOMPARE(check.verdict, verdict);
    QCOMPARE(check.bytes, qint64(file.size()));
    // For a file with too many bytes the dimensions are left open, and the QSize() in that row is
    // just a filler.
    if (verdict != Verdict::FileTooLarge)
        QCOMPARE(check.dimensions, dimensions);
}

// The text is the byte count divided by 1024, with at most six significant digits and no trailing
// zeros. 256001 / 1024 = 250.00098 becomes 250.001, and 1234567 / 1024 = 1205.6318 becomes
// 1205.63.
void TestPictureLimits::kibibytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("one byte over the limit") << qint64(256001) << "250.001";
    QTest::newRow("whole KiB") << qint64(300 * 1024) << "300";
    QTest::newRow("half KiB") << qint64(256512) << "250.5";
    QTest::newRow("six significant digits") << qint64(1234567) << "1205.63";
    // 2000000000 / 1024 = 1953125 has seven digits before the point, more than the six available,
    // so the exponent form appears.
    QTest::newRow("large file in exponent form") << qint64(2000000000) << "1.95313e+06";
}

void TestPictureLimits::kibibytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(pictures::kibibytesText(bytes), text);
}

QTEST_MAIN(TestPictureLimits)
#include "TestPictureLimits.moc"
