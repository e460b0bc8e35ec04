// One run of the finisher in a temporary program folder, the question
// answered through the platform layer's test hook and a stand-in
// "Notarix.exe" that leaves a mark when it is started.

#include "core/Finisher.h"
#include "core/Texts.h"
#include "platform/Question.h"

#include "support/Sandbox.h"
#include "support/ZipBuilder.h"

#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace updfinish;
using namespace updtest;

namespace {

constexpr int kMarkTimeoutMs = 10000;
constexpr int kOpenTimeoutMs = 5000;
constexpr int kSettleMs = 200;

enum class ArchiveKind {
    Missing,
    File,
    Pipe,
    Folder
};

// Records its argument count and working directory.
const QByteArray kStandIn = "#!/bin/sh\n"
                            "echo \"$# $(pwd)\" > \"$(dirname \"$0\")/mark.tmp\"\n"
                            "mv \"$(dirname \"$0\")/mark.tmp\" \"$(dirname \"$0\")/started.mark\"\n";

// True once one of this process's descriptors is open on `path`.
bool waitUntilOpen(const QString& path)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kOpenTimeoutMs) {
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& descriptor :
             descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (descriptor.symLinkTarget() == path)
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

ZipBuilder goodArchive()
{
    ZipEntrySpec folder = fileEntry("bin/");
    folder.externalAttributes = 040755u << 16;
    return ZipBuilder().add(folder).add(fileEntry("bin/a.dll", "dll")).add(fileEntry("readme.txt", "readme"));
}

} // namespace

Q_DECLARE_METATYPE(ArchiveKind)

class TestFinisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completeUpdate_data();
    void completeUpdate();
    void withoutArgumentNothingIsTouched();
    void unreadableArchiveStays_data();
    void unreadableArchiveStays();
    void incompleteUpdateKeepsTheArchive();
    void archiveGivenByAbsolutePath();
    void hostProgramThatCannotStart_data();
    void hostProgramThatCannotStart();
    void logIsReplacedAndShowsNamesSafely();
    void entriesNamedLikeTheLogAreSkipped();
    void secondUpdateOverReadOnlyFiles();
    void archiveIsReadWhileTheQuestionWaits();

private:
    QString root(const QString& relative) const { return m_sandbox->rootPath(relative); }
    void installStandIn();
    int runWith(bool answer, const QStringList& arguments);
    QStringList logLines() const;

    std::unique_ptr<Sandbox> m_sandbox;
    QString m_startFolder;
    QStringList m_questions;
    QStringList m_rootWhenAsked;
};

void TestFinisher::initTestCase()
{
    m_startFolder = QDir::currentPath();
}

void TestFinisher::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_questions.clear();
    m_rootWhenAsked.clear();
}

void TestFinisher::cleanup()
{
    platform::setQuestionHook(nullptr);
    QDir::setCurrent(m_startFolder);
    const QString tree = m_sandbox->listing().join(QLatin1Char('\n'));
    QVERIFY2(m_sandbox->outsideRoot() == m_sandbox->outsideRootAtStart(), qPrintable(tree));
    QVERIFY2(m_sandbox->leftovers().isEmpty(), qPrintable(tree));
    m_sandbox.reset();
}

void TestFinisher::installStandIn()
{
    const QString path = root(QString::fromLatin1(text::kHostProgram));
    QVERIFY(writeFile(path, kStandIn));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

int TestFinisher::runWith(bool answer, const QStringList& arguments)
{
    platform::setQuestionHook([this, answer](const std::string& question) {
        m_questions << QString::fromStdString(question);
        m_rootWhenAsked = QDir(m_sandbox->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        return answer;
    });
    std::vector<std::string> argv{"updfinish"};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    // The finisher must not depend on where it was started from.
    QDir::setCurrent(m_sandbox->outsidePath(QStringLiteral("outer")));
    return Finisher(m_sandbox->root().toStdString()).run(argv);
}

QStringList TestFinisher::logLines() const
{
    return QString::fromUtf8(readFile(root(QString::fromLatin1(text::kLogName))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestFinisher::completeUpdate_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestFinisher::completeUpdate()
{
    QFETCH(bool, answer);
    installStandIn();
    QVERIFY(goodArchive().writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(answer, {QStringLiteral("update.zip")}), exitcode::kDone);

    QCOMPARE(m_questions, QStringList{QString::fromUtf8(text::kQuestion)});
    QVERIFY2(!m_rootWhenAsked.contains(QStringLiteral("readme.txt")), "asked after unpacking");
    QCOMPARE(readFile(root(QStringLiteral("bin/a.dll"))), QByteArray("dll"));
    QCOMPARE(readFile(root(QStringLiteral("readme.txt"))), QByteArray("readme"));
    QVERIFY(!QFile::exists(root(QStringLiteral("update.zip"))));
    QStringList expectedLog{answer ? QStringLiteral("answer: Yes") : QStringLiteral("answer: No"),
                            QStringLiteral("archive: update.zip"),
                            QStringLiteral("extracted: bin/"),
                            QStringLiteral("extracted: bin/a.dll"),
                            QStringLiteral("extracted: readme.txt"),
                            QStringLiteral("archive deleted")};
    if (answer)
        expectedLog << QStringLiteral("Notarix.exe started");
    expectedLog << QStringLiteral("exit code 0");
    QCOMPARE(logLines(), expectedLog);
    if (answer) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root(QStringLiteral("started.mark"))), kMarkTimeoutMs);
        QCOMPARE(readFile(root(QStringLiteral("started.mark"))), "0 " + m_sandbox->root().toUtf8() + "\n");
    } else {
        QVERIFY(!QFile::exists(root(QStringLiteral("started.mark"))));
    }
}

void TestFinisher::withoutArgumentNothingIsTouched()
{
    installStandIn();
    QVERIFY(goodArchive().writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(true, {}), exitcode::kUpdateIncomplete);

    QVERIFY(QFile::exists(root(QStringLiteral("update.zip"))));
    QVERIFY(!QFile::exists(root(QStringLiteral("readme.txt"))));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root(QStringLiteral("started.mark"))), kMarkTimeoutMs);
    QCOMPARE(logLines(), (QStringList{QStringLiteral("answer: Yes"), QStringLiteral("no archive given"),
                                      QStringLiteral("Notarix.exe started"), QStringLiteral("exit code 2")}));
}

