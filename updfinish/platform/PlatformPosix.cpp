#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace updfinish {

namespace {

constexpr long kNanosecondsPerTick = 100;
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kWritableFileMode = 0666;
constexpr mode_t kReadOnlyFileMode = 0444;
constexpr mode_t kFolderMode = 0777;
constexpr mode_t kAnyWriteBit = 0222;
constexpr mode_t kExecuteBits = 0111;
// Open folders kept at once; far below the usual limit of 1024 descriptors.
constexpr std::size_t kRememberedFolders = 256;

std::string errorText(int error)
{
    return std::strerror(error);
}

// Owns one file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::vector<std::string> splitPath(const std::string& relative)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

std::string describeObstacle(int parentFd, const std::string& name, int openError)
{
    struct stat info
    {
    };
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return "symbolic link in the way: " + name;
        if (!S_ISDIR(info.st_mode))
            return "not a folder: " + name;
    }
    return name + ": " + errorText(openError);
}

// Opens (and with `create` makes) the folder `part` inside `parent`, never
// through a symbolic link.
Descriptor openStep(int parent, const std::string& part, bool create, std::string& error)
{
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (create && ::mkdirat(parent, part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        error = part + ": " + errorText(errno);
        return Descriptor();
    }
    Descriptor next(::openat(parent, part.c_str(), flags));
    if (!next.valid())
        error = describeObstacle(parent, part, errno);
    return next;
}

// Why an existing object must not be replaced by a new file; empty when the
// name is free or holds an ordinary writable file.
std::string obstacleToReplace(int folderFd, const std::string& name)
{
    struct stat info
    {
    };
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : name + ": " + errorText(errno);
    if (S_ISLNK(info.st_mode))
        return "symbolic link in the way: " + name;
    if (S_ISDIR(info.st_mode))
        return "a folder is in the way: " + name;
    if (!S_ISREG(info.st_mode))
        return "not an ordinary file: " + name;
    // Checked here because the system lets root write over it.
    if ((info.st_mode & kAnyWriteBit) == 0)
        return "existing read-only file is kept: " + name;
    return std::string();
}

bool renameWithoutReplacing(int folder, const char* from, const char* to)
{
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0;
}

std::string temporaryName()
{
    static const std::string prefix = ".updfinish-" + std::to_string(::getpid()) + "-";
    static std::atomic<unsigned> counter{0};
    return prefix + std::to_string(counter++) + ".tmp";
}

timespec toTimespec(FileTime time)
{
    const auto seconds = static_cast<std::int64_t>(time / kTicksPerSecond) - kSecondsFrom1601To1970;
    const auto ticks = static_cast<long>(time % kTicksPerSecond);
    return timespec{static_cast<time_t>(seconds), ticks * kNanosecondsPerTick};
}

} // namespace

struct InputFile::Impl
{
    Descriptor file;
    std::uint64_t size = 0;
};

