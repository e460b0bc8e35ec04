#pragma once
// What updfinish needs from the file system and the process. One
// implementation per system (PlatformPosix.cpp, PlatformWin32.cpp); CMake
// compiles the one that fits. Paths and texts are UTF-8 unless a name says
// otherwise; relative paths inside the extraction root use "/" between
// folders.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace updfinish {

// Windows file time: 100 ns units since 1601-01-01 UTC.
using FileTime = std::uint64_t;

struct FileTimes
{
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
} // namespace attr

// How the bytes of an entry name are to be read where the system stores
// names as characters (Windows); elsewhere names are written byte for byte.
enum class NameCoding {
    Utf8,
    AnsiCodePage
};

// Permission bits of a new file: read-only from the attributes, execute bits
// (0111 at most) where the system keeps them.
struct FileMode
{
    std::uint32_t attributes = 0;
    std::uint32_t executeBits = 0;
};

struct Outcome
{
    bool ok = true;
    std::string reason;

    static Outcome success() { return {}; }
    static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

// A file being written below an extraction root. Its bytes go to a temporary
// file beside the target; commit() puts it in place of the target in one step.
// Dropped without commit, the temporary file is removed and the target stays
// as it was.
class OutputFile
{
public:
    struct Impl;
    explicit OutputFile(std::unique_ptr<Impl> impl);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Outcome write(const char* data, std::size_t size);
    // Last-access and last-write times; a creation time is kept where the
    // system can store one.
    Outcome setTimes(const FileTimes& times);
    // Replaces the target. The file stays open, so a log can keep writing
    // after it.
    Outcome commit();

private:
    std::unique_ptr<Impl> m_impl;
};

// A regular file opened for reading at any offset.
class InputFile
{
public:
    struct Impl;
    explicit InputFile(std::unique_ptr<Impl> impl);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const;
    // Bytes read; fewer only at the end of the file or after a read error.
    std::size_t readAt(std::uint64_t offset, char* data, std::size_t size);

private:
    std::unique_ptr<Impl> m_impl;
};

// The extraction root. Folders made or passed below it are remembered, so
// each is looked up once however many entries it holds. Never follows a
// symbolic link below the root.
class OutputRoot
{
public:
    struct Impl;
    explicit OutputRoot(const std::string& root);
    ~OutputRoot();
    OutputRoot(const OutputRoot&) = delete;
    OutputRoot& operator=(const OutputRoot&) = delete;

    // Creates the folders of `relative`, outermost first.
    Outcome createFolders(const std::string& relative, NameCoding coding);

    // Starts writing the file `relative`; its folders must exist. An
    // existing read-only file, folder or link in its place makes this or the
    // commit fail.
    std::unique_ptr<OutputFile> createFile(const std::string& relative, const FileMode& mode, NameCoding coding,
                                           std::string& error);

private:
    std::unique_ptr<Impl> m_impl;
};

namespace platform {

// Process set-up; false when the process cannot run properly.
bool initialise();

// Null with a reason when `path` cannot be read or is no regular file (a
// folder, a pipe, a device); never waits for a writer.
std::unique_ptr<InputFile> openRegularFile(const std::string& path, std::string& error);

// Folder of the running executable, without a trailing separator.
std::string programFolder();
std::string workingDirectory();
bool setWorkingDirectory(const std::string& path);

Outcome deleteFile(const std::string& path);

// Starts the program detached, without arguments, in the working directory;
// does not wait for it.
Outcome startProgram(const std::string& path);

} // namespace platform
} // namespace updfinish
