#pragma once
// What updfinish needs from the operating system. One implementation per
// system (PlatformPosix.cpp, PlatformWin32.cpp); CMake compiles the one that
// fits. Paths and texts are UTF-8; relative paths inside the extraction root
// use "/" between folders.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace updfinish {

// Windows file time: 100 ns units since 1601-01-01 UTC.
using FileTime = std::uint64_t;

struct FileTimes {
    FileTime creation = 0;
    FileTime access = 0;
    FileTime modification = 0;
};

namespace attr {
constexpr std::uint32_t ReadOnly = 0x1;
constexpr std::uint32_t Hidden = 0x2;
constexpr std::uint32_t System = 0x4;
constexpr std::uint32_t Directory = 0x10;
constexpr std::uint32_t Archive = 0x20;
}

struct Outcome {
    bool ok = true;
    std::string reason;

    static Outcome success() { return {}; }
    static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

// A file being written below an extraction root. Its bytes go to a temporary
// file beside the target; commit() puts it in place of the target in one step.
// Dropped without commit, the temporary file is removed and the target stays
// as it was.
class OutputFile {
public:
    struct Impl;
    explicit OutputFile(std::unique_ptr<Impl> impl);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    Outcome write(const char *data, std::size_t size);
    // Last-access and last-write times; a creation time is kept where the
    // system can store one.
    Outcome setTimes(const FileTimes &times);
    // Replaces the target. The file stays open, so a log can keep writing
    // after it.
    Outcome commit();

private:
    std::unique_ptr<Impl> m_impl;
};

namespace platform {

// Process set-up; false when the process cannot run properly.
bool initialise();

// Modal Yes/No question; true for Yes.
bool askYesNo(const std::string &text);

// Lets tests answer the question instead of a person. An empty hook restores
// the real question.
void setQuestionHook(std::function<bool(const std::string &text)> hook);

// Folder of the running executable, without a trailing separator.
std::string programFolder();
std::string workingDirectory();
bool setWorkingDirectory(const std::string &path);

// Creates the folders of `relative` below `root`, outermost first. Never
// follows a symbolic link below the root.
Outcome createFolders(const std::string &root, const std::string &relative);

// Starts writing the file `relative` below `root`; its folders must exist.
// An existing read-only file or folder in its place makes this fail, and so
// does a symbolic link anywhere below the root on the way.
std::unique_ptr<OutputFile> createFile(const std::string &root, const std::string &relative,
                                       std::uint32_t attributes, std::string &error);

Outcome deleteFile(const std::string &path);

// Starts the program detached, without arguments, in the working directory;
// does not wait for it.
Outcome startProgram(const std::string &path);

} // namespace platform
} // namespace updfinish
