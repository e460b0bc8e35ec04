// The window's picture buttons against the virtual pad and the simulated
// fingerprint module: picture and boot-logo uploads with their file dialog and
// boxes (answered by the test), mirroring on, the signing form, the captured
// fingerprint and the composite.

#include "HostFrames.h"
#include "PadReports.h"
#include "WindowFixture.h"

#include "HandWriteWidget.h"
#include "PadScreen.h"
#include "SigningForm.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

namespace {

// What the test saw of one modal dialog or box.
struct SeenModal
{
    QString kind; // "dialog", "box" or "notice" (the boot logo's warning)
    QString title;
    QString text;
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString directory;
    QStringList filters;
};

// Notes each dialog and box when it is shown and answers it right after: the
// file dialog with the next queued file (an empty name cancels it), an
// information box with OK. The boot logo's notice is left open unless the
// test asked to close it.
class ModalDriver : public QObject
{
public:
    ModalDriver()
    {
        qApp->installEventFilter(this);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start(10);
    }
    void answerDialog(const QString& file) { m_files << file; }
    void closeNoticeAfter(int ms) { m_closeNoticeAfterMs = ms; }
    QList<SeenModal> seen() const { return m_seen; }
    bool noticeIgnoredClose() const { return m_noticeIgnoredClose; }
    QStringList stuck() const { return m_stuck; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
            m_seen << SeenModal{"dialog",
                                dialog->windowTitle(),
                                QString(),
                                dialog->parentWidget(),
                                QMessageBox::NoIcon,
                                dialog->directory().absolutePath(),
                                dialog->nameFilters()};
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            const bool notice = box->icon() == QMessageBox::Warning;
            m_seen << SeenModal{
                notice ? "notice" : "box", box->windowTitle(), box->text(), box->parentWidget(), box->icon(), {}, {}};
            if (notice)
                m_noticeOpen.start();
        }
        return false;
    }

private:
    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_modal) {
            m_modal = modal;
            m_modalOpen.start();
        }
        // Whatever holds the test this long is a fault: noted and ended, not waited for.
        if (modal && m_modalOpen.elapsed() > kStuckAfterMs) {
            m_stuck << modal->metaObject()->className() + QStringLiteral(": ") + modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            answer(dialog);
        else if (auto* box = qobject_cast<QMessageBox*>(modal))
            answer(box);
    }

    // The dialog's folder model loads on a thread of its own and may still reset
    // the selection; a dialog that stays open is answered once more.
    void answer(QFileDialog* dialog)
    {
        if (dialog == m_dialog && m_dialogAnswered.elapsed() < kReanswerAfterMs)
            return;
        if (dialog != m_dialog) {
            m_dialog = dialog;
            m_answer = m_files.isEmpty() ? QString() : m_files.takeFirst();
        }
        m_dialogAnswered.start();
        if (m_answer.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed as a user would: the whole path in the name field.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_answer);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    void answer(QMessageBox* box)
    {
        if (box->icon() != QMessageBox::Warning) {
            box->accept();
            return;
        }
        if (m_closeNoticeAfterMs < 0 || m_noticeOpen.elapsed() < m_closeNoticeAfterMs)
            return;
        box->close();
        // A notice that refuses to close would hold the test forever.
        if (box->isVisible()) {
            m_noticeIgnoredClose = true;
            box->done(0);
        }
    }

    QTimer m_timer;
    QStringList m_files;
    QList<SeenModal> m_seen;
    static constexpr int kReanswerAfterMs = 500;
    static constexpr int kStuckAfterMs = 10000;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_modalOpen;
    QStringList m_stuck;
    QPointer<QFileDialog> m_dialog;
    QString m_answer;
    QElapsedTimer m_dialogAnswered;
    QElapsedTimer m_noticeOpen;
    int m_closeNoticeAfterMs = -1;
    bool m_noticeIgnoredClose = false;
};

QByteArray jpegBytes(const QSize& size, QRgb colour = qRgb(90, 140, 200))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return jpeg;
}

// A real JPEG whose frame header says `size`: decoding it would take gigabytes.
QByteArray jpegClaiming(const QSize& size)
{
    QByteArray jpeg = jpegBytes(QSize(16, 16));
    const int frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    qToBigEndian(quint16(size.height()), jpeg.data() + frame + 5);
    qToBigEndian(quint16(size.width()), jpeg.data() + frame + 7);
    return jpeg;
}

