#include "UpdateLog.h"

namespace updfinish {

namespace {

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

void UpdateLog::line(const std::string& text)
{
    if (!m_file)
        return;
    const std::string written = printable(text) + "\n";
    m_file->write(written.data(), written.size());
}

} // namespace updfinish
