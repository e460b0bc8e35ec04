#pragma once
// A ZIP archive of stored entries written on the Windows side, for tests that
// need an archive of their own there.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace winetest {

class StoredZip
{
public:
    // name as stored (UTF-8, flagged as such)
    StoredZip& add(const std::string& name, const std::string& data)
    {
        m_entries.emplace_back(name, data);
        return *this;
    }

    std::string bytes() const
    {
        std::string local;
        std::string central;
        for (const auto& [name, data] : m_entries) {
            const std::uint32_t offset = std::uint32_t(local.size());
            const std::uint32_t crc =
                std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
            local += le32(0x04034b50) + common(name, data, crc) + le16(0) + name + data;
            central += le32(0x02014b50) + le16(kMadeByDos) + common(name, data, crc) + le16(0) + le16(0) + le16(0)
                       + le16(0) + le32(0) + le32(offset) + name;
        }
        return local + central + le32(0x06054b50) + le16(0) + le16(0) + le16(std::uint16_t(m_entries.size()))
               + le16(std::uint16_t(m_entries.size())) + le32(std::uint32_t(central.size()))
               + le32(std::uint32_t(local.size())) + le16(0);
    }

private:
    static constexpr std::uint16_t kMadeByDos = 20;
    static constexpr std::uint16_t kUtf8Name = 0x800;
    static constexpr std::uint16_t kDosTime = (12 << 11);
    static constexpr std::uint16_t kDosDate = ((2021 - 1980) << 9) | (7 << 5) | 1;

    static std::string le16(std::uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }
    static std::string le32(std::uint32_t value)
    {
        return le16(std::uint16_t(value)) + le16(std::uint16_t(value >> 16));
    }

    // From "version needed" to the extra field's length, alike in both headers.
    static std::string common(const std::string& name, const std::string& data, std::uint32_t crc)
    {
        return le16(20) + le16(kUtf8Name) + le16(0) + le16(kDosTime) + le16(kDosDate) + le32(crc)
               + le32(std::uint32_t(data.size())) + le32(std::uint32_t(data.size())) + le16(std::uint16_t(name.size()));
    }

    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace winetest
