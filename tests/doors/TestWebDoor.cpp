// The web door's rules, each against a real client on the loopback: who gets
// in before the handshake, what a page may send, and that every accepted
// request ends with exactly one outcome.

#include "ArrivalRate.h"
#include "FreePort.h"
#include "HostContract.h"
#include "HostRequest.h"
#include "RawWebPage.h"
#include "RefusalLog.h"
#include "RequestService.h"
#include "ResultPath.h"
#include "WebDoor.h"
#include "WebPageClient.h"
#include "WindowMessageDoor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <QDir>

#include <atomic>
#include <future>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace contract;
using namespace requests;
using namespace web;

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:8080");

// TCP_NODELAY of each connected socket of this process whose own end is the
// door's port: the door's side of its pages.
QList<int> noDelayOfThePagesSockets(quint16 port)
{
    QList<int> found;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = entry.toInt();
        sockaddr_storage own{}, peer{};
        socklen_t ownSize = sizeof own, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        const quint16 ownPort = own.ss_family == AF_INET    ? reinterpret_cast<sockaddr_in&>(own).sin_port
                                : own.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(own).sin6_port
                                                            : 0;
        int noDelay = -1;
        socklen_t size = sizeof noDelay;
        if (ntohs(ownPort) == port && getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0)
            found << noDelay;
    }
    return found;
}

// One HTTP exchange on a plain socket, the door serving on this thread
// meanwhile; the whole answer as the door sent it before it closed.
QByteArray httpExchange(quint16 port, const QByteArray& head)
{
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(head); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    const auto answered = [&] {
        return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("101 Switching");
    };
    return QTest::qWaitFor(answered, 5000) ? answer : QByteArray();
}

QByteArray upgradeHead(const QByteArray& host, const QByteArray& originLine)
{
    QByteArray head = "GET / HTTP/1.1\r\nHost: " + host
                      + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!originLine.isEmpty())
        head += originLine + "\r\n";
    return head + "\r\n";
}

} // namespace

class TestWebDoor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closedWithoutOrigins();
    void settingsProblemsEachTheirLine_data();
    void settingsProblemsEachTheirLine();
    void takenPortIsOneLogLine_data();
    void takenPortIsOneLogLine();
    void gateBeforeTheHandshake_data();
    void gateBeforeTheHandshake();
    void everyRefusalIsLogged_data();
    void everyRefusalIsLogged();
    void statusAnswersWithCorsForAllowedPages();
    void programWithoutOriginIsLetIn();
    void anotherUserIsClosedAtOnce_data();
    void anotherUserIsClosedAtOnce();
    void refusalsAreOneLinePerInterval();
    void lateHeadIsAnswered400();
    void framesThatAreRefused_data();
    void framesThatAreRefused();
    void badMessagesGetAnErrorAndDisturbNothing_data();
    void badMessagesGetAnErrorAndDisturbNothing();
    void floodClosesTheClient();
    void messagesCountByArrival_data();
    void messagesCountByArrival();
    void aBusyDoorClosesNoHonestPage();
    void pingsAreMessages();
    void aPageThatReadsNothingIsClosed();
    void requestsOfAllPagesAreLimited();
    void exactlyOneOutcome_data();
    void exactlyOneOutcome();
    void resultIsHandedBackAndLeavesNothing();
    void livePenArrivesInBatches();
    void confirmationGoesToThePageThatAsked();
    void aLeavingPageCallsOffItsOwnRequestAlone();
    void pagesAreSentToWithoutDelay();

private:
    Ticket lastWebTicket() const { return m_service->current(); }

    QTemporaryDir m_runtime;
    quint16 m_port = 0;
    std::unique_ptr<RequestService> m_service;
    std::unique_ptr<WebDoor> m_door;
    QStringList m_log;
};

void TestWebDoor::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestWebDoor::init()
{
    m_port = freeLoopbackPort();
    m_service = std::make_unique<RequestService>();
    m_service->setPadConnected(true);
    WebDoorSettings settings;
    settings.port = m_port;
    settings.origins = QStringList{kPage, QStringLiteral("https://records.example")};
    m_door = std::make_unique<WebDoor>(m_service.get(), settings);
    m_log.clear();
    connect(m_door.get(), &WebDoor::logLine, this, [this](const QString& line) { m_log << line; });
    QVERIFY(m_door->open());
}

