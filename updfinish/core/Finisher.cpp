#include "Finisher.h"

#include "Extraction.h"
#include "Texts.h"
#include "UpdateLog.h"
#include "platform/Platform.h"
#include "platform/Question.h"

#include <future>

namespace updfinish {

namespace {

std::string describe(const EntryReport& report)
{
    switch (report.fate) {
    case EntryFate::Extracted:
        return "extracted: " + report.name;
    case EntryFate::Skipped:
        return "skipped: " + report.name + " (" + report.reason + ")";
    case EntryFate::Failed:
        break;
    }
    return "failed: " + report.name + " (" + report.reason + ")";
}

// True when every entry was unpacked; only then is the archive removed.
bool finishArchive(const std::string& archivePath, PreparedArchive prepared, UpdateLog& log)
{
    if (archivePath.empty()) {
        log.line("no archive given");
        return false;
    }
    log.line("archive: " + archivePath);
    const ExtractionSummary summary =
        extractPrepared(prepared, [&log](const EntryReport& report) { log.line(describe(report)); });
    if (!summary.opened) {
        log.line("archive kept: cannot be opened (" + summary.openError + ")");
        return false;
    }
    if (!summary.complete()) {
        log.line("archive kept: " + std::to_string(summary.entries - summary.extracted) + " of "
                 + std::to_string(summary.entries) + " entries not extracted");
        return false;
    }
    const Outcome deleted = platform::deleteFile(archivePath);
    log.line(deleted.ok ? "archive deleted" : "archive not deleted (" + deleted.reason + ")");
    return true;
}

void startHostProgram(const std::string& folder, UpdateLog& log)
{
    const Outcome started = platform::startProgram(folder + "/" + text::kHostProgram);
    log.line(started.ok ? std::string(text::kHostProgram) + " started"
                        : std::string(text::kHostProgram) + " not started (" + started.reason + ")");
}

} // namespace

Finisher::Finisher(std::string programFolder)
    : m_programFolder(std::move(programFolder))
{
}

int Finisher::run(const std::vector<std::string>& arguments)
{
    const bool initialised = platform::initialise();
    const std::string archivePath = arguments.size() > 1 ? arguments[1] : std::string();
    // Entries land in the working directory, so they wait if it is not ours.
    const bool inProgramFolder = platform::setWorkingDirectory(m_programFolder);
    UpdateLog log(m_programFolder, text::kLogName);
    // Reading and checking the archive writes nothing, so it is done while
    // the question waits; the answer starts the writing at once. Whatever it
    // finds is told after the answer, as if found then.
    std::future<PreparedArchive> preparing;
    if (inProgramFolder && !archivePath.empty())
        preparing = std::async(std::launch::async, prepareArchive, archivePath);
    const bool startHost = platform::askYesNo(text::kQuestion);
    log.line(startHost ? "answer: Yes" : "answer: No");
    if (!inProgramFolder)
        log.line("program folder cannot be entered: " + m_programFolder);
    const bool updated =
        inProgramFolder && finishArchive(archivePath, preparing.valid() ? preparing.get() : PreparedArchive(), log);
    if (startHost)
        startHostProgram(m_programFolder, log);
    const int code = !updated ? exitcode::kUpdateIncomplete : initialised ? exitcode::kDone : exitcode::kNotInitialised;
    log.line("exit code " + std::to_string(code));
    return code;
}

} // namespace updfinish
