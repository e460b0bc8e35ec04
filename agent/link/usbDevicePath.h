#pragma once
// Looks up where the pad's HID interface is, the way the system does it. One
// implementation per system, all without Qt, so that the Windows one can be
// compiled where no Qt for Windows is at hand.

#include <cstdint>
#include <string>

// Device path of the first present HID interface with these numbers, in the
// system's local 8-bit encoding; empty when there is none.
std::string lookUpDevicePath(std::uint16_t vendorId, std::uint16_t productId);
