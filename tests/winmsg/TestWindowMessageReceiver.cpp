/*
 * Exercises the receiving side of the window messages over real sockets. A test publishes a
 * RecordingWindow under a name, then writes hand-built HandFrame bytes to the socket of that name
 * through a RawClient. The handler copies what it saw into deliveries and returns a verdict, which
 * the client must get back as the reply; a refused request must end with a close and no bytes.
 * Expected log lines are registered before the step that triggers them, because QTest fails a test
 * whose expected message does not come.
 */
#include "WinMsg.h"
#include "WinMsgTestSupport.h"
#include "WindowMessageReceiver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The expected log texts and the L"padagent" lookup below spell this name out, so they have to
// change along with it.
const QString kName = QStringLiteral("padagent");

// What the handler saw of one message, copied while it was valid.
struct Delivery
{
    QByteArray eventType;
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    ULONG_PTR dwData = 0;
    DWORD cbData = 0;
    // Kept apart from bytes, because a null pointer and a valid pointer with cbData 0 would both
    // leave bytes empty.
    bool lpDataNull = true;
    QByteArray bytes;
};

// A window that records what reaches it and answers with a chosen verdict.
class RecordingWindow
{
public:
    // The handler captures this, so the object has to stay where it is for as long as it is
    // published. The result is the receiver's own: false when the name is invalid or already
    // owned.
    bool publish(const QString& name = kName)
    {
        return m_receiver.publish(name, [this](const QByteArray& eventType, void* message, long*) {
            return record(eventType, static_cast<const MSG*>(message));
        });
    }

    QVector<Delivery> deliveries;
    // Read only after whileHandling has run, so that hook could still change the answer.
    bool verdict = true;
    // Runs inside the handler, after the current message has been added to deliveries. It may spin
    // an event loop, which gives the receiver a chance to deliver a second message too early.
    std::function<void()> whileHandling;

private:
    bool record(const QByteArray& eventType, const MSG* message)
    {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message->lParam);
        Delivery delivery;
        delivery.eventType = eventType;
        delivery.hwnd = message->hwnd;
        delivery.message = message->message;
        delivery.wParam = message->wParam;
        delivery.dwData = data->dwData;
        delivery.cbData = data->cbData;
        delivery.lpDataNull = data->lpData == nullptr;
        // The length comes from cbData alone, so zero bytes inside or at the end of the payload
        // are kept.
        if (data->lpData)
            delivery.bytes = QByteArray(static_cast<const char*>(data->lpData), int(data->cbData));
        // Added before the hook runs: a hook that sees a size of 1 knows it is inside the first
        // message.
        deliveries.append(delivery);
        if (whileHandling)
            whileHandling();
        return verdict;
    }

    // Declared last and therefore destroyed first, so the receiver is gone before the members its
    // handler uses.
    WindowMessageReceiver m_receiver;
};

// A valid request of 38 bytes: a 32-byte header and 6 bytes of payload. The tests that cut it at
// 10, 12, 20 or 36 bytes rely on this length.
HandFrame signatureRequest()
{
    HandFrame frame;
    frame.dwData = 1;
    // The 6 counts the five characters and the terminating zero of the literal.
    frame.payload = QByteArray("D;A17", 6);
    return frame;
}

} // namespace

class TestWindowMessageReceiver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deliversValidRequest_data();
    void deliversValidRequest();
    void refusesMalformedRequest_data();
    void refusesMalformedRequest();
    void acceptsRequestCompletedWithinTheLimit();
    void slowSenderDoesNotHoldOthersUp();
    void deliversOneAtATimeInCompletionOrder();
    void refusesForeignPeer();
    void replacesStaleSocket();
    void leavesLiveOwnerAlone();
    void refusesInvalidName();
    void removesItsSocketWhenDestroyed();
    void keepsASocketThatIsNoLongerItsOwn();

private:
    // A fresh client that sends a valid request must get reply 1.
    void expectServing(RecordingWindow& window);

    std::unique_ptr<RuntimeFolder> m_folder;
};

// QTest calls init and cleanup around each data row as well as each plain test, so no row meets a
// socket left by another.
void TestWindowMessageReceiver::init()
{
    m_folder = std::make_unique<RuntimeFolder>();
}

// The windows are locals of the test functions, so they have already removed their sockets when
// the folder goes.
void TestWindowMessageReceiver::cleanup()
{
    m_folder.reset();
}

// Compares with the count on entry, so it also works after earlier deliveries. A failed check
// returns from this helper only: the test is marked as failed, but its caller runs on.
void TestWindowMessageReceiver::expectServing(RecordingWindow& window)
{
    const int before = window.deliveries.size();
    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(signatureRequest().bytes()));
    const Ending ending = client.waitForEnd(3000);
    QCOMPARE(ending.received, replyBytes(1));
    QCOMPARE(window.deliveries.size(), before + 1);
}

