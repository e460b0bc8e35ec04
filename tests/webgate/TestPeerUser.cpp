// Who owns the other end of a loopback connection, asked of the kernel as the
// gate and the web door ask it: the user while the peer holds its socket, and
// nobody once the peer has closed it (the kernel then says root).

#include "PeerUser.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kFinWaitMs = 2000;

struct Connection
{
    int listener = -1;
    int client = -1;
    int accepted = -1;

    ~Connection()
    {
        for (int fd : {listener, client, accepted}) {
            if (fd >= 0)
                close(fd);
        }
    }
};

sockaddr_storage loopback(int family)
{
    sockaddr_storage address{};
    address.ss_family = sa_family_t(family);
    if (family == AF_INET)
        reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    else
        reinterpret_cast<sockaddr_in6&>(address).sin6_addr = in6addr_loopback;
    return address;
}

bool connectOnLoopback(int family, Connection& connection)
{
    sockaddr_storage address = loopback(family);
    socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    connection.listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.listener < 0 || bind(connection.listener, reinterpret_cast<sockaddr*>(&address), size) != 0
        || listen(connection.listener, 1) != 0
        || getsockname(connection.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    connection.client = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.client < 0 || ::connect(connection.client, reinterpret_cast<sockaddr*>(&address), size) != 0)
        return false;
    connection.accepted = accept4(connection.listener, nullptr, nullptr, SOCK_CLOEXEC);
    return connection.accepted >= 0;
}

// The peer's FIN has arrived on this end: a read finds the end of the stream.
bool peerHasClosed(int accepted)
{
    pollfd readable{accepted, POLLIN, 0};
    char byte = 0;
    return poll(&readable, 1, kFinWaitMs) == 1 && recv(accepted, &byte, 1, 0) == 0;
}

} // namespace

class TestPeerUser : public QObject
{
    Q_OBJECT

private slots:
    void ownerWhileThePeerHoldsItsSocket_data();
    void ownerWhileThePeerHoldsItsSocket();
};

void TestPeerUser::ownerWhileThePeerHoldsItsSocket_data()
{
    QTest::addColumn<int>("family");
    QTest::newRow("127.0.0.1") << int(AF_INET);
    QTest::newRow("::1") << int(AF_INET6);
}

void TestPeerUser::ownerWhileThePeerHoldsItsSocket()
{
    QFETCH(int, family);
    Connection connection;
    QVERIFY2(connectOnLoopback(family, connection), strerror(errno));

    const std::optional<uid_t> owner = webgate::tcpPeerUser(connection.accepted);
    QVERIFY(owner.has_value());
    QCOMPARE(*owner, getuid());

    // Closed at once: the peer's socket lingers without an owner.
    close(connection.client);
    connection.client = -1;
    QVERIFY(peerHasClosed(connection.accepted));
    errno = 0;
    const std::optional<uid_t> gone = webgate::tcpPeerUser(connection.accepted);
    QVERIFY2(!gone.has_value(), qPrintable(QStringLiteral("attributed to uid %1").arg(gone.value_or(0))));
    QCOMPARE(errno, ENOTCONN);
}

QTEST_APPLESS_MAIN(TestPeerUser)
#include "TestPeerUser.moc"
