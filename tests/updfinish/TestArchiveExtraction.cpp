// The archive layer on real archives: made by Info-ZIP zip, Python's zipfile
// and by hand, checked against Info-ZIP unzip, and after every case the whole
// temporary tree is listed to show that nothing landed outside the root.

#include "core/Archive.h"
#include "core/EntryTimes.h"
#include "core/Extraction.h"

#include "support/ArchiveTools.h"
#include "support/Sandbox.h"
#include "support/ZipBuilder.h"

#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace updfinish;
using namespace updtest;

namespace {

// The mode bits; the "user" flags reflect what root may do regardless.
constexpr auto kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
constexpr mode_t kTestUmask = 027;

enum class Maker {
    ZipDefault,
    ZipNoExtra,
    ZipNoFolders,
    ZipForcedZip64,
    PythonStored,
    PythonDeflated,
    PythonZip64,
    HandBuiltTimestamp
};

enum class Defect {
    WrongChecksum,
    DamagedLocalHeader,
    UnsupportedMethod,
    EncryptedFlag,
    ShortData,
    GarbageDeflate,
    ReadOnlyTarget,
    FolderInTheWay,
    LinkInTheWay,
    Zip64SizeTooLarge,
    Zip64SizeTooSmall,
};

QByteArray patterned(int size, int seed)
{
    QByteArray data(size, '\0');
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = char((i % 7 == 0) ? (state >> 16) : ('a' + (i / 13) % 26));
    }
    return data;
}

// A zip64 block with the uncompressed size only, as zip -fz writes it.
QByteArray zip64Sizes(quint64 uncompressed)
{
    QByteArray size(8, '\0');
    qToLittleEndian(uncompressed, size.data());
    return ZipBuilder::extraBlock(0x0001, size);
}

struct FileStamp
{
    qint64 modified = 0;
    qint64 accessed = 0;
    bool ok = false;
};

FileStamp stampOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_mtim.tv_sec, info.st_atim.tv_sec, true};
}

// Relative paths of everything below `folder`, folders marked with a "/".
QStringList treeBelow(const QString& folder)
{
    QStringList paths;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        paths << base.relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    paths.sort();
    return paths;
}

qint64 localSeconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toSecsSinceEpoch();
}

} // namespace

Q_DECLARE_METATYPE(Maker)
Q_DECLARE_METATYPE(Defect)
Q_DECLARE_METATYPE(EntryFate)

class TestArchiveExtraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void matchesUnzip_data();
    void matchesUnzip();
    void modificationOnlyTimestampKeepsDosAccessTime();
    void attributes_data();
    void attributes();
    void describesTheArchive();
    void names_data();
    void names();
    void failingEntryLeavesTheOldFile_data();
    void failingEntryLeavesTheOldFile();
    void encryptedEntryFromZip();
    void replacesAnExistingFileWhole();
    void plantedFolderLinkIsNotFollowed();
    void unixLinkEntriesBecomeFiles();
    void damagedArchives_data();
    void damagedArchives();
    void cutEndRecord_data();
    void cutEndRecord();
    void preparingWritesNothing_data();
    void preparingWritesNothing();

private:
    QString work(const QString& name) const { return m_work->filePath(name); }
    bool makeSource(const QString& relative, const QByteArray& data, qint64 modified);
    bool makeArchive(Maker maker, const QString& archive);
    ExtractionSummary extract(const QString& archive);
    EntryReport reportFor(const QString& name) const;

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_startFolder;
    QList<EntryReport> m_reports;
};

void TestArchiveExtraction::initTestCase()
{
    useTestTimeZone();
    m_startFolder = QDir::currentPath();
}

void TestArchiveExtraction::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_sandbox->isValid());
    QVERIFY(m_work->isValid());
    m_reports.clear();
}

void TestArchiveExtraction::cleanup()
{
    QDir::setCurrent(m_startFolder);
    const QString tree = m_sandbox->listing().join(QLatin1Char('\n'));
    QVERIFY2(m_sandbox->outsideRoot() == m_sandbox->outsideRootAtStart(), qPrintable(tree));
    QVERIFY2(m_sandbox->leftovers().isEmpty(), qPrintable(tree));
    m_sandbox.reset();
    m_work.reset();
}

bool TestArchiveExtraction::makeSource(const QString& relative, const QByteArray& data, qint64 modified)
{
    const QString path = work(QStringLiteral("src/") + relative);
    QDir().mkpath(QFileInfo(path).path());
    if (!writeFile(path, data))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::fromSecsSinceEpoch(modified), QFileDevice::FileModificationTime);
}

