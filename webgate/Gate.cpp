#include "Gate.h"

#include "GateChannel.h"
#include "PeerUser.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace webgate {

namespace {

constexpr auto kRefusalInterval = std::chrono::seconds(10);
// After running out of descriptors, the port's backlog waits this long: it
// would wake the gate again at once.
constexpr int kBackOffMs = 100;
constexpr int kAcceptsPerWake = 64;

void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

Gate::Gate(std::vector<int> portSockets, std::vector<int> gateSockets)
    : m_portSockets(std::move(portSockets))
    , m_gateSockets(std::move(gateSockets))
    , m_intervalStart(std::chrono::steady_clock::now() - kRefusalInterval)
{
}

Gate::~Gate()
{
    for (const auto& agent : m_agents)
        close(agent.second);
}

int Gate::run()
{
    say("padagent-webgate: serving " + std::to_string(m_portSockets.size()) + " port socket(s)");
    for (;;) {
        std::vector<pollfd> watched;
        if (!m_outOfDescriptors) {
            for (int listening : m_portSockets)
                watched.push_back({listening, POLLIN, 0});
        }
        for (int listening : m_gateSockets)
            watched.push_back({listening, POLLIN, 0});
        for (const auto& agent : m_agents)
            watched.push_back({agent.second, POLLIN, 0});
        const int timeout = m_outOfDescriptors ? kBackOffMs : (m_unlogged > 0 ? 1000 : -1);
        m_outOfDescriptors = false;
        if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            say(std::string("padagent-webgate: poll failed: ") + std::strerror(errno));
            return 1;
        }
        flushRefusals();
        for (const pollfd& ready : watched) {
            if (ready.revents == 0)
                continue;
            if (std::find(m_portSockets.begin(), m_portSockets.end(), ready.fd) != m_portSockets.end())
                takePageConnections(ready.fd);
            else if (std::find(m_gateSockets.begin(), m_gateSockets.end(), ready.fd) != m_gateSockets.end())
                registerAgent(ready.fd);
            else
                dropAgent(ready.fd, "left");
        }
    }
}

void Gate::takePageConnections(int listening)
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        const int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) {
            handOver(connection);
            continue;
        }
        if (errno == EMFILE || errno == ENFILE) {
            refused("padagent-webgate: out of file descriptors; connections wait in the backlog");
            m_outOfDescriptors = true;
        }
        return;
    }
}

// The gate's own copy is closed in every case: the connection lives on in the
// agent, or not at all.
void Gate::handOver(int connection)
{
    errno = 0;
    const std::optional<uid_t> owner = tcpPeerUser(connection);
    const auto agent = owner ? m_agents.find(*owner) : m_agents.end();
    if (agent == m_agents.end()) {
        refused(owner ? "padagent-webgate: closed a connection of user " + std::to_string(*owner)
                            + ", who runs no padagent"
                      : std::string("padagent-webgate: closed a connection whose owner is unknown (")
                            + std::strerror(errno) + ")");
    } else if (!sendMessage(agent->second, kConnection, connection)) {
        const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
        refused("padagent-webgate: closed a connection of user " + std::to_string(*owner)
                + (full ? ", whose padagent takes none now" : ", whose padagent has gone"));
        if (!full)
            dropAgent(agent->second, "has gone");
    }
    close(connection);
}

void Gate::registerAgent(int listening)
{
    const int channel = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (channel < 0)
        return;
    ucred agent{};
    socklen_t size = sizeof agent;
    if (getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &agent, &size) != 0) {
        close(channel);
        return;
    }
    if (m_agents.count(agent.uid) != 0) {
        sendMessage(channel, kTaken);
        close(channel);
        say("padagent-webgate: refused a second padagent of user " + std::to_string(agent.uid) + " (process "
            + std::to_string(agent.pid) + ")");
        return;
    }
    if (!sendMessage(channel, kWelcome)) {
        close(channel);
        return;
    }
    m_agents[agent.uid] = channel;
    say("padagent-webgate: the padagent of user " + std::to_string(agent.uid) + " (process " + std::to_string(agent.pid)
        + ") takes its connections");
}

// An agent sends nothing after it registered: anything readable is its end.
void Gate::dropAgent(int channel, const char* why)
{
    for (auto agent = m_agents.begin(); agent != m_agents.end(); ++agent) {
        if (agent->second != channel)
            continue;
        say("padagent-webgate: the padagent of user " + std::to_string(agent->first) + " " + why);
        m_agents.erase(agent);
        close(channel);
        return;
    }
}

void Gate::refused(const std::string& line)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_intervalStart >= kRefusalInterval && m_unlogged == 0) {
        m_intervalStart = now;
        say(line);
        return;
    }
    ++m_unlogged;
    flushRefusals();
}

void Gate::flushRefusals()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_unlogged == 0 || now - m_intervalStart < kRefusalInterval)
        return;
    say("padagent-webgate: " + std::to_string(m_unlogged) + " more connection(s) closed in the last "
        + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - m_intervalStart).count()) + " s");
    m_unlogged = 0;
    m_intervalStart = now;
}

} // namespace webgate
