// The window against the virtual pad: start-up, connection states, every command
// button's frame, log entry and state change, every response's presentation.

#include "CanvasPixels.h"
#include "PadReports.h"
#include "WindowFixture.h"

#include "HandWriteWidget.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Drives the agent's window against a virtual pad in the same process and checks the log, the
// buttons, the canvas, the debug lines and the frames that reach the pad. Commands go from a
// button through the window's session to the link thread and on to the pad; responses come back
// the same way and end in the window's log. Because the link runs on its own thread, tests either
// wait with the QTRY macros or call syncWithLink() before they look at recorded commands. The pad
// is one instance shared by the whole process, so init() resets it and builds new helpers, and
// cleanup() takes the window down before them.
const QStringList kAllButtons = {"pushButton",    "pushButton_2",  "pushButton_3",  "pushButton_4",  "pushButton_5",
                                 "pushButton_6",  "pushButton_7",  "pushButton_8",  "pushButton_9",  "pushButton_10",
                                 "pushButton_11", "pushButton_12", "pushButton_13", "pushButton_14", "pushButton_15",
                                 "pushButton_16", "pushButton_17", "pushButton_18", "pushButton_19", "pushButton_20",
                                 "createBtn"};
// What a fresh connection leaves disabled: connect itself, screen on and mirroring off. The last
// two become usable only through their counterparts, pushButton_5 and pushButton_10.
const QStringList kConnectedDisabled = {"pushButton_13", "pushButton_17", "pushButton_18"};

// Keeps the order of kAllButtons, which enabledButtons() follows too, so the two lists can be
// compared directly. With kConnectedDisabled, 18 of the 21 names remain.
QStringList allButtonsBut(const QStringList& disabled)
{
    QStringList enabled = kAllButtons;
    for (const QString& name : disabled)
        enabled.removeOne(name);
    return enabled;
}

// Pad units for a point inside the signature box of the full-panel canvas.
constexpr int kPadInsideX = 3000;
// drawStroke() adds up to 300 to the x and 210 to the y value, so the area around this point has
// to lie inside the box as well.
constexpr int kPadInsideY = 5000;
// Used only to size a wait: the last connection test waits twice this long, so that a show request
// left over from the lost link would have had time to appear.
constexpr int kShowFingerprintAfterUploadMs = 500;
// The pause between a confirmation and its fetch while mirroring. Tests add 500 ms to it before
// they conclude that no fetch is coming.
constexpr int kFetchAfterConfirmationMs = 2000;

} // namespace

// Every test, and every data row, runs between its own init() and cleanup(). Tests set session and
// window fields directly to reach a state without replaying the clicks that lead there, so
// renaming or moving such a field has to be followed here.
class TestUSBHIDWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activityLogKeepsItsLastLines();
    void startUpWithoutPad();
    void startUpWithPad();
    void disconnectLeavesOneEntryAndReleasesThePad();
    void failedConnectionClearsPictureOnlyWhileMirroring_data();
    void failedConnectionClearsPictureOnlyWhileMirroring();
    void connectionSwitchesMirroringOff();

    void commandButtons_data();
    void commandButtons();
    void screenButtonsAlternate();
    void fetchButtonTwiceSendsOnce();
    void languageButtonsDressPanelOnlyWhileMirroring_data();
    void languageButtonsDressPanelOnlyWhileMirroring();
    void fingerprintCaptureCallsBack();

    void responses_data();
    void responses();
    void fingerprintPacketsLeaveLogAlone();
    void confirmationTwiceFetchesOnce();
    void confirmationStamp_data();
    void confirmationStamp();
    void confirmationWhileMirroringFetchesAfter2000ms();
    void delayedFetchDiesWithTheLink_data();
    void delayedFetchDiesWithTheLink();
    void restartReplyLeavesWindowIdle();
    void unplugDuringPenStreaming();
    void fingerprintPictureStaysOffALaterConnection();

private:
    void startWindow(bool padAttached);
    void connectWindow();
    void syncWithLink();
    QList<QByteArray> commandsBeforeSync();
    QStringList enabledButtons() const;
    void drawStroke();
    template <typename T>
    T* child(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }

    // Held by pointer so that init() and cleanup() decide when each helper begins and ends,
    // instead of the lifetime of the test object, which spans all tests.
    std::unique_ptr<windowtest::ScratchDirectory> m_scratch;
    std::unique_ptr<windowtest::MessageBoxCloser> m_boxes;
    std::unique_ptr<windowtest::DebugCapture> m_debug;
    // Declared last and therefore destroyed first, the same order that cleanup() uses.
    windowtest::AgentWindow m_window;
};

void TestUSBHIDWidget::init()
{
    // The pad outlives each test; without the reset, its recorded commands and its open and close
    // counts would carry over into the next one.
    vpad::VirtualPad::instance().reset();
    m_scratch = std::make_unique<windowtest::ScratchDirectory>();
    m_boxes = std::make_unique<windowtest::MessageBoxCloser>();
    m_debug = std::make_unique<windowtest::DebugCapture>();
}

void TestUSBHIDWidget::cleanup()
{
    // The window goes first, so that its shutdown still happens with the debug capture, the
    // message box closer and the scratch directory in place, and so that the checks below cover
    // that shutdown too.
    m_window.reset();
    // Applies to all tests: a protocol error recorded by the pad fails a test even if its own
    // checks passed.
    QCOMPARE(vpad::VirtualPad::instance().protocolErrors(), QStringList());
    QCOMPARE(m_boxes->boxes().size(), 0); // the simulated module sits beside the tests
    m_debug.reset();
    m_boxes.reset();
    m_scratch.reset();
}

