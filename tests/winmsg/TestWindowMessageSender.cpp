/*
 * Exercises the sending side: FindWindowW, IsWindow and SendMessageW. The far end is either a
 * RawServer, where the test reads the request bytes and writes the reply itself, or a
 * PayloadWindow with a real WindowMessageReceiver. A send blocks until a reply, a close or the
 * time limit, so a test that has to answer sends through sendInBackground and serves from its own
 * thread. Tests that expect no answer call sendNow directly.
 */
#include "WinMsg.h"
#include "WinMsgTestSupport.h"
#include "WindowMessageReceiver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kHeaderSize = 32; // the request header of docs/window-messages.md

const QString kName = QStringLiteral("PrintDlg");

// Publishes kName and keeps each payload that reaches it.
class PayloadWindow
{
public:
    // The handler accepts everything, so a successful send to this window returns 1. It captures
    // this, so the object must not move while published.
    bool publish()
    {
        return m_receiver.publish(kName, [this](const QByteArray&, void* message, long*) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<const MSG*>(message)->lParam);
            // Copied here because the message is only to be used while the handler runs.
            payloads.append(QByteArray(static_cast<const char*>(data->lpData), int(data->cbData)));
            return true;
        });
    }

    QVector<QByteArray> payloads;

private:
    // Declared after payloads and so destroyed before it, since the handler appends there.
    WindowMessageReceiver m_receiver;
};

HWND findPrintDlg()
{
    return FindWindowW(nullptr, L"PrintDlg");
}

// Blocks the calling thread, so it suits only sends that fail or time out without help from this
// thread. A send that needs an answer from here would wait in vain.
LRESULT sendNow(HWND window, UINT message, const COPYDATASTRUCT* data)
{
    return SendMessageW(window, message, 0, reinterpret_cast<LPARAM>(data));
}

} // namespace

class TestWindowMessageSender : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsTheDocumentedFrame_data();
    void sendsTheDocumentedFrame();
    void failsOnMissingReply_data();
    void failsOnMissingReply();
    void givesUpAfterFiveSeconds();
    void sendsNothingButValidCopyData_data();
    void sendsNothingButValidCopyData();
    void findsLiveWindowsOnly_data();
    void findsLiveWindowsOnly();
    void handleFollowsTheNameOwner();
    void refusesUnsafeFolder();
    void deliversLargestPayloadToReceiver();
    void eightConcurrentSendersAllHandled();

private:
    std::unique_ptr<RuntimeFolder> m_folder;
};

void TestWindowMessageSender::init()
{
    m_folder = std::make_unique<RuntimeFolder>();
    // A RawServer or a stale socket is placed in the folder directly, without a publish before it,
    // so the folder has to exist already.
    m_folder->createRendezvous();
}

void TestWindowMessageSender::cleanup()
{
    m_folder.reset();
}

void TestWindowMessageSender::sendsTheDocumentedFrame_data()
{
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<quint64>("dwData");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint64>("reply");

    QTest::newRow("signature saved") << quint64(0) << quint64(4) << QByteArray("test", 5) << qint64(1);
    QTest::newRow("not handled") << quint64(0) << quint64(3) << QByteArray("test", 5) << qint64(0);
    QTest::newRow("empty payload") << quint64(0) << quint64(1) << QByteArray() << qint64(1);
    // Every byte of wParam differs, so a wrong byte order shows up in the frame; dwData has all
    // its bits set, so a narrowed value does too.
    QTest::newRow("all 64 bits") << quint64(0x0123456789ABCDEF) << quint64(0xFFFFFFFFFFFFFFFF) << QByteArray("x")
                                 << qint64(1);
    // The reply is passed back as a signed number and is not reduced to 0 or 1.
    QTest::newRow("other reply value") << quint64(0) << quint64(4) << QByteArray("test", 5) << qint64(-2);
}

void TestWindowMessageSender::sendsTheDocumentedFrame()
{
    QFETCH(quint64, wParam);
    QFETCH(quint64, dwData);
    QFETCH(QByteArray, payload);
    QFETCH(qint64, reply);
    RawServer server(m_folder->socketFile(kName));
    QVERIFY(server.isListening());
    HandFrame expected;
    expected.wParam = wParam;
    expected.dwData = dwData;
    expected.payload = payload;

    // Sent from the background because this thread has to accept, read and answer while the send
    // is blocked.
    auto result = sendInBackground(kName, wParam, dwData, payload);
    const UniqueFd connection = server.acceptRequest(3000);
    QVERIFY(connection.isValid());
    // Compares the raw bytes with a frame built independently of the sender, for example 32 + 5 =
    // 37 bytes for the first row, so a change of layout cannot go unnoticed.
    QCOMPARE(readBytes(connection.get(), kHeaderSize + payload.size(), 3000), expected.bytes());
    QVERIFY(writeBytes(connection.get(), replyBytes(reply)));

    // Shorter than the 5 s after which a send gives up, so a timeout cannot pass for an answer. It
    // also ensures that get() below does not block.
    QVERIFY(result.wait_for(std::chrono::seconds(3)) == std::future_status::ready);
    QCOMPARE(qint64(result.get()), reply);
}

