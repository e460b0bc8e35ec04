// The host's fingerprint file: the module's bytes under the host's name, or
// nothing at all when the name could lead elsewhere or the file cannot be written.

#include "FileTree.h"
#include "FingerprintFile.h"

#include "FileSizeLimit.h"
#include <QtTest>

namespace {

HostRequest request(const QString& drive, const QString& baseName)
{
    HostRequest value;
    value.drive = drive;
    value.baseName = baseName;
    value.kind = 3;
    return value;
}

} // namespace

class TestFingerprintFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void written_data();
    void written();
    void refusedNames_data();
    void refusedNames();
    void unwritableFolder();
    void failedWriteKeepsTheEarlierFile();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_previous;
};

// Result files go to "<drive>:/Temp/" or "../", so the working folder sits one level down.
void TestFingerprintFile::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QDir(m_root->path()).mkpath("work/E:/Temp");
    m_previous = QDir::currentPath();
    QDir::setCurrent(m_root->filePath("work"));
}

void TestFingerprintFile::cleanup()
{
    QDir::setCurrent(m_previous);
    m_root.reset();
}

void TestFingerprintFile::written_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("file");

    QTest::newRow("drive") << "E"
                           << "work/E:/Temp/F01_fig.png";
    QTest::newRow("no drive") << ""
                              << "F01_fig.png";
}

void TestFingerprintFile::written()
{
    QFETCH(QString, drive);
    QFETCH(QString, file);

    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\0 binary \xff\0", 20);
    const QString path = m_root->filePath(file);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100, 'x')); // a longer file from before is truncated
    old.close();

    const fingerprint::FingerprintFile result = fingerprint::writeFingerprintFile(request(drive, "F01"), bytes);
    QVERIFY2(result.written(), qPrintable(result.problem));
    QCOMPARE(QFileInfo(result.path).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), bytes);
}

void TestFingerprintFile::refusedNames_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("baseName");

    QTest::newRow("climbing base name") << ""
                                        << "../../evil";
    QTest::newRow("absolute base name") << ""
                                        << "/tmp/evil";
    QTest::newRow("backslash") << "E"
                               << "..\\evil";
    QTest::newRow("long drive") << "E:/Temp/../.."
                                << "evil";
    QTest::newRow("drive not a letter") << "."
                                        << "evil";
}

void TestFingerprintFile::refusedNames()
{
    QFETCH(QString, drive);
    QFETCH(QString, baseName);

    const QStringList before = filesBelow(m_root->path());
    const fingerprint::FingerprintFile result = fingerprint::writeFingerprintFile(request(drive, baseName), "bytes");
    QVERIFY(!result.written());
    QVERIFY(result.path.isEmpty());
    QVERIFY2(result.problem.contains("拒绝保存"), qPrintable(result.problem));
    QCOMPARE(filesBelow(m_root->path()), before);
    QVERIFY(!QFileInfo::exists("/tmp/evil_fig.png"));
}

void TestFingerprintFile::unwritableFolder()
{
    const fingerprint::FingerprintFile result = fingerprint::writeFingerprintFile(request("Q", "F01"), "bytes");
    QVERIFY(!result.written());
    QVERIFY2(result.problem.contains("Q:/Temp/F01_fig.png"), qPrintable(result.problem));
    QCOMPARE(filesBelow(m_root->path()), QStringList());
}

// The host may be reading the earlier fingerprint: a write that fails half way
// leaves it whole, and no piece of the new one lies beside it.
void TestFingerprintFile::failedWriteKeepsTheEarlierFile()
{
    const QByteArray earlier(1000, 'e');
    QFile old(m_root->filePath("F01_fig.png"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(earlier), qint64(earlier.size()));
    old.close();

    fingerprint::FingerprintFile result;
    {
        const FileSizeLimit limit(4096);
        result = fingerprint::writeFingerprintFile(request("", "F01"), QByteArray(40000, 'n'));
    }
    QVERIFY(!result.written());
    QVERIFY2(result.problem.contains("F01_fig.png"), qPrintable(result.problem));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), earlier);
    QCOMPARE(filesBelow(m_root->path()), QStringList{"F01_fig.png"});
}

QTEST_MAIN(TestFingerprintFile)
#include "TestFingerprintFile.moc"
