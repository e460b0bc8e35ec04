#include "GateLink.h"

#include "GateChannel.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace web {

namespace {

// Socket activation starts the gate on this connection: it may take a moment.
constexpr int kWelcomeWaitSeconds = 5;

// The test suite runs its own gate, as a user of its own.
QString fromEnvironment(const char* name, const char* fallback)
{
    const QByteArray value = qgetenv(name);
    return QString::fromLocal8Bit(value.isEmpty() ? QByteArray(fallback) : value);
}

int connectTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The kernel then attaches the sender's true credentials to each message.
    if (channel < 0 || setsockopt(channel, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0
        || ::connect(channel, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (channel >= 0)
            close(channel);
        return -1;
    }
    return channel;
}

} // namespace

GateLink::GateLink(QObject* parent)
    : QObject(parent)
    , m_socketPath(fromEnvironment("PADAGENT_WEBGATE_SOCKET", webgate::kGateSocket))
    , m_gateUser(fromEnvironment("PADAGENT_WEBGATE_USER", webgate::kGateUser))
{
}

GateLink::~GateLink()
{
    closeChannel();
}

QString GateLink::where() const
{
    return QStringLiteral("%1 (user %2)").arg(m_socketPath, m_gateUser);
}

GateLink::Joined GateLink::join()
{
    closeChannel();
    const int channel = connectTo(m_socketPath);
    if (channel < 0)
        return Joined::NoGate;
    const timeval limit{kWelcomeWaitSeconds, 0};
    setsockopt(channel, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const webgate::Received welcome = webgate::receiveMessage(channel, true);
    const passwd* gate = getpwnam(QFile::encodeName(m_gateUser).constData());
    const bool fromTheGate = welcome.ok && welcome.sender && gate && welcome.sender->uid == gate->pw_uid;
    if (!fromTheGate || (welcome.message != webgate::kWelcome && welcome.message != webgate::kTaken)) {
        close(channel);
        return Joined::NotTheGate;
    }
    if (welcome.message == webgate::kTaken) {
        close(channel);
        return Joined::Taken;
    }
    m_gateUid = gate->pw_uid;
    fcntl(channel, F_SETFL, fcntl(channel, F_GETFL) | O_NONBLOCK);
    m_channel = channel;
    m_notifier = new QSocketNotifier(channel, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GateLink::receive);
    return Joined::Yes;
}

void GateLink::receive()
{
    for (;;) {
        const webgate::Received received = webgate::receiveMessage(m_channel, false);
        if (received.wouldBlock)
            return;
        if (!received.ok) {
            closeChannel();
            emit lost();
            return;
        }
        const bool fromTheGate = received.sender && received.sender->uid == m_gateUid;
        if (received.message == webgate::kConnection && received.connection >= 0 && fromTheGate)
            emit connectionHanded(received.connection);
        else if (received.connection >= 0)
            close(received.connection);
    }
}

void GateLink::closeChannel()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_channel >= 0)
        close(m_channel);
    m_channel = -1;
}

} // namespace web
