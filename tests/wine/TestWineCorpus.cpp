// Every archive of the Linux corpus (updfinish_seeds) goes through the real
// updfinish on Linux (its question box on Xvfb, Yes pressed with xdotool) and
// through the real updfinish.exe under Wine (Yes pressed in its box by
// RunFinishers.exe), each in a program folder of its own with a stand-in
// Notarix.exe. The two runs must leave the same tree (names, sizes, contents,
// access and modification times, write bits), the same log and the same exit
// code, but for the differences Windows makes by design, listed below.

#include "support/QuestionBox.h"
#include "support/Sandbox.h"

#include "XServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

using namespace updtest;

namespace {

constexpr int kRunTimeoutMs = 30000;
constexpr int kMarkTimeoutMs = 10000;
constexpr int kWineTimeoutSeconds = 500;
const QString kTimeZone = QStringLiteral("Europe/Berlin"); // the Wine runner's

// What a Linux run and a Windows run may differ in, and why.
struct Difference
{
    const char* what;
    const char* why;
};

const Difference kNamesInTheAnsiCodePage = {
    "names in the ANSI code page",
    "an entry without the UTF-8 flag (bit 11) has its name in the ANSI code page: Linux writes its bytes as they "
    "are, Windows reads them in the code page (936 here) and writes the characters. The Linux name is compared as "
    "GBK text."};
const Difference kExecuteBits = {"execute bits",
                                 "Windows keeps no execute bits: only the write bits are compared, as read-only."};
const Difference kSystemErrorTexts = {
    "system error texts",
    "a failure of the system is told in its own words: strerror on Linux, \"Windows error N\" on Windows. A log "
    "line is compared up to the parenthesis where the system's text begins."};
const Difference kDifferences[] = {kNamesInTheAnsiCodePage, kExecuteBits, kSystemErrorTexts};

// The program, its stand-in host program and what they leave are not the
// archive's; the log is compared line by line.
const QSet<QByteArray> kNotFromTheArchive = {"updfinish", "updfinish.exe", "Notarix.exe", "started.mark",
                                             "updfinish.log"};

const QByteArray kStandIn = "#!/bin/sh\n"
                            "touch \"$(dirname \"$0\")/started.mark\"\n";

struct Entry
{
    bool folder = false;
    bool timed = true; // false for the archive, whose times are its copy's
    qint64 size = 0;
    QByteArray digest;
    qint64 accessNs = 0;
    qint64 modificationNs = 0;
    int writeBits = 0;
};

struct Run
{
    bool asked = false;
    int exitCode = -1;
    bool started = false;
    QStringList log;
    std::map<QString, Entry> tree; // relative path, folders ending in "/"
    QStringList namesReadAsGbk;
};

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

QString shownName(const QByteArray& bytes, Run& run)
{
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0)
        return utf8;
    run.namesReadAsGbk << QString::fromLatin1(bytes.toHex());
    return QTextCodec::codecForName("GBK")->toUnicode(bytes);
}

// Times before contents: reading a file may move its access time. `files`
// takes each file's path as bytes, since a name in GBK has no other form.
void listTree(const QByteArray& folder, const QString& prefix, Run& run, std::map<QString, QByteArray>& files)
{
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return;
    while (const dirent* found = ::readdir(directory)) {
        const QByteArray name(found->d_name);
        if (name == "." || name == ".." || (prefix.isEmpty() && kNotFromTheArchive.contains(name)))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0)
            continue;
        Entry entry;
        entry.folder = S_ISDIR(info.st_mode);
        entry.size = entry.folder ? 0 : qint64(info.st_size);
        entry.accessNs = nanoseconds(info.st_atim);
        entry.modificationNs = nanoseconds(info.st_mtim);
        entry.writeBits = int(info.st_mode & 0222);
        const QString relative = prefix + shownName(name, run) + (entry.folder ? QStringLiteral("/") : QString());
        run.tree[relative] = entry;
        if (entry.folder)
            listTree(path, relative, run, files);
        else
            files[relative] = path;
    }
    ::closedir(directory);
}

QByteArray readBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    ssize_t got;
    while (file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, int(got));
    if (file >= 0)
        ::close(file);
    return bytes;
}