InputFile::InputFile(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::size() const
{
    return m_impl->size;
}

std::size_t InputFile::readAt(std::uint64_t offset, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_impl->file.get(), data + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

struct OutputFile::Impl
{
    std::shared_ptr<Descriptor> folder; // shared with the root's folder memory
    Descriptor file;
    std::string temporary;
    std::string target;
    bool temporaryLeft = false;

    ~Impl()
    {
        if (temporaryLeft)
            ::unlinkat(folder->get(), temporary.c_str(), 0);
    }
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

OutputFile::~OutputFile() = default;

Outcome OutputFile::write(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_impl->file.get(), data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Outcome::failure("write: " + errorText(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return Outcome::success();
}

Outcome OutputFile::setTimes(const FileTimes& times)
{
    const timespec values[2] = {toTimespec(times.access), toTimespec(times.modification)};
    if (::futimens(m_impl->file.get(), values) != 0)
        return Outcome::failure("file times: " + errorText(errno));
    return Outcome::success();
}

Outcome OutputFile::commit()
{
    // The usual case, a new file, needs no look at the target first.
    if (renameWithoutReplacing(m_impl->folder->get(), m_impl->temporary.c_str(), m_impl->target.c_str())) {
        m_impl->temporaryLeft = false;
        return Outcome::success();
    }
    const std::string obstacle = obstacleToReplace(m_impl->folder->get(), m_impl->target);
    if (!obstacle.empty())
        return Outcome::failure(obstacle);
    if (::renameat(m_impl->folder->get(), m_impl->temporary.c_str(), m_impl->folder->get(), m_impl->target.c_str())
        != 0)
        return Outcome::failure(m_impl->target + ": " + errorText(errno));
    m_impl->temporaryLeft = false;
    return Outcome::success();
}

struct OutputRoot::Impl
{
    std::shared_ptr<Descriptor> rootFolder;
    std::string rootError;
    std::map<std::string, std::shared_ptr<Descriptor>> folders; // by path below the root

    // The open folder `relative`, made first with `create`; null with a reason.
    std::shared_ptr<Descriptor> folder(const std::string& relative, bool create, std::string& error)
    {
        if (!rootFolder->valid()) {
            error = rootError;
            return nullptr;
        }
        if (relative.empty())
            return rootFolder;
        const auto known = folders.find(relative);
        if (known != folders.end())
            return known->second;
        const auto slash = relative.rfind('/');
        const auto parent =
            folder(slash == std::string::npos ? std::string() : relative.substr(0, slash), create, error);
        if (!parent)
            return nullptr;
        const std::string part = slash == std::string::npos ? relative : relative.substr(slash + 1);
        if (part == "..") {
            error = "parent folder step in " + relative;
            return nullptr;
        }
        auto opened = std::make_shared<Descriptor>(openStep(parent->get(), part, create, error));
        if (!opened->valid())
            return nullptr;
        if (folders.size() >= kRememberedFolders)
            folders.clear();
        folders.emplace(relative, opened);
        return opened;
    }
};

namespace {

// "a//./b/" becomes "a/b": the keys under which folders are remembered.
std::string normalFolder(const std::string& relative)
{
    std::string folder;
    for (const std::string& part : splitPath(relative)) {
        if (part == ".")
            continue;
        if (!folder.empty())
            folder += '/';
        folder += part;
    }
    return folder;
}

} // namespace

OutputRoot::OutputRoot(const std::string& root)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->rootFolder = std::make_shared<Descriptor>(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_impl->rootFolder->valid())
        m_impl->rootError = root + ": " + errorText(errno);
}

OutputRoot::~OutputRoot() = default;

Outcome OutputRoot::createFolders(const std::string& relative, NameCoding)
{
    std::string error;
    if (!m_impl->folder(normalFolder(relative), true, error))
        return Outcome::failure(error);
    return Outcome::success();
}

std::unique_ptr<OutputFile> OutputRoot::createFile(const std::string& relative, const FileMode& mode, NameCoding,
                                                   std::string& error)
{
    const auto slash = relative.rfind('/');
    auto impl = std::make_unique<OutputFile::Impl>();
    impl->target = slash == std::string::npos ? relative : relative.substr(slash + 1);
    impl->folder = m_impl->folder(normalFolder(slash == std::string::npos ? std::string() : relative.substr(0, slash)),
                                  false, error);
    if (!impl->folder)
        return nullptr;
    const mode_t permissions = ((mode.attributes & attr::ReadOnly) ? kReadOnlyFileMode : kWritableFileMode)
                               | (mode.executeBits & kExecuteBits);
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !impl->file.valid(); ++attempt) {
        impl->temporary = temporaryName();
        impl->file = Descriptor(::openat(impl->folder->get(), impl->temporary.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
        if (!impl->file.valid() && errno != EEXIST)
            break;
    }
    if (!impl->file.valid()) {
        error = "temporary file: " + errorText(errno);
        return nullptr;
    }
    impl->temporaryLeft = true;
    return std::make_unique<OutputFile>(std::move(impl));
}

namespace platform {

bool initialise()
{
    // Without TZ, glibc looks at /etc/localtime again on every local-time
    // conversion, one system call per entry; naming the same file stops that.
    ::setenv("TZ", ":/etc/localtime", 0);
    return true;
}

std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return workingDirectory();
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

std::string workingDirectory()
{
    char path[PATH_MAX];
    return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

bool setWorkingDirectory(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

std::unique_ptr<InputFile> openRegularFile(const std::string& path, std::string& error)
{
    // Not blocking: a pipe in place of the archive must not wait for a writer.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        error = errorText(errno);
        return nullptr;
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        error = errorText(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    auto impl = std::make_unique<InputFile::Impl>();
    impl->file = std::move(file);
    impl->size = std::uint64_t(info.st_size);
    return std::make_unique<InputFile>(std::move(impl));
}

Outcome deleteFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return Outcome::failure(errorText(errno));
    return Outcome::success();
}

Outcome startProgram(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return Outcome::failure(errorText(errno));
    // The grandchild reports a failed exec through this pipe; a successful exec
    // closes it empty. The intermediate child lets the program outlive us
    // without leaving a zombie.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Outcome::failure(errorText(errno));
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return Outcome::failure(errorText(errno));
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
            ::execv(path.c_str(), argv);
            const int execError = errno;
            (void)!::write(writeEnd.get(), &execError, sizeof execError);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Outcome::failure("could not start a process");
    int execError = 0;
    ssize_t got;
    while ((got = ::read(readEnd.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (got > 0)
        return Outcome::failure(errorText(execError));
    return Outcome::success();
}

} // namespace platform
} // namespace updfinish