QByteArray pngBytes(const QSize& size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

const QString kRefusedText = QStringLiteral("图片尺寸%1x%2超出屏幕800x480，拒绝解码！");

// Bytes after a JPEG's end marker are ignored by decoders: the file keeps its picture.
QByteArray paddedTo(QByteArray jpeg, int bytes)
{
    jpeg.append(QByteArray(bytes - jpeg.size(), '\0'));
    return jpeg;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage labelImage(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

void saveArtifact(const QImage& image, const QString& name)
{
    QVERIFY(QDir().mkpath(QStringLiteral(ARTIFACT_DIR)));
    QVERIFY(image.save(QStringLiteral(ARTIFACT_DIR "/") + name));
}

const QString kPictureSizeText =
    QStringLiteral("选择的图片文件过大,请重新选择文件!\n文件要求大小: 250.0 kb,\n当前选择的文件大小: %1 kb");
const QString kLogoSizeText =
    QStringLiteral("选择的文件过大,请重新选择文件!\n文件要求大小: 250.0 kb,\n当前选择的文件大小: %1 kb");
const QString kDimensionsText =
    QStringLiteral("选择的图片文件过大,请重新选择文件!\n图片文件要求尺寸: 800x480,\n当前选择的图片文件尺寸: %1x%2");

} // namespace

class TestImageRequests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void uploadLimits_data();
    void uploadLimits();
    void bootLogoNoticeClosesWhenThePadHasTheLogo();
    void bootLogoNoticeClosedByTheUser();
    void mirroringOn_data();
    void mirroringOn();

    void signingForm_data();
    void signingForm();
    void refusedDates_data();
    void refusedDates();
    void formButtonTwiceSendsOnce();
    void formStateDiesWithALinkLostDuringThePause();

    void capturedFingerprint_data();
    void capturedFingerprint();
    void fingerprintLargerThanTheScreen_data();
    void fingerprintLargerThanTheScreen();
    void failedCaptureWritesNothing();
    void windowGoneBeforeTheCallback();
    void closingTheWindowStopsTheCapture();
    void composite();
    void compositeFailures_data();
    void compositeFailures();

private:
    void connectWindow();
    void press(const char* slot);
    void waitForLog(const QString& entry, int timeoutMs = windowtest::kLinkTimeoutMs);
    QString putFingerprintRenderings();
    template <typename T>
    T* child(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }

    std::unique_ptr<windowtest::ScratchDirectory> m_scratch;
    std::unique_ptr<ModalDriver> m_modals;
    std::unique_ptr<windowtest::DebugCapture> m_debug;
    windowtest::AgentWindow m_window;
    QByteArray m_firstRendering;
    QByteArray m_secondRendering;
};

void TestImageRequests::init()
{
    vpad::VirtualPad::instance().reset();
    m_scratch = std::make_unique<windowtest::ScratchDirectory>();
    m_modals = std::make_unique<ModalDriver>();
    m_debug = std::make_unique<windowtest::DebugCapture>();
    qputenv("FIGSIM_DELAY_MS", "50");
    qunsetenv("FIGSIM_RESULT");
    setHostRequest(HostRequest{});
}

void TestImageRequests::cleanup()
{
    QCOMPARE(m_modals->stuck(), QStringList());
    m_window.reset();
    QCOMPARE(vpad::VirtualPad::instance().protocolErrors(), QStringList());
    m_debug.reset();
    m_modals.reset();
    m_scratch.reset();
    qunsetenv("FIGSIM_IMAGE1");
    qunsetenv("FIGSIM_IMAGE2");
}

// Connected, the start-up's commands and log entries out of the way; the pad answers.
void TestImageRequests::connectWindow()
{
    windowtest::connectWindow(m_window);
}

void TestImageRequests::press(const char* slot)
{
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), slot, Qt::DirectConnection));
}

void TestImageRequests::waitForLog(const QString& entry, int timeoutMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(windowtest::logEntries(*m_window).contains(entry), timeoutMs);
}

