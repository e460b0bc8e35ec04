// Pictures as they travel to the pad: JPEG within the upload limit, and files
// replaced whole while an upload may be reading the earlier one.

#include "FileSizeLimit.h"
#include "PadScreen.h"
#include "PictureLimits.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Must match the step by which encodeJpeg() lowers the quality, or the check of the next better
// quality fails.
constexpr int kQualityStep = 5;
// A message handler is a plain function without an object, so the messages are collected outside
// the test class.
QStringList s_log;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    s_log << message;
}

// The noise comes from a fixed seed, so repeated calls return the same picture. Noise compresses
// badly and gives a large JPEG, the flat grey a small one.
QImage screenPicture(bool noisy)
{
    QImage picture(800, 480, QImage::Format_RGB32);
    picture.fill(qRgb(240, 240, 240));
    QRandomGenerator random(7);
    for (int y = 0; noisy && y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random.generate());
    }
    return picture;
}

QByteArray jpegAt(const QImage& picture, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return jpeg;
}

} // namespace

// While a test runs, init() has redirected Qt's messages to collect(), so that a test can check
// what the encoder logs. jpegAt() serves as the independent encoder with which the bytes from
// encodeJpeg() are compared.
class TestPadJpeg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void jpegWithinTheUploadLimit_data();
    void jpegWithinTheUploadLimit();
    void savedPictureReplacesTheFileWhole();
    void failedSaveKeepsTheEarlierFile();

private:
    QtMessageHandler m_previous = nullptr;
};

void TestPadJpeg::init()
{
    s_log.clear();
    m_previous = qInstallMessageHandler(collect);
}

void TestPadJpeg::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so the earlier handler comes back in any
    // case.
    qInstallMessageHandler(m_previous);
}

void TestPadJpeg::jpegWithinTheUploadLimit_data()
{
    QTest::addColumn<bool>("noisy");
    QTest::newRow("flat: quality 100") << false;
    QTest::newRow("noise: too large at quality 100") << true;
}

// The best quality that fits, in steps of 5: one step better would not.
void TestPadJpeg::jpegWithinTheUploadLimit()
{
    QFETCH(bool, noisy);
    const QImage picture = screenPicture(noisy);
    const bool fitsAtBest = jpegAt(picture, 100).size() <= pictures::kMaxPictureBytes;
    // Checks the assumption behind the data rows: the flat picture fits at quality 100 and the
    // noise doesn't. Without it, the noisy row might never reach the part below.
    QCOMPARE(fitsAtBest, !noisy);

    const QByteArray jpeg = pictures::encodeJpeg(picture);
    QVERIFY(!jpeg.isEmpty());
    QVERIFY2(jpeg.size() <= pictures::kMaxPictureBytes, qPrintable(QString::number(jpeg.size())));
    QCOMPARE(QImage::fromData(jpeg, "JPEG").size(), picture.size());
    if (fitsAtBest) {
        QCOMPARE(jpeg, jpegAt(picture, 100));
        QCOMPARE(s_log, QStringList());
        return;
    }
    // One message for the final quality, not one for each attempt.
    QCOMPARE(s_log.size(), 1);
    const QRegularExpressionMatch quality =
        QRegularExpression(QStringLiteral("^JPEG质量降到(\\d+)，大小(\\d+)字节，不超过256000字节$"))
            .match(s_log.first());
    QVERIFY2(quality.hasMatch(), qPrintable(s_log.first()));
    const int chosen = quality.captured(1).toInt();
    QCOMPARE(quality.captured(2).toInt(), jpeg.size());
    // The bytes must be those of the quality named in the message, so the log can't name a
    // different one.
    QCOMPARE(jpeg, jpegAt(picture, chosen));
    // If 60 was chosen, 65 must exceed the limit. The sum can't pass 100, since 100 itself didn't
    // fit.
    QVERIFY(jpegAt(picture, chosen + kQualityStep).size() > pictures::kMaxPictureBytes);
}

void TestPadJpeg::savedPictureReplacesTheFileWhole()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("zkfpr.jpg");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the limit of 256000 bytes, so remains of the old content would show up behind
    // the new picture if the file were merely written over.
    old.write(QByteArray(300000, 'e'));
    old.close();

    const QImage picture = screenPicture(false);
    QVERIFY(pictures::saveJpeg(picture, path));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), pictures::encodeJpeg(picture));
    // Hidden files are listed too, so a temporary file left behind under a dotted name is noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zkfpr.jpg"});
}

// An upload on the link thread may be reading the earlier picture: a write
// that fails half way leaves it whole, and no piece of the new one lies beside it.
void TestPadJpeg::failedSaveKeepsTheEarlierFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("zkfpr.jpg");
    const QByteArray earlier(1000, 'e');
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(earlier), qint64(earlier.size()));
    old.close();

    // Starts as true so that the false checked below can only come from saveJpeg().
    bool saved = true;
    {
        // The inner block destroys the limit before the checks. The noisy JPEG is far larger than
        // 4096 bytes, since it takes the best quality that fits into 256000, so the write fails
        // part of the way through.
        const FileSizeLimit limit(4096);
        saved = pictures::saveJpeg(screenPicture(true), path);
    }
    QVERIFY(!saved);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), earlier);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zkfpr.jpg"});
}

QTEST_MAIN(TestPadJpeg)
#include "TestPadJpeg.moc"
