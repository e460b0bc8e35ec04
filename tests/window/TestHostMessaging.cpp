#include "HandWriteWidget.h"
#include "PadReports.h"
#include "RequestService.h"
#include "StrictInk.h"
#include "WinMsg.h"
#include "WinMsgTestSupport.h"
#include "WindowFixture.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

#include <QImage>
#include <QLabel>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>

#include <future>

#include <poll.h>
#include <sys/socket.h>

namespace {

struct CopyData
{
    MSG msg{};
    COPYDATASTRUCT data{};
    QByteArray bytes;

    CopyData(ULONG_PTR kind, const QByteArray& payload, int announced = -1)
        : bytes(payload)
    {
        data.dwData = kind;
        data.cbData = static_cast<DWORD>(announced < 0 ? payload.size() : announced);
        data.lpData = payload.isNull() ? nullptr : bytes.data();
        msg.message = WM_COPYDATA;
        msg.lParam = reinterpret_cast<LPARAM>(&data);
    }
};

// The time of each pen-down stroke's last point.
QList<qint64> strokeEndTimes(const QString& inkml)
{
    QList<qint64> ends;
    for (const auto& stroke : readStrictInk(inkml).strokes())
        ends << stroke.last().last();
    return ends;
}

QImage pictureOf(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestHostMessaging : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void refusedNamesStartNothing_data();
    void refusedNamesStartNothing();
    void otherMessagesGoToTheBase_data();
    void otherMessagesGoToTheBase();
    void fingerprintRequestStartsCapture();
    void savedSignatureRefreshesPanel_data();
    void savedSignatureRefreshesPanel();
    void noticeOnTheWire();
    void noticeToAHostThatDoesNotAnswer();
    void copyDataWithoutItsStructure();
    void noticeWithoutHostWindowIsDropped();
    void refusedSaveStillAnswersTheRequest();
    void inkTimesAreTheLinksReads();

private:
    bool deliver(CopyData& message);

    std::unique_ptr<RuntimeFolder> m_runtime;
    std::unique_ptr<windowtest::ScratchDirectory> m_scratch;
    std::unique_ptr<windowtest::MessageBoxCloser> m_boxes;
    windowtest::AgentWindow m_window;
};

void TestHostMessaging::init()
{
    vpad::VirtualPad::instance().reset();
    m_runtime = std::make_unique<RuntimeFolder>();
    m_scratch = std::make_unique<windowtest::ScratchDirectory>();
    m_boxes = std::make_unique<windowtest::MessageBoxCloser>();
    setHostRequest({QString(), QString(), 1});
}

void TestHostMessaging::cleanup()
{
    m_window.reset();
    QCOMPARE(vpad::VirtualPad::instance().protocolErrors(), QStringList());
    m_boxes.reset();
    m_scratch.reset();
    m_runtime.reset();
}

bool TestHostMessaging::deliver(CopyData& message)
{
    long result = 12345;
    const bool handled = m_window->nativeEvent("windows_generic_MSG", &message.msg, &result);
    if (result != 12345)
        qWarning("the result was written");
    return handled && result == 12345;
}

void TestHostMessaging::requests_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("announced");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<int>("kindAfter");
    QTest::addColumn<bool>("signs");

    const QByteArray withZero("D;A17\0", 6);
    QTest::newRow("first signature") << 1 << withZero << -1 << "D"
                                     << "A17" << 1 << true;
    QTest::newRow("second signature, no drive") << 2 << QByteArray(";A17\0", 5) << -1 << ""
                                                << "A17" << 2 << true;
    QTest::newRow("other kind only takes the names") << 9 << QByteArray("C;X\0", 4) << -1 << "C"
                                                     << "X" << 1 << false;
    QTest::newRow("third field ignored") << 1 << QByteArray("D;A17;B\0", 8) << -1 << "D"
                                         << "A17" << 1 << true;
    QTest::newRow("no zero byte") << 2 << QByteArray("E;NZ") << -1 << "E"
                                  << "NZ" << 2 << true;
    QTest::newRow("cbData shorter than the text") << 1 << QByteArray("E;ABCDEF\0", 9) << 5 << "E"
                                                  << "ABC" << 1 << true;
    QTest::newRow("empty") << 2 << QByteArray("", 0) << -1 << ""
                           << "" << 2 << true;
    QTest::newRow("null buffer") << 9 << QByteArray() << 8 << ""
                                 << "" << 1 << false;
    QTest::newRow("UTF-8 base name") << 1 << QByteArray(";\xEA\xB9\x80\0", 5) << -1 << ""
                                     << QString::fromUtf8("\xEA\xB9\x80") << 1 << true;
}