void TestWindowMessageReceiver::deliversValidRequest_data()
{
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<quint64>("dwData");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("verdict");

    QTest::newRow("signature request") << quint64(0) << quint64(1) << QByteArray("D;A17", 6) << true;
    // A handler that returns false still produces a reply, namely 0, unlike a refused request,
    // which gets none.
    QTest::newRow("not handled") << quint64(0) << quint64(9) << QByteArray("C;X", 4) << false;
    QTest::newRow("no zero byte") << quint64(0) << quint64(2) << QByteArray(";A17") << true;
    QTest::newRow("empty payload") << quint64(0) << quint64(3) << QByteArray() << true;
    // Both values have their top bit set, so a narrowing to 32 bits on the way would show.
    QTest::newRow("all 64 bits") << quint64(0xFEDCBA9876543210) << quint64(0x8000000000000001) << QByteArray("x")
                                 << true;
    // Exactly the limit of 1048576 bytes; the table of malformed requests has the case one byte
    // above it.
    QTest::newRow("largest payload") << quint64(7) << quint64(1) << QByteArray(1048576, 'p') << true;
}

void TestWindowMessageReceiver::deliversValidRequest()
{
    QFETCH(quint64, wParam);
    QFETCH(quint64, dwData);
    QFETCH(QByteArray, payload);
    QFETCH(bool, verdict);
    RecordingWindow window;
    window.verdict = verdict;
    QVERIFY(window.publish());
    HandFrame frame;
    frame.wParam = wParam;
    frame.dwData = dwData;
    frame.payload = payload;

    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(frame.bytes()));
    const Ending ending = client.waitForEnd(5000);

    QCOMPARE(ending.received, replyBytes(verdict ? 1 : 0));
    QVERIFY(ending.closed);
    QCOMPARE(window.deliveries.size(), 1);
    const Delivery& delivery = window.deliveries.first();
    QCOMPARE(delivery.eventType, QByteArray("windows_generic_MSG"));
    // The literal pins the value of WM_COPYDATA, so a wrong constant in the header cannot agree
    // with itself here.
    QCOMPARE(delivery.message, UINT(0x4A));
    // The handle in the message has to be the one a sender gets by looking up the name, and the
    // window must still be published for that lookup to succeed.
    QCOMPARE(delivery.hwnd, FindWindowW(nullptr, L"padagent"));
    QCOMPARE(quint64(delivery.wParam), wParam);
    QCOMPARE(quint64(delivery.dwData), dwData);
    QCOMPARE(int(delivery.cbData), payload.size());
    // An empty payload arrives as a null lpData, not as a pointer to zero bytes.
    QCOMPARE(delivery.lpDataNull, payload.isEmpty());
    QCOMPARE(delivery.bytes, payload);
}

// Each row spoils one thing in an otherwise acceptable request, so the logged reason is
// unambiguous. closeWriting ends the client's stream after the bytes; without it, a request that
// is too short is refused by the time limit instead, with another reason.
void TestWindowMessageReceiver::refusesMalformedRequest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeWriting");
    QTest::addColumn<QString>("reason");

    HandFrame magic = signatureRequest();
    magic.magic = "WMSX";
    HandFrame message = signatureRequest();
    message.message = 0x4B;
    HandFrame reserved = signatureRequest();
    reserved.reserved = 1;
    HandFrame oversized;
    // Only the length field is too large and no payload follows. The refusal must therefore come
    // from the header alone, before any waiting for the announced bytes.
    oversized.announced = 1048577;
    HandFrame shortPayload = signatureRequest();
    // Announces 7 bytes but carries 6, and the closed stream then proves that the last one will
    // not come.
    shortPayload.announced = shortPayload.payload.size() + 1;

    QTest::newRow("wrong magic") << magic.bytes() << false << "wrong magic";
    QTest::newRow("other message number") << message.bytes() << false << "not WM_COPYDATA";
    QTest::newRow("reserved not zero") << reserved.bytes() << false << "reserved field not zero";
    QTest::newRow("cbData over the limit") << oversized.bytes() << false << "payload over 1048576 bytes";
    QTest::newRow("fewer bytes than announced")
        << shortPayload.bytes() << true << "the connection closed before the announced bytes";
    QTest::newRow("header cut short") << signatureRequest().bytes().left(20) << true
                                      << "the connection closed before the announced bytes";
    QTest::newRow("bytes after the announced ones")
        << signatureRequest().bytes() + "X" << false << "bytes after the announced ones";
    // The whole header and 4 of the 6 payload bytes, with the stream left open, so that only the
    // 2000 ms limit can end it.
    QTest::newRow("silence") << signatureRequest().bytes().left(36) << false << "no complete request within 2000 ms";
}

