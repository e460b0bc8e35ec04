#include "DebugCapture.h"
#include "EngineState.h"
#include "HostRequest.h"
#include "PadReports.h"
#include "PenClock.h"
#include "VirtualPad.h"
#include "usbThread.h"

#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What the window hears: the worker's signals delivered as queued calls on
// this thread, exactly as the window receives them.
struct GuiSide : QObject
{
    QList<bool> connectResults;
    int closes = 0;
    QList<int> pointSequence;
    // For each pen report's read: its number, its stamp, and how many points had come before.
    struct Read
    {
        int sn;
        qint64 atMs;
        int pointsBefore;
    };
    QList<Read> reads;
    QList<int> responseCodes;
    QList<bool> receiving;
};

// The worker bound to its thread the way the window binds it.
struct WorkerOnThread
{
    usbThread* worker = new usbThread(nullptr);
    QThread thread;
    GuiSide gui;

    WorkerOnThread()
    {
        QObject::connect(worker, &usbThread::sgConnectUSBHIDWinFail, &gui,
                         [this](bool ok) { gui.connectResults << ok; });
        QObject::connect(worker, &usbThread::sgCloseUSBHID, &gui, [this] { ++gui.closes; });
        QObject::connect(worker, &usbThread::sgSignatureData, &gui,
                         [this](int, int, int, int sn) { gui.pointSequence << sn; });
        QObject::connect(worker, &usbThread::sgPenReportRead, &gui, [this](int sn, qint64 atMs) {
            gui.reads << GuiSide::Read{sn, atMs, int(gui.pointSequence.size())};
        });
        QObject::connect(worker, &usbThread::sgReceiveAResponse, &gui,
                         [this](int code, const QByteArray&) { gui.responseCodes << code; });
        QObject::connect(worker, &usbThread::sgStartAndStopReceiveImage, &gui,
                         [this](bool on) { gui.receiving << on; });
        worker->moveToThread(&thread);
        thread.start();
    }
    void connectPad()
    {
        startRun();
        worker->requestConnect();
        QTRY_COMPARE_WITH_TIMEOUT(gui.connectResults, QList<bool>{true}, 5000);
    }
    void startRun() { QMetaObject::invokeMethod(worker, "run", Qt::QueuedConnection); }
    // Asked on the link thread, behind every request made before.
    bool pollTimerActive()
    {
        bool active = false;
        QMetaObject::invokeMethod(
            worker,
            [this] {
                const auto* timer = worker->findChild<QTimer*>();
                return timer && timer->isActive();
            },
            Qt::BlockingQueuedConnection, &active);
        return active;
    }
    void stop()
    {
        emit worker->sgCloseThread();
        thread.quit();
        thread.wait();
    }
    ~WorkerOnThread()
    {
        if (thread.isRunning())
            stop();
        delete worker;
    }
};

} // namespace

class TestUsbThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void requestsBeforeRunAreServedAfterIt();
    void twoConnectsOpenOnce();
    void unplugDuringPenStreamingClosesOnce();
    void pointsArriveInReportOrderAfterTheirRead();
    void closeThenResetReleasesDevice();
    void resetAfterReconnectKeepsTheLink();
    void engineCausedCloseIsAnnounced_data();
    void engineCausedCloseIsAnnounced();
    void destructionWhileOpenReleasesDevice();
    void quitAloneEndsRun();
    void responsesAndImageNoticesRelayed();
    void pollTimerRunsOnlyWhileOpen();

private:
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
};

void TestUsbThread::init()
{
    pad.reset();
    lastSn = 255;
    setHostNames(QString(), QString());
    setHostRequestKind(3); // no file name: the image is refused, nothing written
}

void TestUsbThread::requestsBeforeRunAreServedAfterIt()
{
    WorkerOnThread w;
    // Queued behind run() like the window's start-up does it.
    w.startRun();
    w.worker->requestConnect();
    w.worker->requestCommand(pad::SetLanguage, 1, QString(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults, QList<bool>{true}, 5000);
    QVERIFY(pad.waitForCommand(pad::SetLanguage, 5000));
    QCOMPARE(pad.commands().first().toHex(), QByteArray::fromHex("A4A30012AAABB0B5").toHex());
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.responseCodes, QList<int>{pad::SetLanguageReply}, 5000);
}