bool TestArchiveExtraction::makeArchive(Maker maker, const QString& archive)
{
    const QStringList members{QStringLiteral("bin"), QStringLiteral("readme.txt"), QStringLiteral("empty.txt"),
                              QStringLiteral("big.bin")};
    const bool sources =
        makeSource(QStringLiteral("bin/a.dll"), patterned(100000, 1), localSeconds(2021, 1, 15, 8, 0, 3))
        && makeSource(QStringLiteral("bin/sub/deep.txt"), "deep\n", localSeconds(2021, 7, 1, 23, 59, 58))
        && makeSource(QStringLiteral("readme.txt"), "read me\r\n", localSeconds(2010, 3, 28, 1, 30, 0))
        && makeSource(QStringLiteral("empty.txt"), QByteArray(), localSeconds(2000, 12, 31, 23, 0, 0))
        && makeSource(QStringLiteral("big.bin"), patterned(3000000, 2), localSeconds(2019, 10, 27, 4, 0, 0));
    if (!sources)
        return false;
    const QString src = work(QStringLiteral("src"));
    switch (maker) {
    case Maker::ZipDefault:
        return zipFolder(archive, src, {QStringLiteral("-r")}, members).ok();
    case Maker::ZipNoExtra:
        return zipFolder(archive, src, {QStringLiteral("-r"), QStringLiteral("-X")}, members).ok();
    case Maker::ZipNoFolders:
        return zipFolder(archive, src, {QStringLiteral("-r"), QStringLiteral("-D")}, members).ok();
    case Maker::ZipForcedZip64:
        return zipFolder(archive, src, {QStringLiteral("-r"), QStringLiteral("-fz")}, members).ok();
    case Maker::PythonStored:
    case Maker::PythonDeflated:
    case Maker::PythonZip64: {
        const bool deflated = maker != Maker::PythonStored;
        QList<PythonEntry> entries{
            pythonEntry(QStringLiteral("bin/"), {}, deflated, 0, 0x10, QStringLiteral("2020, 2, 29, 0, 0, 0")),
            pythonEntry(QStringLiteral("bin/a.dll"), patterned(70000, 3), deflated, 0, 0x20,
                        QStringLiteral("2020, 2, 29, 13, 14, 16")),
            pythonEntry(QStringLiteral("readme.txt"), "hi", deflated, 0, 0x21,
                        QStringLiteral("2015, 8, 9, 10, 11, 12"))};
        for (PythonEntry& entry : entries)
            entry.zip64 = maker == Maker::PythonZip64;
        return pythonZip(archive, entries).ok();
    }
    case Maker::HandBuiltTimestamp: {
        ZipEntrySpec plain;
        plain.name = "plain.txt";
        plain.data = "plain";
        ZipEntrySpec onlyModification;
        onlyModification.name = "ut/modification.txt";
        onlyModification.data = patterned(5000, 4);
        onlyModification.localExtra = ZipBuilder::timestampBlock(1, {1234567890});
        onlyModification.centralExtra = ZipBuilder::timestampBlock(1, {1234567890});
        ZipEntrySpec afterOther;
        afterOther.name = "ut/after-other.txt";
        afterOther.data = "after";
        afterOther.method = kStored;
        afterOther.localExtra = ZipBuilder::extraBlock(0x7875, QByteArray("\x01\x04\0\0\0\0\x04\0\0\0\0", 11))
                                + ZipBuilder::timestampBlock(3, {1500000000, 1500000100});
        return ZipBuilder().add(plain).add(onlyModification).add(afterOther).writeTo(archive);
    }
    }
    return false;
}

ExtractionSummary TestArchiveExtraction::extract(const QString& archive)
{
    m_reports.clear();
    QDir::setCurrent(m_sandbox->root());
    return extractArchive(archive.toStdString(), [this](const EntryReport& report) { m_reports << report; });
}

EntryReport TestArchiveExtraction::reportFor(const QString& name) const
{
    for (const EntryReport& report : m_reports) {
        if (QString::fromStdString(report.name) == name)
            return report;
    }
    return {EntryFate::Failed, "no report", "no report for " + name.toStdString()};
}

void TestArchiveExtraction::matchesUnzip_data()
{
    QTest::addColumn<Maker>("maker");
    QTest::newRow("zip") << Maker::ZipDefault;
    QTest::newRow("zip -X") << Maker::ZipNoExtra;
    QTest::newRow("zip -D") << Maker::ZipNoFolders;
    QTest::newRow("zip -fz") << Maker::ZipForcedZip64;
    QTest::newRow("python stored, DOS host") << Maker::PythonStored;
    QTest::newRow("python deflated, DOS host") << Maker::PythonDeflated;
    QTest::newRow("python force_zip64") << Maker::PythonZip64;
    QTest::newRow("hand-built time stamps") << Maker::HandBuiltTimestamp;
}

