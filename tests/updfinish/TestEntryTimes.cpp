#include "core/EntryTimes.h"

#include "support/ArchiveTools.h"
#include "support/ZipBuilder.h"

#include <QtTest>

using namespace updfinish;
using updtest::ZipBuilder;

namespace {

constexpr FileTime kDosSentinel = 1;

FileTime unixTime(qint64 seconds)
{
    return fileTimeFromUnix(seconds);
}

} // namespace

class TestEntryTimes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unixToFileTime();
    void dosTimeIsLocal_data();
    void dosTimeIsLocal();
    void extendedTimestamp_data();
    void extendedTimestamp();
};

void TestEntryTimes::initTestCase()
{
    updtest::useTestTimeZone();
}

void TestEntryTimes::unixToFileTime()
{
    QCOMPARE(fileTimeFromUnix(0), FileTime(116444736000000000ull));
    QCOMPARE(fileTimeFromUnix(-1), FileTime(116444735990000000ull));
}

void TestEntryTimes::dosTimeIsLocal_data()
{
    QTest::addColumn<quint16>("date");
    QTest::addColumn<quint16>("time");
    QTest::addColumn<qint64>("utcSeconds");

    // Central European time: UTC+1 in winter, UTC+2 in summer.
    QTest::newRow("winter") << updtest::dosDate(2021, 1, 15) << updtest::dosTime(12, 30, 10)
                            << QDateTime(QDate(2021, 1, 15), QTime(11, 30, 10), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("summer") << updtest::dosDate(2021, 7, 1) << updtest::dosTime(12, 0, 58)
                            << QDateTime(QDate(2021, 7, 1), QTime(10, 0, 58), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("earliest") << updtest::dosDate(1980, 1, 1) << updtest::dosTime(0, 0, 0)
                              << QDateTime(QDate(1979, 12, 31), QTime(23, 0, 0), Qt::UTC).toSecsSinceEpoch();
}

void TestEntryTimes::dosTimeIsLocal()
{
    QFETCH(quint16, date);
    QFETCH(quint16, time);
    QFETCH(qint64, utcSeconds);
    QCOMPARE(fileTimeFromDos((std::uint32_t(date) << 16) | time), unixTime(utcSeconds));
}

void TestEntryTimes::extendedTimestamp_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<FileTime>("modification");
    QTest::addColumn<FileTime>("access");
    QTest::addColumn<FileTime>("creation");

    const FileTime keep = kDosSentinel;
    QTest::newRow("all three") << ZipBuilder::timestampBlock(7, {100, 200, 300}) << unixTime(100) << unixTime(200)
                               << unixTime(300);
    QTest::newRow("modification only") << ZipBuilder::timestampBlock(1, {100}) << unixTime(100) << keep << keep;
    QTest::newRow("access and creation") << ZipBuilder::timestampBlock(6, {200, 300}) << keep << unixTime(200)
                                         << unixTime(300);
    QTest::newRow("before 1970") << ZipBuilder::timestampBlock(1, {-86400}) << unixTime(-86400) << keep << keep;
    QTest::newRow("after another block") << ZipBuilder::extraBlock(0x000a, QByteArray(32, 'x'))
                                                + ZipBuilder::timestampBlock(1, {100})
                                         << unixTime(100) << keep << keep;
    QTest::newRow("only the first block counts")
        << ZipBuilder::timestampBlock(1, {100}) + ZipBuilder::timestampBlock(1, {999}) << unixTime(100) << keep << keep;
    QTest::newRow("flags promise more than the block holds")
        << ZipBuilder::extraBlock(0x5455, QByteArray("\x07\x64\0\0\0", 5)) << unixTime(100) << keep << keep;
    QTest::newRow("block claims more than the field holds")
        << ZipBuilder::extraBlock(0x5455, QByteArray("\x01\x64\0\0\0", 5)).left(7) << keep << keep << keep;
    QTest::newRow("other block overruns the field")
        << ZipBuilder::extraBlock(0x000a, QByteArray(4, 'x')).left(6) + QByteArray("\x55\x54\x05\0\x01", 5) << keep
        << keep << keep;
    QTest::newRow("empty timestamp block")
        << ZipBuilder::extraBlock(0x5455, QByteArray()) + QByteArray(1, 'x') << keep << keep << keep;
    QTest::newRow("no field") << QByteArray() << keep << keep << keep;
}

void TestEntryTimes::extendedTimestamp()
{
    QFETCH(QByteArray, extra);
    QFETCH(FileTime, modification);
    QFETCH(FileTime, access);
    QFETCH(FileTime, creation);
    // Exactly the field's bytes, so that a read past its end shows under a
    // memory checker.
    std::vector<unsigned char> field(extra.begin(), extra.end());
    FileTimes times{kDosSentinel, kDosSentinel, kDosSentinel};
    applyExtendedTimestamp(field.data(), field.size(), times);
    QCOMPARE(times.modification, modification);
    QCOMPARE(times.access, access);
    QCOMPARE(times.creation, creation);
}

QTEST_GUILESS_MAIN(TestEntryTimes)
#include "TestEntryTimes.moc"