void TestWebDoor::cleanup()
{
    m_door.reset();
    m_service.reset();
}

void TestWebDoor::closedWithoutOrigins()
{
    const quint16 port = freeLoopbackPort();
    WebDoorSettings settings;
    settings.port = port;
    WebDoor door(m_service.get(), settings);
    QVERIFY(!door.open());
    QVERIFY(!door.listening());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(1000));
}

void TestWebDoor::settingsProblemsEachTheirLine_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("origins");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("lines"); // each a part of one line, in order

    QTest::newRow("as browsers send them")
        << "8080"
        << "http://127.0.0.1:8080, https://records.example"
        << QStringList{"http://127.0.0.1:8080", "https://records.example"} << QStringList{};
    QTest::newRow("every problem its own line")
        << "70000"
        << "ftp:, records.example, https://a.example/path" << QStringList{}
        << QStringList{"port \"70000\" is no port", "\"ftp:\" is no origin", "\"records.example\" is no origin",
                       "\"https://a.example/path\" is no origin"};
    QTest::newRow("the scheme's own port")
        << ""
        << "https://records.example:443" << QStringList{} << QStringList{"write \"https://records.example\""};
    QTest::newRow("capitals") << ""
                              << "https://Upper.Example" << QStringList{}
                              << QStringList{"write \"https://upper.example\""};
    QTest::newRow("a page opened from a file") << ""
                                               << "null" << QStringList{} << QStringList{"\"null\" is refused"};
    QTest::newRow("http beyond the loopback")
        << ""
        << "http://intranet.example" << QStringList{"http://intranet.example"} << QStringList{"Local Network Access"};
}

void TestWebDoor::settingsProblemsEachTheirLine()
{
    QFETCH(QString, port);
    QFETCH(QString, origins);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, lines);

    const WebDoorSettings settings =
        webDoorSettingsFrom(port.isEmpty() ? QVariant() : QVariant(port), QVariant(origins.split(QLatin1Char(','))));
    QCOMPARE(settings.origins, kept);
    QCOMPARE(settings.problems.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(settings.problems.at(i).contains(lines.at(i)), qPrintable(settings.problems.at(i)));
    QCOMPARE(settings.port, port == QLatin1String("8080") ? quint16(8080) : kDefaultWebPort);
}

void TestWebDoor::takenPortIsOneLogLine_data()
{
    QTest::addColumn<QStringList>("held");
    QTest::newRow("both") << QStringList{"127.0.0.1", "::1"};
    // Whoever held the other address would answer pages in padagent's name.
    QTest::newRow("127.0.0.1 only") << QStringList{"127.0.0.1"};
    QTest::newRow("::1 only") << QStringList{"::1"};
}

void TestWebDoor::takenPortIsOneLogLine()
{
    QFETCH(QStringList, held);
    const quint16 port = freeLoopbackPort();
    std::vector<std::unique_ptr<QTcpServer>> squatters;
    for (const QString& address : held) {
        squatters.push_back(std::make_unique<QTcpServer>());
        QVERIFY(squatters.back()->listen(QHostAddress(address), port));
    }
    WebDoorSettings settings;
    settings.port = port;
    settings.origins = QStringList{kPage};
    WebDoor door(m_service.get(), settings);
    QStringList lines;
    connect(&door, &WebDoor::logLine, this, [&lines](const QString& line) { lines << line; });
    QVERIFY(!door.open());
    QVERIFY(!door.listening());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("needs port %1 on both 127.0.0.1 and ::1").arg(port)),
             qPrintable(lines.first()));
    for (const QString& address : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        if (held.contains(address))
            continue;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address), port);
        QVERIFY2(!probe.waitForConnected(1000), "the door kept the address it could have");
    }
}