void TestWindowMessageSender::failsOnMissingReply_data()
{
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("closed without a reply") << QByteArray();
    QTest::newRow("short reply") << replyBytes(1).left(4);
}

void TestWindowMessageSender::failsOnMissingReply()
{
    QFETCH(QByteArray, answer);
    RawServer server(m_folder->socketFile(kName));
    const QByteArray payload("test", 5);

    auto result = sendInBackground(kName, 0, 4, payload);
    {
        // Lives only in this block: its end closes the connection, which tells the sender that no
        // more of the reply will come.
        const UniqueFd connection = server.acceptRequest(3000);
        QVERIFY(connection.isValid());
        // Reads the whole request first, so the failure concerns the reply and not an interrupted
        // request.
        QCOMPARE(readBytes(connection.get(), kHeaderSize + payload.size(), 3000).size(), kHeaderSize + payload.size());
        QVERIFY(answer.isEmpty() || writeBytes(connection.get(), answer));
    }

    // The close must end the send at once; waiting for the 5 s limit would miss this deadline.
    QVERIFY(result.wait_for(std::chrono::seconds(3)) == std::future_status::ready);
    // The same value as the reply of a window that did not handle the message, so a caller cannot
    // tell the two apart by the result.
    QCOMPARE(result.get(), LRESULT(0));
}

// The listener's queue takes the connection and the request, but nobody ever
// answers.
void TestWindowMessageSender::givesUpAfterFiveSeconds()
{
    const RawServer silent(m_folder->socketFile(kName));
    const HWND window = findPrintDlg();
    QVERIFY(window != nullptr);
    const QByteArray payload("test", 5);
    COPYDATASTRUCT data{4, DWORD(payload.size()), const_cast<char*>(payload.constData())};

    QElapsedTimer clock;
    clock.start();
    const LRESULT result = sendNow(window, WM_COPYDATA, &data);

    QCOMPARE(result, LRESULT(0));
    // The send should take 5000 ms. The lower bound shows that it really waited, the upper one
    // leaves room for a busy machine.
    QVERIFY2(clock.elapsed() >= 4900 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
}

void TestWindowMessageSender::sendsNothingButValidCopyData_data()
{
    QTest::addColumn<UINT>("message");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("cbData");
    QTest::addColumn<bool>("withBuffer");

    QTest::newRow("another message number") << UINT(0x000F) << true << 5 << true;
    QTest::newRow("no COPYDATASTRUCT") << UINT(WM_COPYDATA) << false << 0 << false;
    QTest::newRow("bytes announced without a buffer") << UINT(WM_COPYDATA) << true << 5 << false;
    // The buffer really holds all 1048577 bytes, so the size is the only reason to refuse.
    QTest::newRow("payload over the limit") << UINT(WM_COPYDATA) << true << 1048577 << true;
}

void TestWindowMessageSender::sendsNothingButValidCopyData()
{
    QFETCH(UINT, message);
    QFETCH(bool, withData);
    QFETCH(int, cbData);
    QFETCH(bool, withBuffer);
    RawServer server(m_folder->socketFile(kName));
    const HWND window = findPrintDlg();
    QVERIFY(window != nullptr);
    QByteArray buffer(cbData, 't');
    COPYDATASTRUCT data{4, DWORD(cbData), withBuffer ? buffer.data() : nullptr};

    QCOMPARE(sendNow(window, message, withData ? &data : nullptr), LRESULT(0));
    // The result 0 alone proves little, since a window may answer 0 as well; the server must also
    // see no request.
    QVERIFY(!server.acceptRequest(200).isValid());
}

void TestWindowMessageSender::findsLiveWindowsOnly_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("found");

    QTest::newRow("published window") << "receiver" << true;
    // A listening socket in the right place is enough to count as a window; it need not belong to
    // a WindowMessageReceiver.
    QTest::newRow("another program's listener") << "listener" << true;
    QTest::newRow("no such window") << "nothing" << false;
    QTest::newRow("stale socket file") << "stale" << false;
    QTest::newRow("a plain file") << "file" << false;
}

void TestWindowMessageSender::findsLiveWindowsOnly()
{
    QFETCH(QString, setup);
    QFETCH(bool, found);
    const QString path = m_folder->socketFile(kName);
    PayloadWindow window;
    std::unique_ptr<RawServer> listener;
    if (setup == QLatin1String("receiver"))
        QVERIFY(window.publish());
    else if (setup == QLatin1String("listener"))
        listener = std::make_unique<RawServer>(path);
    else if (setup == QLatin1String("stale"))
        QVERIFY(makeStaleSocket(path));
    else if (setup == QLatin1String("file"))
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));

    // For "nothing" no branch above applies and the path stays empty. In the rows that find no
    // window the handle is null, which IsWindow must reject too.
    const HWND handle = findPrintDlg();

    QCOMPARE(handle != nullptr, found);
    QCOMPARE(IsWindow(handle) != 0, found);
}

