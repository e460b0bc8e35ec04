#pragma once
// Unpacks a whole archive into the working directory, entry by entry.

#include <functional>
#include <string>

namespace updfinish {

enum class EntryFate {
    Extracted,
    Skipped,
    Failed
};

struct EntryReport
{
    EntryFate fate;
    std::string name;
    std::string reason;
};

struct ExtractionSummary
{
    bool opened = false;
    std::string openError;
    int entries = 0;
    int extracted = 0;

    bool complete() const { return opened && extracted == entries; }
};

using EntryReporter = std::function<void(const EntryReport&)>;

// A failing entry does not stop the others.
ExtractionSummary extractArchive(const std::string& archivePath, const EntryReporter& report);

} // namespace updfinish