void TestHostMessaging::requests()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, announced);
    QFETCH(QString, drive);
    QFETCH(QString, baseName);
    QFETCH(int, kindAfter);
    QFETCH(bool, signs);

    windowtest::connectWindow(m_window);
    CopyData message(ULONG_PTR(kind), payload, announced);
    QVERIFY(deliver(message));

    const HostRequest request = hostRequest();
    QCOMPARE(request.drive, drive);
    QCOMPARE(request.baseName, baseName);
    QCOMPARE(request.kind, kindAfter);
    QCOMPARE(windowtest::logEntries(*m_window).value(0), QStringLiteral("收到COPYDATA1！\n"));
    if (signs) {
        QVERIFY(vpad::VirtualPad::instance().waitForCommand(pad::SetLanguage, windowtest::kLinkTimeoutMs));
        QCOMPARE(windowtest::padCommands(pad::SetLanguage).first(), hostFrame(pad::SetLanguage, {0, 0x12}));
    } else {
        QCOMPARE(windowtest::logEntries(*m_window).size(), 1);
    }
}

void TestHostMessaging::refusedNamesStartNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("logged");

    QTest::newRow("no separator: the text is the drive") << 1 << QByteArray("lonely\0", 7) << "盘符不合法，拒绝保存";
    QTest::newRow("a folder in the base name") << 1 << QByteArray(";2026/17\0", 9) << "文件名不合法，拒绝保存";
    QTest::newRow("the parent folder") << 2 << QByteArray(";../evil\0", 9) << "文件名不合法，拒绝保存";
    QTest::newRow("a fingerprint") << 3 << QByteArray(";a\\b\0", 6) << "文件名不合法，拒绝保存";
    QTest::newRow("names alone") << 9 << QByteArray("Q:;x\0", 5) << "盘符不合法，拒绝保存";
}

// Judged when they arrive: reply 0, one activity-log line, the host's names
// as they were, and the pad never shows the signing screen.
void TestHostMessaging::refusedNamesStartNothing()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, payload);
    QFETCH(QString, logged);

    windowtest::connectWindow(m_window);
    setHostRequest(HostRequest{QStringLiteral("C"), QStringLiteral("BEFORE"), 1});
    CopyData message(ULONG_PTR(kind), payload, -1);
    long result = 12345;
    QVERIFY(m_window->nativeEvent("windows_generic_MSG", &message.msg, &result));
    QCOMPARE(result, 0L);

    const QStringList entries = windowtest::logEntries(*m_window);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0), QStringLiteral("收到COPYDATA1！\n"));
    QVERIFY2(entries.at(1).startsWith(logged), qPrintable(entries.at(1)));
    QCOMPARE(hostRequest().baseName, QStringLiteral("BEFORE"));
    QVERIFY(!vpad::VirtualPad::instance().waitForCommand(pad::SetLanguage, 300));
    QCOMPARE(windowtest::padCommands(pad::FingerprintPrompt).size(), 0);
}

void TestHostMessaging::otherMessagesGoToTheBase_data()
{
    QTest::addColumn<QByteArray>("eventType");
    QTest::addColumn<uint>("messageNumber");

    QTest::newRow("paint") << QByteArray("windows_generic_MSG") << 0x000Fu;
    QTest::newRow("timer") << QByteArray("windows_generic_MSG") << 0x0113u;
    QTest::newRow("not a window message at all") << QByteArray("xcb_generic_event_t") << uint(WM_COPYDATA);
}

void TestHostMessaging::otherMessagesGoToTheBase()
{
    QFETCH(QByteArray, eventType);
    QFETCH(uint, messageNumber);

    windowtest::connectWindow(m_window);
    CopyData message(1, QByteArray("D;IGNORED\0", 10));
    message.msg.message = messageNumber;
    long result = 0;
    QCOMPARE(m_window->nativeEvent(eventType, &message.msg, &result), false);
    QCOMPARE(hostRequest().baseName, QString());
    QCOMPARE(windowtest::logEntries(*m_window), QStringList());
}