// The program's start: construct, show, press connect, hide.
void TestUSBHIDWidget::startWindow(bool padAttached)
{
    // Set before the window exists, so that the first connection attempt already finds the pad in
    // the wanted state.
    vpad::VirtualPad::instance().setAttached(padAttached);
    m_window.make();
    m_window->show();
    // Calls the slot by name and directly, so it has returned before the window is hidden. The
    // connection's result comes later from the link thread, which is why callers wait for the log
    // entries.
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_13_clicked", Qt::DirectConnection);
    m_window->setVisible(false);
    m_window->hide();
}

// Connected, the pad's mirroring switched off, nothing recorded yet, no automatic replies.
void TestUSBHIDWidget::connectWindow()
{
    windowtest::connectWindow(m_window, windowtest::PadReplies::ByTheTest);
}

// Everything requested so far has reached the pad once this marker frame has;
// it is the last command recorded then.
void TestUSBHIDWidget::syncWithLink()
{
    // Counting the markers already recorded lets a test call this more than once: with one
    // HostHello present, it waits for the second.
    const int markers = windowtest::padCommands(pad::HostHello).size();
    // Goes straight to the link thread and past the window, so the marker adds no log entry and
    // changes no button. It queues behind earlier requests, and that order is what makes its
    // arrival meaningful.
    m_window->m_session->m_usbThread->requestCommand(pad::HostHello, 0, QString(), QByteArray());
    QTRY_COMPARE(windowtest::padCommands(pad::HostHello).size(), markers + 1);
}

// Call it right after syncWithLink(). The last command is dropped unseen, so without a fresh
// marker at the end a real command would be lost from the result.
QList<QByteArray> TestUSBHIDWidget::commandsBeforeSync()
{
    QList<QByteArray> sent = vpad::VirtualPad::instance().commands();
    sent.removeLast();
    return sent;
}

// Reads the real state of each widget in the order of kAllButtons; a name missing from the form
// would give a null child here.
QStringList TestUSBHIDWidget::enabledButtons() const
{
    QStringList enabled;
    for (const QString& name : kAllButtons) {
        if (child<QPushButton>(name)->isEnabled())
            enabled << name;
    }
    return enabled;
}

// Feeds four points straight into the canvas, from (3000, 5000) to (3300, 5210), without involving
// the pad or the link thread.
void TestUSBHIDWidget::drawStroke()
{
    for (int step = 0; step < 4; ++step)
        m_window->m_handWrite->slot_timepro(kPadInsideX + step * 100, kPadInsideY + step * 70, 500, 0);
    // Later checks that the canvas was cleared prove something only if there was ink on it before.
    QVERIFY(drawnPixels(m_window->m_handWrite) > 0);
}

void TestUSBHIDWidget::startUpWithoutPad()
{
    startWindow(false);
    // Two failures for one start: the start-up makes two connection requests, and without a pad
    // each of them reports its own result.
    QTRY_COMPARE(windowtest::logEntries(*m_window),
                 (QStringList{"正在连接设备,请稍后...", "连接失败!\n", "连接失败!\n"}));
    QCOMPARE(enabledButtons(), QStringList{"pushButton_13"});
    QCOMPARE(m_window->ui->nameEdit->text(), QStringLiteral("테스트"));
    QCOMPARE(m_window->ui->timeEdit->text(), QStringLiteral("1980.01.01"));
    QCOMPARE(m_window->ui->comboBox->currentText(), QStringLiteral("中文"));
    QVERIFY(!m_window->isVisible());

    // Each entry goes to the debug channel as it stands, stamped with the local time.
    const QStringList lines = m_debug->lines().filter(QStringLiteral("正在连接设备"));
    // Exactly one line also shows that the entry is not written to the channel twice.
    QCOMPARE(lines.size(), 1);
    // The stamp yyyy.MM.dd hh:mm:ss takes 10 + 1 + 8 = 19 characters, so left(19) is the time and
    // mid(19) begins with the space before the message.
    const QDateTime stamp = QDateTime::fromString(lines.first().left(19), QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    QVERIFY(stamp.isValid());
    // The minute of tolerance covers a slow run, while a stamp in another time zone would be off
    // by far more.
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(lines.first().mid(19), QStringLiteral(" 正在连接设备,请稍后..."));
}

void TestUSBHIDWidget::startUpWithPad()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    startWindow(true);
    QTRY_COMPARE(windowtest::logEntries(*m_window), (QStringList{"正在连接设备,请稍后...", "连接成功!\n"}));
    syncWithLink(); // the start-up's second request has been served by now
    // The same list a second time: with the link already up, the second request must not add an
    // entry. The open count of 1 below shows that it did not open the pad again either.
    QCOMPARE(windowtest::logEntries(*m_window), (QStringList{"正在连接设备,请稍后...", "连接成功!\n"}));
    QCOMPARE(pad.openCount(), 1);
    // Connecting sends the mirroring-off frame by itself, once, without a button being pressed.
    QCOMPARE(windowtest::padCommands(pad::MirrorSwitch), QList<QByteArray>{hostFrame(pad::MirrorSwitch, {0, 0})});

    QCOMPARE(enabledButtons(), allButtonsBut(kConnectedDisabled));
}

void TestUSBHIDWidget::disconnectLeavesOneEntryAndReleasesThePad()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    drawStroke();
    child<QPushButton>("pushButton_14")->click();

    QCOMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});
    // The log shows the entry once while the debug channel has it twice for a disconnect by
    // button. After an unplug, unplugDuringPenStreaming() expects a single line.
    QCOMPARE(m_debug->lines().filter(QRegularExpression(QStringLiteral(" 设备断开连接!\n$"))).size(), 2);
    QCOMPARE(enabledButtons(), QStringList{"pushButton_13"});
    QCOMPARE(drawnPixels(m_window->m_handWrite), 0);
    // The pad is closed on the link thread, some time after the click has returned, so this has to
    // wait.
    QTRY_COMPARE(pad.closeCount(), 1);

    // The engine's reset came after the close, so the pad can be opened again.
    child<QPushButton>("pushButton_13")->click();
    QTRY_COMPARE(windowtest::logEntries(*m_window).last(), QStringLiteral("连接成功!\n"));
    // One opening from connectWindow() and one from the click above.
    QCOMPARE(pad.openCount(), 2);
}