void TestUsbThread::twoConnectsOpenOnce()
{
    WorkerOnThread w;
    w.startRun();
    w.worker->requestConnect();
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults.size(), 1, 5000);
    QTest::qWait(100);
    QCOMPARE(w.gui.connectResults, QList<bool>{true});
    QCOMPARE(pad.openCount(), 1);
}

void TestUsbThread::unplugDuringPenStreamingClosesOnce()
{
    WorkerOnThread w;
    w.connectPad();
    pad.playSignature();
    pad.unplugAfterReads(pad.pendingInputReports() / 2);
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.closes, 1, 5000);
    const int readsAtClose = pad.readCount();
    QTest::qWait(100);
    QCOMPARE(w.gui.closes, 1);
    QCOMPARE(pad.closeCount(), 1);
    QVERIFY(!pad.isOpen());
    QCOMPARE(pad.readCount(), readsAtClose);
    QVERIFY(!w.gui.pointSequence.isEmpty());
}

// Each report's read is announced, stamped on the pen clock, just before its points.
void TestUsbThread::pointsArriveInReportOrderAfterTheirRead()
{
    WorkerOnThread w;
    w.connectPad();
    const qint64 pushed = contract::penClockMs();
    for (int sn = 0; sn < 20; ++sn)
        pad.pushInputReport(penReport(sn));
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.pointSequence.size(), 20 * pad::kPenPointsPerReport, 5000);
    const qint64 arrived = contract::penClockMs();
    for (int i = 0; i < w.gui.pointSequence.size(); ++i)
        QCOMPARE(w.gui.pointSequence.at(i), i / pad::kPenPointsPerReport);
    QCOMPARE(w.gui.reads.size(), 20);
    qint64 previous = pushed;
    for (int sn = 0; sn < 20; ++sn) {
        const GuiSide::Read& read = w.gui.reads.at(sn);
        QCOMPARE(read.sn, sn);
        QCOMPARE(read.pointsBefore, sn * pad::kPenPointsPerReport);
        QVERIFY2(read.atMs >= previous && read.atMs <= arrived,
                 qPrintable(QStringLiteral("read %1 stamped %2, after %3, before %4")
                                .arg(sn)
                                .arg(read.atMs)
                                .arg(previous)
                                .arg(arrived)));
        previous = read.atMs;
    }
}

// The window's disconnect: a close, then a reset queued behind it.
void TestUsbThread::closeThenResetReleasesDevice()
{
    WorkerOnThread w;
    w.connectPad();
    w.worker->requestClose();
    w.worker->resetLinkState();
    QTRY_COMPARE_WITH_TIMEOUT(pad.closeCount(), 1, 5000);
    QVERIFY(!pad.isOpen());

    // And the link can be opened again.
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults, (QList<bool>{true, true}), 5000);
    QCOMPARE(pad.openCount(), 2);
    QCOMPARE(pad.protocolErrors(), QStringList());
}

// The link closes itself and a connect request is served before the window's
// reset arrives: the reset must leave the new connection alone.
void TestUsbThread::resetAfterReconnectKeepsTheLink()
{
    WorkerOnThread w;
    w.connectPad();
    pad.setAttached(false);
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.closes, 1, 5000);
    pad.setAttached(true);
    w.worker->requestConnect();
    w.worker->resetLinkState();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults, (QList<bool>{true, true}), 5000);

    w.worker->requestCommand(pad::SetLanguage, 1, QString(), QByteArray());
    QVERIFY(pad.waitForCommand(pad::SetLanguage, 5000));
    w.worker->requestConnect();
    w.worker->requestCommand(pad::ScreenSwitch, 0, QString(), QByteArray());
    QVERIFY(pad.waitForCommand(pad::ScreenSwitch, 5000));
    QCOMPARE(pad.openCount(), 2);
    QCOMPARE(w.gui.connectResults, (QList<bool>{true, true}));
    QCOMPARE(pad.protocolErrors(), QStringList());
}

enum class EngineFault {
    CommandWrite,
    HostHelloWrite,
    PacketWrite,
    RestartReply
};
Q_DECLARE_METATYPE(EngineFault)

// A close the engine causes itself reaches the window like a failed read, and
// the next request opens the pad again.
void TestUsbThread::engineCausedCloseIsAnnounced_data()
{
    QTest::addColumn<EngineFault>("fault");
    QTest::newRow("command write fails") << EngineFault::CommandWrite;
    QTest::newRow("HostHello write fails") << EngineFault::HostHelloWrite;
    QTest::newRow("upload packet write fails") << EngineFault::PacketWrite;
    QTest::newRow("pad's restart reply") << EngineFault::RestartReply;
}

