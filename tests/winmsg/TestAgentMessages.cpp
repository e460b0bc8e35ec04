// padagent's own message on the window-message layer, and taking a window's
// name before serving it: what keeps a second padagent off the pad.

#include "AgentMessages.h"
#include "WinMsg.h"
#include "WinMsgTestSupport.h"
#include "WindowMessageReceiver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kName = QStringLiteral("padagent");
constexpr quint32 kShowConsoleNumber = 0xC001; // docs/window-messages.md
constexpr int kWaitMs = 5000;
constexpr int kHeldBackMs = 300;

using PublishResult = WindowMessageReceiver::PublishResult;

// What the handler saw of one message.
struct Seen
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A window that records the messages reaching it and answers with a verdict.
class ConsoleWindow
{
public:
    PublishResult claim() { return m_receiver.claim(kName); }
    void serve()
    {
        m_receiver.serve([this](const QByteArray&, void* message, long*) {
            const auto* msg = static_cast<const MSG*>(message);
            seen.append(Seen{msg->message, msg->wParam, msg->lParam});
            return verdict;
        });
    }
    bool publish()
    {
        if (claim() != PublishResult::Published)
            return false;
        serve();
        return true;
    }

    QVector<Seen> seen;
    bool verdict = true;

private:
    WindowMessageReceiver m_receiver;
};

std::future<LRESULT> showConsoleInBackground(WPARAM wParam = 0, LPARAM lParam = 0)
{
    return std::async(std::launch::async, [wParam, lParam] {
        const HWND running = FindWindowW(nullptr, L"padagent");
        return SendMessageW(running, showConsoleMessage(), wParam, lParam);
    });
}

} // namespace

class TestAgentMessages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showConsoleReachesTheWindow_data();
    void showConsoleReachesTheWindow();
    void showConsoleFrameFromTheTable();
    void showConsoleWithDataRefused_data();
    void showConsoleWithDataRefused();
    void senderCarriesNoDataForIt();
    void claimedNameWaitsForServing();
    void oneOfConcurrentClaimsWins();

private:
    std::unique_ptr<RuntimeFolder> m_folder;
};

void TestAgentMessages::init()
{
    m_folder = std::make_unique<RuntimeFolder>();
    m_folder->createRendezvous();
}

void TestAgentMessages::cleanup()
{
    m_folder.reset();
}

void TestAgentMessages::showConsoleReachesTheWindow_data()
{
    QTest::addColumn<bool>("verdict");
    QTest::addColumn<qint64>("reply");

    QTest::newRow("shown") << true << qint64(1);
    QTest::newRow("not understood") << false << qint64(0);
}

void TestAgentMessages::showConsoleReachesTheWindow()
{
    QFETCH(bool, verdict);
    QFETCH(qint64, reply);

    ConsoleWindow window;
    window.verdict = verdict;
    QVERIFY(window.publish());

    std::future<LRESULT> sent = showConsoleInBackground(7);
    QVERIFY(waitWhileServing(sent, kWaitMs));
    QCOMPARE(qint64(sent.get()), reply);
    QCOMPARE(window.seen.size(), 1);
    QCOMPARE(window.seen.first().message, showConsoleMessage());
    QCOMPARE(quint64(window.seen.first().wParam), quint64(7));
    QCOMPARE(window.seen.first().lParam, LPARAM(0));
}

// The bytes of the table, written without the layer's encoder.
void TestAgentMessages::showConsoleFrameFromTheTable()
{
    ConsoleWindow window;
    QVERIFY(window.publish());
    HandFrame frame;
    frame.message = kShowConsoleNumber;

    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(frame.bytes()));
    const Ending ending = client.waitForEnd(kWaitMs);
    QCOMPARE(ending.received, replyBytes(1));
    QCOMPARE(window.seen.size(), 1);
    QCOMPARE(window.seen.first().message, showConsoleMessage());
}

void TestAgentMessages::showConsoleWithDataRefused_data()
{
    QTest::addColumn<quint64>("dwData");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("dwData") << quint64(1) << QByteArray();
    QTest::newRow("payload") << quint64(0) << QByteArray("D;A17", 6);
}

void TestAgentMessages::showConsoleWithDataRefused()
{
    QFETCH(quint64, dwData);
    QFETCH(QByteArray, payload);

    ConsoleWindow window;
    QVERIFY(window.publish());
    HandFrame frame;
    frame.message = kShowConsoleNumber;
    frame.dwData = dwData;
    frame.payload = payload;

    QTest::ignoreMessage(QtWarningMsg, "winmsg: \"padagent\" refused a request: data in a message that carries none");
    RawClient client(m_folder->socketFile(kName));
    QVERIFY(client.write(frame.bytes()));
    const Ending ending = client.waitForEnd(kWaitMs);
    QVERIFY(ending.closed);
    QCOMPARE(ending.received, QByteArray());
    QVERIFY(window.seen.isEmpty());
}

void TestAgentMessages::senderCarriesNoDataForIt()
{
    ConsoleWindow window;
    QVERIFY(window.publish());
    COPYDATASTRUCT data{};

    std::future<LRESULT> sent = showConsoleInBackground(0, reinterpret_cast<LPARAM>(&data));
    QVERIFY(waitWhileServing(sent, kWaitMs));
    QCOMPARE(sent.get(), LRESULT(0));
    QTest::qWait(kHeldBackMs);
    QVERIFY(window.seen.isEmpty());
}

// padagent takes its name before it opens the pad and serves it only once the
// window exists; whoever asks meanwhile finds the name taken and waits.
void TestAgentMessages::claimedNameWaitsForServing()
{
    ConsoleWindow first;
    QCOMPARE(first.claim(), PublishResult::Published);
    ConsoleWindow second;
    QCOMPARE(second.claim(), PublishResult::NameOwned);
    QVERIFY(FindWindowW(nullptr, L"padagent") != nullptr);

    std::future<LRESULT> sent = showConsoleInBackground();
    QVERIFY(!waitWhileServing(sent, kHeldBackMs));
    QVERIFY(first.seen.isEmpty());

    first.serve();
    QVERIFY(waitWhileServing(sent, kWaitMs));
    QCOMPARE(sent.get(), LRESULT(1));
    QCOMPARE(first.seen.size(), 1);
    QVERIFY(second.seen.isEmpty());
}

// Agents started together after one crashed all find its stale socket; only
// one of them may replace it.
void TestAgentMessages::oneOfConcurrentClaimsWins()
{
    constexpr int kRounds = 30;
    constexpr int kContenders = 8;
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(makeStaleSocket(m_folder->socketFile(kName)));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^winmsg: replaced the stale socket")));

        std::vector<std::unique_ptr<WindowMessageReceiver>> receivers;
        for (int i = 0; i < kContenders; ++i)
            receivers.push_back(std::make_unique<WindowMessageReceiver>());
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        std::vector<std::future<PublishResult>> results;
        for (auto& receiver : receivers) {
            results.push_back(std::async(std::launch::async, [&receiver, started] {
                started.wait();
                return receiver->claim(kName);
            }));
        }
        go.set_value();

        int published = 0;
        int owned = 0;
        for (auto& result : results) {
            const PublishResult claimed = result.get();
            published += claimed == PublishResult::Published;
            owned += claimed == PublishResult::NameOwned;
        }
        QCOMPARE(published, 1);
        QCOMPARE(owned, kContenders - 1);
        QVERIFY(FindWindowW(nullptr, L"padagent") != nullptr);
    }
}

QTEST_GUILESS_MAIN(TestAgentMessages)
#include "TestAgentMessages.moc"
