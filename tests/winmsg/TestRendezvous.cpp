#include "Rendezvous.h"
#include "WinMsgTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestRendezvous : public QObject
{
    Q_OBJECT

private slots:
    void folderLocation_data();
    void folderLocation();
    void createsMissingFolderPrivate();
    void refusesUnsafeFolder_data();
    void refusesUnsafeFolder();
    void refusesForeignOwner();
    void nameValidity_data();
    void nameValidity();
    void refusesPathLongerThanASocketAddress();
};

void TestRendezvous::folderLocation_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("runtimeDir");
    QTest::addColumn<QString>("expected");

    const QString fallback = QStringLiteral("/tmp/winmsg-%1").arg(::geteuid());
    QTest::newRow("absolute") << true << QByteArray("/run/user/42") << QStringLiteral("/run/user/42/winmsg");
    QTest::newRow("relative") << true << QByteArray("run/user/42") << fallback;
    QTest::newRow("empty") << true << QByteArray() << fallback;
    QTest::newRow("unset") << false << QByteArray() << fallback;
}

void TestRendezvous::folderLocation()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QString, expected);
    const RuntimeFolder restoreAfterwards;
    if (set)
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
    else
        qunsetenv("XDG_RUNTIME_DIR");

    QCOMPARE(rendezvous::folderPath(), expected);
}

void TestRendezvous::createsMissingFolderPrivate()
{
    const mode_t previousMask = ::umask(0);
    const RuntimeFolder folder;

    QCOMPARE(rendezvous::socketPath(QStringLiteral("padagent")), folder.socketFile(QStringLiteral("padagent")));
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(folder.rendezvous()).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    ::umask(previousMask);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestRendezvous::refusesUnsafeFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("warning");

    const QString permissions = QStringLiteral("it grants permissions to group or others");
    QTest::newRow("group may read") << "folder" << 0740 << permissions;
    QTest::newRow("group may enter") << "folder" << 0710 << permissions;
    QTest::newRow("others may enter") << "folder" << 0701 << permissions;
    QTest::newRow("others may write") << "folder" << 0702 << permissions;
    QTest::newRow("symbolic link to a private folder") << "symlink" << 0700 << QStringLiteral("it is not a folder");
    QTest::newRow("a file") << "file" << 0600 << QStringLiteral("it is not a folder");
    QTest::newRow("runtime folder missing") << "no runtime folder" << 0700 << QStringLiteral("cannot create it");
}

void TestRendezvous::refusesUnsafeFolder()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, warning);
    const RuntimeFolder folder;
    const QByteArray rendezvousPath = QFile::encodeName(folder.rendezvous());
    if (kind == QLatin1String("folder")) {
        QCOMPARE(::mkdir(rendezvousPath.constData(), 0700), 0);
    } else if (kind == QLatin1String("symlink")) {
        const QByteArray target = QFile::encodeName(folder.path() + QStringLiteral("/elsewhere"));
        QCOMPARE(::mkdir(target.constData(), 0700), 0);
        QCOMPARE(::symlink(target.constData(), rendezvousPath.constData()), 0);
    } else if (kind == QLatin1String("file")) {
        QFile file(folder.rendezvous());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path() + QStringLiteral("/gone")));
    }
    if (kind != QLatin1String("symlink"))
        ::chmod(rendezvousPath.constData(), mode_t(mode));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^winmsg: not using the folder .*: %1").arg(warning)));
    QVERIFY(rendezvous::socketPath(QStringLiteral("padagent")).isEmpty());
}

void TestRendezvous::refusesForeignOwner()
{
    if (::geteuid() != 0)
        QSKIP("only root can hand a folder to another user");
    const RuntimeFolder folder;
    folder.createRendezvous();
    QCOMPARE(::chown(QFile::encodeName(folder.rendezvous()).constData(), 65534, 65534), 0);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("not using the folder .*: it is owned by user 65534")));
    QVERIFY(rendezvous::socketPath(QStringLiteral("padagent")).isEmpty());
}

void TestRendezvous::nameValidity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("PrintDlg") << "PrintDlg" << true;
    QTest::newRow("padagent") << "padagent" << true;
    QTest::newRow("dot inside") << "print.dlg" << true;
    QTest::newRow("spaces and non-ASCII") << QStringLiteral("签名 窗口") << true;
    QTest::newRow("64 bytes") << QString(64, QLatin1Char('a')) << true;
    QTest::newRow("64 bytes of two-byte characters") << QString(32, QChar(0x00E9)) << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("65 bytes") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("66 bytes of two-byte characters") << QString(33, QChar(0x00E9)) << false;
    QTest::newRow("slash") << "Print/Dlg" << false;
    QTest::newRow("parent folder") << "../padagent" << false;
    QTest::newRow("leading dot") << ".padagent" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("NUL inside") << (QStringLiteral("Print") + QChar(0) + QStringLiteral("Dlg")) << false;
    QTest::newRow("lone surrogate") << (QStringLiteral("Print") + QChar(0xD800)) << false;
}

void TestRendezvous::nameValidity()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const RuntimeFolder folder;

    QCOMPARE(rendezvous::isValidName(name), valid);
    QCOMPARE(rendezvous::socketPath(name).isEmpty(), !valid);
}

void TestRendezvous::refusesPathLongerThanASocketAddress()
{
    const RuntimeFolder folder;
    const QString deep = folder.path() + QLatin1Char('/') + QString(60, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^winmsg: the socket path .* is too long")));
    QVERIFY(rendezvous::socketPath(QString(40, QLatin1Char('n'))).isEmpty());
    QVERIFY(!rendezvous::socketPath(QStringLiteral("n")).isEmpty());
}

QTEST_GUILESS_MAIN(TestRendezvous)
#include "TestRendezvous.moc"
