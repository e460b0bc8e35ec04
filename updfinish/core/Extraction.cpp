#include "Extraction.h"

#include "Archive.h"
#include "EntryName.h"

namespace updfinish {

namespace {

std::string nameForReport(const ArchiveEntry& entry, int index)
{
    return entry.storedName.empty() ? "entry " + std::to_string(index) : entry.storedName;
}

} // namespace

ExtractionSummary extractArchive(const std::string& archivePath, const EntryReporter& report)
{
    ExtractionSummary summary;
    Archive archive = openArchive(archivePath, summary.openError);
    if (!archive)
        return summary;
    summary.opened = true;
    ArchiveEntry count;
    entryInfo(*archive, -1, count);
    summary.entries = count.index;
    for (int index = 0; index < summary.entries; ++index) {
        ArchiveEntry entry;
        const Outcome described = entryInfo(*archive, index, entry);
        if (!described.ok && entryUnreachable(*archive, index)) {
            // Nothing after this point of the central directory can be found.
            report({EntryFate::Failed,
                    "entries " + std::to_string(index) + " to " + std::to_string(summary.entries - 1),
                    described.reason});
            break;
        }
        if (!described.ok) {
            report({EntryFate::Failed, nameForReport(entry, index), described.reason});
            continue;
        }
        const std::string skip = reasonToSkip(entry.name);
        if (!skip.empty()) {
            report({EntryFate::Skipped, nameForReport(entry, index), skip});
            continue;
        }
        const Outcome extracted = extractEntry(*archive, index, entry.name);
        if (!extracted.ok) {
            report({EntryFate::Failed, entry.name, extracted.reason});
            continue;
        }
        ++summary.extracted;
        report({EntryFate::Extracted, entry.name, std::string()});
    }
    return summary;
}

} // namespace updfinish