void TestFinisher::unreadableArchiveStays_data()
{
    QTest::addColumn<ArchiveKind>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("missing") << ArchiveKind::Missing << QByteArray()
                             << "archive kept: cannot be opened (No such file or directory)";
    QTest::newRow("not an archive") << ArchiveKind::File << QByteArray("MZ not a zip")
                                    << "archive kept: cannot be opened (not a ZIP archive or damaged)";
    const QByteArray whole = goodArchive().build();
    QTest::newRow("truncated") << ArchiveKind::File << whole.left(whole.size() / 2)
                               << "archive kept: cannot be opened (not a ZIP archive or damaged)";
    QTest::newRow("overlapping entries") << ArchiveKind::File << overlappingArchive()
                                         << "archive kept: cannot be opened (entries overlap (a zip bomb))";
    // Neither may block: nobody writes into the pipe.
    QTest::newRow("pipe") << ArchiveKind::Pipe << QByteArray() << "archive kept: cannot be opened (not a regular file)";
    QTest::newRow("folder") << ArchiveKind::Folder << QByteArray()
                            << "archive kept: cannot be opened (not a regular file)";
}

void TestFinisher::unreadableArchiveStays()
{
    QFETCH(ArchiveKind, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, logLine);
    const QString archive = root(QStringLiteral("update.zip"));
    switch (kind) {
    case ArchiveKind::Missing:
        break;
    case ArchiveKind::File:
        QVERIFY(writeFile(archive, content));
        break;
    case ArchiveKind::Pipe:
        QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        break;
    case ArchiveKind::Folder:
        QVERIFY(QDir().mkpath(archive));
        break;
    }

    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kUpdateIncomplete);

    QCOMPARE(QFileInfo::exists(archive), kind != ArchiveKind::Missing);
    QCOMPARE(logLines(), (QStringList{QStringLiteral("answer: No"), QStringLiteral("archive: update.zip"), logLine,
                                      QStringLiteral("exit code 2")}));
    QStringList extracted = QDir(m_sandbox->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    extracted.removeAll(QStringLiteral("update.zip"));
    QCOMPARE(extracted, QStringList{QString::fromLatin1(text::kLogName)});
}

void TestFinisher::incompleteUpdateKeepsTheArchive()
{
    ZipEntrySpec damaged = fileEntry("lib/core.dll", "core");
    damaged.crc = 0x12345678;
    QVERIFY(goodArchive().add(damaged).writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kUpdateIncomplete);

    QVERIFY(QFile::exists(root(QStringLiteral("update.zip"))));
    QVERIFY(QFile::exists(root(QStringLiteral("readme.txt"))));
    QVERIFY(!QFile::exists(root(QStringLiteral("lib/core.dll"))));
    const QStringList log = logLines();
    QVERIFY(log.contains(QStringLiteral("failed: lib/core.dll (checksum mismatch)")));
    QVERIFY(log.contains(QStringLiteral("archive kept: 1 of 4 entries not extracted")));
    QCOMPARE(log.last(), QStringLiteral("exit code 2"));
}

void TestFinisher::archiveGivenByAbsolutePath()
{
    QTemporaryDir elsewhere;
    const QString archive = elsewhere.filePath(QStringLiteral("update.zip"));
    QVERIFY(goodArchive().writeTo(archive));

    QCOMPARE(runWith(false, {archive, QStringLiteral("ignored")}), exitcode::kDone);

    QVERIFY(!QFile::exists(archive));
    QCOMPARE(readFile(root(QStringLiteral("readme.txt"))), QByteArray("readme"));
}