void record(const QString& folder, const QString& archive, Run& run)
{
    std::map<QString, QByteArray> files;
    listTree(QFile::encodeName(folder), QString(), run, files);
    for (const auto& [relative, path] : files)
        run.tree[relative].digest = QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1);
    if (run.tree.count(archive))
        run.tree[archive].timed = false;
    run.namesReadAsGbk.removeDuplicates();
    run.log = QString::fromUtf8(readFile(folder + QStringLiteral("/updfinish.log")))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString describe(const Entry& entry)
{
    if (entry.folder)
        return QStringLiteral("folder, write bits %1").arg(entry.writeBits, 0, 8);
    if (!entry.timed)
        return QStringLiteral("%1 bytes, sha1 %2, write bits %3")
            .arg(entry.size)
            .arg(QString::fromLatin1(entry.digest.toHex().left(12)))
            .arg(entry.writeBits, 0, 8);
    return QStringLiteral("%1 bytes, sha1 %2, access %3, modification %4, write bits %5")
        .arg(entry.size)
        .arg(QString::fromLatin1(entry.digest.toHex().left(12)))
        .arg(entry.accessNs)
        .arg(entry.modificationNs)
        .arg(entry.writeBits, 0, 8);
}

// A log line without the system's own words at its end: "(NAME: TEXT)",
// where TEXT is "Windows error N" or strerror's, which begins with a capital
// letter; updfinish's own reasons begin with a small one.
QString withoutSystemText(const QString& line)
{
    static const QRegularExpression systemText(QStringLiteral("(\\((?:.*: )?)(Windows error \\d+|[A-Z][^()]*)\\)$"));
    const QRegularExpressionMatch match = systemText.match(line);
    return match.hasMatch() ? line.left(match.capturedStart(2)) + QStringLiteral("<the system's text>)") : line;
}

bool waitForFile(const QString& path)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path) && waited.elapsed() < kMarkTimeoutMs)
        QThread::msleep(20);
    return QFile::exists(path);
}

QString windowsPath(const QString& path)
{
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

class TestWineCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesTheLinuxRun_data();
    void matchesTheLinuxRun();

private:
    // Program folders in Chinese, as the host application's may be.
    QString linuxFolder(const QString& archive) const
    {
        return m_work.filePath(QStringLiteral("linux/升级/") + archive);
    }
    QString windowsFolder(const QString& archive) const
    {
        return m_work.filePath(QStringLiteral("windows/升级/") + archive);
    }
    void prepareFolders();
    void runOnLinux(const QString& archive);
    void runUnderWine();

    QTemporaryDir m_work;
    QStringList m_archives;
    std::map<QString, Run> m_linux;
    std::map<QString, Run> m_windows;
    std::unique_ptr<XServer> m_server;
};

void TestWineCorpus::initTestCase()
{
    QVERIFY(m_work.isValid());
    const QString corpus = m_work.filePath(QStringLiteral("corpus"));
    QProcess seeds;
    seeds.start(QStringLiteral(SEEDS_BINARY), {corpus});
    QVERIFY(seeds.waitForFinished(kRunTimeoutMs) && seeds.exitCode() == 0);
    m_archives = QDir(corpus).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    QVERIFY(m_archives.size() > 20);
    prepareFolders();

    m_server = std::make_unique<XServer>();
    QVERIFY2(m_server->start(), "Xvfb did not start");
    for (const QString& archive : m_archives)
        runOnLinux(archive);
    runUnderWine();
    for (const QString& archive : m_archives) {
        record(linuxFolder(archive), archive, m_linux[archive]);
        record(windowsFolder(archive), archive, m_windows[archive]);
    }
    std::printf("Differences by design:\n");
    for (const Difference& difference : kDifferences)
        std::printf("  %s: %s\n", difference.what, difference.why);
}

void TestWineCorpus::prepareFolders()
{
    const QString corpus = m_work.filePath(QStringLiteral("corpus"));
    const QString programs = QStringLiteral(WINDOWS_PROGRAMS);
    for (const QString& archive : m_archives) {
        const QString linux = linuxFolder(archive);
        const QString windows = windowsFolder(archive);
        QVERIFY(QDir().mkpath(linux) && QDir().mkpath(windows));
        for (const QString& folder : {linux, windows})
            QVERIFY(QFile::copy(corpus + QLatin1Char('/') + archive, folder + QLatin1Char('/') + archive));
        QVERIFY(QFile::copy(QStringLiteral(UPDFINISH_BINARY), linux + QStringLiteral("/updfinish")));
        QVERIFY(writeFile(linux + QStringLiteral("/Notarix.exe"), kStandIn));
        QVERIFY(QFile::setPermissions(linux + QStringLiteral("/Notarix.exe"),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::copy(programs + QStringLiteral("/updfinish.exe"), windows + QStringLiteral("/updfinish.exe")));
        QVERIFY(QFile::copy(programs + QStringLiteral("/StartedMark.exe"), windows + QStringLiteral("/Notarix.exe")));
    }
}

void TestWineCorpus::runOnLinux(const QString& archive)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_server->display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TZ"), kTimeZone);
    environment.remove(QStringLiteral("XAUTHORITY"));
    const QString folder = linuxFolder(archive);
    QProcess finisher;
    finisher.setProcessEnvironment(environment);
    finisher.setWorkingDirectory(m_work.path());
    finisher.start(folder + QStringLiteral("/updfinish"), {archive});
    QVERIFY(finisher.waitForStarted());
    Run& run = m_linux[archive];
    run.asked = answerQuestionBox(environment, QStringLiteral("alt+y"), finisher);
    QVERIFY2(run.asked, qPrintable(archive + QStringLiteral(": the answer did not end the program")));
    run.exitCode = finisher.exitStatus() == QProcess::NormalExit ? finisher.exitCode() : -1;
    run.started = waitForFile(folder + QStringLiteral("/started.mark"));
}

