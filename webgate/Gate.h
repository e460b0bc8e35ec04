#pragma once
// The system's gate to padagent's web door: it holds the door's port on the
// loopback for every user (the socket unit made the sockets), finds the owner
// of each connection and hands the connection to that user's registered
// padagent, or closes it when that user runs none. It never reads a byte of
// a connection.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace webgate {

class Gate
{
public:
    // The listening sockets it was given: the port's (TCP) and its own (Unix).
    Gate(std::vector<int> portSockets, std::vector<int> gateSockets);
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Serves until a fatal error; the exit code.
    int run();

private:
    void takePageConnections(int listening);
    void handOver(int connection);
    void registerAgent(int listening);
    void dropAgent(int channel, const char* why);
    void refused(const std::string& line);
    void flushRefusals();

    std::vector<int> m_portSockets;
    std::vector<int> m_gateSockets;
    std::map<uid_t, int> m_agents; // a user's registered padagent's channel
    // Refusals of connections are one line an interval, with their count:
    // any user can open thousands a second.
    std::chrono::steady_clock::time_point m_intervalStart;
    int m_unlogged = 0;
    bool m_outOfDescriptors = false;
};

} // namespace webgate
