#include "FingerprintModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QLibrary>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Delivery
{
    int result;
    QByteArray image1;
    QByteArray image2;
    std::thread::id thread;
};

// The module calls back without any context, so what arrives is kept here.
class Deliveries
{
public:
    void add(const Delivery& delivery)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_list.append(delivery);
        }
        m_arrived.notify_all();
    }

    bool waitForCount(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_list.size() >= count; });
    }

    QVector<Delivery> taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_list, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    QVector<Delivery> m_list;
};

Deliveries g_deliveries;
QuitFigComFunction g_quit = nullptr;

void recordCallback(int result, const char* image1, int length1, const char* image2, int length2)
{
    g_deliveries.add({result, QByteArray(image1, length1), QByteArray(image2, length2), std::this_thread::get_id()});
}

void quitFromInsideCallback(int result, const char* image1, int length1, const char* image2, int length2)
{
    g_quit();
    recordCallback(result, image1, length1, image2, length2);
}

QImage decodePng(const QByteArray& bytes)
{
    return QImage::fromData(bytes, "PNG");
}

constexpr int kPatienceMs = 10000;

} // namespace

class TestFingerprintModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void captureDeliversTwoDifferentPngs();
    void resultCodeFromEnvironment_data();
    void resultCodeFromEnvironment();
    void renderingsFromFiles_data();
    void renderingsFromFiles();
    void quitEndsPendingCapture_data();
    void quitEndsPendingCapture();
    void reopenReplacesRunningCapture();
    void callbackMayQuitTheModule();

private:
    OpenFigComFunction m_open = nullptr;
};

void TestFingerprintModule::initTestCase()
{
    QLibrary library(QStringLiteral(FINGERPRINT_MODULE_DIR "/") + kFingerprintLibraryName);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    m_open = reinterpret_cast<OpenFigComFunction>(library.resolve(kOpenFigComSymbol));
    g_quit = reinterpret_cast<QuitFigComFunction>(library.resolve(kQuitFigComSymbol));
    QVERIFY(m_open);
    QVERIFY(g_quit);
}

void TestFingerprintModule::init()
{
    qputenv("FIGSIM_DELAY_MS", "20");
    qunsetenv("FIGSIM_RESULT");
    qunsetenv("FIGSIM_NO_CALLBACK");
    qunsetenv("FIGSIM_IMAGE1");
    qunsetenv("FIGSIM_IMAGE2");
}

void TestFingerprintModule::cleanup()
{
    QCOMPARE(g_quit(), 0);
    g_deliveries.taken();
}

void TestFingerprintModule::captureDeliversTwoDifferentPngs()
{
    QCOMPARE(m_open(recordCallback), 0);
    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));

    const Delivery delivery = g_deliveries.taken().value(0);
    QCOMPARE(delivery.result, 0);
    QVERIFY(delivery.thread != std::this_thread::get_id());
    QVERIFY(delivery.image1 != delivery.image2);

    const QImage first = decodePng(delivery.image1);
    const QImage second = decodePng(delivery.image2);
    QVERIFY(!first.isNull());
    QVERIFY(!second.isNull());
    QCOMPARE(first.size(), second.size());
    QVERIFY(first.convertToFormat(QImage::Format_Grayscale8) != second.convertToFormat(QImage::Format_Grayscale8));
    // Ridges: a real spread between dark and light inside the finger.
    const QImage grey = first.convertToFormat(QImage::Format_Grayscale8);
    int darkest = 255;
    int lightest = 0;
    for (int x = 0; x < grey.width(); ++x) {
        const int level = grey.constScanLine(grey.height() / 2)[x];
        darkest = qMin(darkest, level);
        lightest = qMax(lightest, level);
    }
    QVERIFY(lightest - darkest > 150);
}

void TestFingerprintModule::resultCodeFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("result");

    QTest::newRow("unset") << QByteArray() << 0;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("failure") << QByteArray("-3") << -3;
    QTest::newRow("positive code") << QByteArray("7") << 7;
    QTest::newRow("not a number") << QByteArray("busy") << 0;
}

void TestFingerprintModule::resultCodeFromEnvironment()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, result);
    if (!setting.isNull())
        qputenv("FIGSIM_RESULT", setting);

    m_open(recordCallback);
    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));

    const Delivery delivery = g_deliveries.taken().value(0);
    QCOMPARE(delivery.result, result);
    QCOMPARE(delivery.image1.isEmpty(), result != 0);
    QCOMPARE(delivery.image2.isEmpty(), result != 0);
}

void TestFingerprintModule::renderingsFromFiles_data()
{
    QTest::addColumn<bool>("firstNamed");
    QTest::addColumn<bool>("secondNamed");

    QTest::newRow("both") << true << true;
    QTest::newRow("first only") << true << false;
    QTest::newRow("second only") << false << true;
}

// Any bytes, zeros included, arrive unchanged; an unnamed rendering stays synthetic.
void TestFingerprintModule::renderingsFromFiles()
{
    QFETCH(bool, firstNamed);
    QFETCH(bool, secondNamed);

    QTemporaryDir folder;
    const QByteArray firstBytes("first\0rendering\xff", 16);
    const QByteArray secondBytes(70000, '\x42');
    auto place = [&](const char* variable, const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        qputenv(variable, QFile::encodeName(file.fileName()));
    };
    if (firstNamed)
        place("FIGSIM_IMAGE1", "one.bin", firstBytes);
    if (secondNamed)
        place("FIGSIM_IMAGE2", "two.bin", secondBytes);

    m_open(recordCallback);
    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));
    const Delivery delivery = g_deliveries.taken().value(0);
    QCOMPARE(delivery.result, 0);
    if (firstNamed)
        QCOMPARE(delivery.image1, firstBytes);
    else
        QVERIFY(!decodePng(delivery.image1).isNull());
    if (secondNamed)
        QCOMPARE(delivery.image2, secondBytes);
    else
        QVERIFY(!decodePng(delivery.image2).isNull());
}

void TestFingerprintModule::quitEndsPendingCapture_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("never calls back") << QByteArray("FIGSIM_NO_CALLBACK") << QByteArray("1");
    QTest::newRow("long delay") << QByteArray("FIGSIM_DELAY_MS") << QByteArray("600000");
}

void TestFingerprintModule::quitEndsPendingCapture()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    qputenv(variable.constData(), value);

    m_open(recordCallback);
    QVERIFY(!g_deliveries.waitForCount(1, 300));

    QElapsedTimer quitting;
    quitting.start();
    QCOMPARE(g_quit(), 0);
    QVERIFY(quitting.elapsed() < kPatienceMs);

    QVERIFY(!g_deliveries.waitForCount(1, 200));
}

void TestFingerprintModule::reopenReplacesRunningCapture()
{
    qputenv("FIGSIM_DELAY_MS", "600000");
    m_open(recordCallback);
    qputenv("FIGSIM_DELAY_MS", "20");
    m_open(recordCallback);

    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));
    QVERIFY(!g_deliveries.waitForCount(2, 300));
}

void TestFingerprintModule::callbackMayQuitTheModule()
{
    m_open(quitFromInsideCallback);
    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));
    QCOMPARE(g_deliveries.taken().value(0).result, 0);

    m_open(recordCallback);
    QVERIFY(g_deliveries.waitForCount(1, kPatienceMs));
}

QTEST_GUILESS_MAIN(TestFingerprintModule)
#include "TestFingerprintModule.moc"