void TestFinisher::hostProgramThatCannotStart_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void TestFinisher::hostProgramThatCannotStart()
{
    QFETCH(bool, present);
    if (present)
        QVERIFY(writeFile(root(QString::fromLatin1(text::kHostProgram)), kStandIn));
    QVERIFY(goodArchive().writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(true, {QStringLiteral("update.zip")}), exitcode::kDone);

    const QStringList log = logLines();
    QCOMPARE(log.size(), 8);
    QVERIFY2(log.at(6).startsWith(QLatin1String("Notarix.exe not started (")), qPrintable(log.at(6)));
    QVERIFY(!QFile::exists(root(QStringLiteral("started.mark"))));
}

void TestFinisher::logIsReplacedAndShowsNamesSafely()
{
    QVERIFY(writeFile(root(QString::fromLatin1(text::kLogName)), QByteArray(5000, 'x')));
    QVERIFY(ZipBuilder()
                .add(fileEntry("line\nbreak.txt", "a"))
                .add(fileEntry("../../..", "b"))
                .writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kUpdateIncomplete);

    QCOMPARE(logLines(), (QStringList{QStringLiteral("answer: No"), QStringLiteral("archive: update.zip"),
                                      QStringLiteral("extracted: line?break.txt"),
                                      QStringLiteral("skipped: ../../.. (leads outside the folder)"),
                                      QStringLiteral("archive kept: 1 of 2 entries not extracted"),
                                      QStringLiteral("exit code 2")}));
}

void TestFinisher::entriesNamedLikeTheLogAreSkipped()
{
    QVERIFY(ZipBuilder()
                .add(fileEntry("updfinish.log", "forged\nexit code 0\n"))
                .add(fileEntry("UPDFINISH.LOG", "forged"))
                .add(fileEntry("readme.txt", "readme"))
                .writeTo(root(QStringLiteral("update.zip"))));

    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kUpdateIncomplete);

    QCOMPARE(logLines(), (QStringList{QStringLiteral("answer: No"), QStringLiteral("archive: update.zip"),
                                      QStringLiteral("skipped: updfinish.log (the log of this run is kept)"),
                                      QStringLiteral("skipped: UPDFINISH.LOG (the log of this run is kept)"),
                                      QStringLiteral("extracted: readme.txt"),
                                      QStringLiteral("archive kept: 2 of 3 entries not extracted"),
                                      QStringLiteral("exit code 2")}));
    QVERIFY(!QFile::exists(root(QStringLiteral("UPDFINISH.LOG"))));
}

// A read-only file stays as it is, so an update that brings it again is
// incomplete and says which file held it back.
void TestFinisher::secondUpdateOverReadOnlyFiles()
{
    ZipEntrySpec readOnly = fileEntry("config/locked.ini", "first");
    readOnly.externalAttributes = 0100444u << 16;
    QVERIFY(ZipBuilder().add(readOnly).writeTo(root(QStringLiteral("update.zip"))));
    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kDone);
    QVERIFY(!QFile::exists(root(QStringLiteral("update.zip"))));

    readOnly.data = "second";
    QVERIFY(
        ZipBuilder().add(readOnly).add(fileEntry("readme.txt", "readme")).writeTo(root(QStringLiteral("update.zip"))));
    QCOMPARE(runWith(false, {QStringLiteral("update.zip")}), exitcode::kUpdateIncomplete);

    QVERIFY(QFile::exists(root(QStringLiteral("update.zip"))));
    QCOMPARE(readFile(root(QStringLiteral("config/locked.ini"))), QByteArray("first"));
    QCOMPARE(readFile(root(QStringLiteral("readme.txt"))), QByteArray("readme"));
    const QStringList log = logLines();
    QVERIFY2(log.contains(QStringLiteral("failed: config/locked.ini (existing read-only file is kept: locked.ini)")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(log.contains(QStringLiteral("archive kept: 1 of 2 entries not extracted")));
}

// The archive is opened and checked while the question waits, so that the
// answer starts the writing at once; nothing is written before the answer.
void TestFinisher::archiveIsReadWhileTheQuestionWaits()
{
    const QString archive = root(QStringLiteral("update.zip"));
    QVERIFY(goodArchive().writeTo(archive));
    bool openedWhileAsked = false;
    QStringList rootBeforeTheAnswer;
    platform::setQuestionHook([&](const std::string&) {
        openedWhileAsked = waitUntilOpen(QFileInfo(archive).canonicalFilePath());
        // The three entries are checked long before this.
        QThread::msleep(kSettleMs);
        rootBeforeTheAnswer = QDir(m_sandbox->root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return false;
    });
    QDir::setCurrent(m_sandbox->outsidePath(QStringLiteral("outer")));

    QCOMPARE(Finisher(m_sandbox->root().toStdString()).run({"updfinish", "update.zip"}), exitcode::kDone);

    QVERIFY2(openedWhileAsked, "the archive was not open while the question waited");
    QCOMPARE(rootBeforeTheAnswer, (QStringList{QStringLiteral("update.zip"), QString::fromLatin1(text::kLogName)}));
    QCOMPARE(readFile(root(QStringLiteral("readme.txt"))), QByteArray("readme"));
}

QTEST_GUILESS_MAIN(TestFinisher)
#include "TestFinisher.moc"