void TestHostMessaging::fingerprintRequestStartsCapture()
{
    windowtest::connectWindow(m_window);
    CopyData message(3, QByteArray("E;F01\0", 6));
    QVERIFY(deliver(message));
    QCOMPARE(hostRequest().kind, 3);
    QVERIFY(vpad::VirtualPad::instance().waitForCommand(pad::FingerprintPrompt, windowtest::kLinkTimeoutMs));
    QCOMPARE(windowtest::logEntries(*m_window).last(), QStringLiteral("录指纹\n"));
}

void TestHostMessaging::savedSignatureRefreshesPanel_data()
{
    QTest::addColumn<bool>("mirrorOn");
    QTest::addColumn<bool>("formShown");
    QTest::addColumn<int>("screenType");
    QTest::addColumn<QString>("shown"); // "saved", "form", "picture" or "unchanged"
    QTest::addColumn<int>("screenTypeAfter");

    QTest::newRow("mirroring off") << false << false << 0 << "saved" << 0;
    QTest::newRow("form shown") << true << true << 0 << "form" << -1;
    QTest::newRow("no screen") << true << false << -1 << "form" << -1;
    QTest::newRow("composed form") << true << false << 3 << "form" << -1;
    QTest::newRow("French screen") << true << false << 4 << "picture" << 4;
    QTest::newRow("Chinese screen") << true << false << 0 << "unchanged" << 0;
    QTest::newRow("whiteboard") << true << false << 2 << "unchanged" << 2;
}