void TestWindowMessageReceiver::refusesMalformedRequest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeWriting);
    QFETCH(QString, reason);
    RecordingWindow window;
    QVERIFY(window.publish());

    // The text must match exactly, which ties each row to its own reason and not just to some
    // refusal.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("winmsg: \"padagent\" refused a request: ") + reason));
    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(bytes));
    if (closeWriting)
        client.shutdownWrite();
    // Longer than the 2000 ms limit, so the row that falls silent is closed by the receiver before
    // this wait runs out.
    const Ending ending = client.waitForEnd(4000);

    QVERIFY(ending.closed);
    QVERIFY(ending.received.isEmpty());
    QVERIFY(window.deliveries.isEmpty());
    // One bad request must not stop the window from serving the next client.
    expectServing(window);
}

void TestWindowMessageReceiver::acceptsRequestCompletedWithinTheLimit()
{
    RecordingWindow window;
    QVERIFY(window.publish());
    const QByteArray bytes = signatureRequest().bytes();

    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(bytes.left(10)));
    // The pause stays under the 2000 ms limit, and qWait processes events meanwhile, so the
    // receiver can take in the first 10 bytes on their own and has to keep them until the other 28
    // arrive.
    QTest::qWait(1500);
    QVERIFY(client.write(bytes.mid(10)));

    QCOMPARE(client.waitForEnd(3000).received, replyBytes(1));
    QCOMPARE(window.deliveries.size(), 1);
}

void TestWindowMessageReceiver::slowSenderDoesNotHoldOthersUp()
{
    RecordingWindow window;
    QVERIFY(window.publish());
    QElapsedTimer clock;
    clock.start();
    RawClient slow(m_folder->socketFile(kName));
    QVERIFY(slow.write(signatureRequest().bytes().left(12)));

    expectServing(window);
    // Below the 2000 ms limit, so the second client was answered while the first request was still
    // pending, not after it had been given up.
    QVERIFY(clock.elapsed() < 1500);
    // A wait of 0 ms only looks at the present state: the slow client must still be connected.
    QVERIFY(!slow.waitForEnd(0).closed);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused a request: no complete request")));
    const Ending ending = slow.waitForEnd(4000);
    QVERIFY(ending.closed);
    // Measured from before the connection was made, with 100 ms of slack under the limit, to show
    // that the receiver did not give up early.
    QVERIFY(clock.elapsed() >= 1900);
    QVERIFY(ending.received.isEmpty());
}

// The first message's handler spins an event loop while the other seven
// requests complete one after another; they must wait their turn and follow
// in the order they completed.
void TestWindowMessageReceiver::deliversOneAtATimeInCompletionOrder()
{
    // The clients connect in the order 0 to 7. This order differs from that, so delivery by
    // connection or by sender number would fail the comparison at the end.
    const QVector<int> completionOrder{3, 6, 0, 7, 1, 5, 2, 4};
    RecordingWindow window;
    QVERIFY(window.publish());
    std::vector<std::unique_ptr<RawClient>> clients;
    QVector<QByteArray> frames;
    for (int sender = 0; sender < completionOrder.size(); ++sender) {
        HandFrame frame;
        frame.dwData = quint64(sender);
        frame.payload = QByteArray("sender ") + QByteArray::number(sender);
        frames.append(frame.bytes());
        clients.push_back(std::make_unique<RawClient>(m_folder->socketFile(kName)));
        // Sends 20 of the 32 header bytes, which leaves every request incomplete until complete()
        // sends the rest.
        QVERIFY(clients.back()->write(frames.last().left(20)));
    }
    const auto complete = [&](int sender) { return clients[size_t(sender)]->write(frames[sender].mid(20)); };
    bool handling = false;
    bool overlapped = false;
    window.whileHandling = [&] {
        // If handling is already set on entry, an earlier handler has not returned yet, so two
        // messages overlap.
        overlapped = overlapped || handling;
        handling = true;
        if (window.deliveries.size() == 1) {
            for (int position = 1; position < completionOrder.size(); ++position) {
                complete(completionOrder[position]);
                // Spaces the completions so that their order is certain. Seven waits of 100 ms
                // also keep the last request within its 2000 ms limit.
                QTest::qWait(100);
            }
        }
        handling = false;
    };

    QVERIFY(complete(completionOrder.first()));
    QTRY_COMPARE_WITH_TIMEOUT(window.deliveries.size(), completionOrder.size(), 5000);

    QVERIFY(!overlapped);
    for (int position = 0; position < completionOrder.size(); ++position)
        QCOMPARE(int(window.deliveries[position].dwData), completionOrder[position]);
    for (const auto& client : clients)
        QCOMPARE(client->waitForEnd(3000).received, replyBytes(1));
}

