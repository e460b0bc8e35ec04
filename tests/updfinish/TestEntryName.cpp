#include "core/EntryName.h"

#include <QtTest>

using namespace updfinish;

class TestEntryName : public QObject {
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