void TestHostMessaging::savedSignatureRefreshesPanel()
{
    QFETCH(bool, mirrorOn);
    QFETCH(bool, formShown);
    QFETCH(int, screenType);
    QFETCH(QString, shown);
    QFETCH(int, screenTypeAfter);

    windowtest::connectWindow(m_window);
    QImage saved(800, 480, QImage::Format_RGB32);
    saved.fill(Qt::green);
    QVERIFY(saved.save("saved.png"));
    QImage picture(800, 480, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    QVERIFY(picture.save("picture.png"));
    QImage before(800, 480, QImage::Format_RGB32);
    before.fill(Qt::cyan);
    m_window->ui->bgLabel->setPixmap(QPixmap::fromImage(before));
    m_window->m_session->m_mirrorOn = mirrorOn;
    m_window->m_formShown = formShown;
    m_window->m_session->m_screenType = screenType;
    m_window->m_picturePath = "picture.png";
    m_window->m_session->m_imageRequested = true;
    m_window->m_handWrite->slot_timepro(2000, 4000, 500, 0);
    m_window->m_handWrite->slot_timepro(2400, 4300, 500, 0);
    m_window->m_handWrite->slot_timepro(2800, 4600, 500, 0);

    m_window->m_session->onImageSaved("saved.png");

    QCOMPARE(m_window->m_session->m_imageRequested, false);
    QCOMPARE(m_window->m_session->m_screenType, screenTypeAfter);
    QCOMPARE(windowtest::logEntries(*m_window), QStringList{QStringLiteral("保存图片成功!\n")});
    const QMap<QString, QImage> expected{{"saved", saved},
                                         {"form", QImage(":/image/bg.jpg").convertToFormat(QImage::Format_RGB32)},
                                         {"picture", picture},
                                         {"unchanged", before}};
    QCOMPARE(pictureOf(m_window->ui->bgLabel), expected.value(shown));
}

void TestHostMessaging::noticeOnTheWire()
{
    windowtest::connectWindow(m_window);
    m_runtime->createRendezvous();
    RawServer host(m_runtime->socketFile("PrintDlg"));
    QVERIFY(host.isListening());
    auto received = std::async(std::launch::async, [&host] {
        UniqueFd connection = host.acceptRequest(5000);
        const QByteArray request = readBytes(connection.get(), 32 + 5, 5000);
        writeBytes(connection.get(), replyBytes(1));
        return request;
    });
    m_window->notifyHost(4);

    HandFrame expected;
    expected.dwData = 4;
    expected.payload = QByteArray("test\0", 5);
    QCOMPARE(received.get().toHex(), expected.bytes().toHex());
}

// The host holds its reply until the window has gone on with its own work:
// the notice must still be waiting for that reply, not given up after the
// message layer's time limit on the window's thread.
void TestHostMessaging::noticeToAHostThatDoesNotAnswer()
{
    windowtest::connectWindow(m_window);
    m_runtime->createRendezvous();
    RawServer host(m_runtime->socketFile("PrintDlg"));
    QVERIFY(host.isListening());
    std::promise<void> windowWentOn;
    auto senderStillWaiting = std::async(std::launch::async, [&host, wentOn = windowWentOn.get_future()] {
        UniqueFd connection = host.acceptRequest(5000);
        const QByteArray request = readBytes(connection.get(), 32 + 5, 5000);
        wentOn.wait();
        pollfd peer{connection.get(), POLLIN, 0};
        char byte;
        const bool closed = poll(&peer, 1, 0) > 0 && recv(connection.get(), &byte, 1, MSG_PEEK) == 0;
        writeBytes(connection.get(), replyBytes(1));
        return request.size() == 32 + 5 && !closed;
    });
    m_window->notifyHost(4);
    windowWentOn.set_value();
    QVERIFY(senderStillWaiting.get());
}

void TestHostMessaging::copyDataWithoutItsStructure()
{
    windowtest::connectWindow(m_window);
    CopyData message(1, QByteArray("D;NULL\0", 7));
    message.msg.lParam = 0;
    long result = 0;
    QCOMPARE(m_window->nativeEvent("windows_generic_MSG", &message.msg, &result), false);
    QCOMPARE(hostRequest().baseName, QString());
    QCOMPARE(windowtest::logEntries(*m_window), QStringList());
}

void TestHostMessaging::noticeWithoutHostWindowIsDropped()
{
    windowtest::connectWindow(m_window);
    windowtest::DebugCapture debug;
    QElapsedTimer clock;
    clock.start();
    m_window->notifyHost(4);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(debug.lines(), QStringList());
}

// A signature that cannot be saved must not keep later ones from being fetched.
void TestHostMessaging::refusedSaveStillAnswersTheRequest()
{
    windowtest::connectWindow(m_window);
    setHostRequest({QString(), QStringLiteral("../../evil"), 1});
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.playSignature();
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_clicked", Qt::DirectConnection);
    QTRY_VERIFY(windowtest::logEntries(*m_window).contains(QStringLiteral("图片数据接收完毕!")));
    QVERIFY(!windowtest::logEntries(*m_window).contains(QStringLiteral("保存图片成功!\n")));

    pad.clearRecords();
    QMetaObject::invokeMethod(m_window.get(), "on_pushButton_clicked", Qt::DirectConnection);
    QVERIFY(pad.waitForCommand(pad::FetchSignatureImage, windowtest::kLinkTimeoutMs));
}

// The GUI thread is busy while the link reads three pen reports 100 ms apart;
// their points reach the window together, but the ink keeps the reads' times.
void TestHostMessaging::inkTimesAreTheLinksReads()
{
    constexpr int kReports = 3;
    constexpr int kApartMs = 100;
    windowtest::connectWindow(m_window);
    QSignalSpy recorded(m_window.agent()->requests(), &requests::RequestService::signatureSaved);
    CopyData request(1, QByteArray(";INK;ink\0", 9));
    QVERIFY(deliver(request));
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    QVERIFY(pad.waitForCommand(pad::SetLanguage, windowtest::kLinkTimeoutMs));
    for (int sn = 0; sn < kReports; ++sn) {
        pad.pushInputReport(penReport(sn, 1000));
        QThread::msleep(kApartMs);
    }
    pad.pressConfirm();
    QVERIFY(recorded.wait(windowtest::kLinkTimeoutMs));

    // Each report begins with a pen-up point, so each is one stroke ending at its read.
    const QList<qint64> ends = strokeEndTimes(recorded.first().at(1).value<requests::Result>().inkml);
    QCOMPARE(ends.size(), kReports);
    for (int k = 1; k < kReports; ++k)
        QVERIFY2(ends[k] - ends[k - 1] >= kApartMs - 10,
                 qPrintable(QStringLiteral("reports read %1 ms apart").arg(ends[k] - ends[k - 1])));
}

QTEST_MAIN(TestHostMessaging)
#include "TestHostMessaging.moc"