void TestWebDoor::gateBeforeTheHandshake_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("statusLine");

    QTest::newRow("foreign origin") << QByteArray("127.0.0.1:%") << QByteArray("Origin: https://evil.example")
                                    << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("origin differing in the port")
        << QByteArray("127.0.0.1:%") << QByteArray("Origin: http://127.0.0.1:8081")
        << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("origin with a trailing slash")
        << QByteArray("127.0.0.1:%") << QByteArray("Origin: http://127.0.0.1:8080/")
        << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("two origins") << QByteArray("127.0.0.1:%")
                                 << QByteArray("Origin: http://127.0.0.1:8080\r\nOrigin: https://evil.example")
                                 << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("rebinding host") << QByteArray("evil.example:%") << QByteArray("Origin: http://127.0.0.1:8080")
                                    << QByteArray("HTTP/1.1 421 Misdirected Request");
    QTest::newRow("host without the port")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray("HTTP/1.1 421 Misdirected Request");
    QTest::newRow("host on another port")
        << QByteArray("localhost:1") << QByteArray() << QByteArray("HTTP/1.1 421 Misdirected Request");
    QTest::newRow("allowed page") << QByteArray("localhost:%") << QByteArray("Origin: https://records.example")
                                  << QByteArray("HTTP/1.1 101 Switching Protocols");
    QTest::newRow("IPv6 loopback host") << QByteArray("[::1]:%") << QByteArray("Origin: http://127.0.0.1:8080")
                                        << QByteArray("HTTP/1.1 101 Switching Protocols");
}

void TestWebDoor::gateBeforeTheHandshake()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, statusLine);
    host.replace('%', QByteArray::number(m_port));

    const QByteArray answer = httpExchange(m_port, upgradeHead(host, origin));
    QVERIFY2(answer.startsWith(statusLine + "\r\n"), answer.constData());
    QCOMPARE(answer.contains("Sec-WebSocket-Accept"), statusLine.contains("101"));
}

// Every refusal is a line in the log (the first of its interval at once).
void TestWebDoor::everyRefusalIsLogged_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("line");

    QTest::newRow("400") << QByteArray("NOT HTTP\r\n\r\n") << "(400)";
    QTest::newRow("404") << QByteArray("GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1:%\r\n\r\n")
                         << "\"/elsewhere\" (404)";
    QTest::newRow("421") << QByteArray("GET /status HTTP/1.1\r\nHost: evil.example:%\r\n\r\n") << "refused Host";
    QTest::newRow("403") << QByteArray(
        "GET /status HTTP/1.1\r\nHost: 127.0.0.1:%\r\nOrigin: https://evil.example\r\n\r\n")
                         << "refused origin";
}

void TestWebDoor::everyRefusalIsLogged()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, line);
    head.replace('%', QByteArray::number(m_port));
    httpExchange(m_port, head);
    QTRY_COMPARE(m_log.filter(line).size(), 1);
}

void TestWebDoor::statusAnswersWithCorsForAllowedPages()
{
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_port);
    const QByteArray allowed =
        httpExchange(m_port, "GET /status HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + kPage.toUtf8() + "\r\n\r\n");
    QVERIFY2(allowed.startsWith("HTTP/1.1 200 OK\r\n"), allowed.constData());
    QVERIFY(allowed.contains("Access-Control-Allow-Origin: " + kPage.toUtf8() + "\r\n"));
    const QJsonObject status = QJsonDocument::fromJson(allowed.mid(allowed.indexOf("\r\n\r\n") + 4)).object();
    QCOMPARE(status.value(QStringLiteral("agent")).toString(), QStringLiteral("padagent"));
    QCOMPARE(status.value(QStringLiteral("pad")).toString(), QStringLiteral("connected"));
    QCOMPARE(status.value(QStringLiteral("busy")).toBool(), false);
    QVERIFY(status.contains(QStringLiteral("version")));

    const QByteArray program = httpExchange(m_port, "GET /status HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    QVERIFY(program.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(!program.contains("Access-Control-Allow-Origin"));

    const QByteArray foreign =
        httpExchange(m_port, "GET /status HTTP/1.1\r\nHost: " + host + "\r\nOrigin: https://evil.example\r\n\r\n");
    QVERIFY(foreign.startsWith("HTTP/1.1 403 Forbidden\r\n"));
    QVERIFY(!foreign.contains("padagent"));

    const QByteArray preflight =
        httpExchange(m_port, "OPTIONS /status HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + kPage.toUtf8()
                                 + "\r\nAccess-Control-Request-Private-Network: true\r\n\r\n");
    QVERIFY(preflight.startsWith("HTTP/1.1 204 No Content\r\n"));
    QVERIFY(preflight.contains("Access-Control-Allow-Private-Network: true\r\n"));
}

void TestWebDoor::programWithoutOriginIsLetIn()
{
    WebPageClient program(m_port, QString());
    QVERIFY(program.waitConnected());
    program.send(R"({"id": 7, "request": "fingerprint"})");
    QTRY_COMPARE(program.eventNames(), QStringList{"accepted"});
    QCOMPARE(program.events.first().value(QStringLiteral("id")).toInt(), 7);
}

// Needs a second user: root runs the client as nobody.
void TestWebDoor::anotherUserIsClosedAtOnce_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4") << "127.0.0.1";
    QTest::newRow("IPv6") << "::1";
}