void TestImageRequests::uploadLimits_data()
{
    QTest::addColumn<bool>("bootLogo");
    QTest::addColumn<QByteArray>("file"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("boxText"); // empty: the file is sent

    const QByteArray atLimit = paddedTo(jpegBytes(QSize(800, 480)), 256000);
    const QByteArray overLimit = paddedTo(jpegBytes(QSize(800, 480)), 256001);
    const QByteArray tooWide = jpegBytes(QSize(801, 480));
    const QByteArray small = jpegBytes(QSize(640, 400));
    const QByteArray noPicture("these bytes are no JPEG");
    for (bool bootLogo : {false, true}) {
        const QString sizeText = bootLogo ? kLogoSizeText : kPictureSizeText;
        const char* slot = bootLogo ? "boot logo" : "picture";
        QTest::addRow("%s: exactly 256000 bytes and 800x480", slot) << bootLogo << atLimit << QString();
        QTest::addRow("%s: one byte more", slot) << bootLogo << overLimit << sizeText.arg("250.001");
        QTest::addRow("%s: 801x480", slot) << bootLogo << tooWide << kDimensionsText.arg(801).arg(480);
        QTest::addRow("%s: 640x400 as it is", slot) << bootLogo << small << QString();
        QTest::addRow("%s: does not decode", slot) << bootLogo << noPicture << QString();
        QTest::addRow("%s: header claims 30000x30000", slot)
            << bootLogo << jpegClaiming(QSize(30000, 30000)) << kDimensionsText.arg(30000).arg(30000);
        QTest::addRow("%s: header claims 65535x65535, past the decoder's limit", slot)
            << bootLogo << jpegClaiming(QSize(65535, 65535)) << kDimensionsText.arg("?").arg("?");
        QTest::addRow("%s: cancelled", slot) << bootLogo << QByteArray() << QString();
    }
}

void TestImageRequests::uploadLimits()
{
    QFETCH(bool, bootLogo);
    QFETCH(QByteArray, file);
    QFETCH(QString, boxText);

    connectWindow();
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("chosen.jpg"));
    if (!file.isEmpty()) {
        QVERIFY(writeFile(path, file));
        m_modals->answerDialog(path);
    }
    press(bootLogo ? "on_pushButton_11_clicked" : "on_pushButton_2_clicked");

    const bool sent = !file.isEmpty() && boxText.isEmpty();
    const uint8_t command = bootLogo ? pad::UploadBootLogo : pad::UploadPicture;
    const QString logEntry = bootLogo ? QStringLiteral("发送更改开机logo!") : QStringLiteral("发送发送图片!");
    const QString doneEntry =
        bootLogo ? QStringLiteral("收到设备接收启动logo图片完毕!\n") : QStringLiteral("收到设备接收签字图片完毕!\n");
    if (sent) {
        waitForLog(doneEntry);
        QCOMPARE(vpad::VirtualPad::instance().uploadsOf(command), QList<QByteArray>{file});
        QCOMPARE(windowtest::logEntries(*m_window).mid(0, 1), QStringList{logEntry});
    } else {
        QTest::qWait(200);
        QCOMPARE(vpad::VirtualPad::instance().uploads().size(), 0);
        QCOMPARE(windowtest::logEntries(*m_window), QStringList());
    }

    const QList<SeenModal> seen = m_modals->seen();
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().kind, QString("dialog"));
    QCOMPARE(seen.first().title, QString("Open jpg Image"));
    QCOMPARE(seen.first().parent, m_window.get());
    QCOMPARE(seen.first().directory, QDir::currentPath());
    QCOMPARE(seen.first().filters, QStringList{"Image Files (*.jpg)"});
    QStringList kinds;
    for (const SeenModal& modal : seen)
        kinds << modal.kind;
    QStringList expectedKinds{"dialog"};
    if (!boxText.isEmpty())
        expectedKinds << "box";
    else if (sent && bootLogo)
        expectedKinds << "notice";
    QCOMPARE(kinds, expectedKinds);
    if (!boxText.isEmpty()) {
        QCOMPARE(seen.last().title, QStringLiteral("提示"));
        QCOMPARE(seen.last().text, boxText);
        // The picture's boxes centre on the screen, the boot logo's on the window.
        QCOMPARE(seen.last().parent, bootLogo ? m_window.get() : nullptr);
    }
}

