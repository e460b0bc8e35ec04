#include "EntryTimes.h"

#include <algorithm>
#include <ctime>

namespace updfinish {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr int kDosBaseYear = 1980;
constexpr int kTmBaseYear = 1900;
constexpr std::uint16_t kExtendedTimestampId = 0x5455; // "UT"
constexpr std::size_t kBlockHeaderSize = 4;
constexpr std::size_t kSmallestBlockWalked = 5;
constexpr std::size_t kUnixTimeSize = 4;

std::uint16_t readLittle16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int32_t readLittle32(const unsigned char* p)
{
    const std::uint32_t value =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(value);
}

unsigned bits(std::uint32_t value, int lowest, int count)
{
    return (value >> lowest) & ((1u << count) - 1);
}

void applyTimestampBlock(const unsigned char* data, std::size_t size, FileTimes& times)
{
    if (size < 1)
        return;
    const unsigned flags = data[0];
    FileTime* const targets[] = {&times.modification, &times.access, &times.creation};
    std::size_t offset = 1;
    for (int flag = 0; flag < 3; ++flag) {
        if (!(flags & (1u << flag)))
            continue;
        if (offset + kUnixTimeSize > size)
            return;
        *targets[flag] = fileTimeFromUnix(readLittle32(data + offset));
        offset += kUnixTimeSize;
    }
}

} // namespace

FileTime fileTimeFromUnix(std::int64_t seconds)
{
    return static_cast<FileTime>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
}

FileTime fileTimeFromDos(std::uint32_t dosDateTime)
{
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    std::tm local{};
    local.tm_year = int(bits(date, 9, 7)) + kDosBaseYear - kTmBaseYear;
    local.tm_mon = int(bits(date, 5, 4)) - 1;
    local.tm_mday = int(bits(date, 0, 5));
    local.tm_hour = int(bits(time, 11, 5));
    local.tm_min = int(bits(time, 5, 6));
    local.tm_sec = 2 * int(bits(time, 0, 5));
    local.tm_isdst = -1;
    const std::time_t utc = std::mktime(&local);
    return fileTimeFromUnix(utc == std::time_t(-1) ? 0 : utc);
}

void applyExtendedTimestamp(const unsigned char* extra, std::size_t size, FileTimes& times)
{
    std::size_t start = 0;
    while (size - start >= kSmallestBlockWalked) {
        const std::uint16_t id = readLittle16(extra + start);
        const std::size_t dataSize = readLittle16(extra + start + 2);
        const std::size_t available = std::min(dataSize, size - start - kBlockHeaderSize);
        if (id == kExtendedTimestampId) {
            applyTimestampBlock(extra + start + kBlockHeaderSize, available, times);
            return;
        }
        start += kBlockHeaderSize + dataSize;
        if (start > size)
            return;
    }
}

} // namespace updfinish