// Also the activity log's share of a flood: the first refusal, not one line each.
void TestWebDoor::anotherUserIsClosedAtOnce()
{
    QFETCH(QString, address);
    if (geteuid() != 0)
        QSKIP("needs root to run a client as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The system's own, which every user may run.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (setpriv.isEmpty() || python.isEmpty())
        QSKIP("needs setpriv and python3 to run a client as another user");
    const QString client = QStringLiteral("import socket\n"
                                          "for i in range(30):\n"
                                          "    s = socket.create_connection(('%2', %1))\n"
                                          "    s.sendall(b'GET /status HTTP/1.1\\r\\nHost: 127.0.0.1:%1\\r\\n\\r\\n')\n"
                                          "    s.settimeout(5)\n"
                                          "    try:\n"
                                          "        print(repr(s.recv(4096)))\n"
                                          "    except ConnectionResetError:\n"
                                          "        print('ConnectionResetError')\n")
                               .arg(m_port)
                               .arg(address);
    QProcess process;
    process.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", client});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000));
    const QByteArray out = process.readAllStandardOutput() + process.readAllStandardError();
    QCOMPARE(out.count("b''") + out.count("ConnectionResetError"), 30);
    QVERIFY(!out.contains("200 OK"));
    QCOMPARE(m_log.filter(QStringLiteral("refused")).size(), 1);
    QCOMPARE(m_log.filter(QStringLiteral("refused a connection of user 65534")).size(), 1);

    // The same client as this user gets its answer: the refusal was the uid's.
    process.start(python, {"-c", client});
    QVERIFY(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000));
    QVERIFY(process.readAllStandardOutput().contains("200 OK"));
}

void TestWebDoor::refusalsAreOneLinePerInterval()
{
    RefusalLog refusals(200);
    QStringList lines;
    connect(&refusals, &RefusalLog::logLine, this, [&lines](const QString& line) { lines << line; });
    for (int i = 0; i < 50; ++i)
        refusals.refused(QStringLiteral("refused %1").arg(i));
    QCOMPARE(lines, QStringList{"refused 0"});
    QTRY_COMPARE(lines.size(), 2);
    QCOMPARE(lines.last(), QStringLiteral("web door: refused 49 more connections in 0.2 s"));
    // A quiet interval ends it: the next refusal is told at once again.
    QTest::qWait(500);
    QCOMPARE(lines.size(), 2);
    refusals.refused(QStringLiteral("refused again"));
    QCOMPARE(lines.last(), QStringLiteral("refused again"));
}

// The contract: a head that does not arrive within 2 seconds gets 400.
void TestWebDoor::lateHeadIsAnswered400()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(2000));
    socket.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QElapsedTimer waited;
    waited.start();
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState, 5000);
    QVERIFY(waited.elapsed() >= 1500);
    QVERIFY2(socket.readAll().startsWith("HTTP/1.1 400"), "no 400 for a late head");
    QCOMPARE(m_log.filter(QStringLiteral("head did not arrive")).size(), 1);
}