void TestUsbThread::engineCausedCloseIsAnnounced()
{
    QFETCH(EngineFault, fault);
    QTemporaryFile upload;
    QVERIFY(upload.open());
    upload.write(QByteArray(3000, 'u'));
    upload.flush();

    WorkerOnThread w;
    if (fault == EngineFault::HostHelloWrite) {
        pad.failNextWrite();
        w.startRun();
        w.worker->requestConnect();
    } else {
        w.connectPad();
    }
    switch (fault) {
    case EngineFault::CommandWrite:
        pad.failNextWrite();
        w.worker->requestCommand(pad::SetLanguage, 0, QString(), QByteArray());
        break;
    case EngineFault::PacketWrite:
        pad.setAutoReply(false);
        w.worker->requestCommand(pad::UploadPicture, 0, upload.fileName(), QByteArray());
        QVERIFY(pad.waitForCommand(pad::UploadPicture, 5000));
        pad.failNextWrite();
        pad.pushInputReport(padFrameReport(pad::UploadPictureAck));
        break;
    case EngineFault::RestartReply:
        w.worker->requestCommand(pad::RestartPad, 0, QString(), QByteArray());
        break;
    case EngineFault::HostHelloWrite:
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.closes, 1, 5000);
    QVERIFY(!pad.isOpen());

    const int results = w.gui.connectResults.size();
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults.size(), results + 1, 5000);
    QVERIFY(w.gui.connectResults.last());
    QVERIFY(pad.isOpen());
    QTest::qWait(50);
    QCOMPARE(w.gui.closes, 1);
}

void TestUsbThread::destructionWhileOpenReleasesDevice()
{
    {
        WorkerOnThread w;
        w.connectPad();
        DebugCapture log;
        w.stop();
        QVERIFY(log.contains("关闭设备！"));
        QVERIFY(!pad.isOpen());
    }
    QCOMPARE(pad.closeCount(), 1);
    QCOMPARE(pad.exitCount(), 1);
}

void TestUsbThread::quitAloneEndsRun()
{
    WorkerOnThread w;
    w.connectPad();
    w.thread.quit();
    QVERIFY(w.thread.wait(5000));
    QVERIFY(!pad.isOpen());
}

void TestUsbThread::responsesAndImageNoticesRelayed()
{
    WorkerOnThread w;
    w.connectPad();
    pad.pressConfirm();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.responseCodes, QList<int>{pad::SignConfirmed}, 5000);

    pad.playSignature();
    w.worker->requestCommand(pad::FetchSignatureImage, 0, QString(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.receiving, (QList<bool>{true, false}), 10000);
    QCOMPARE(pad.protocolErrors(), QStringList());
}

// Without a pad the link thread must not wake up every millisecond.
void TestUsbThread::pollTimerRunsOnlyWhileOpen()
{
    WorkerOnThread w;
    pad.setAttached(false);
    w.startRun();
    QVERIFY(!w.pollTimerActive());
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults, QList<bool>{false}, 5000);
    QVERIFY(!w.pollTimerActive());

    pad.setAttached(true);
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults, (QList<bool>{false, true}), 5000);
    QVERIFY(w.pollTimerActive());

    // A failed read closes the link.
    pad.unplugAfterReads(0);
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.closes, 1, 5000);
    QVERIFY(!w.pollTimerActive());

    pad.setAttached(true);
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults.size(), 3, 5000);
    QVERIFY(w.pollTimerActive());
    // The pad's answers still arrive through the running timer.
    w.worker->requestCommand(pad::SetLanguage, 1, QString(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.responseCodes, QList<int>{pad::SetLanguageReply}, 5000);

    // A close asked for, and one the engine causes itself.
    w.worker->requestClose();
    QVERIFY(!w.pollTimerActive());
    w.worker->requestConnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.connectResults.size(), 4, 5000);
    pad.failNextWrite();
    w.worker->requestCommand(pad::SetLanguage, 0, QString(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(w.gui.closes, 3, 5000);
    QVERIFY(!w.pollTimerActive());
}

QTEST_GUILESS_MAIN(TestUsbThread)
#include "TestUsbThread.moc"