void TestWindowMessageSender::handleFollowsTheNameOwner()
{
    auto window = std::make_unique<PayloadWindow>();
    QVERIFY(window->publish());
    const HWND handle = findPrintDlg();
    QVERIFY(handle != nullptr);
    // The class name plays no part in the lookup: any class gives the same handle.
    QCOMPARE(FindWindowW(L"AnyClass", L"PrintDlg"), handle);
    QVERIFY(FindWindowW(nullptr, L"padagent") == nullptr);
    QVERIFY(FindWindowW(nullptr, nullptr) == nullptr);
    // A name with a path in it is refused even while PrintDlg is published.
    QVERIFY(FindWindowW(nullptr, L"../winmsg/PrintDlg") == nullptr);

    // The handle stands for the name and not for one socket. It goes dead with its window and is
    // valid again, with the same value, once another window publishes that name.
    window.reset();
    QVERIFY(!IsWindow(handle));
    window = std::make_unique<PayloadWindow>();
    QVERIFY(window->publish());
    QVERIFY(IsWindow(handle));

    QVERIFY(!IsWindow(nullptr));
    QVERIFY(!IsWindow(reinterpret_cast<HWND>(std::uintptr_t(0x7FFFFFFF))));
}

void TestWindowMessageSender::refusesUnsafeFolder()
{
    PayloadWindow window;
    QVERIFY(window.publish());
    const HWND handle = findPrintDlg();
    QVERIFY(handle != nullptr);
    // Opens the folder to the group only after publishing, so the window is live and the handle
    // good; the folder's mode is the sole reason for the failures below.
    QCOMPARE(::chmod(QFile::encodeName(m_folder->rendezvous()).constData(), 0770), 0);
    const QRegularExpression refusal(QStringLiteral("^winmsg: not using the folder .*: it grants permissions"));
    const QByteArray payload("test", 5);
    COPYDATASTRUCT data{4, DWORD(payload.size()), const_cast<char*>(payload.constData())};

    // Each registration covers one message, so the three of them show that lookup, IsWindow and
    // send each check the folder anew.
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QVERIFY(findPrintDlg() == nullptr);
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QVERIFY(!IsWindow(handle));
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QCOMPARE(sendNow(handle, WM_COPYDATA, &data), LRESULT(0));
    QVERIFY(window.payloads.isEmpty());
}

void TestWindowMessageSender::deliversLargestPayloadToReceiver()
{
    PayloadWindow window;
    QVERIFY(window.publish());
    QByteArray payload(1048576, '\0');
    // The pattern repeats every 251 bytes, which does not line up with buffers sized in powers of
    // two: byte 4096 is 80 while byte 0 is 0, so a lost, repeated or swapped block is noticed.
    for (int index = 0; index < payload.size(); ++index)
        payload[index] = char(index % 251);

    auto result = sendInBackground(kName, 0, 1, payload);

    // Serves the receiver from this thread while the background send waits; a plain wait on the
    // future would leave the request unanswered.
    QVERIFY(waitWhileServing(result, 5000));
    QCOMPARE(result.get(), LRESULT(1));
    QCOMPARE(window.payloads.size(), 1);
    QVERIFY(window.payloads.first() == payload);
}

void TestWindowMessageSender::eightConcurrentSendersAllHandled()
{
    PayloadWindow window;
    QVERIFY(window.publish());
    std::vector<std::future<LRESULT>> results;
    QSet<QByteArray> sent;
    for (int sender = 0; sender < 8; ++sender) {
        // Four bytes, such as ";A3" and a zero. The number makes each payload unique, so the set
        // can tell them apart.
        const QByteArray payload = QByteArray(";A") + QByteArray::number(sender) + '\0';
        sent.insert(payload);
        results.push_back(sendInBackground(kName, 0, 1, payload));
    }

    // Waits in the order of sending, but requests that finish in another order are served during
    // the earlier waits too.
    for (auto& result : results) {
        QVERIFY(waitWhileServing(result, 5000));
        QCOMPARE(result.get(), LRESULT(1));
    }
    QCOMPARE(window.payloads.size(), 8);
    // Compared as sets because the order of arrival is open. Together with the count of 8 this
    // rules out both a lost and a doubled payload.
    QCOMPARE(QSet<QByteArray>(window.payloads.cbegin(), window.payloads.cend()), sent);
}

QTEST_GUILESS_MAIN(TestWindowMessageSender)
#include "TestWindowMessageSender.moc"