void TestArchiveExtraction::matchesUnzip()
{
    QFETCH(Maker, maker);
    const QString archive = work(QStringLiteral("update.zip"));
    QVERIFY(makeArchive(maker, archive));
    QTemporaryDir oracle;
    const ToolRun unzipped = unzipInto(archive, oracle.path());
    QVERIFY2(unzipped.ok(), unzipped.output.constData());

    const ExtractionSummary summary = extract(archive);
    QVERIFY(summary.complete());

    // Folders that only appear in file names are made as well (zip -D).
    QCOMPARE(treeBelow(m_sandbox->root()), treeBelow(oracle.path()));
    for (const QString& path : treeBelow(oracle.path())) {
        if (path.endsWith(QLatin1Char('/')))
            continue;
        const FileStamp ours = stampOf(m_sandbox->rootPath(path));
        const FileStamp theirs = stampOf(oracle.filePath(path));
        QVERIFY(ours.ok);
        QVERIFY2(ours.modified == theirs.modified,
                 qPrintable(QStringLiteral("%1: %2 instead of %3").arg(path).arg(ours.modified).arg(theirs.modified)));
        QCOMPARE(readFile(m_sandbox->rootPath(path)), readFile(oracle.filePath(path)));
    }
}

void TestArchiveExtraction::modificationOnlyTimestampKeepsDosAccessTime()
{
    ZipEntrySpec entry;
    entry.name = "stamped.txt";
    entry.data = "stamped";
    entry.date = dosDate(2022, 11, 5);
    entry.time = dosTime(17, 45, 30);
    entry.localExtra = ZipBuilder::timestampBlock(1, {1000000000});
    const QString archive = work(QStringLiteral("stamp.zip"));
    QVERIFY(ZipBuilder().add(entry).writeTo(archive));

    QVERIFY(extract(archive).complete());
    const FileStamp stamp = stampOf(m_sandbox->rootPath(QStringLiteral("stamped.txt")));
    QVERIFY(stamp.ok);
    QCOMPARE(stamp.modified, qint64(1000000000));
    QCOMPARE(stamp.accessed, localSeconds(2022, 11, 5, 17, 45, 30));
}

void TestArchiveExtraction::attributes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("host");
    QTest::addColumn<quint32>("external");
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<bool>("readOnlyOnDisk");
    QTest::addColumn<int>("modeOnDisk"); // files only

    QTest::newRow("DOS read-only") << "f" << 0 << 0x21u << (attr::ReadOnly | attr::Archive) << true << 00440;
    QTest::newRow("DOS archive") << "f" << 0 << 0x20u << attr::Archive << false << 00640;
    QTest::newRow("DOS hidden system") << "f" << 0 << 0x06u << (attr::Hidden | attr::System) << false << 00640;
    QTest::newRow("DOS nothing") << "f" << 0 << 0x00u << 0u << false << 00640;
    QTest::newRow("DOS folder") << "d/" << 0 << 0x10u << attr::Directory << false << 0;
    QTest::newRow("NTFS read-only") << "f" << 11 << 0x01u << attr::ReadOnly << true << 00440;
    QTest::newRow("VFAT folder") << "d/" << 14 << 0x30u << (attr::Directory | attr::Archive) << false << 0;
    QTest::newRow("Unix 0644") << "f" << 3 << (0100644u << 16) << attr::Archive << false << 00640;
    QTest::newRow("Unix 0444") << "f" << 3 << (0100444u << 16) << (attr::ReadOnly | attr::Archive) << true << 00440;
    QTest::newRow("Unix 0244") << "f" << 3 << (0100244u << 16) << attr::Archive << false << 00640;
    QTest::newRow("Unix 0066") << "f" << 3 << (0100066u << 16) << (attr::ReadOnly | attr::Archive) << true << 00440;
    QTest::newRow("Unix folder") << "d/" << 3 << (040755u << 16) << (attr::Directory | attr::Archive) << false << 0;
    // Execute bits come from Unix entries only, masked by the umask (027
    // here); setuid, setgid and sticky never.
    QTest::newRow("Unix 0755") << "f" << 3 << (0100755u << 16) << attr::Archive << false << 0750;
    QTest::newRow("Unix 0555") << "f" << 3 << (0100555u << 16) << (attr::ReadOnly | attr::Archive) << true << 0550;
    QTest::newRow("Unix 0741") << "f" << 3 << (0100741u << 16) << attr::Archive << false << 0740;
    QTest::newRow("Unix 06755") << "f" << 3 << (0106755u << 16) << attr::Archive << false << 0750;
    QTest::newRow("Unix 01777") << "f" << 3 << (0101777u << 16) << attr::Archive << false << 0750;
    QTest::newRow("DOS bits that look executable")
        << "f" << 0 << (0100755u << 16 | 0x20u) << attr::Archive << false << 0640;
    QTest::newRow("DOS folder without the attribute") << "d/" << 0 << 0x00u << attr::Directory << false << 0;
    QTest::newRow("Unix folder without the attribute")
        << "d/" << 3 << (0100644u << 16) << (attr::Directory | attr::Archive) << false << 0;
}