void TestUSBHIDWidget::failedConnectionClearsPictureOnlyWhileMirroring_data()
{
    QTest::addColumn<bool>("mirroring");
    QTest::newRow("mirroring") << true;
    QTest::newRow("not mirroring") << false;
}

void TestUSBHIDWidget::failedConnectionClearsPictureOnlyWhileMirroring()
{
    QFETCH(bool, mirroring);
    startWindow(false);
    // The connecting entry and the two failures of the start-up. Waiting for all three keeps a
    // late failure from being taken for the result of the click below.
    QTRY_COMPARE(windowtest::logEntries(*m_window).size(), 3);
    QPixmap picture(800, 480);
    picture.fill(Qt::blue);
    m_window->ui->bgLabel->setPixmap(picture);
    // Set by hand, because no mirroring can be started while there is no pad.
    m_window->m_session->m_mirrorOn = mirroring;

    child<QPushButton>("pushButton_13")->click();
    QTRY_COMPARE(windowtest::logEntries(*m_window).last(), QStringLiteral("连接失败!\n"));
    // The 3 entries of the start-up plus the connecting entry and the failure of this click make
    // 5. A failed attempt does not empty the log.
    QCOMPARE(windowtest::logEntries(*m_window).size(), 5);
    // One comparison serves both rows: the picture must be gone when mirroring was on and still be
    // there when it was off.
    QCOMPARE(m_window->ui->bgLabel->pixmap(Qt::ReturnByValue).isNull(), mirroring);
    QCOMPARE(enabledButtons(), QStringList{"pushButton_13"});
}

// Plays a mirroring flag left on from earlier: the flag is set while no pad is attached, then the
// pad appears and connect is pressed. The connection has to clear the flag and send the pad
// exactly one mirroring-off frame, so both sides agree again.
void TestUSBHIDWidget::connectionSwitchesMirroringOff()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    startWindow(false);
    QTRY_COMPARE(windowtest::logEntries(*m_window).size(), 3);
    m_window->m_session->m_mirrorOn = true;
    pad.setAttached(true);
    child<QPushButton>("pushButton_13")->click();
    QTRY_VERIFY(!m_window->m_session->m_mirrorOn);
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::MirrorSwitch), QList<QByteArray>{hostFrame(pad::MirrorSwitch, {0, 0})});
}

void TestUSBHIDWidget::commandButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("mirroringBefore");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("screenType"); // after the click
    QTest::addColumn<QStringList>("disabledAfter");
    QTest::addColumn<bool>("canvasCleared");
    QTest::addColumn<QString>("debugLine");

    // Most rows leave the buttons as a fresh connection does. A screenType of -1 means that no
    // screen has been chosen, so it is expected after each command that does not pick one.
    const QStringList connected = kConnectedDisabled;
    const QList<QByteArray> nothing;

    QTest::newRow("获取图片") << "pushButton" << false << "发送获取图片!"
                              << QList<QByteArray>{hostFrame(pad::FetchSignatureImage)} << -1 << connected << false
                              << QString();
    QTest::newRow("显示图片") << "pushButton_3" << false << "发送显示图片!"
                              << QList<QByteArray>{hostFrame(pad::ShowPicture)} << -1 << connected << false
                              << QString();
    // Switching the screen off swaps the pair: pushButton_5 becomes disabled and pushButton_17,
    // disabled until now, becomes usable, so it is missing from this list.
    QTest::newRow("关闭屏幕") << "pushButton_5" << false << "发送关闭屏幕!"
                              << QList<QByteArray>{hostFrame(pad::ScreenSwitch, {1, 0x12})} << -1
                              << QStringList{"pushButton_13", "pushButton_5", "pushButton_18"} << false << QString();
    // The canvas is cleared by the click itself, but the buttons stay as they are when connected:
    // the link ends only with the pad's reply, which does not come here because automatic replies
    // are off.
    QTest::newRow("重启") << "pushButton_7" << false << "发送重启信号!" << QList<QByteArray>{hostFrame(pad::RestartPad)}
                          << -1 << connected << true << QString();
    QTest::newRow("采集指纹(黑色)") << "pushButton_6" << false << "发送采集指纹!"
                                    << QList<QByteArray>{hostFrame(pad::FingerprintPrompt)} << -1 << connected << false
                                    << "USBHIDWidget::on_pushButton_6_clicked(): 0";
    QTest::newRow("录指纹") << "pushButton_20" << false << "发送采集指纹!"
                            << QList<QByteArray>{hostFrame(pad::FingerprintPrompt)} << -1 << connected << false
                            << "USBHIDWidget::on_pushButton_20_clicked: 0";
    QTest::newRow("关闭指纹") << "pushButton_8" << false << "发送关闭指纹!"
                              << QList<QByteArray>{hostFrame(pad::FingerprintCancel)} << -1 << connected << false
                              << "USBHIDWidget::on_pushButton_8_clicked(): 0";
    QTest::newRow("重签") << "pushButton_9" << false << "发送重签信号!\n"
                          << QList<QByteArray>{hostFrame(pad::Resign)} << -1 << connected << false << QString();
    // The first data byte of the three language frames, 0, 1 or 2, is also the screen type that
    // the session remembers.
    QTest::newRow("签名") << "pushButton_4" << false << "发送设置语言为 \"中文\"!"
                          << QList<QByteArray>{hostFrame(pad::SetLanguage, {0, 0x12})} << 0 << connected << false
                          << QString();
    QTest::newRow("语言(英文)") << "pushButton_15" << false << "发送设置语言为 \"英文\"!"
                                << QList<QByteArray>{hostFrame(pad::SetLanguage, {1, 0x12})} << 1 << connected << false
                                << QString();
    QTest::newRow("语言(白板)") << "pushButton_16" << false << "发送设置语言为 \"白板\"!"
                                << QList<QByteArray>{hostFrame(pad::SetLanguage, {2, 0x12})} << 2 << connected << false
                                << QString();
    // The one row that starts with mirroring on, since its button is disabled otherwise. Its frame
    // equals the one sent when a connection is made.
    QTest::newRow("关闭同屏") << "pushButton_18" << true << "发送关闭同屏!\n"
                              << QList<QByteArray>{hostFrame(pad::MirrorSwitch, {0, 0})} << -1 << connected << true
                              << QString();
    // The French screen's picture is no resource, so the sender stops before writing.
    QTest::newRow("francais") << "pushButton_19" << false << "发送法语界面!" << nothing << 4 << connected << false
                              << QString();
}