void TestWebDoor::framesThatAreRefused_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("closeCode");

    QTest::newRow("binary frame") << true << QString(10, QLatin1Char('x')) << 0
                                  << int(QWebSocketProtocol::CloseCodeDatatypeNotSupported);
    QTest::newRow("text over 64 KiB") << false << QString(64 * 1024 + 1, QLatin1Char('x')) << 0
                                      << int(QWebSocketProtocol::CloseCodeTooMuchData);
    // 180,036 bytes, a request if it were read: fragments of 3,000 bytes each
    // stayed under Qt's own comparison of bytes with UTF-16 units. The door
    // closes it mid-message while the page still sends, so the close frame
    // may be lost to the reset (-1: any code).
    const QString request = QStringLiteral(R"({"id": 1, "request": "signature", "pad": ")");
    const int characters = (180036 - request.toUtf8().size() - 2) / 3;
    QTest::newRow("3-byte characters in 3,000-byte fragments")
        << false << request + QString(characters, QChar(0x4E2D)) + QStringLiteral("\"}") << 3000 << -1;
}

void TestWebDoor::framesThatAreRefused()
{
    QFETCH(bool, binary);
    QFETCH(QString, text);
    QFETCH(int, frameBytes);
    QFETCH(int, closeCode);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    if (frameBytes > 0)
        page.socket().setOutgoingFrameSize(quint64(frameBytes));
    if (binary)
        page.socket().sendBinaryMessage(text.toLatin1());
    else
        page.socket().sendTextMessage(text);
    QVERIFY(page.waitClosed());
    if (closeCode >= 0)
        QCOMPARE(int(page.socket().closeCode()), closeCode);
    QVERIFY(!m_service->busy());
    QCOMPARE(page.eventNames(), QStringList());
}

void TestWebDoor::badMessagesGetAnErrorAndDisturbNothing_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("echoesId");

    QTest::newRow("garbage") << QByteArray("{{{") << false;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
    QTest::newRow("no id") << QByteArray(R"({"request": "signature"})") << false;
    QTest::newRow("id of another type") << QByteArray(R"({"id": [1], "request": "signature"})") << false;
    QTest::newRow("unknown request") << QByteArray(R"({"id": "x", "request": "format-disk"})") << true;
    QTest::newRow("live not a bool") << QByteArray(R"({"id": "x", "request": "signature", "live": "yes"})") << true;
}

void TestWebDoor::badMessagesGetAnErrorAndDisturbNothing()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, echoesId);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "running", "request": "signature"})");
    QTRY_COMPARE(page.eventNames(), QStringList{"accepted"});
    const Ticket running = m_service->current();

    page.send(message);
    QTRY_COMPARE(page.eventNames(), (QStringList{"accepted", "error"}));
    QCOMPARE(page.events.last().contains(QStringLiteral("id")), echoesId);
    QVERIFY(!page.events.last().value(QStringLiteral("reason")).toString().isEmpty());
    QCOMPARE(m_service->current().id, running.id);
    QCOMPARE(page.socket().state(), QAbstractSocket::ConnectedState);
}

void TestWebDoor::floodClosesTheClient()
{
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    for (int i = 0; i < 21; ++i)
        page.send("{}");
    QVERIFY(page.waitClosed());
    QCOMPARE(int(page.socket().closeCode()), int(QWebSocketProtocol::CloseCodePolicyViolated));
    QCOMPARE(page.eventNames().count(QStringLiteral("error")), 20);

    WebPageClient calm(m_port, kPage);
    QVERIFY(calm.waitConnected());
    for (int i = 0; i < 20; ++i)
        calm.send("{}");
    QTRY_COMPARE(calm.eventNames().size(), 20);
    QCOMPARE(calm.socket().state(), QAbstractSocket::ConnectedState);
}

