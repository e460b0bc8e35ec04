// Which settings files padagent believes: none that another user could have
// written, as sshd judges its own (the file and every folder above it).

#include "AgentSettings.h"
#include "DebugCapture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestAgentSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void whoMayHaveWritten_data();
    void whoMayHaveWritten();

private:
    // A folder of its own for each case: each file is told of once only.
    QString configFolder() const { return m_root.filePath(QString::fromLatin1(QTest::currentDataTag())); }
    QString file() const { return configFolder() + QStringLiteral("/padagent/padagent.conf"); }

    QTemporaryDir m_root;
};

void TestAgentSettings::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("none"))));
}

void TestAgentSettings::whoMayHaveWritten_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("owner"); // 0: padagent's own user
    QTest::addColumn<bool>("believed");

    // The temporary folder lies in /tmp: root's, writable by all, sticky.
    QTest::newRow("the user's own, 644") << "file" << 0644 << 0u << true;
    QTest::newRow("the file writable by all") << "file" << 0666 << 0u << false;
    QTest::newRow("the file writable by its group") << "file" << 0664 << 0u << false;
    QTest::newRow("its folder writable by all, not sticky") << "folder" << 0777 << 0u << false;
    QTest::newRow("its folder sticky but not root's") << "folder" << 01777 << 65534u << false;
    QTest::newRow("the file of another user") << "file" << 0644 << 65534u << false;
    QTest::newRow("a folder above of another user") << "folder" << 0755 << 65534u << false;
}

void TestAgentSettings::whoMayHaveWritten()
{
    QFETCH(QString, what);
    QFETCH(int, mode);
    QFETCH(uint, owner);
    QFETCH(bool, believed);
    if (owner != 0 && geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));

    QVERIFY(QDir().mkpath(QFileInfo(file()).path()));
    QSettings(file(), QSettings::IniFormat)
        .setValue(QStringLiteral("web/origins"), QStringLiteral("https://x.example"));
    const QString judged = what == QLatin1String("file") ? file() : QFileInfo(file()).path();
    const QByteArray path = QFile::encodeName(judged);
    QCOMPARE(chmod(path.constData(), mode_t(mode)), 0);
    if (owner != 0)
        QCOMPARE(chown(path.constData(), owner, owner), 0);

    DebugCapture debug;
    for (int read = 0; read < 2; ++read) {
        const QVariant origins = settings::settingValue(QStringLiteral("web/origins"), QStringLiteral("none"));
        QCOMPARE(origins.toString(), believed ? QStringLiteral("https://x.example") : QStringLiteral("none"));
    }
    QCOMPARE(debug.startingWith(QStringLiteral("settings: ignored ")).size(), believed ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestAgentSettings)
#include "TestAgentSettings.moc"
