#include "UpdateLog.h"

namespace updfinish {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// Entry names come from outside; control characters must not fake lines.
std::string printable(std::string text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

} // namespace

UpdateLog::UpdateLog(const std::string& folder, const std::string& fileName)
{
    std::string error;
    m_file = OutputRoot(folder).createFile(fileName, FileMode{}, NameCoding::Utf8, error);
    if (m_file && !m_file->commit().ok)
        m_file.reset();
}

UpdateLog::~UpdateLog()
{
    flush();
}

void UpdateLog::line(const std::string& text)
{
    if (!m_file)
        return;
    m_pending += printable(text);
    m_pending += '\n';
    if (m_pending.size() >= kBlockSize)
        flush();
}

void UpdateLog::flush()
{
    if (m_file && !m_pending.empty())
        m_file->write(m_pending.data(), m_pending.size());
    m_pending.clear();
}

} // namespace updfinish