void TestWebDoor::messagesCountByArrival_data()
{
    QTest::addColumn<QVector<QPoint>>("reads"); // x: ms since the read before, y: messages it brought
    QTest::addColumn<bool>("allowed");

    QTest::newRow("20 at once") << QVector<QPoint>{{10, 20}} << true;
    QTest::newRow("21 at once") << QVector<QPoint>{{10, 21}} << false;
    QTest::newRow("10 a second, 3 s of them in one read") << QVector<QPoint>{{3000, 30}} << true;
    QTest::newRow("30 within a second") << QVector<QPoint>{{1000, 30}} << false;
    QTest::newRow("a minute's silence saves up 5 s") << QVector<QPoint>{{60000, 100}} << true;
    QTest::newRow("a minute's silence, then a burst") << QVector<QPoint>{{60000, 101}} << false;
    QTest::newRow("20 a second, steadily") << QVector<QPoint>(30, QPoint(100, 2)) << true;
    QTest::newRow("30 a second, steadily") << QVector<QPoint>(30, QPoint(100, 3)) << false;
}

void TestWebDoor::messagesCountByArrival()
{
    QFETCH(QVector<QPoint>, reads);
    QFETCH(bool, allowed);
    ArrivalRate rate(20, 0);
    qint64 now = 0;
    bool allAllowed = true;
    for (const QPoint& read : reads) {
        now += read.x();
        rate.read(now);
        for (int i = 0; i < read.y(); ++i)
            allAllowed = rate.message() && allAllowed;
    }
    QCOMPARE(allAllowed, allowed);
}

