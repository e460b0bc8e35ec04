// The mirror panel in the window: which dress each screen gets and what the
// window clears with it, the language switch, and screenshots of the console
// with a mirrored signature in Chinese and in English. The dresses themselves
// are tested without a window in the mirror suite.

#include "CanvasPixels.h"
#include "WindowFixture.h"

#include "HandWriteWidget.h"
#include "ui_USBHIDWidget.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>

namespace {

const QStringList kEnglishCaptions{"Sign Board", "Submit", "Cancel", "Re-sign"};

} // namespace

// Named so because the window lets its mirror-panel tests in under this name.
class TestWindowMirror : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void panelSwitchClearsFlags_data();
    void panelSwitchClearsFlags();
    void languageSwitchKeepsEditTexts();
    void languageSwitchRedressesPanelWhileMirroring_data();
    void languageSwitchRedressesPanelWhileMirroring();
    void languageSwitchLeavesLabelsEmptyWithoutMirroring();
    void consoleScreenshots();

private:
    void openWindow(bool padAttached);
    QStringList panelTexts() const;
    void chooseLanguage(int index);

    std::unique_ptr<windowtest::ScratchDirectory> m_scratch;
    std::unique_ptr<windowtest::MessageBoxCloser> m_boxes;
    windowtest::AgentWindow m_window;
};

void TestWindowMirror::init()
{
    vpad::VirtualPad::instance().reset();
    m_scratch = std::make_unique<windowtest::ScratchDirectory>();
    m_boxes = std::make_unique<windowtest::MessageBoxCloser>();
}

void TestWindowMirror::cleanup()
{
    m_window.reset();
    QCOMPARE(vpad::VirtualPad::instance().protocolErrors(), QStringList());
    m_boxes.reset();
    m_scratch.reset();
}

void TestWindowMirror::openWindow(bool padAttached)
{
    vpad::VirtualPad::instance().setAttached(padAttached);
    m_window.make();
    const QString result = padAttached ? QStringLiteral("连接成功!\n") : QStringLiteral("连接失败!\n");
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(result));
}

QStringList TestWindowMirror::panelTexts() const
{
    const Ui::USBHIDWidget& ui = *m_window->ui;
    return {ui.headLabel->text(), ui.tailLabel->text(), ui.tailLabel_2->text(), ui.tailLabel_3->text()};
}

void TestWindowMirror::chooseLanguage(int index)
{
    m_window->ui->comboBox->setCurrentIndex(index);
}

void TestWindowMirror::panelSwitchClearsFlags_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("keepsPicture");

    const QStringList empty{"", "", "", ""};
    QTest::newRow("0 Chinese") << 0 << QStringList{"请签名", "确定", "取消", "重签"} << false;
    QTest::newRow("1 English") << 1 << kEnglishCaptions << false;
    QTest::newRow("2 whiteboard") << 2 << empty << false;
    // Mode 3 shows the French screen's picture, which is no resource: empty as well.
    QTest::newRow("3 picture") << 3 << empty << false;
    QTest::newRow("-1 no dress") << -1 << kEnglishCaptions << true;
    QTest::newRow("4 no dress") << 4 << kEnglishCaptions << true;
}

// The captions are fixed texts: they do not follow the window's language.
void TestWindowMirror::panelSwitchClearsFlags()
{
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(bool, keepsPicture);

    openWindow(false);
    for (int language : {0, 1}) {
        chooseLanguage(language);
        m_window->setMirrorPanel(1);
        QPixmap picture(800, 480);
        picture.fill(Qt::green);
        m_window->ui->bgLabel->setPixmap(picture);
        m_window->m_handWrite->m_signAreaOnly = true;
        m_window->m_formShown = true;

        m_window->setMirrorPanel(mode);
        QCOMPARE(panelTexts(), texts);
        QVERIFY(!m_window->m_handWrite->m_signAreaOnly);
        QVERIFY(!m_window->m_formShown);
        QCOMPARE(m_window->ui->bgLabel->pixmap(Qt::ReturnByValue).isNull(), !keepsPicture);
    }
}