void TestImageRequests::bootLogoNoticeClosesWhenThePadHasTheLogo()
{
    connectWindow();
    const QByteArray logo = jpegBytes(QSize(320, 200));
    QVERIFY(writeFile(QStringLiteral("logo.jpg"), logo));
    m_modals->answerDialog(QDir::current().absoluteFilePath(QStringLiteral("logo.jpg")));
    QSignalSpy closing(m_window.get(), &USBHIDWidget::sgCloseMess);

    press("on_pushButton_11_clicked"); // returns once the notice has closed

    QCOMPARE(closing.size(), 1);
    const SeenModal notice = m_modals->seen().value(1);
    QCOMPARE(notice.kind, QString("notice"));
    QCOMPARE(notice.title, QStringLiteral("提示"));
    QCOMPARE(notice.text,
             QStringLiteral("设备正在保存开启logo图片,\n请勿将设备电源断开,\n否则设置失败!\n此窗口设置完成自动关闭!"));
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.parent, m_window.get());
    QCOMPARE(windowtest::logEntries(*m_window), (QStringList{"发送更改开机logo!", "收到设备接收启动logo图片完毕!\n"}));
    QCOMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadBootLogo), QList<QByteArray>{logo});
    QVERIFY(!m_modals->noticeIgnoredClose());

    // The notice is gone with its connection; the spy's is the only one left.
    QCOMPARE(m_window->receivers(SIGNAL(sgCloseMess())), 1);
}

// A pad that never confirms leaves the notice to the user.
void TestImageRequests::bootLogoNoticeClosedByTheUser()
{
    connectWindow();
    vpad::VirtualPad::instance().setAutoReply(false);
    QVERIFY(writeFile(QStringLiteral("logo.jpg"), jpegBytes(QSize(320, 200))));
    m_modals->answerDialog(QDir::current().absoluteFilePath(QStringLiteral("logo.jpg")));
    m_modals->closeNoticeAfter(300);

    press("on_pushButton_11_clicked");

    QVERIFY(!m_modals->noticeIgnoredClose());
    QCOMPARE(m_modals->seen().size(), 2);
    QCOMPARE(windowtest::logEntries(*m_window), QStringList{"发送更改开机logo!"});
}

void TestImageRequests::mirroringOn_data()
{
    QTest::addColumn<int>("screenType");
    QTest::addColumn<QString>("head");       // "x": the panel was left as it was
    QTest::addColumn<QString>("background"); // picture behind the canvas, empty for none
    QTest::addColumn<bool>("signAreaOnly");

    QTest::newRow("no screen") << -1 << "x"
                               << ":/image/bg.jpg" << true;
    QTest::newRow("Chinese") << 0 << QStringLiteral("请签名") << QString() << false;
    QTest::newRow("English") << 1 << "Sign Board" << QString() << false;
    QTest::newRow("whiteboard") << 2 << "" << QString() << false;
    QTest::newRow("signing form") << 3 << ""
                                  << "./sigstash/1.jpg" << true;
    QTest::newRow("French") << 4 << "" << QString() << false;
    QTest::newRow("unknown") << 7 << "x" << QString() << false;
}

void TestImageRequests::mirroringOn()
{
    QFETCH(int, screenType);
    QFETCH(QString, head);
    QFETCH(QString, background);
    QFETCH(bool, signAreaOnly);

    connectWindow();
    QImage form(800, 480, QImage::Format_RGB32);
    form.fill(qRgb(250, 240, 200));
    QVERIFY(form.save(QStringLiteral("./sigstash/1.jpg")));
    m_window->m_session->m_screenType = screenType;
    m_window->ui->headLabel->setText("x");
    m_window->ui->bgLabel->setPixmap(QPixmap());
    m_window->m_handWrite->m_signAreaOnly = false;

    child<QPushButton>("pushButton_10")->click();

    QVERIFY(m_window->m_session->m_mirrorOn);
    QVERIFY(child<QPushButton>("pushButton_18")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_10")->isEnabled());
    QCOMPARE(windowtest::logEntries(*m_window), QStringList{"发送开启同屏!\n"});
    QCOMPARE(m_window->ui->headLabel->text(), head);
    QCOMPARE(m_window->m_handWrite->m_signAreaOnly, signAreaOnly);
    const QImage shown = labelImage(m_window->ui->bgLabel);
    if (background.isEmpty())
        QVERIFY(shown.isNull());
    else
        QCOMPARE(shown, QImage(background).convertToFormat(QImage::Format_RGB32));
    QVERIFY(vpad::VirtualPad::instance().waitForCommand(pad::MirrorSwitch, windowtest::kLinkTimeoutMs));
    QCOMPARE(windowtest::padCommands(pad::MirrorSwitch), QList<QByteArray>{hostFrame(pad::MirrorSwitch, {1, 1})});

    // And off again: the pair swaps back.
    child<QPushButton>("pushButton_18")->click();
    QVERIFY(!m_window->m_session->m_mirrorOn);
    QVERIFY(child<QPushButton>("pushButton_10")->isEnabled());
}

void TestImageRequests::signingForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("mirroring");

    QTest::newRow("defaults") << QStringLiteral("테스트") << "1980.01.01"
                              << "1980.01.01" << false;
    QTest::newRow("padded date, mirroring") << QStringLiteral("王小明") << "1980-1-1"
                                            << "1980.01.01" << true;
    QTest::newRow("empty name") << QString() << "1980/12/3"
                                << "1980.12.03" << false;
}