// A page sending 10 messages a second while the door's thread is busy for
// 3 s: the door then reads 30 at once, which arrived over 3 s.
void TestWebDoor::aBusyDoorClosesNoHonestPage()
{
    std::atomic<bool> handshaken{false};
    std::atomic<bool> closed{true};
    const quint16 port = m_port;
    std::thread honest([&] {
        RawWebPage page(port);
        if (!page.handshake(port, kPage.toUtf8()))
            return;
        handshaken = true;
        for (int i = 0; i < 45; ++i) {
            page.sendFrame(0x1, "{}");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        closed = page.closedWithin(1000);
    });
    QTRY_VERIFY(handshaken.load());
    QTest::qWait(500);
    QThread::msleep(3000);
    QTest::qWait(2000);
    honest.join();
    QVERIFY2(!closed, "an honest page was closed for what waited in its socket");
}

void TestWebDoor::pingsAreMessages()
{
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    for (int i = 0; i < 21; ++i)
        page.socket().ping();
    QVERIFY(page.waitClosed());
    QCOMPARE(int(page.socket().closeCode()), int(QWebSocketProtocol::CloseCodePolicyViolated));
}

// Live pen points to a page that reads nothing: padagent keeps no more than
// a bounded amount for it, then lets it go and frees the pad.
void TestWebDoor::aPageThatReadsNothingIsClosed()
{
    RawWebPage page(m_port, 4096);
    const quint16 port = m_port;
    auto handshake = std::async(std::launch::async, [&] { return page.handshake(port, kPage.toUtf8()); });
    QTRY_VERIFY(handshake.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(handshake.get());
    QVERIFY(page.sendFrame(0x1, R"({"id": 1, "request": "signature", "live": true})"));
    QTRY_VERIFY(m_service->busy());
    for (int round = 0; round < 100 && m_service->busy(); ++round) {
        for (int i = 0; i < 5000; ++i)
            m_service->reportPen(i % 8000, i % 4800, 512);
        QTest::qWait(5);
    }
    QVERIFY2(!m_service->busy(), "the page that reads nothing still holds the pad");
    QCOMPARE(m_log.filter(QStringLiteral("left more than 1024 KiB unread")).size(), 1);
}

// Ten pages asking twice at once: ten requests a second reach the service,
// the rest are answered "too many requests" and never drive the pad.
void TestWebDoor::requestsOfAllPagesAreLimited()
{
    std::vector<std::unique_ptr<WebPageClient>> pages;
    for (int i = 0; i < 10; ++i) {
        pages.push_back(std::make_unique<WebPageClient>(m_port, kPage));
        QVERIFY(pages.back()->waitConnected());
    }
    QSignalSpy work(m_service.get(), &RequestService::workRequested);
    for (int round = 0; round < 2; ++round) {
        for (auto& page : pages)
            page->send(QStringLiteral(R"({"id": %1, "request": "signature"})").arg(round).toUtf8());
    }
    int answered = 0;
    QTRY_VERIFY([&] {
        answered = 0;
        for (auto& page : pages)
            answered += page->eventNames().count(QStringLiteral("accepted"))
                        + page->eventNames().count(QStringLiteral("error"));
        return answered == 20;
    }());
    QCOMPARE(work.count(), 10);
    int tooMany = 0;
    for (auto& page : pages) {
        for (const QJsonObject& event : page->events)
            tooMany += event.value(QStringLiteral("reason")).toString() == QLatin1String("too many requests");
    }
    QCOMPARE(tooMany, 10);
    for (auto& page : pages)
        QCOMPARE(page->socket().state(), QAbstractSocket::ConnectedState);
}

void TestWebDoor::exactlyOneOutcome_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("no pad") << "no pad" << QStringList{"accepted", "failed"};
    QTest::newRow("link lost") << "link lost" << QStringList{"accepted", "failed"};
    QTest::newRow("superseded by a window message") << "window message" << QStringList{"accepted", "superseded"};
    QTest::newRow("superseded by another page") << "page" << QStringList{"accepted", "superseded"};
    QTest::newRow("names taken by a window message") << "names" << QStringList{"accepted", "superseded"};
}

void TestWebDoor::exactlyOneOutcome()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, events);
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "a1", "request": "signature"})");
    QTRY_COMPARE(page.eventNames(), QStringList{"accepted"});

    WebPageClient other(m_port, kPage);
    windowmessage::WindowMessageDoor windowMessages(m_service.get());
    HostMessage hostMessage;
    hostMessage.baseName = QStringLiteral("HOST");
    hostMessage.kind = ending == QLatin1String("names") ? 7 : SignFirst;
    if (ending == QLatin1String("window message") || ending == QLatin1String("names"))
        windowMessages.passHostMessage(hostMessage);
    else if (ending == QLatin1String("page")) {
        QVERIFY(other.waitConnected());
        other.send(R"({"id": "b1", "request": "signature"})");
        QTRY_COMPARE(other.eventNames(), QStringList{"accepted"});
    } else {
        m_service->reportFailure(ending == QLatin1String("no pad") ? Failure::NoPad : Failure::LinkLost);
    }
    // Whatever comes later belongs to nobody on this page.
    m_service->reportFailure(Failure::ImageNotSaved);
    QTRY_COMPARE(page.eventNames(), events);
    QTest::qWait(100);
    QCOMPARE(page.eventNames(), events);
    QCOMPARE(page.events.last().value(QStringLiteral("id")).toString(), QStringLiteral("a1"));
    if (events.last() == QLatin1String("failed"))
        QCOMPARE(page.events.last().value(QStringLiteral("reason")).toString(), ending);
}

// The bytes come back from the session: no file is made for a page, and the
// host's last names stay the host's.
void TestWebDoor::resultIsHandedBackAndLeavesNothing()
{
    setHostRequest(HostRequest{QStringLiteral("C"), QStringLiteral("HOSTS"), SignFirst});
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": 3, "request": "signature-again"})");
    QTRY_COMPARE(page.eventNames(), QStringList{"accepted"});
    QVERIFY(m_service->current().target.handBack);
    QCOMPARE(m_service->current().kind, int(SignSecond));

    const QByteArray png("\x89PNG\r\n\x1a\nnot really", 18);
    m_service->reportSignature(Result{QString(), png});
    QTRY_COMPARE(page.eventNames(), (QStringList{"accepted", "signature"}));
    QCOMPARE(QByteArray::fromBase64(page.events.last().value(QStringLiteral("png")).toString().toLatin1()), png);

    page.send(R"({"id": 4, "request": "signature"})");
    QTRY_COMPARE(page.eventNames().size(), 3);
    m_service->reportSignature(Result{});
    QTRY_COMPARE(page.eventNames(), (QStringList{"accepted", "signature", "accepted", "failed"}));
    QCOMPARE(page.events.last().value(QStringLiteral("reason")).toString(), QStringLiteral("image not saved"));

    QCOMPARE(QDir(m_runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(hostRequest().baseName, QStringLiteral("HOSTS"));
}

void TestWebDoor::livePenArrivesInBatches()
{
    WebPageClient page(m_port, kPage);
    QVERIFY(page.waitConnected());
    page.send(R"({"id": "p", "request": "signature", "live": true})");
    QTRY_COMPARE(page.eventNames(), QStringList{"accepted"});
    QVERIFY(m_service->current().live);
    for (int i = 0; i < 80; ++i)
        m_service->reportPen(i, 2 * i, i % 3);
    QTRY_COMPARE(page.eventNames(), (QStringList{"accepted", "pen"}));
    const QJsonArray points = page.events.last().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 80);
    QCOMPARE(points.at(5).toArray(), (QJsonArray{5, 10, 2}));

    // Without live, nothing of the pen leaves.
    m_service->submit(requests::Request{SignFirst});
    m_service->reportPen(1, 1, 1);
    QTest::qWait(50);
    QCOMPARE(page.eventNames(), (QStringList{"accepted", "pen", "superseded"}));
}

