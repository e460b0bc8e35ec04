#pragma once
// Time stamps of archive entries as Windows file times.

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>

namespace updfinish {

FileTime fileTimeFromUnix(std::int64_t seconds);

// DOS date in the high 16 bits, time in the low 16 bits, read as local time.
FileTime fileTimeFromDos(std::uint32_t dosDateTime);

// Replaces the times present in the first extended time stamp block ("UT")
// of a local extra field.
void applyExtendedTimestamp(const unsigned char* extra, std::size_t size, FileTimes& times);

} // namespace updfinish
