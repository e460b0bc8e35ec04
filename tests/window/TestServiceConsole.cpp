// The service console on a desktop smaller than its form (the offscreen
// platform's screen is 800 x 600), and its language kept across restarts in
// the user's settings file; an administrator's system file chooses it for
// users who made no choice.

#include "WindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QtTest>

namespace {

// Starts the agent in this process and inspects its console window, with two temporary folders
// standing in for the user's and the system's settings. initTestCase() points the XDG variables at
// those folders once, and init() deletes both files before each test, so a test begins with no
// language chosen. A restart is played by letting one app::Agent go out of scope and constructing
// another. What passes between the two is the settings file, which the tests also write and read
// directly through QSettings.
const QSize kFormSize(1366, 897);

} // namespace

class TestServiceConsole : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void everyControlReachableOnASmallScreen();
    void languageKeptAcrossRestarts();
    void systemFileChoosesTheLanguage();

private:
    QString settingsFile() const { return m_config.filePath(QStringLiteral("padagent/padagent.conf")); }
    QString systemFile() const { return m_system.filePath(QStringLiteral("padagent/padagent.conf")); }

    QTemporaryDir m_config;
    QTemporaryDir m_system;
};

// Before anything reads a setting: Qt takes the folder once per process.
void TestServiceConsole::initTestCase()
{
    // An invalid temporary folder has an empty path, and the variables below would then not lead
    // the agent to a folder owned by the test.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_system.path()));
}

void TestServiceConsole::init()
{
    vpad::VirtualPad::instance().reset();
    // remove() returns false for a file that is not there, which is the normal case before the
    // first test, so its result is not checked.
    QFile::remove(settingsFile());
    QFile::remove(systemFile());
}

void TestServiceConsole::everyControlReachableOnASmallScreen()
{
    windowtest::ScratchDirectory scratch;
    app::Agent agent;
    USBHIDWidget& window = *agent.window();
    window.showConsole();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect available = window.screen()->availableGeometry();
    // Guards the premise: on a screen as large as the form the test would pass without scrolling.
    QVERIFY(available.width() < kFormSize.width() && available.height() < kFormSize.height());
    QVERIFY2(available.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                        .arg(window.frameGeometry().width())
                                                                        .arg(window.frameGeometry().height())
                                                                        .arg(window.frameGeometry().x())
                                                                        .arg(window.frameGeometry().y())));
    auto* area = window.findChild<QScrollArea*>();
    QVERIFY(area);
    // The form keeps its full size inside the scroll area; only the window around it shrinks.
    QCOMPARE(area->widget()->size(), kFormSize);

    QList<QWidget*> controls;
    for (QWidget* control : window.findChildren<QPushButton*>())
        controls << control;
    controls << window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    for (QWidget* control : window.findChildren<QLineEdit*>())
        controls << control;
    // A search that finds few or no controls would let the loop below pass without testing much.
    QVERIFY(controls.size() > 20);
    for (QWidget* control : controls) {
        area->ensureWidgetVisible(control, 0, 0);
        // The control's rectangle in viewport coordinates; the whole of it has to lie inside, not
        // just a corner.
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(control->objectName()));
    }
}

void TestServiceConsole::languageKeptAcrossRestarts()
{
    {
        // The block ends this QSettings before the agent starts, since its destructor writes
        // pending values to the file. The unrelated key shows later that saving the language keeps
        // other settings.
        QSettings other(settingsFile(), QSettings::IniFormat);
        other.setValue(QStringLiteral("web/port"), 8080);
    }
    {
        app::Agent agent;
        USBHIDWidget& window = *agent.window();
        auto* languages = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
        QCOMPARE(languages->currentText(), QStringLiteral("中文"));
        // The default is not written: only a choice is.
        QVERIFY(!QSettings(settingsFile(), QSettings::IniFormat).contains(QStringLiteral("console/language")));
        // One step down from the first entry, made as a user's key press and not through
        // setCurrentIndex().
        QTest::keyClick(languages, Qt::Key_Down);
        QCOMPARE(languages->currentText(), QStringLiteral("English"));
    }
    QSettings saved(settingsFile(), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("console/language")).toString(), QStringLiteral("en"));
    QCOMPARE(saved.value(QStringLiteral("web/port")).toInt(), 8080);

    app::Agent again;
    USBHIDWidget& restarted = *again.window();
    QCOMPARE(restarted.findChild<QComboBox*>(QStringLiteral("comboBox"))->currentText(), QStringLiteral("English"));
    QCOMPARE(restarted.findChild<QLabel*>(QStringLiteral("label_8"))->text(), QStringLiteral("language:"));
}

void TestServiceConsole::systemFileChoosesTheLanguage()
{
    // The temporary QSettings is destroyed at the end of the statement, so the file is written
    // before the agent starts.
    QSettings(systemFile(), QSettings::IniFormat).setValue(QStringLiteral("console/language"), QStringLiteral("en"));
    {
        app::Agent agent;
        auto* languages = agent.window()->findChild<QComboBox*>(QStringLiteral("comboBox"));
        QCOMPARE(languages->currentText(), QStringLiteral("English"));
    }
    // The user's own choice wins over the system's.
    QSettings(settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("console/language"), QStringLiteral("zh"));
    app::Agent agent;
    QCOMPARE(agent.window()->findChild<QComboBox*>(QStringLiteral("comboBox"))->currentText(), QStringLiteral("中文"));
}

QTEST_MAIN(TestServiceConsole)
#include "TestServiceConsole.moc"