// The confirmation is the running request's: the page superseded hears of
// none, and it comes after the strokes written before it and before the picture.
void TestWebDoor::confirmationGoesToThePageThatAsked()
{
    WebPageClient earlier(m_port, kPage), asking(m_port, kPage);
    QVERIFY(earlier.waitConnected() && asking.waitConnected());
    earlier.send(R"({"id": "e", "request": "signature"})");
    QTRY_COMPARE(earlier.eventNames(), QStringList{"accepted"});
    asking.send(R"({"id": "a", "request": "signature", "live": true})");
    QTRY_COMPARE(asking.eventNames(), QStringList{"accepted"});
    QTRY_COMPARE(earlier.eventNames(), (QStringList{"accepted", "superseded"}));

    m_service->reportPen(1, 2, 3);
    m_service->reportConfirmed();
    m_service->reportSignature(Result{QString(), QByteArray("png")});
    QTRY_COMPARE(asking.eventNames(), (QStringList{"accepted", "pen", "confirmed", "signature"}));
    QCOMPARE(asking.events.at(2).value(QStringLiteral("id")).toString(), QStringLiteral("a"));
    m_service->reportConfirmed();
    QTest::qWait(50);
    QCOMPARE(asking.eventNames().size(), 4);
    QCOMPARE(earlier.eventNames(), (QStringList{"accepted", "superseded"}));
}

// A page that goes calls off its own running request, and nobody else's.
void TestWebDoor::aLeavingPageCallsOffItsOwnRequestAlone()
{
    QSignalSpy failed(m_service.get(), &RequestService::requestFailed);
    WebPageClient asking(m_port, kPage), idle(m_port, kPage);
    QVERIFY(asking.waitConnected() && idle.waitConnected());
    asking.send(R"({"id": "mine", "request": "signature"})");
    QTRY_COMPARE(asking.eventNames(), QStringList{"accepted"});
    const quint64 running = m_service->current().id;

    idle.socket().close();
    QVERIFY(idle.waitClosed());
    QTest::qWait(100);
    QCOMPARE(m_service->current().id, running);
    QCOMPARE(failed.count(), 0);

    asking.socket().close();
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).value<Ticket>().id, running);
    QCOMPARE(failed.first().at(1).value<Failure>(), Failure::Cancelled);
    QVERIFY(!m_service->busy());
}

// Small pen events one after another: with Nagle's algorithm each would wait
// for the page's delayed acknowledgement of the one before, tens of ms.
void TestWebDoor::pagesAreSentToWithoutDelay()
{
    WebPageClient first(m_port, kPage), second(m_port, kPage);
    QVERIFY(first.waitConnected() && second.waitConnected());
    QTRY_COMPARE(noDelayOfThePagesSockets(m_port).size(), 2);
    QCOMPARE(noDelayOfThePagesSockets(m_port), (QList<int>{1, 1}));
}

QTEST_GUILESS_MAIN(TestWebDoor)
#include "TestWebDoor.moc"