void TestArchiveExtraction::attributes()
{
    QFETCH(QString, name);
    QFETCH(int, host);
    QFETCH(quint32, external);
    QFETCH(quint32, attributes);
    QFETCH(bool, readOnlyOnDisk);
    QFETCH(int, modeOnDisk);
    const QString archive = work(QStringLiteral("attributes.zip"));
    const QByteArray data = name.endsWith(QLatin1Char('/')) ? QByteArray() : QByteArray("data");
    QVERIFY(pythonZip(archive, {pythonEntry(name, data, true, host, external)}).ok());

    QDir::setCurrent(m_sandbox->root());
    std::string error;
    Archive opened = openArchive(archive.toStdString(), error);
    QVERIFY2(opened, error.c_str());
    ArchiveEntry entry;
    QVERIFY(entryInfo(*opened, 0, entry).ok);
    QCOMPARE(entry.attributes, attributes);
    const mode_t umaskBefore = ::umask(kTestUmask);
    const bool extracted = extractEntry(*opened, 0, entry.name).ok;
    ::umask(umaskBefore);
    QVERIFY(extracted);

    const QFileInfo written(m_sandbox->rootPath(name));
    QCOMPARE(written.isDir(), bool(attributes & attr::Directory));
    if (!written.isDir()) {
        QCOMPARE(!(written.permissions() & kAnyWrite), readOnlyOnDisk);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(written.filePath()).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), modeOnDisk);
    }
}

void TestArchiveExtraction::describesTheArchive()
{
    ZipEntrySpec first;
    first.name = "C:\\tools\\first.bin";
    first.data = patterned(40000, 5);
    ZipEntrySpec second;
    second.name = "second.txt";
    second.data = "second";
    second.method = kStored;
    const QString archive = work(QStringLiteral("describe.zip"));
    QVERIFY(ZipBuilder().add(first).add(second).writeTo(archive));

    QDir::setCurrent(m_sandbox->root());
    std::string error;
    Archive opened = openArchive(archive.toStdString(), error);
    QVERIFY(opened);
    ArchiveEntry entry;
    QVERIFY(entryInfo(*opened, -1, entry).ok);
    QCOMPARE(entry.index, 2);
    QVERIFY(!entryInfo(*opened, -2, entry).ok);
    QVERIFY(!entryInfo(*opened, 2, entry).ok);
    QVERIFY(!extractEntry(*opened, 2, "second.txt").ok);

    QVERIFY(entryInfo(*opened, 1, entry).ok);
    QCOMPARE(entry.name, std::string("second.txt"));
    QCOMPARE(entry.compressedSize, std::uint64_t(6));
    QVERIFY(entryInfo(*opened, 0, entry).ok);
    QCOMPARE(entry.index, 0);
    QCOMPARE(entry.storedName, std::string("C:\\tools\\first.bin"));
    QCOMPARE(entry.name, std::string("tools\\first.bin"));
    QCOMPARE(entry.uncompressedSize, std::uint64_t(40000));
    QVERIFY(entry.compressedSize < entry.uncompressedSize);
    QCOMPARE(entry.modificationTime, fileTimeFromDos((std::uint32_t(first.date) << 16) | first.time));

    // Going back and forth through the central directory keeps the data apart.
    QVERIFY(extractEntry(*opened, 1, "second.txt").ok);
    QVERIFY(extractEntry(*opened, 0, "first.bin").ok);
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("first.bin"))), first.data);
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("second.txt"))), second.data);
}

