#pragma once
// Unpacks a whole archive into the working directory, entry by entry: first
// everything that can be known without writing, then the writing.

#include "Archive.h"

#include <functional>
#include <string>
#include <vector>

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

// An archive opened, its central directory and local headers read and every
// check made that needs no writing (names, overlaps, damaged headers), with
// the fate of each entry as far as it is known before writing. Preparing
// writes nothing, so it may run while the question waits.
struct PreparedArchive
{
    struct Step
    {
        int index = -1; // the entry to extract; -1 when `report` is already its fate
        EntryReport report;
    };

    Archive archive; // null when it could not be opened
    std::string openError;
    int entries = 0;
    std::vector<Step> steps;
};

PreparedArchive prepareArchive(const std::string& archivePath);

// Writes the prepared entries and reports every entry in order, then closes
// the archive. A failing entry does not stop the others.
ExtractionSummary extractPrepared(PreparedArchive& prepared, const EntryReporter& report);

// Both in one.
ExtractionSummary extractArchive(const std::string& archivePath, const EntryReporter& report);

} // namespace updfinish
