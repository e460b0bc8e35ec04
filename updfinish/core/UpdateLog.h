#pragma once
// The record of one run, replaced on every run. Lines that cannot be written
// are dropped: the program has nowhere else to report.

#include "platform/Platform.h"

#include <memory>
#include <string>

namespace updfinish {

class UpdateLog
{
public:
    UpdateLog(const std::string& folder, const std::string& fileName);
    void line(const std::string& text);

private:
    std::unique_ptr<OutputFile> m_file;
};

} // namespace updfinish