void TestArchiveExtraction::names_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("written"); // below the root; empty when nothing is
    QTest::addColumn<EntryFate>("fate");

    const QByteArray folder(200, 'd');
    QTest::newRow("parent prefix") << QByteArray("../evil.exe") << "evil.exe" << EntryFate::Extracted;
    QTest::newRow("deep parent prefix") << QByteArray("../../../../evil.exe") << "evil.exe" << EntryFate::Extracted;
    QTest::newRow("drive") << QByteArray("C:\\Windows\\x.dll") << "Windows/x.dll" << EntryFate::Extracted;
    QTest::newRow("share") << QByteArray("\\\\server\\share\\f") << "server/share/f" << EntryFate::Extracted;
    QTest::newRow("absolute climb") << QByteArray("/x/../../etc/f") << "etc/f" << EntryFate::Extracted;
    QTest::newRow("missing folders") << QByteArray("a/b/c/d.txt") << "a/b/c/d.txt" << EntryFate::Extracted;
    QTest::newRow("zero byte ends the name")
        << QByteArray("ok.txt\0/../../../x", 18) << "ok.txt" << EntryFate::Extracted;
    QTest::newRow("259 bytes") << folder + '/' + QByteArray(58, 'f')
                               << QString::fromLatin1(folder + '/' + QByteArray(58, 'f')) << EntryFate::Extracted;
    QTest::newRow("260 bytes") << folder + '/' + QByteArray(59, 'f') << QString() << EntryFate::Skipped;
    QTest::newRow("300 bytes") << folder + '/' + QByteArray(99, 'f') << QString() << EntryFate::Skipped;
    QTest::newRow("bare parent") << QByteArray("..") << QString() << EntryFate::Skipped;
    QTest::newRow("dot parent") << QByteArray("./..") << QString() << EntryFate::Skipped;
    QTest::newRow("drive only") << QByteArray("C:") << QString() << EntryFate::Skipped;
    QTest::newRow("empty") << QByteArray() << QString() << EntryFate::Skipped;
    QTest::newRow("folder without the attribute") << QByteArray("x/") << "x/" << EntryFate::Extracted;
    QTest::newRow("folder without the attribute, backslash") << QByteArray("x\\y\\") << "x/y/" << EntryFate::Extracted;
    QTest::newRow("only dots stay a name") << QByteArray(".../f") << ".../f" << EntryFate::Extracted;
    QTest::newRow("the log") << QByteArray("updfinish.log") << QString() << EntryFate::Skipped;
    QTest::newRow("the log in capitals, reached through a folder")
        << QByteArray("a/../UPDFINISH.LOG") << QString() << EntryFate::Skipped;
    QTest::newRow("log name in a folder is just a name")
        << QByteArray("logs/updfinish.log") << "logs/updfinish.log" << EntryFate::Extracted;
    QTest::newRow("data stream") << QByteArray("C:notes.txt:hidden") << QString() << EntryFate::Skipped;
    QTest::newRow("trailing dot") << QByteArray("bin./a.dll") << QString() << EntryFate::Skipped;
    QTest::newRow("trailing space") << QByteArray("a.dll ") << QString() << EntryFate::Skipped;
    QTest::newRow("device with extension") << QByteArray("drivers/Nul.txt") << QString() << EntryFate::Skipped;
    QTest::newRow("device as folder") << QByteArray("com7/x.txt") << QString() << EntryFate::Skipped;
    QTest::newRow("file entry ending in a parent step") << QByteArray("a/..") << QString() << EntryFate::Failed;
}

void TestArchiveExtraction::names()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, written);
    QFETCH(EntryFate, fate);
    ZipEntrySpec entry;
    entry.name = stored;
    entry.data = "payload";
    const QString archive = work(QStringLiteral("names.zip"));
    QVERIFY(ZipBuilder().add(entry).writeTo(archive));

    const ExtractionSummary summary = extract(archive);
    QCOMPARE(summary.entries, 1);
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports.first().fate, fate);
    QStringList expected;
    if (!written.isEmpty()) {
        const QStringList steps = written.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 1; i < steps.size(); ++i)
            expected << QStringList(steps.mid(0, i)).join(QLatin1Char('/')) + QLatin1Char('/');
        expected << written;
        if (!written.endsWith(QLatin1Char('/')))
            QCOMPARE(readFile(m_sandbox->rootPath(written)), entry.data);
    }
    expected.sort();
    QCOMPARE(treeBelow(m_sandbox->root()), expected);
}