void TestUSBHIDWidget::commandButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, mirroringBefore);
    QFETCH(QString, entry);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, screenType);
    QFETCH(QStringList, disabledAfter);
    QFETCH(bool, canvasCleared);
    QFETCH(QString, debugLine);

    connectWindow();
    // Ink is needed in every row, also where it must survive: the check at the end compares
    // "canvas is empty" with the expected flag.
    drawStroke();
    if (mirroringBefore) {
        // As the mirroring-on button leaves it.
        m_window->m_session->m_mirrorOn = true;
        m_window->ui->pushButton_10->setEnabled(false);
        // click() does nothing on a disabled button, so without this line the row for
        // pushButton_18 would send no frame.
        m_window->ui->pushButton_18->setEnabled(true);
    }
    child<QPushButton>(button)->click();

    // Read without waiting, because the entry is written during the click. The frame leaves on the
    // link thread and needs the sync below.
    QCOMPARE(windowtest::logEntries(*m_window), QStringList{entry});
    syncWithLink();
    QCOMPARE(commandsBeforeSync(), frames);
    QCOMPARE(m_window->m_session->m_screenType, screenType);
    QCOMPARE(enabledButtons(), allButtonsBut(disabledAfter));
    // Holds for every row: one starts with mirroring on and must end with it off, and the others
    // must not switch it on.
    QCOMPARE(m_window->m_session->m_mirrorOn, false);
    QCOMPARE(drawnPixels(m_window->m_handWrite) == 0, canvasCleared);
    if (!debugLine.isEmpty())
        QCOMPARE(m_debug->count(debugLine), 1);
}

void TestUSBHIDWidget::screenButtonsAlternate()
{
    connectWindow();
    child<QPushButton>("pushButton_5")->click();
    QVERIFY(!m_window->ui->pushButton_5->isEnabled());
    QVERIFY(m_window->ui->pushButton_17->isEnabled());
    // This click takes effect only because the one before enabled the button; the two checks after
    // it show the pair back in its first state.
    child<QPushButton>("pushButton_17")->click();
    QVERIFY(m_window->ui->pushButton_5->isEnabled());
    QVERIFY(!m_window->ui->pushButton_17->isEnabled());

    syncWithLink();
    // Both frames in the order of the clicks. The first byte is 1 for screen off and 0 for screen
    // on.
    QCOMPARE(windowtest::padCommands(pad::ScreenSwitch),
             (QList<QByteArray>{hostFrame(pad::ScreenSwitch, {1, 0x12}), hostFrame(pad::ScreenSwitch, {0, 0x12})}));
    QCOMPARE(windowtest::logEntries(*m_window), (QStringList{"发送关闭屏幕!", "发送开启屏幕!"}));
}

void TestUSBHIDWidget::fetchButtonTwiceSendsOnce()
{
    connectWindow();
    child<QPushButton>("pushButton")->click();
    // The button stays enabled, so the second click does reach the window. It is dropped because
    // an image is already requested, and it leaves neither a frame nor a log entry.
    child<QPushButton>("pushButton")->click();
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::FetchSignatureImage).size(), 1);
    QCOMPARE(windowtest::logEntries(*m_window), QStringList{"发送获取图片!"});
    // Still set, because the pad gives no automatic reply here and the image that would end the
    // request never arrives.
    QVERIFY(m_window->m_session->m_imageRequested);
}

void TestUSBHIDWidget::languageButtonsDressPanelOnlyWhileMirroring_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QRect>("canvas");

    const QRect full(2, 0, 800, 480);
    // While mirroring, the canvas gives up 40 pixels at the top and 40 at the bottom: 40 + 400 +
    // 40 = 480, the height of the full panel. The whiteboard screen keeps the full height, and the
    // French one leaves the strips but sets no heading.
    const QRect between(2, 40, 800, 400);
    QTest::newRow("签名, mirroring") << "pushButton_4" << true << "请签名" << between;
    QTest::newRow("签名") << "pushButton_4" << false << "" << full;
    QTest::newRow("语言(英文), mirroring") << "pushButton_15" << true << "Sign Board" << between;
    QTest::newRow("语言(英文)") << "pushButton_15" << false << "" << full;
    QTest::newRow("语言(白板), mirroring") << "pushButton_16" << true << "" << full;
    QTest::newRow("francais, mirroring") << "pushButton_19" << true << "" << between;
    QTest::newRow("francais") << "pushButton_19" << false << "" << full;
}