void TestWineCorpus::runUnderWine()
{
    const QString list = m_work.filePath(QStringLiteral("runs.txt"));
    const QString results = m_work.filePath(QStringLiteral("results.txt"));
    QByteArray lines;
    for (const QString& archive : m_archives)
        lines += (windowsPath(windowsFolder(archive)) + QLatin1Char('\t') + archive + QLatin1Char('\n')).toUtf8();
    QVERIFY(writeFile(list, lines));
    QProcess wine;
    wine.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer took;
    took.start();
    wine.start(QStringLiteral("bash"),
               {QStringLiteral(WINE_SCRIPT), QStringLiteral("run"), QStringLiteral(WINE_FOLDER),
                QString::number(kWineTimeoutSeconds), QStringLiteral(WINDOWS_PROGRAMS "/RunFinishers.exe"),
                windowsPath(list), windowsPath(results)});
    QVERIFY(wine.waitForFinished((kWineTimeoutSeconds + 30) * 1000));
    QCOMPARE(wine.exitCode(), 0);
    std::printf("%d archives through updfinish.exe under Wine in %.1f s\n", int(m_archives.size()),
                took.elapsed() / 1000.0);
    const QList<QByteArray> outcomes = readFile(results).split('\n');
    for (int i = 0; i < m_archives.size(); ++i) {
        const QList<QByteArray> fields = outcomes.value(i).split(' ');
        QVERIFY2(fields.size() == 3, qPrintable(m_archives.at(i)));
        Run& run = m_windows[m_archives.at(i)];
        run.asked = fields.at(0) == "1";
        run.exitCode = fields.at(1).toInt();
        run.started = fields.at(2) == "1";
    }
}

void TestWineCorpus::matchesTheLinuxRun_data()
{
    QTest::addColumn<QString>("archive");
    for (const QString& archive : m_archives)
        QTest::newRow(qPrintable(archive)) << archive;
}

void TestWineCorpus::matchesTheLinuxRun()
{
    QFETCH(QString, archive);
    const Run& linux = m_linux[archive];
    const Run& windows = m_windows[archive];
    QVERIFY2(linux.asked && windows.asked, "a question was not answered");
    QCOMPARE(windows.exitCode, linux.exitCode);
    QCOMPARE(windows.started, linux.started);

    QStringList linuxLog;
    QStringList windowsLog;
    for (const QString& line : linux.log)
        linuxLog << withoutSystemText(line);
    for (const QString& line : windows.log)
        windowsLog << withoutSystemText(line);
    // In full: QCOMPARE cuts long names short, where they differ.
    QVERIFY2(windowsLog == linuxLog,
             qPrintable(QStringLiteral("\nWindows:\n%1\nLinux:\n%2")
                            .arg(windowsLog.join(QLatin1Char('\n')), linuxLog.join(QLatin1Char('\n')))));

    QStringList linuxTree;
    QStringList windowsTree;
    for (const auto& [path, entry] : linux.tree)
        linuxTree << path + QStringLiteral(": ") + describe(entry);
    for (const auto& [path, entry] : windows.tree)
        windowsTree << path + QStringLiteral(": ") + describe(entry);
    QCOMPARE(windowsTree, linuxTree);
    QVERIFY(windows.namesReadAsGbk.isEmpty());
    if (!linux.namesReadAsGbk.isEmpty())
        qInfo("%s: %s", kNamesInTheAnsiCodePage.what, qPrintable(linux.namesReadAsGbk.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestWineCorpus)
#include "TestWineCorpus.moc"