void TestArchiveExtraction::failingEntryLeavesTheOldFile_data()
{
    QTest::addColumn<Defect>("defect");
    QTest::addColumn<QString>("reason");

    QTest::newRow("wrong checksum") << Defect::WrongChecksum << "checksum mismatch";
    QTest::newRow("damaged local header") << Defect::DamagedLocalHeader << "damaged local header";
    QTest::newRow("unsupported method") << Defect::UnsupportedMethod << "unsupported compression method 12";
    QTest::newRow("encrypted") << Defect::EncryptedFlag << "encrypted";
    QTest::newRow("data shorter than declared") << Defect::ShortData << "data ended after 3000 of 5000 bytes";
    QTest::newRow("damaged deflate data") << Defect::GarbageDeflate << "damaged data";
    QTest::newRow("read-only file in place") << Defect::ReadOnlyTarget << "existing read-only file is kept";
    QTest::newRow("folder in place") << Defect::FolderInTheWay << "a folder is in the way";
    QTest::newRow("link in place") << Defect::LinkInTheWay << "symbolic link in the way";
    QTest::newRow("zip64 size larger than the data")
        << Defect::Zip64SizeTooLarge << "data ended after 3000 of 5000 bytes";
    QTest::newRow("zip64 size smaller than the data")
        << Defect::Zip64SizeTooSmall << "more data than the declared 1000 bytes";
}

void TestArchiveExtraction::failingEntryLeavesTheOldFile()
{
    QFETCH(Defect, defect);
    QFETCH(QString, reason);
    const QString target = m_sandbox->rootPath(QStringLiteral("bad.txt"));
    const QByteArray old = patterned(20000, 6);
    const ZipEntrySpec first = fileEntry("first.txt", "first");
    ZipEntrySpec bad = fileEntry("bad.txt", patterned(3000, 7));
    const ZipEntrySpec last = fileEntry("last.txt", "last");
    switch (defect) {
    case Defect::WrongChecksum:
        bad.crc = 0xDEADBEEF;
        break;
    case Defect::DamagedLocalHeader:
        bad.damagedLocalHeader = true;
        break;
    case Defect::UnsupportedMethod:
        bad.method = 12;
        break;
    case Defect::EncryptedFlag:
        bad.flags = 1;
        break;
    case Defect::ShortData:
        bad.uncompressedSize = 5000;
        break;
    case Defect::GarbageDeflate:
        bad.payload = QByteArray(64, '\xff');
        break;
    case Defect::Zip64SizeTooLarge:
    case Defect::Zip64SizeTooSmall:
        bad.uncompressedSize = 0xFFFFFFFF;
        bad.centralExtra = zip64Sizes(defect == Defect::Zip64SizeTooLarge ? 5000 : 1000);
        break;
    case Defect::ReadOnlyTarget:
    case Defect::FolderInTheWay:
    case Defect::LinkInTheWay:
        break;
    }
    if (defect == Defect::FolderInTheWay) {
        QVERIFY(QDir().mkpath(target));
    } else if (defect == Defect::LinkInTheWay) {
        QVERIFY(QFile::link(m_sandbox->outsidePath(QStringLiteral("outer/victim.txt")), target));
    } else {
        QVERIFY(writeFile(target, old));
        if (defect == Defect::ReadOnlyTarget)
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    const QString archive = work(QStringLiteral("failing.zip"));
    QVERIFY(ZipBuilder().add(first).add(bad).add(last).writeTo(archive));

    const ExtractionSummary summary = extract(archive);
    QCOMPARE(summary.entries, 3);
    QCOMPARE(summary.extracted, 2);
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("first.txt"))), first.data);
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("last.txt"))), last.data);
    const EntryReport report = reportFor(QStringLiteral("bad.txt"));
    QCOMPARE(report.fate, EntryFate::Failed);
    QVERIFY2(QString::fromStdString(report.reason).startsWith(reason), report.reason.c_str());
    const QFileInfo kept(target);
    if (defect == Defect::FolderInTheWay)
        QVERIFY(kept.isDir());
    else if (defect == Defect::LinkInTheWay)
        QVERIFY(kept.isSymLink());
    else
        QCOMPARE(readFile(target), old);
}

void TestArchiveExtraction::encryptedEntryFromZip()
{
    QVERIFY(makeSource(QStringLiteral("secret.txt"), "secret", localSeconds(2021, 5, 5, 5, 5, 6)));
    QVERIFY(makeSource(QStringLiteral("open.txt"), "open", localSeconds(2021, 5, 5, 5, 5, 8)));
    const QString archive = work(QStringLiteral("encrypted.zip"));
    const QString src = work(QStringLiteral("src"));
    QVERIFY(zipFolder(archive, src, {QStringLiteral("-P"), QStringLiteral("password")}, {QStringLiteral("secret.txt")})
                .ok());
    QVERIFY(zipFolder(archive, src, {}, {QStringLiteral("open.txt")}).ok());

    const ExtractionSummary summary = extract(archive);
    QCOMPARE(summary.extracted, 1);
    QCOMPARE(reportFor(QStringLiteral("secret.txt")).fate, EntryFate::Failed);
    QCOMPARE(reportFor(QStringLiteral("secret.txt")).reason, std::string("encrypted"));
    QCOMPARE(treeBelow(m_sandbox->root()), QStringList{QStringLiteral("open.txt")});
}

