#pragma once
// What the pad accepts from the host: the known command codes, their
// parameter rules and the pad's answers.

#include <QStringList>

#include <cstdint>

namespace vpad {

struct CommandRule
{
    enum class Params {
        Defaults,
        Language,
        ScreenSwitch,
        HostHello,
        Mirror,
        Upload
    };

    uint8_t code;
    const char* name;
    Params params;
    uint8_t reply;     // 0: no answer of its own
    uint8_t doneReply; // uploads: the answer once all packets are in
};

// Null for a code the pad does not know.
const CommandRule* findCommandRule(uint8_t code);
QString commandName(uint8_t code);

struct FrameCheck
{
    bool accepted = false; // nothing wrong at all: the pad acts on it; anything wrong and it is refused
    QStringList errors;
};

// Checks a 512-byte host payload holding a command frame.
FrameCheck checkHostFrame(const uint8_t* payload);

} // namespace vpad
