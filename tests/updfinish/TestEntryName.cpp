#include "core/EntryName.h"

#include <QtTest>

using namespace updfinish;

class TestEntryName : public QObject
{
    Q_OBJECT

private slots:
    void cleaning_data();
    void cleaning();
    void skipping_data();
    void skipping();
    void folderBelowRoot_data();
    void folderBelowRoot();
};

void TestEntryName::cleaning_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("cleaned");

    QTest::newRow("plain") << QByteArray("bin/a.dll") << QByteArray("bin/a.dll");
    QTest::newRow("drive") << QByteArray("C:\\data\\a.txt") << QByteArray("data\\a.txt");
    QTest::newRow("climb after root") << QByteArray("/x/../../etc/f") << QByteArray("etc/f");
    QTest::newRow("repeated climbs") << QByteArray("a\\..\\b\\..\\c") << QByteArray("c");
    QTest::newRow("leading climb") << QByteArray("../up.exe") << QByteArray("up.exe");
    QTest::newRow("several leading climbs") << QByteArray("../..\\../x") << QByteArray("x");
    QTest::newRow("share") << QByteArray("\\\\server\\share\\f") << QByteArray("server\\share\\f");
    QTest::newRow("drive then climb") << QByteArray("C:..\\x") << QByteArray("x");
    QTest::newRow("mixed climb forms") << QByteArray("a/..\\b\\../c") << QByteArray("c");
    QTest::newRow("bare parent stays") << QByteArray("..") << QByteArray("..");
    QTest::newRow("trailing parent stays") << QByteArray("a/..") << QByteArray("a/..");
    QTest::newRow("dots in names stay") << QByteArray("a..b/..c") << QByteArray("a..b/..c");
    QTest::newRow("only separators") << QByteArray("///") << QByteArray("");
}

void TestEntryName::cleaning()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, cleaned);
    QCOMPARE(QByteArray::fromStdString(cleanEntryName(stored.toStdString())), cleaned);
}

void TestEntryName::skipping_data()
{
    QTest::addColumn<QByteArray>("cleaned");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty name");
    QTest::newRow("259 bytes") << QByteArray(259, 'n') << QString();
    QTest::newRow("260 bytes") << QByteArray(260, 'n') << QStringLiteral("name of 260 bytes is too long");
    QTest::newRow("300 bytes") << QByteArray(300, 'n') << QStringLiteral("name of 300 bytes is too long");
    QTest::newRow("parent") << QByteArray("..") << QStringLiteral("leads outside the folder");
    QTest::newRow("dot then parent") << QByteArray("./..") << QStringLiteral("leads outside the folder");
    QTest::newRow("back to the root") << QByteArray("a/..") << QString();
    QTest::newRow("current folder") << QByteArray("./") << QString();
    QTest::newRow("ordinary") << QByteArray("bin\\a.dll") << QString();
    QTest::newRow("the log") << QByteArray("updfinish.log") << QStringLiteral("the log of this run is kept");
    QTest::newRow("the log in other case")
        << QByteArray("UpdFinish.LOG") << QStringLiteral("the log of this run is kept");
    QTest::newRow("the log after a step back")
        << QByteArray("x\\..\\updfinish.log") << QStringLiteral("the log of this run is kept");
    QTest::newRow("the log name below a folder") << QByteArray("old/updfinish.log") << QString();
    QTest::newRow("data stream") << QByteArray("a.txt:zone")
                                 << QStringLiteral("\":\" would name a data stream: a.txt:zone");
    QTest::newRow("trailing dot") << QByteArray("bin./a")
                                  << QStringLiteral("Windows drops a trailing dot or space: bin.");
    QTest::newRow("trailing space") << QByteArray("a/b ")
                                    << QStringLiteral("Windows drops a trailing dot or space: b ");
    QTest::newRow("only dots") << QByteArray(".../....") << QString();
    QTest::newRow("CON") << QByteArray("CON") << QStringLiteral("device name: CON");
    QTest::newRow("nul with extension") << QByteArray("x/nul.tar.gz") << QStringLiteral("device name: nul.tar.gz");
    QTest::newRow("aux with space before the extension")
        << QByteArray("Aux .txt") << QStringLiteral("device name: Aux .txt");
    QTest::newRow("COM1") << QByteArray("com1/f") << QStringLiteral("device name: com1");
    QTest::newRow("LPT9") << QByteArray("LpT9.log") << QStringLiteral("device name: LpT9.log");
    QTest::newRow("COM0 is a name") << QByteArray("COM0") << QString();
    QTest::newRow("LPT10 is a name") << QByteArray("LPT10") << QString();
    QTest::newRow("CONSOLE is a name") << QByteArray("CONSOLE.txt") << QString();
    QTest::newRow("PRN inside a name") << QByteArray("xprn.txt") << QString();
}

void TestEntryName::skipping()
{
    QFETCH(QByteArray, cleaned);
    QFETCH(QString, reason);
    QCOMPARE(QString::fromStdString(reasonToSkip(cleaned.toStdString())), reason);
}

void TestEntryName::folderBelowRoot_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("resolved");

    QTest::newRow("backslashes") << QByteArray("a\\b\\") << QByteArray("a/b");
    QTest::newRow("dots and doubled separators") << QByteArray("./a//./b/") << QByteArray("a/b");
    QTest::newRow("step back") << QByteArray("a/b/..") << QByteArray("a");
    QTest::newRow("root") << QByteArray("./") << QByteArray();
}

void TestEntryName::folderBelowRoot()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, resolved);
    QCOMPARE(QByteArray::fromStdString(updfinish::folderBelowRoot(folder.toStdString())), resolved);
}

QTEST_GUILESS_MAIN(TestEntryName)
#include "TestEntryName.moc"
