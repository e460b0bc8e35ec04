#pragma once
// The door's names on the bus, as org.padagent.SigningPad1.xml declares them.

namespace dbus {

constexpr char kBusName[] = "org.padagent.SigningPad1";
constexpr char kObjectPath[] = "/org/padagent/SigningPad1";
constexpr char kPadInterface[] = "org.padagent.SigningPad1";
// Each request is an object below this path, numbered by its ticket.
constexpr char kRequestsPath[] = "/org/padagent/SigningPad1/request";
constexpr char kRequestInterface[] = "org.padagent.SigningPad1.Request";

constexpr char kNoSuchRequest[] = "org.padagent.SigningPad1.Error.NoSuchRequest";

} // namespace dbus