void TestImageRequests::signingForm()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, printed);
    QFETCH(bool, mirroring);

    connectWindow();
    m_window->m_session->m_mirrorOn = mirroring;
    m_window->ui->nameEdit->setText(name);
    m_window->ui->timeEdit->setText(typed);
    QImage bgBefore = labelImage(m_window->ui->bgLabel);

    child<QPushButton>("createBtn")->click();
    waitForLog(QStringLiteral("收到设备接收配文图形图片完毕!\n"));

    const QImage expected = pictures::composeSigningForm(QImage(":/image/bg.jpg"), name, printed);
    const QByteArray jpeg = pictures::encodeJpeg(expected);
    QCOMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadCaptionImage), QList<QByteArray>{jpeg});
    QCOMPARE(readFile(g_imageFolder + "1.jpg"), jpeg);
    QCOMPARE(windowtest::logEntries(*m_window),
             (QStringList{"发送配文签字图形图片!", "收到设备接收配文图形图片完毕!\n"}));
    QVERIFY(m_window->m_formShown);
    QVERIFY(m_window->m_useFormImage);
    QVERIFY(!m_window->m_formSending);
    QCOMPARE(m_window->m_session->m_screenType, 3);
    QCOMPARE(m_window->ui->timeEdit->text(), typed);
    if (mirroring) {
        QCOMPARE(labelImage(m_window->ui->bgLabel), expected.convertToFormat(QImage::Format_RGB32));
        QVERIFY(m_window->m_handWrite->m_signAreaOnly);
        m_window->show();
        saveArtifact(m_window->grab().toImage(), "console-after-form.png");
        m_window->hide();
        saveArtifact(QImage::fromData(jpeg), "pad-after-form.png");
    } else {
        QCOMPARE(labelImage(m_window->ui->bgLabel), bgBefore);
    }
}

void TestImageRequests::refusedDates_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("month 13") << "1980.13.01";
    QTest::newRow("30 February") << "1980.02.30";
    QTest::newRow("eight digits") << "19800101";
    QTest::newRow("bad day") << "1980.1.1x";
    QTest::newRow("too short") << "80.1.1";
}

void TestImageRequests::refusedDates()
{
    QFETCH(QString, typed);

    connectWindow();
    m_window->ui->timeEdit->setText(typed);
    child<QPushButton>("createBtn")->click();

    QCOMPARE(m_modals->seen().size(), 1);
    QCOMPARE(m_modals->seen().first().title, QStringLiteral("제시(提示)"));
    QCOMPARE(m_modals->seen().first().text, QStringLiteral("날짜 형식 오류(日期格式错误)!"));
    QCOMPARE(m_modals->seen().first().parent, m_window.get());
    QTest::qWait(100);
    QCOMPARE(vpad::VirtualPad::instance().uploads().size(), 0);
    QCOMPARE(windowtest::logEntries(*m_window), QStringList());
    QVERIFY(!m_window->m_formSending);
    QVERIFY(!m_window->m_formShown);
    QCOMPARE(m_window->m_session->m_screenType, -1);
    QVERIFY(!QFileInfo::exists(g_imageFolder + "1.jpg"));
}

void TestImageRequests::formButtonTwiceSendsOnce()
{
    connectWindow();
    child<QPushButton>("createBtn")->click();
    child<QPushButton>("createBtn")->click();
    waitForLog(QStringLiteral("收到设备接收配文图形图片完毕!\n"));
    QTest::qWait(200);
    QCOMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadCaptionImage).size(), 1);
    QCOMPARE(windowtest::logEntries(*m_window).count(QStringLiteral("发送配文签字图形图片!")), 1);

    // Confirmed by the pad: the next press sends again.
    child<QPushButton>("createBtn")->click();
    QTRY_COMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadCaptionImage).size(), 2);
}