void TestUSBHIDWidget::languageButtonsDressPanelOnlyWhileMirroring()
{
    QFETCH(QString, button);
    QFETCH(bool, mirroring);
    QFETCH(QString, head);
    QFETCH(QRect, canvas);

    connectWindow();
    m_window->m_session->m_mirrorOn = mirroring;
    child<QPushButton>(button)->click();
    QCOMPARE(m_window->ui->headLabel->text(), head);
    QCOMPARE(m_window->m_handWrite->geometry(), canvas);
    // Expected in all rows: choosing a language changes the heading and the canvas geometry but
    // sets no background picture, whether mirroring or not.
    QVERIFY(m_window->ui->bgLabel->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(m_window->m_session->m_mirrorOn, mirroring);
    // No frames are compared here. The sync lets the pad receive the command before cleanup()
    // looks at its protocol errors.
    syncWithLink();
}

void TestUSBHIDWidget::fingerprintCaptureCallsBack()
{
    connectWindow();
    // The captured fingerprint goes on to the pad, which answers the upload.
    vpad::VirtualPad::instance().setAutoReply(true);
    child<QPushButton>("pushButton_20")->click();
    QVERIFY(m_window->m_session->m_reader->firstImage());
    // The capture finishes later and calls back on its own, so the debug line is awaited with a
    // longer limit than the default.
    QTRY_COMPARE_WITH_TIMEOUT(m_debug->startingWith(QStringLiteral("USBHIDWidget::fingerCallFunction:")).size(), 1,
                              5000);
    // In the debug output the bytes appear as escapes, so the pattern has to match a literal
    // backslash, written as four in the source. A PNG file starts with eight signature bytes
    // followed by a chunk length whose first byte is zero, which is why the printed text stops
    // right after the signature. Each size must begin with 1 to 9 and so cannot be 0.
    const QString line = m_debug->startingWith(QStringLiteral("USBHIDWidget::fingerCallFunction:")).first();
    // Both renderings are PNG files; printed up to their first zero byte.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^USBHIDWidget::fingerCallFunction: 0 \"\\\\x89PNG\\\\r\\\\n\\\\x1A\\\\n\" [1-9]\\d* "
                                "\"\\\\x89PNG\\\\r\\\\n\\\\x1A\\\\n\" [1-9]\\d*$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
    // Waits until the show command that follows the upload has reached the pad, so the cancel
    // below does not overtake it.
    QTRY_COMPARE(windowtest::padCommands(pad::ShowPicture).size(), 1);
    child<QPushButton>("pushButton_8")->click();
    syncWithLink();
}

void TestUSBHIDWidget::responses_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<bool>("showAfterUpload");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("canvasCleared");
    QTest::addColumn<bool>("formSendingCleared");
    QTest::addColumn<int>("closeMessages");
    QTest::addColumn<QList<QByteArray>>("frames");

    // The second byte varies only in the two rows for ShowPictureReply, where it separates success
    // from failure; the other rows pass the success value.
    const int ok = pad::kShowPictureSuccess;
    const QList<QByteArray> none;
    // Shortens the table; it returns the reference from newRow(), so the values can be streamed
    // into it as usual.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("ShowPictureReply success") << int(pad::ShowPictureReply) << ok << false << false
                                    << QStringList{"收到显示广告图片回应: 成功！\n"} << false << false << 0 << none;
    row("ShowPictureReply failure") << int(pad::ShowPictureReply) << 0x12 << false << false
                                    << QStringList{"收到显示广告图片回应: 失败！\n"} << false << false << 0 << none;
    row("SignCancelled") << int(pad::SignCancelled) << ok << false << false << QStringList{"收到点击取消签名按钮！\n"}
                         << false << false << 0 << none;
    // Cancel, re-sign and the language reply each have two rows, because they empty the canvas
    // only while mirroring is on.
    row("SignCancelled, mirroring") << int(pad::SignCancelled) << ok << true << false
                                    << QStringList{"收到点击取消签名按钮！\n"} << true << false << 0 << none;
    row("ResignRequested") << int(pad::ResignRequested) << ok << false << false << QStringList{"收到点击重签按钮！\n"}
                           << false << false << 0 << none;
    row("ResignRequested, mirroring") << int(pad::ResignRequested) << ok << true << false
                                      << QStringList{"收到点击重签按钮！\n"} << true << false << 0 << none;
    row("FingerprintPromptReply") << int(pad::FingerprintPromptReply) << ok << false << false
                                  << QStringList{"收到请求请按指纹信号的回复!\n"} << false << false << 0 << none;
    row("FingerprintCancelReply") << int(pad::FingerprintCancelReply) << ok << false << false
                                  << QStringList{"收到取消按指纹信号的回复!\n"} << false << false << 0 << none;
    row("SetLanguageReply") << int(pad::SetLanguageReply) << ok << false << false << QStringList{"收到设置语言回复！\n"}
                            << false << false << 0 << none;
    row("SetLanguageReply, mirroring") << int(pad::SetLanguageReply) << ok << true << false
                                       << QStringList{"收到设置语言回复！\n"} << true << false << 0 << none;
    row("ScreenSwitchReply") << int(pad::ScreenSwitchReply) << ok << false << false
                             << QStringList{"收到屏幕开关回复！\n"} << false << false << 0 << none;
    // The only response that emits sgCloseMess.
    row("BootLogoReceived") << int(pad::BootLogoReceived) << ok << false << false
                            << QStringList{"收到设备接收启动logo图片完毕!\n"} << false << false << 1 << none;
    // The only response that ends the sending of a form, seen in m_formSending turning false.
    row("CaptionImageReceived") << int(pad::CaptionImageReceived) << ok << false << false
                                << QStringList{"收到设备接收配文图形图片完毕!\n"} << false << true << 0 << none;
    row("MenuImageReceived") << int(pad::MenuImageReceived) << ok << false << false
                             << QStringList{"收到设备接收菜单签字图片完毕!\n"} << false << false << 0 << none;
    row("PictureReceived") << int(pad::PictureReceived) << ok << false << false
                           << QStringList{"收到设备接收签字图片完毕!\n"} << false << false << 0 << none;
    // With m_showAfterUpload set, the finished upload triggers a show command, so this row expects
    // a second log entry and a frame. The row above has the flag off and expects neither.
    row("PictureReceived, show after upload") << int(pad::PictureReceived) << ok << false << true
                                              << QStringList{"收到设备接收签字图片完毕!\n", "发送显示图片!"} << false
                                              << false << 0 << QList<QByteArray>{hostFrame(pad::ShowPicture)};
    // Mirroring is on, so a code wrongly handled like cancel or re-sign would show up as a cleared
    // canvas.
    row("unknown code") << 0x12 << ok << true << false << QStringList() << false << false << 0 << none;
}

