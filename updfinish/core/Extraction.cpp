#include "Extraction.h"

#include "EntryName.h"

namespace updfinish {

namespace {

std::string nameForReport(const ArchiveEntry& entry, int index)
{
    return entry.storedName.empty() ? "entry " + std::to_string(index) : entry.storedName;
}

using Step = PreparedArchive::Step;

Step decided(EntryFate fate, std::string name, std::string reason)
{
    return {-1, {fate, std::move(name), std::move(reason)}};
}

} // namespace

PreparedArchive prepareArchive(const std::string& archivePath)
{
    PreparedArchive prepared;
    prepared.archive = openArchive(archivePath, prepared.openError);
    if (!prepared.archive)
        return prepared;
    ArchiveHandle& archive = *prepared.archive;
    ArchiveEntry count;
    entryInfo(archive, -1, count);
    prepared.entries = count.index;
    prepared.steps.reserve(std::size_t(prepared.entries));
    for (int index = 0; index < prepared.entries; ++index) {
        ArchiveEntry entry;
        const Outcome described = entryInfo(archive, index, entry);
        if (!described.ok && entryUnreachable(archive, index)) {
            // Nothing after this point of the central directory can be found.
            prepared.steps.push_back(decided(
                EntryFate::Failed, "entries " + std::to_string(index) + " to " + std::to_string(prepared.entries - 1),
                described.reason));
            break;
        }
        if (!described.ok) {
            prepared.steps.push_back(decided(EntryFate::Failed, nameForReport(entry, index), described.reason));
            continue;
        }
        const std::string skip = reasonToSkip(entry.name);
        if (!skip.empty()) {
            prepared.steps.push_back(decided(EntryFate::Skipped, nameForReport(entry, index), skip));
            continue;
        }
        prepared.steps.push_back({index, {EntryFate::Extracted, entry.name, std::string()}});
    }
    return prepared;
}

ExtractionSummary extractPrepared(PreparedArchive& prepared, const EntryReporter& report)
{
    ExtractionSummary summary;
    summary.openError = prepared.openError;
    if (!prepared.archive)
        return summary;
    summary.opened = true;
    summary.entries = prepared.entries;
    for (const Step& step : prepared.steps) {
        if (step.index < 0) {
            report(step.report);
            continue;
        }
        const Outcome extracted = extractEntry(*prepared.archive, step.index, step.report.name);
        if (!extracted.ok) {
            report({EntryFate::Failed, step.report.name, extracted.reason});
            continue;
        }
        ++summary.extracted;
        report(step.report);
    }
    // Closed before the archive is deleted: Windows deletes no open file.
    prepared.archive.reset();
    return summary;
}

ExtractionSummary extractArchive(const std::string& archivePath, const EntryReporter& report)
{
    PreparedArchive prepared = prepareArchive(archivePath);
    return extractPrepared(prepared, report);
}

} // namespace updfinish