// The pad is unplugged while the form button lets the log show: the window
// learns it inside that pause, and the form is no state of the later link.
void TestImageRequests::formStateDiesWithALinkLostDuringThePause()
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    connectWindow();
    m_window->m_session->m_mirrorOn = true;
    pad.setAttached(false);
    // Waited for without events: the link's close then waits in the window's queue.
    QElapsedTimer waited;
    waited.start();
    while (pad.closeCount() == 0 && waited.elapsed() < windowtest::kLinkTimeoutMs)
        QThread::msleep(1);
    QCOMPARE(pad.closeCount(), 1);
    QThread::msleep(50);
    QVERIFY(windowtest::logEntries(*m_window).isEmpty());
    child<QPushButton>("createBtn")->click();

    QCOMPARE(windowtest::logEntries(*m_window), QStringList{"设备断开连接!\n"});
    QCOMPARE(m_window->m_session->m_screenType, -1);
    QVERIFY(!m_window->m_formShown);
    QVERIFY(!m_window->m_useFormImage);
    QVERIFY(!m_window->m_formSending);

    pad.setAttached(true);
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_13_clicked", Qt::DirectConnection);
    waitForLog(QStringLiteral("连接成功!\n"));
    QCOMPARE(m_window->m_session->m_screenType, -1);
    QCOMPARE(pad.uploads().size(), 0);
}

// Two different renderings the simulated module hands over: a small picture and
// one of the screen's size, the largest that is shown.
QString TestImageRequests::putFingerprintRenderings()
{
    QImage small(300, 400, QImage::Format_RGB32);
    small.fill(qRgb(60, 60, 60));
    QImage large(800, 480, QImage::Format_RGB32);
    large.fill(qRgb(120, 30, 30));
    QBuffer first(&m_firstRendering);
    first.open(QIODevice::WriteOnly);
    small.save(&first, "PNG");
    QBuffer second(&m_secondRendering);
    second.open(QIODevice::WriteOnly);
    large.save(&second, "PNG");
    const QString folder = QDir(m_scratch->root()).absoluteFilePath("renderings");
    QDir().mkpath(folder);
    if (!writeFile(folder + "/one.png", m_firstRendering) || !writeFile(folder + "/two.png", m_secondRendering))
        return QString();
    qputenv("FIGSIM_IMAGE1", QFile::encodeName(folder + "/one.png"));
    qputenv("FIGSIM_IMAGE2", QFile::encodeName(folder + "/two.png"));
    return folder;
}

void TestImageRequests::capturedFingerprint_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("firstRendering");

    QTest::newRow("录指纹: the first rendering") << "pushButton_20" << true;
    QTest::newRow("采集指纹(黑色): the second rendering") << "pushButton_6" << false;
}

void TestImageRequests::capturedFingerprint()
{
    QFETCH(QString, button);
    QFETCH(bool, firstRendering);

    QVERIFY(!putFingerprintRenderings().isEmpty());
    connectWindow();
    setHostRequest(HostRequest{QString(), QStringLiteral("F01"), 3});
    QSignalSpy written(m_window->m_session->m_reader, &fingerprint::FingerprintReader::captured);

    child<QPushButton>(button)->click();
    QVERIFY(written.wait(windowtest::kLinkTimeoutMs));
    QTRY_COMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadPicture).size(), 1);
    QElapsedTimer sinceUpload;
    sinceUpload.start();
    QTRY_COMPARE(windowtest::padCommands(pad::ShowPicture).size(), 1);
    // The show request waits half a second after the upload request.
    QVERIFY2(sinceUpload.elapsed() >= 300, qPrintable(QString::number(sinceUpload.elapsed())));

    const QString hostFile = QDir(m_scratch->root()).absoluteFilePath("F01_fig.png");
    QCOMPARE(QFileInfo(written.first().first().value<fingerprint::Capture>().path).absoluteFilePath(), hostFile);
    QCOMPARE(readFile(hostFile), firstRendering ? m_firstRendering : m_secondRendering);

    const QByteArray centred = readFile(g_imageFolder + "zkfpr.jpg");
    QCOMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadPicture), QList<QByteArray>{centred});
    QCOMPARE(vpad::VirtualPad::instance().shownPicture(), centred);
    const QImage onPad = QImage::fromData(centred);
    QCOMPARE(onPad.size(), QSize(800, 480));
    // The small picture sits in the middle on white; the large one covers the screen.
    QCOMPARE(qRed(onPad.pixel(5, 5)) > 240, firstRendering);
    QVERIFY(qRed(onPad.pixel(400, 240)) < 140);
    QCOMPARE(labelImage(m_window->ui->bgLabel).size(), QSize(800, 480));
    QCOMPARE(windowtest::padCommands(pad::FingerprintPrompt).size(), 1);

    if (firstRendering) {
        m_window->show();
        saveArtifact(m_window->grab().toImage(), "console-after-fingerprint.png");
        m_window->hide();
        saveArtifact(onPad, "pad-after-fingerprint.png");
    }
}