// Each response, then a marker response: the entries besides the marker's are
// the response's own.
void TestUSBHIDWidget::responses()
{
    QFETCH(int, code);
    QFETCH(int, byte2);
    QFETCH(bool, mirroring);
    QFETCH(bool, showAfterUpload);
    QFETCH(QStringList, entries);
    QFETCH(bool, canvasCleared);
    QFETCH(bool, formSendingCleared);
    QFETCH(int, closeMessages);
    QFETCH(QList<QByteArray>, frames);

    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    m_window->m_session->m_mirrorOn = mirroring;
    m_window->m_showAfterUpload = showAfterUpload;
    // Set in every row, so that a response which clears the flag by mistake is noticed too.
    m_window->m_formSending = true;
    drawStroke();
    QSignalSpy closeMessage(m_window.get(), &USBHIDWidget::sgCloseMess);

    pad.sendFrame(uint8_t(code), uint8_t(byte2));
    // The marker must differ from the response under test. If both were ScreenSwitchReply,
    // removeAll() below would delete the row's own entry together with the marker's.
    const bool markerIsScreenReply = code != pad::ScreenSwitchReply;
    pad.sendFrame(markerIsScreenReply ? pad::ScreenSwitchReply : pad::FingerprintCancelReply);
    const QString marker =
        markerIsScreenReply ? QStringLiteral("收到屏幕开关回复！\n") : QStringLiteral("收到取消按指纹信号的回复!\n");
    // Responses are presented in the order in which the pad sent them, so once the marker's entry
    // shows, the response before it has been dealt with. This also gives the unknown code, which
    // leaves no entry, a point at which to check.
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(marker));
    QStringList shown = windowtest::logEntries(*m_window);
    shown.removeAll(marker);
    QCOMPARE(shown, entries);
    QCOMPARE(drawnPixels(m_window->m_handWrite) == 0, canvasCleared);
    // The flag was set above, so it must still be true unless the row says that the response
    // clears it.
    QCOMPARE(m_window->m_formSending, !formSendingCleared);
    QCOMPARE(closeMessage.count(), closeMessages);
    syncWithLink();
    QCOMPARE(commandsBeforeSync(), frames);
    // The engine writes the same debug line before the window does.
    if (code == pad::SignCancelled)
        QCOMPARE(m_debug->count(QStringLiteral("收到取消签名信号！")), 2);
    if (code == pad::ResignRequested)
        QCOMPARE(m_debug->count(QStringLiteral("收到重签信号!")), 2);
}

// The engine hands on fingerprint image packets as code 0x20; nobody presents them.
void TestUSBHIDWidget::fingerprintPacketsLeaveLogAlone()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    QList<int> codes; // counted on this thread, after the window's own handler
    // The slots of a signal run in the order in which they were connected, so by the time a code
    // is counted here the window has already seen it. The context object brings the lambda to the
    // test's thread, and the list needs no lock.
    connect(m_window->m_session->m_usbThread, &usbThread::sgReceiveAResponse, this,
            [&codes](int code) { codes << code; });
    pad.announceFingerprintImage(QByteArray(1500, 'f'));
    // The 1500 bytes lead to three signals with the same code. Waiting for the full list makes the
    // check of the empty log below meaningful.
    QTRY_COMPARE(codes, (QList<int>{pad::FingerprintImageSize, pad::FingerprintImageSize, pad::FingerprintImageSize}));
    QCOMPARE(windowtest::logEntries(*m_window), QStringList());
}

void TestUSBHIDWidget::confirmationTwiceFetchesOnce()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    pad.pressConfirm();
    pad.pressConfirm();
    // A marker response: its entry in the log shows that both confirmations before it have been
    // processed.
    pad.sendFrame(pad::ScreenSwitchReply);
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(QStringLiteral("收到屏幕开关回复！\n")));
    // Without mirroring the fetch follows the confirmation at once. The second confirmation leaves
    // no trace, neither an entry nor another fetch.
    QCOMPARE(windowtest::logEntries(*m_window),
             (QStringList{"收到设备确认信号,准备发送获取图片指令...", "发送获取图片!", "收到屏幕开关回复！\n"}));
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::FetchSignatureImage).size(), 1);
    QVERIFY(m_window->ui->bgLabel->pixmap(Qt::ReturnByValue).isNull());
}

void TestUSBHIDWidget::confirmationStamp_data()
{
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<int>("screenType");
    QTest::addColumn<bool>("formPicture"); // a composed form waits in the runtime folder
    QTest::addColumn<QString>("expected"); // picture under the stamp; empty: no stamp

    QTest::newRow("not mirroring") << false << -1 << false << QString();
    // With mirroring on, the background is stamped when no screen has been chosen (-1) and, in the
    // next row, on the signing form (3).
    QTest::newRow("no screen") << true << -1 << false << ":/image/bg.jpg";
    QTest::newRow("signing form") << true << 3 << false << ":/image/bg.jpg";
    QTest::newRow("composed form") << true << 3 << true << "./sigstash/1.jpg";
    // The flag announces a composed form but the test writes no file. The window must then show no
    // picture and still drop the flag.
    QTest::newRow("composed form missing") << true << -1 << true << "missing";
    // The language screens get no stamp even though mirroring is on.
    for (int screen : {0, 1, 2, 4})
        QTest::newRow(qPrintable(QStringLiteral("screen %1").arg(screen))) << true << screen << false << QString();
}