void TestArchiveExtraction::replacesAnExistingFileWhole()
{
    const QString target = m_sandbox->rootPath(QStringLiteral("config.ini"));
    QVERIFY(writeFile(target, patterned(50000, 8)));
    const ZipEntrySpec entry = fileEntry("config.ini", "short");
    const QString archive = work(QStringLiteral("replace.zip"));
    QVERIFY(ZipBuilder().add(entry).writeTo(archive));

    QVERIFY(extract(archive).complete());
    QCOMPARE(readFile(target), entry.data);
}

void TestArchiveExtraction::plantedFolderLinkIsNotFollowed()
{
    QVERIFY(QFile::link(m_sandbox->outsidePath(QStringLiteral("outer/middle/target")),
                        m_sandbox->rootPath(QStringLiteral("bin"))));
    QVERIFY(QFile::link(QStringLiteral("../target"), m_sandbox->rootPath(QStringLiteral("lib"))));
    ZipEntrySpec folder = fileEntry("bin/");
    folder.externalAttributes = 040755u << 16;
    const QString archive = work(QStringLiteral("planted.zip"));
    QVERIFY(ZipBuilder()
                .add(folder)
                .add(fileEntry("bin/a.dll", "dll"))
                .add(fileEntry("bin/sub/b.dll", "dll"))
                .add(fileEntry("lib/c.so", "so"))
                .add(fileEntry("readme.txt", "readme"))
                .writeTo(archive));

    const ExtractionSummary summary = extract(archive);
    QCOMPARE(summary.extracted, 1);
    for (const QString& name : {QStringLiteral("bin/"), QStringLiteral("bin/a.dll"), QStringLiteral("bin/sub/b.dll"),
                                QStringLiteral("lib/c.so")}) {
        const EntryReport report = reportFor(name);
        QCOMPARE(report.fate, EntryFate::Failed);
        QVERIFY2(QString::fromStdString(report.reason).startsWith(QLatin1String("symbolic link in the way")),
                 report.reason.c_str());
    }
    QCOMPARE(treeBelow(m_sandbox->outsidePath(QStringLiteral("outer/middle/target"))), QStringList());
}

void TestArchiveExtraction::unixLinkEntriesBecomeFiles()
{
    const QString src = work(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QFile::link(QStringLiteral("../../../outer/victim.txt"), src + QStringLiteral("/relative-link")));
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), src + QStringLiteral("/absolute-link")));
    const QString archive = work(QStringLiteral("links.zip"));
    QVERIFY(zipFolder(archive, src, {QStringLiteral("-y")},
                      {QStringLiteral("relative-link"), QStringLiteral("absolute-link")})
                .ok());

    QVERIFY(extract(archive).complete());
    const QFileInfo relative(m_sandbox->rootPath(QStringLiteral("relative-link")));
    const QFileInfo absolute(m_sandbox->rootPath(QStringLiteral("absolute-link")));
    QVERIFY(!relative.isSymLink() && relative.isFile());
    QVERIFY(!absolute.isSymLink() && absolute.isFile());
    QCOMPARE(readFile(relative.filePath()), QByteArray("../../../outer/victim.txt"));
    QCOMPARE(readFile(absolute.filePath()), QByteArray("/etc/passwd"));
    QCOMPARE(readFile(m_sandbox->outsidePath(QStringLiteral("outer/victim.txt"))), QByteArray("victim"));
}

void TestArchiveExtraction::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("extracted");

    ZipBuilder two;
    two.add(fileEntry("one.txt", patterned(4000, 9))).add(fileEntry("two.txt", "two"));
    const QByteArray whole = two.build();
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << false << 0 << 0;
    QTest::newRow("not an archive") << QByteArray("just some text\n") << false << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0;
    // minizip finds no end record at offset 0, so an archive without entries
    // counts as unreadable and stays.
    QTest::newRow("no entries") << ZipBuilder().build() << false << 0 << 0;
    QTest::newRow("overlapping entries") << overlappingArchive() << false << 0 << 0;
    QTest::newRow("more entries claimed than present")
        << ZipBuilder(two).claimEntries(60000).build() << true << 60000 << 2;
}

// However much of the end record is cut off, the archive never passes for
// complete unless every entry really was written.
void TestArchiveExtraction::cutEndRecord_data()
{
    QTest::addColumn<int>("cut");
    for (int cut : {1, 2, 5, 9, 10, 12, 13, 17, 18, 21, 22})
        QTest::addRow("%d bytes", cut) << cut;
}