void TestImageRequests::fingerprintLargerThanTheScreen_data()
{
    QTest::addColumn<QByteArray>("rendering");
    QTest::addColumn<QSize>("announced");

    QTest::newRow("1000x600") << pngBytes(QSize(1000, 600), qRgb(120, 30, 30)) << QSize(1000, 600);
    QTest::newRow("header claims 30000x30000") << jpegClaiming(QSize(30000, 30000)) << QSize(30000, 30000);
}

// The host gets the module's bytes; the pad gets nothing, and nothing is decoded.
void TestImageRequests::fingerprintLargerThanTheScreen()
{
    QFETCH(QByteArray, rendering);
    QFETCH(QSize, announced);

    const QString module = QDir(m_scratch->root()).absoluteFilePath("rendering");
    QVERIFY(writeFile(module, rendering));
    qputenv("FIGSIM_IMAGE1", QFile::encodeName(module));
    connectWindow();
    setHostRequest(HostRequest{QString(), QStringLiteral("F01"), 3});
    QSignalSpy written(m_window->m_session->m_reader, &fingerprint::FingerprintReader::captured);

    child<QPushButton>("pushButton_20")->click();
    QVERIFY(written.wait(windowtest::kLinkTimeoutMs));
    waitForLog(kRefusedText.arg(announced.width()).arg(announced.height()));
    QTest::qWait(700);
    QCOMPARE(readFile(QDir(m_scratch->root()).absoluteFilePath("F01_fig.png")), rendering);
    QCOMPARE(vpad::VirtualPad::instance().uploads().size(), 0);
    QCOMPARE(windowtest::padCommands(pad::ShowPicture).size(), 0);
    QVERIFY(!QFileInfo::exists(g_imageFolder + "zkfpr.jpg"));
}

void TestImageRequests::failedCaptureWritesNothing()
{
    qputenv("FIGSIM_RESULT", "-1");
    connectWindow();
    setHostRequest(HostRequest{QString(), QStringLiteral("F01"), 3});
    QSignalSpy written(m_window->m_session->m_reader, &fingerprint::FingerprintReader::captured);
    child<QPushButton>("pushButton_20")->click();
    QTRY_VERIFY(!m_debug->lines().filter("USBHIDWidget::fingerCallFunction:").isEmpty());
    QTest::qWait(700);
    QCOMPARE(written.size(), 0);
    QVERIFY(!QFileInfo::exists(QDir(m_scratch->root()).absoluteFilePath("F01_fig.png")));
    QCOMPARE(vpad::VirtualPad::instance().uploads().size(), 0);
}

// The module may call back after the window has gone: the call is ignored.
void TestImageRequests::windowGoneBeforeTheCallback()
{
    setHostRequest(HostRequest{QString(), QStringLiteral("F01"), 3});
    const QByteArray image("fingerprint");
    USBHIDWidget::fingerCallFunction(0, image.constData(), image.size(), image.constData(), image.size());
    QVERIFY(!QFileInfo::exists(QDir(m_scratch->root()).absoluteFilePath("F01_fig.png")));
    QCOMPARE(m_debug->lines().filter("USBHIDWidget::fingerCallFunction:").size(), 1);
}

void TestImageRequests::closingTheWindowStopsTheCapture()
{
    qputenv("FIGSIM_DELAY_MS", "400");
    connectWindow();
    setHostRequest(HostRequest{QString(), QStringLiteral("F01"), 3});
    child<QPushButton>("pushButton_20")->click();
    m_window.reset();
    QTest::qWait(800);
    QCOMPARE(m_debug->lines().filter("USBHIDWidget::fingerCallFunction:"), QStringList());
    QVERIFY(!QFileInfo::exists(QDir(m_scratch->root()).absoluteFilePath("F01_fig.png")));
}