// Only root can connect as another user; the folder and the socket are opened
// up for that, which leaves the peer check as the only guard.
void TestWindowMessageReceiver::refusesForeignPeer()
{
    if (::geteuid() != 0)
        QSKIP("only root can connect as another user");
    const uid_t foreignUser = 65534;
    RecordingWindow window;
    QVERIFY(window.publish());
    const QByteArray socketPath = QFile::encodeName(m_folder->socketFile(kName));
    // Connecting takes search permission on both folders and write permission on the socket.
    // Without these modes the kernel would turn the child away and the peer check would not be
    // reached.
    QCOMPARE(::chmod(QFile::encodeName(m_folder->path()).constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_folder->rendezvous()).constData(), 0711), 0);
    QCOMPARE(::chmod(socketPath.constData(), 0777), 0);
    const QByteArray frame = signatureRequest().bytes();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);

    QTest::ignoreMessage(QtWarningMsg, "winmsg: \"padagent\" refused a connection from user 65534");
    const pid_t child = ::fork();
    // The child leaves through _exit on every path, so it runs no destructors; otherwise its copy
    // of the window would clean up the parent's socket. The group is changed first, because setgid
    // is no longer permitted once the root user is given up.
    if (child == 0) {
        // Exit 0: closed without a reply (end of stream or reset); 1: a reply
        // came; 2: could not even send; 3: still open after 5 s.
        if (::setgid(foreignUser) != 0 || ::setuid(foreignUser) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        char reply[8];
        if (::poll(&entry, 1, 5000) != 1)
            ::_exit(3);
        ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? 1 : 0);
    }
    QVERIFY(child > 0);
    int status = 0;
    bool ended = false;
    // Remembers success: once waitpid has collected the child, another call would return -1, and
    // the retrying check may call this again.
    const auto childEnded = [&] { return ended = ended || ::waitpid(child, &status, WNOHANG) == child; };
    // Outlasts the child's own 5 s poll, and processes events so that the receiver can act on the
    // connection.
    QTRY_VERIFY_WITH_TIMEOUT(childEnded(), 8000);

    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(window.deliveries.isEmpty());
}

void TestWindowMessageReceiver::replacesStaleSocket()
{
    // The stale file has to exist before the first publish, so the folder for it is made by hand
    // here.
    m_folder->createRendezvous();
    QVERIFY(makeStaleSocket(m_folder->socketFile(kName)));
    RecordingWindow window;

    QTest::ignoreMessage(
        QtInfoMsg,
        qPrintable(QStringLiteral("winmsg: replaced the stale socket \"%1\"").arg(m_folder->socketFile(kName))));
    QVERIFY(window.publish());
    expectServing(window);
}

void TestWindowMessageReceiver::leavesLiveOwnerAlone()
{
    RecordingWindow owner;
    QVERIFY(owner.publish());
    RecordingWindow latecomer;

    QTest::ignoreMessage(QtWarningMsg, "winmsg: \"padagent\" is owned by a running window; not publishing");
    QVERIFY(!latecomer.publish());
    // The failed attempt must not have removed or replaced the owner's socket, which a fresh
    // connection by path proves.
    expectServing(owner);
}

void TestWindowMessageReceiver::refusesInvalidName()
{
    RecordingWindow window;

    QTest::ignoreMessage(QtWarningMsg, "winmsg: \"../padagent\" is not a valid window name");
    QVERIFY(!window.publish(QStringLiteral("../padagent")));
    // Were the name used as a path, "../padagent" would land one level above the rendezvous
    // folder, so that is where to look.
    QVERIFY(!QFile::exists(m_folder->path() + QStringLiteral("/padagent")));
}

void TestWindowMessageReceiver::removesItsSocketWhenDestroyed()
{
    {
        RecordingWindow window;
        QVERIFY(window.publish());
        QVERIFY(QFile::exists(m_folder->socketFile(kName)));
    }
    QVERIFY(!QFile::exists(m_folder->socketFile(kName)));
}

void TestWindowMessageReceiver::keepsASocketThatIsNoLongerItsOwn()
{
    const QString path = m_folder->socketFile(kName);
    auto window = std::make_unique<RecordingWindow>();
    QVERIFY(window->publish());
    // Removing the file does not close the listening socket behind it. The window still runs, but
    // its path is free for the successor to bind.
    QVERIFY(QFile::remove(path));
    const RawServer successor(path);
    QVERIFY(successor.isListening());

    // The destructor now finds another listener's socket at its path. Removing it merely by name
    // would make the successor unreachable.
    window.reset();
    QVERIFY(QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestWindowMessageReceiver)
#include "TestWindowMessageReceiver.moc"