void TestUSBHIDWidget::confirmationStamp()
{
    QFETCH(bool, mirroring);
    QFETCH(int, screenType);
    QFETCH(bool, formPicture);
    QFETCH(QString, expected);

    connectWindow();
    // Only the row for the composed form gets a file. Its size equals the panel's, so no scaling
    // can disturb the comparison of pixels below.
    if (expected.startsWith(QStringLiteral("./sigstash/"))) {
        QImage form(800, 480, QImage::Format_RGB32);
        form.fill(QColor(200, 230, 255));
        QVERIFY(form.save(expected));
    }
    m_window->m_session->m_mirrorOn = mirroring;
    m_window->m_session->m_screenType = screenType;
    m_window->m_useFormImage = formPicture;
    vpad::VirtualPad::instance().pressConfirm();
    // The first entry marks the confirmation as handled; the stamp is expected to be on the label
    // by then, so it is read without a further wait.
    QTRY_VERIFY(!windowtest::logEntries(*m_window).isEmpty());

    const QImage shown = m_window->ui->bgLabel->pixmap(Qt::ReturnByValue).toImage();
    if (expected.isEmpty() || expected == QStringLiteral("missing")) {
        QVERIFY(shown.isNull());
        // For the missing form this demands false: the flag is used up although no picture could
        // be loaded. In rows without a stamp the flag has to keep the value it was given.
        QCOMPARE(m_window->m_useFormImage, formPicture && expected.isEmpty());
        return;
    }
    QVERIFY(!m_window->m_useFormImage);
    // Loaded from the file again instead of comparing with the image painted above, because JPEG
    // is lossy and the window also sees the decoded pixels.
    const QImage picture = QImage(expected).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(800, 480));
    const QImage stamped = shown.convertToFormat(QImage::Format_RGB32);
    // "OK" stands on the baseline at (55, 170); the rest of the picture is untouched.
    const QRect stamp(55, 135, 60, 35);
    // Compares with the dark pixels that the picture already has in that area, so a dark
    // background cannot pass for the stamp. The 50 extra pixels rule out a stray dot.
    QVERIFY(darkPixels(stamped, 60, stamp) > darkPixels(picture, 60, stamp) + 50);
    // Together with the next check this covers everything outside the top left 200 x 200 pixels,
    // which is the corner that holds the stamp.
    QCOMPARE(stamped.copy(0, 200, 800, 280), picture.copy(0, 200, 800, 280));
    QCOMPARE(stamped.copy(200, 0, 600, 200), picture.copy(200, 0, 600, 200));
    if (expected == QStringLiteral(":/image/bg.jpg")) {
        QVERIFY(QDir().mkpath(QStringLiteral(ARTIFACT_DIR)));
        QVERIFY(shown.save(QStringLiteral(ARTIFACT_DIR "/stamped-form.png")));
    }
}

void TestUSBHIDWidget::confirmationWhileMirroringFetchesAfter2000ms()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    pad.setAutoReply(true);
    m_window->m_session->m_mirrorOn = true;
    // A language screen, so the confirmation leads to the delayed fetch but puts no stamp on the
    // picture.
    m_window->m_session->m_screenType = 0;
    pad.pressConfirm();
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"收到设备确认信号,准备发送获取图片指令..."});
    // The clock starts when the test sees the entry, a little after the window began its pause.
    // The lower limit below is therefore 1900 ms and not 2000.
    QElapsedTimer sinceConfirmation;
    sinceConfirmation.start();

    // Three quarters of the pause must pass without a fetch.
    QVERIFY(!pad.waitForCommand(pad::FetchSignatureImage, 1500));
    QTRY_COMPARE_WITH_TIMEOUT(windowtest::padCommands(pad::FetchSignatureImage).size(), 1, 4000);
    QVERIFY(sinceConfirmation.elapsed() >= 1900);

    // The pad delivers the image; once it is in, a new confirmation counts again.
    QTRY_VERIFY_WITH_TIMEOUT(windowtest::logEntries(*m_window).contains(QStringLiteral("保存图片成功!\n")), 10000);
    QCOMPARE(windowtest::logEntries(*m_window),
             (QStringList{"收到设备确认信号,准备发送获取图片指令...", "发送获取图片!", "开始接收图片数据!",
                          "图片数据接收完毕!", "保存图片成功!\n"}));
    // The finished image ends the round. Were the flag still set, the confirmation below would be
    // ignored as a repeat, as in confirmationTwiceFetchesOnce().
    QVERIFY(!m_window->m_session->m_confirmSeen);
    pad.pressConfirm();
    // The log is not emptied between the rounds, so the second confirmation is recognized by the
    // count going from 1 to 2.
    QTRY_COMPARE(windowtest::logEntries(*m_window).count(QStringLiteral("收到设备确认信号,准备发送获取图片指令...")),
                 2);
}

void TestUSBHIDWidget::delayedFetchDiesWithTheLink_data()
{
    QTest::addColumn<bool>("backWithinThePause");
    QTest::newRow("pad back within the 2 s") << true;
    QTest::newRow("pad back after the 2 s") << false;
}

// The fetch a confirmation scheduled belongs to its link: the pad of a later
// connection never gets it, and the fetch button works again there.
void TestUSBHIDWidget::delayedFetchDiesWithTheLink()
{
    QFETCH(bool, backWithinThePause);
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    m_window->m_session->m_mirrorOn = true;
    // Mirroring with a language screen gives the delayed fetch and no stamp, so only the pause is
    // under test.
    m_window->m_session->m_screenType = 0;
    pad.pressConfirm();
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"收到设备确认信号,准备发送获取图片指令..."});
    QElapsedTimer sinceConfirmation;
    sinceConfirmation.start();

    pad.setAttached(false);
    // The whole list is compared: losing the link empties the log, and the confirmation's entry is
    // gone.
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});
    if (!backWithinThePause)
        QTest::qWait(kFetchAfterConfirmationMs + 500);
    pad.setAttached(true);
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_13_clicked", Qt::DirectConnection);
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(QStringLiteral("连接成功!\n")));
    // In the first row the new connection must stand before the pause is over; on a slow machine
    // the row fails here instead of quietly repeating the second one.
    QVERIFY(!backWithinThePause || sinceConfirmation.elapsed() < kFetchAfterConfirmationMs);
    // Waits for the rest of 2500 ms since the confirmation. After a reconnection at 300 ms that
    // leaves 2200 ms; in the second row the time has already passed and the wait is 0.
    QTest::qWait(qMax<qint64>(0, kFetchAfterConfirmationMs + 500 - sinceConfirmation.elapsed()));
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::FetchSignatureImage).size(), 0);

    // A request flag left over from the lost link would swallow this click, as it does the second
    // one in fetchButtonTwiceSendsOnce().
    child<QPushButton>("pushButton")->click();
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::FetchSignatureImage).size(), 1);
}