void TestArchiveExtraction::cutEndRecord()
{
    QFETCH(int, cut);
    const QByteArray one = patterned(4000, 9);
    const QByteArray whole = ZipBuilder().add(fileEntry("one.txt", one)).add(fileEntry("two.txt", "two")).build();
    const QString archive = work(QStringLiteral("cut.zip"));
    QVERIFY(writeFile(archive, whole.left(whole.size() - cut)));

    if (extract(archive).complete()) {
        QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("one.txt"))), one);
        QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("two.txt"))), QByteArray("two"));
    }
}

void TestArchiveExtraction::damagedArchives()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    QFETCH(int, entries);
    QFETCH(int, extracted);
    const QString archive = work(QStringLiteral("damaged.zip"));
    QVERIFY(writeFile(archive, bytes));

    const ExtractionSummary summary = extract(archive);
    QCOMPARE(summary.opened, opened);
    QCOMPARE(summary.entries, entries);
    QCOMPARE(summary.extracted, extracted);
    QCOMPARE(summary.complete(), opened && entries == extracted);
    QCOMPARE(treeBelow(m_sandbox->root()).size(), extracted);
    if (entries > extracted) {
        QCOMPARE(m_reports.size(), extracted + 1);
        QCOMPARE(m_reports.last().name, "entries 2 to " + std::to_string(entries - 1));
    }
}

void TestArchiveExtraction::preparingWritesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("reports"); // fate and name of each, "" for the archive that does not open

    ZipEntrySpec damaged = fileEntry("bin/damaged.dll", "d");
    damaged.damagedLocalHeader = true;
    ZipEntrySpec wrongCrc = fileEntry("bin/crc.dll", "c");
    wrongCrc.crc = 0x12345678;
    const QByteArray mixed = ZipBuilder()
                                 .add(fileEntry("bin/a.dll", patterned(3000, 2)))
                                 .add(fileEntry("../../..", "climbs"))
                                 .add(damaged)
                                 .add(fileEntry("CON", "device"))
                                 .add(wrongCrc)
                                 .add(fileEntry("readme.txt", "readme"))
                                 .build();
    // Found out only by unpacking, so told by the writing: the checksum.
    QTest::newRow("entries of every fate")
        << mixed << QStringList{"to extract bin/a.dll", "skipped ../../..",       "failed bin/damaged.dll",
                                "skipped CON",          "to extract bin/crc.dll", "to extract readme.txt"};
    QTest::newRow("a zip bomb") << overlappingArchive() << QStringList{QString()};
    const QByteArray two = ZipBuilder().add(fileEntry("one.txt", "one")).add(fileEntry("two.txt", "two")).build();
    QTest::newRow("cut short") << two.left(two.size() / 2) << QStringList{QString()};
}

// All that can be known without writing is known, and nothing is written
// until the prepared archive is extracted: what updfinish does while its
// question waits.
void TestArchiveExtraction::preparingWritesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, reports);
    const QString archive = work(QStringLiteral("update.zip"));
    QVERIFY(writeFile(archive, bytes));
    QDir::setCurrent(m_sandbox->root());
    const QStringList before = m_sandbox->listing();

    PreparedArchive prepared = prepareArchive(archive.toStdString());

    QCOMPARE(m_sandbox->listing(), before);
    const bool opened = bool(prepared.archive);
    QStringList planned;
    for (const PreparedArchive::Step& step : prepared.steps) {
        const char* fate = step.index >= 0                          ? "to extract "
                           : step.report.fate == EntryFate::Skipped ? "skipped "
                                                                    : "failed ";
        planned << fate + QString::fromStdString(step.report.name);
    }
    QCOMPARE(planned, opened ? reports : QStringList());
    QCOMPARE(opened, !reports.first().isEmpty());

    const ExtractionSummary summary =
        extractPrepared(prepared, [this](const EntryReport& report) { m_reports << report; });
    QCOMPARE(summary.opened, opened);
    if (!opened) {
        QCOMPARE(m_sandbox->listing(), before);
        return;
    }
    QCOMPARE(m_reports.size(), reports.size());
    QCOMPARE(summary.extracted, 2);
    QCOMPARE(reportFor(QStringLiteral("bin/crc.dll")).reason, std::string("checksum mismatch"));
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("bin/a.dll"))), patterned(3000, 2));
    QCOMPARE(readFile(m_sandbox->rootPath(QStringLiteral("readme.txt"))), QByteArray("readme"));
}

QTEST_GUILESS_MAIN(TestArchiveExtraction)
#include "TestArchiveExtraction.moc"
