#pragma once
// The shipped updfinish as a person runs it: started beside its archive on an
// Xvfb of its own, its question box waited for and left open for a moment, as
// a person reads it, then answered Yes with the keyboard (XTest). Times are
// taken from the answer key: to the first thing created in the program's
// folder (inotify) and to the program's exit.

#include <filesystem>
#include <string>

struct _XDisplay;

namespace bench {

struct AnsweredRun
{
    double firstCreatedMs = -1; // -1: nothing was created
    double exitMs = -1;
    int createdBeforeTheAnswer = 0;
    int exitCode = -1;
};

class AnswerBench
{
public:
    AnswerBench();
    ~AnswerBench();
    AnswerBench(const AnswerBench&) = delete;
    AnswerBench& operator=(const AnswerBench&) = delete;

    bool ready() const { return m_display != nullptr; }

    // `program` lies in `folder` with the archive `archiveName`.
    AnsweredRun run(const std::filesystem::path& program, const std::filesystem::path& folder,
                    const std::string& archiveName, double readingSeconds);

private:
    int m_server = -1;
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
};

} // namespace bench