void TestUSBHIDWidget::restartReplyLeavesWindowIdle()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    // Without automatic replies the restart command would go unanswered and the window would stay
    // connected, as in the row of commandButtons() that presses the same button.
    pad.setAutoReply(true);
    m_window->m_session->m_mirrorOn = true;
    child<QPushButton>("pushButton_7")->click();
    // The reply ends the link from the pad's side. The log is emptied on the way, so the entry for
    // the restart command is no longer in it.
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});
    QCOMPARE(enabledButtons(), QStringList{"pushButton_13"});
    QVERIFY(!m_window->m_session->m_mirrorOn);
    QTRY_COMPARE(pad.closeCount(), 1);
    // The reply itself shows only in the debug channel, once, and not in the window's log.
    QCOMPARE(m_debug->lines().filter(QRegularExpression(QStringLiteral(" 收到请求重启的信号回复\n$"))).size(), 1);
}

void TestUSBHIDWidget::unplugDuringPenStreaming()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    // Counts pen points as they leave the link thread; the context object delivers them on the
    // test's thread.
    int points = 0;
    connect(m_window->m_session->m_usbThread, &usbThread::sgSignatureData, this, [&points] { ++points; });
    // The link thread is held while the pad is set up, so its reads count from the unplug's setting.
    QSemaphore held, released;
    // Queued to the link thread, the lambda reports that it is running and then blocks there. Both
    // semaphores are locals captured by reference, so the function must not return before the
    // lambda has been let go.
    QMetaObject::invokeMethod(
        m_window->m_session->m_usbThread,
        [&held, &released] {
            held.release();
            released.acquire();
        },
        Qt::QueuedConnection);
    // From here on the link thread stands still, and the pad can be loaded with reports and told
    // when to vanish without a read in between.
    held.acquire();
    pad.playSignature();
    const int pending = pad.pendingInputReports();
    pad.unplugAfterReads(2);
    // Comes before the check of pending: a failing QVERIFY returns at once and would otherwise
    // leave the link thread blocked on a semaphore that no longer exists.
    released.release();
    // More reports than the two reads allowed, so the unplug cuts into the stream and does not
    // just follow its end.
    QVERIFY(pending > 3);
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});
    // Each of the two successful reads carries one report, and the points of both must arrive
    // although the link broke right after them.
    QCOMPARE(points, 2 * pad::kPenPointsPerReport);
    QCOMPARE(drawnPixels(m_window->m_handWrite), 0);
    QCOMPARE(enabledButtons(), QStringList{"pushButton_13"});

    // No further reads once the link is down, and one reaction on the window's side.
    const int reads = pad.readCount();
    // Time for a link thread that kept polling to give itself away through a higher read count.
    QTest::qWait(100);
    QCOMPARE(pad.readCount(), reads);
    QCOMPARE(m_debug->lines().filter(QRegularExpression(QStringLiteral(" 设备断开连接!\n$"))).size(), 1);
}

// The pad goes away during the fingerprint's upload and is back at once: the
// picture's show request belonged to the lost link and must not reach the new
// one, where it would switch the pad off whatever the next request put there.
void TestUSBHIDWidget::fingerprintPictureStaysOffALaterConnection()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    pad.setAutoReply(true);
    // Makes the link break in the middle of the upload, after the capture but before the picture
    // could be shown.
    pad.unplugAtUploadPacket(1);
    child<QPushButton>("pushButton_20")->click();
    QTRY_COMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});

    pad.setAttached(true);
    // Called directly as at start-up, so the new link comes up as soon as possible after the loss,
    // while a delayed show request could still be pending.
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_13_clicked", Qt::DirectConnection);
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(QStringLiteral("连接成功!\n")));
    // 2 x 500 = 1000 ms, twice the delay of the show request, before the test concludes that none
    // was carried over.
    QTest::qWait(kShowFingerprintAfterUploadMs * 2);
    syncWithLink();
    QCOMPARE(windowtest::padCommands(pad::ShowPicture).size(), 0);
}

// A long-running agent, or another user's flood of refused connections, must
// not grow the log: the oldest lines go, the debug channel keeps every one.
void TestUSBHIDWidget::activityLogKeepsItsLastLines()
{
    connectWindow();
    // Calls appendLog() directly, so 2500 lines are written without traffic on the link.
    for (int i = 0; i < 2500; ++i)
        m_window->appendLog(QStringLiteral("entry %1").arg(i));
    const QStringList entries = windowtest::logEntries(*m_window);
    QCOMPARE(entries.size(), 1000);
    // 2500 lines written less the 1000 kept means that entries 0 to 1499 were dropped, so the
    // first one left is number 1500.
    QCOMPARE(entries.first(), QStringLiteral("entry 1500"));
    QCOMPARE(entries.last(), QStringLiteral("entry 2499"));
    // The pattern requires "entry" and a number at the end of the line, so other debug output from
    // the connection is not counted.
    QCOMPARE(m_debug->lines().filter(QRegularExpression(QStringLiteral(" entry \\d+$"))).size(), 2500);
}

// Creates the QApplication that widgets need and then runs the private slots as tests.
QTEST_MAIN(TestUSBHIDWidget)
#include "TestUSBHIDWidget.moc"
