#pragma once
// The record of one run, replaced on every run. Lines are written in blocks
// (one system call for thousands of entries, not one each) and whatever is
// left when the log goes. Lines that cannot be written are dropped: the
// program has nowhere else to report.

#include "platform/Platform.h"

#include <memory>
#include <string>

namespace updfinish {

class UpdateLog
{
public:
    UpdateLog(const std::string& folder, const std::string& fileName);
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    void line(const std::string& text);

private:
    void flush();

    std::unique_ptr<OutputFile> m_file;
    std::string m_pending;
};

} // namespace updfinish