void TestWindowMirror::languageSwitchKeepsEditTexts()
{
    openWindow(false);
    m_window->ui->nameEdit->setText(QStringLiteral("김철수"));
    m_window->ui->timeEdit->setText(QStringLiteral("1975.12.31"));
    chooseLanguage(1);
    QCOMPARE(m_window->ui->pushButton_13->text(), QStringLiteral("Connect"));
    chooseLanguage(0);
    QCOMPARE(m_window->ui->pushButton_13->text(), QStringLiteral("连接"));
    QCOMPARE(m_window->ui->nameEdit->text(), QStringLiteral("김철수"));
    QCOMPARE(m_window->ui->timeEdit->text(), QStringLiteral("1975.12.31"));
}

void TestWindowMirror::languageSwitchRedressesPanelWhileMirroring_data()
{
    QTest::addColumn<int>("screenType");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QRect>("canvas");

    QTest::newRow("Chinese screen") << 0 << "请签名" << QRect(2, 40, 800, 400);
    QTest::newRow("English screen") << 1 << "Sign Board" << QRect(2, 40, 800, 400);
    QTest::newRow("whiteboard") << 2 << "" << QRect(2, 0, 800, 480);
    QTest::newRow("signing form") << 3 << "" << QRect(2, 40, 800, 400);
    // French screen and no screen: only the flags are cleared; the captions
    // step has emptied the labels and the canvas stays where it was.
    QTest::newRow("French screen") << 4 << "" << QRect(2, 40, 800, 400);
    QTest::newRow("no screen") << -1 << "" << QRect(2, 40, 800, 400);
}

void TestWindowMirror::languageSwitchRedressesPanelWhileMirroring()
{
    QFETCH(int, screenType);
    QFETCH(QString, head);
    QFETCH(QRect, canvas);

    openWindow(false);
    m_window->setMirrorPanel(1);
    m_window->m_session->m_mirrorOn = true;
    m_window->m_session->m_screenType = screenType;
    m_window->m_handWrite->m_signAreaOnly = true;
    chooseLanguage(1);
    QCOMPARE(m_window->ui->headLabel->text(), head);
    QCOMPARE(m_window->m_handWrite->geometry(), canvas);
    QVERIFY(!m_window->m_handWrite->m_signAreaOnly);
    QCOMPARE(m_window->m_session->m_screenType, screenType);
}

void TestWindowMirror::languageSwitchLeavesLabelsEmptyWithoutMirroring()
{
    openWindow(false);
    m_window->setMirrorPanel(0);
    chooseLanguage(1);
    QCOMPARE(panelTexts(), (QStringList{"", "", "", ""}));
    QCOMPARE(m_window->m_handWrite->geometry(), QRect(2, 40, 800, 400));
}

// The console as a user would see it: mirroring on, the pad's signing screen
// asked for, a signature streamed from the pad drawn on the panel.
void TestWindowMirror::consoleScreenshots()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    openWindow(true);
    const QString folder = QStringLiteral(ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    m_window->show();

    const struct
    {
        int language;
        const char* screenButton;
        const char* file;
        QString head;
    } shots[] = {
        {0, "pushButton_4", "console-zh.png", QStringLiteral("请签名")},
        {1, "pushButton_15", "console-en.png", QStringLiteral("Sign Board")},
    };
    for (const auto& shot : shots) {
        chooseLanguage(shot.language);
        // As the mirroring-on button leaves it.
        m_window->m_session->m_mirrorOn = true;
        m_window->ui->pushButton_10->setEnabled(false);
        m_window->ui->pushButton_18->setEnabled(true);
        const QString reply = QStringLiteral("收到设置语言回复！\n");
        const int replies = windowtest::logEntries(*m_window).count(reply);
        m_window->findChild<QPushButton*>(shot.screenButton)->click();
        QCOMPARE(m_window->ui->headLabel->text(), shot.head);
        // The pad's reply clears the mirrored strokes, so the signature comes after it.
        QTRY_COMPARE(windowtest::logEntries(*m_window).count(reply), replies + 1);

        pad.playSignature();
        QTRY_COMPARE(pad.pendingInputReports(), 0);
        QTRY_VERIFY(drawnPixels(m_window->m_handWrite) > 1000);

        const QImage console = m_window->grab().toImage();
        QCOMPARE(console.size(), QSize(1366, 897));
        QVERIFY(console.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
}

QTEST_MAIN(TestWindowMirror)
#include "TestWindowMirror.moc"
