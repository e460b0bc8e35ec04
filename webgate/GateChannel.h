#pragma once
// The channel between the gate and a user's padagent: a Unix stream socket on
// which the gate sends one byte per message, a connection's descriptor with
// it (SCM_RIGHTS). The agent turns on SO_PASSCRED, so the kernel attaches the
// gate's true credentials to every message: the agent knows the system's
// gate from anything else listening where it looks.

#include <optional>

#include <sys/socket.h>

namespace webgate {

// Where the system's socket unit puts the gate's own socket, and the system
// user the gate runs as.
constexpr const char* kGateSocket = "/run/padagent/webgate.sock";
constexpr const char* kGateUser = "padagent-webgate";

enum Message : char {
    kWelcome = 'Y',    // registered: this user's connections come here
    kTaken = 'N',      // another padagent of this user is registered
    kConnection = 'C', // a page's connection, its descriptor attached
};

// Without blocking; false when the agent cannot take it now.
bool sendMessage(int channel, Message message, int connection = -1);

struct Received
{
    bool ok = false; // false: the channel is closed or broken, or nothing was there
    bool wouldBlock = false;
    char message = 0;
    int connection = -1; // the descriptor that came with it, now this process's
    std::optional<ucred> sender;
};

Received receiveMessage(int channel, bool block);

} // namespace webgate