void TestImageRequests::composite()
{
    QImage signature(700, 300, QImage::Format_RGB32);
    signature.fill(Qt::white);
    QPainter pen(&signature);
    pen.setPen(QPen(QColor(20, 20, 90), 6));
    pen.drawLine(60, 200, 640, 120);
    pen.end();
    QImage fingerprint(256, 360, QImage::Format_RGB32);
    fingerprint.fill(qRgb(230, 230, 230));
    for (int y = 0; y < fingerprint.height(); y += 8)
        for (int x = 0; x < fingerprint.width(); ++x)
            fingerprint.setPixel(x, y, qRgb(40, 40, 40));
    QVERIFY(signature.save(g_imageFolder + "sign5inch.jpg"));
    QVERIFY(fingerprint.save(g_imageFolder + "zkfpr.png"));
    connectWindow();

    child<QPushButton>("pushButton_12")->click();
    QVERIFY(m_window->m_showAfterUpload);
    waitForLog(QStringLiteral("收到设备接收签字图片完毕!\n"));
    QTRY_COMPARE(windowtest::padCommands(pad::ShowPicture).size(), 1);

    const QByteArray composite = readFile(g_imageFolder + "sign_zkfpr.jpg");
    QVERIFY(!composite.isEmpty());
    QCOMPARE(vpad::VirtualPad::instance().uploadsOf(pad::UploadPicture), QList<QByteArray>{composite});
    QCOMPARE(vpad::VirtualPad::instance().shownPicture(), composite);
    QCOMPARE(m_modals->seen().size(), 0);
    const QImage onPad = QImage::fromData(composite);
    QCOMPARE(onPad.size(), QSize(800, 480));
    QVERIFY(qRed(onPad.pixel(5, 5)) > 240);
    // The narrower fingerprint is the upper layer and keeps its light background,
    // translucent; the signature below keeps only its dark stroke.
    const int fingerprintBackground = qRed(onPad.pixel(300, 103));
    QVERIFY2(fingerprintBackground > 225 && fingerprintBackground < 248,
             qPrintable(QString::number(fingerprintBackground)));
    QVERIFY(qRed(onPad.pixel(400, 60)) < 140); // a ridge
    int darkestStroke = 255;
    for (int y = 260; y < 300; ++y)
        darkestStroke = qMin(darkestStroke, qRed(onPad.pixel(200, y)));
    QVERIFY(darkestStroke < 150);

    m_window->show();
    saveArtifact(m_window->grab().toImage(), "console-after-composite.png");
    m_window->hide();
    saveArtifact(onPad, "pad-after-composite.png");
}

void TestImageRequests::compositeFailures_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("fingerprint"); // empty: absent
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("logEntry"); // empty: none

    const QByteArray picture = jpegBytes(QSize(200, 100), qRgb(0, 0, 0));
    const QString missing = QStringLiteral("图片文件不存在!");
    QTest::newRow("zkfpr.png absent") << picture << QByteArray() << missing << QString();
    QTest::newRow("cannot be saved") << picture << pngBytes(QSize(200, 100), qRgb(0, 0, 0))
                                     << QStringLiteral("图片保存失败!") << QString();
    // A layer that is not read is no composite.
    QTest::newRow("zkfpr.png larger than the screen")
        << picture << pngBytes(QSize(801, 480), qRgb(0, 0, 0)) << missing << kRefusedText.arg(801).arg(480);
    QTest::newRow("sign5inch.jpg header claims 30000x30000")
        << jpegClaiming(QSize(30000, 30000)) << pngBytes(QSize(200, 100), qRgb(0, 0, 0)) << missing
        << kRefusedText.arg(30000).arg(30000);
}

void TestImageRequests::compositeFailures()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, fingerprint);
    QFETCH(QString, boxText);
    QFETCH(QString, logEntry);

    QVERIFY(writeFile(g_imageFolder + "sign5inch.jpg", signature));
    if (!fingerprint.isEmpty())
        QVERIFY(writeFile(g_imageFolder + "zkfpr.png", fingerprint));
    // A folder where the composite would go: saving it fails.
    QVERIFY(QDir().mkpath(g_imageFolder + "sign_zkfpr.jpg"));
    connectWindow();

    child<QPushButton>("pushButton_12")->click();

    QCOMPARE(m_modals->seen().size(), 1);
    QCOMPARE(m_modals->seen().first().title, QStringLiteral("提示"));
    QCOMPARE(m_modals->seen().first().text, boxText);
    QCOMPARE(m_modals->seen().first().parent, m_window.get());
    QVERIFY(!m_window->m_showAfterUpload);
    QCOMPARE(windowtest::logEntries(*m_window), logEntry.isEmpty() ? QStringList() : QStringList{logEntry});
    QTest::qWait(100);
    QCOMPARE(vpad::VirtualPad::instance().uploads().size(), 0);
}

QTEST_MAIN(TestImageRequests)
#include "TestImageRequests.moc"
