#include "Platform.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <set>

namespace updfinish {

namespace {

constexpr std::uint32_t kKeptAttributes = attr::ReadOnly | attr::Hidden | attr::System | attr::Archive;
constexpr DWORD kLargestRead = 1u << 30;
// Windows' ERROR_ELEVATION_REQUIRED, which MinGW-w64's headers lack.
constexpr DWORD kElevationRequired = 740;

std::wstring decode(const std::string& text, UINT codePage)
{
    const int length = MultiByteToWideChar(codePage, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), int(text.size()), result.data(), length);
    return result;
}

std::wstring wide(const std::string& text)
{
    return decode(text, CP_UTF8);
}

std::wstring wideName(const std::string& name, NameCoding coding)
{
    return decode(name, coding == NameCoding::Utf8 ? CP_UTF8 : CP_ACP);
}

std::string narrow(const std::wstring& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::string lastError()
{
    return "Windows error " + std::to_string(GetLastError());
}

// The path as Windows resolves it: absolute (from the working directory),
// backslashes, no "." or ".." steps.
std::wstring fullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    DWORD length;
    while ((length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr)) > full.size())
        full.resize(length);
    full.resize(length);
    return length > 0 ? full : path;
}

// "\\?\" lifts the 260-character limit and turns off the renaming of names
// ending in dots or spaces; it takes only a full path, which a path from
// outside (an argument, the working directory) is made first. Device paths
// ("\\.\") stay as they are.
std::wstring extendedPath(const std::wstring& path)
{
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
        return path;
    const std::wstring full = fullPath(path);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring extendedPath(const std::string& path)
{
    return extendedPath(wide(path));
}

std::wstring joinPath(std::wstring base, const std::wstring& name)
{
    if (!base.empty() && base.back() != L'\\')
        base += L'\\';
    return base + name;
}

std::string obstacleToReplace(const std::wstring& target, const std::string& name)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::string();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "symbolic link in the way: " + name;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return "a folder is in the way: " + name;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return "existing read-only file is kept: " + name;
    return std::string();
}

// A program whose manifest asks for more rights than ours: only the shell asks
// the user for them, and the shell takes no "\\?\" path, so such a program
// must lie within 260 characters.
Outcome startElevated(const std::wstring& program)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = program.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return Outcome::failure(lastError());
    return Outcome::success();
}

FILETIME toFiletime(FileTime time)
{
    return FILETIME{DWORD(time & 0xFFFFFFFF), DWORD(time >> 32)};
}

} // namespace

struct InputFile::Impl
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::uint64_t size = 0;

    ~Impl()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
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
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = DWORD(position & 0xFFFFFFFF);
        at.OffsetHigh = DWORD(position >> 32);
        const DWORD chunk = size - done > kLargestRead ? kLargestRead : DWORD(size - done);
        DWORD got = 0;
        if (!ReadFile(m_impl->file, data + done, chunk, &got, &at) || got == 0)
            break;
        done += got;
    }
    return done;
}

struct OutputFile::Impl
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    std::wstring target;
    std::string targetName;
    bool temporaryLeft = false;

    ~Impl()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (temporaryLeft) {
            SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(temporary.c_str());
        }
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
        DWORD written = 0;
        const DWORD chunk = size > MAXDWORD ? MAXDWORD : DWORD(size);
        if (!WriteFile(m_impl->file, data, chunk, &written, nullptr))
            return Outcome::failure("write: " + lastError());
        data += written;
        size -= written;
    }
    return Outcome::success();
}

Outcome OutputFile::setTimes(const FileTimes& times)
{
    const FILETIME creation = toFiletime(times.creation);
    const FILETIME access = toFiletime(times.access);
    const FILETIME modification = toFiletime(times.modification);
    if (!SetFileTime(m_impl->file, &creation, &access, &modification))
        return Outcome::failure("file times: " + lastError());
    return Outcome::success();
}

Outcome OutputFile::commit()
{
    const std::string obstacle = obstacleToReplace(m_impl->target, m_impl->targetName);
    if (!obstacle.empty())
        return Outcome::failure(obstacle);
    if (!MoveFileExW(m_impl->temporary.c_str(), m_impl->target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Outcome::failure(m_impl->targetName + ": " + lastError());
    m_impl->temporaryLeft = false;
    return Outcome::success();
}

struct OutputRoot::Impl
{
    std::wstring root;
    std::set<std::wstring> knownFolders; // checked or made during this run

    // Walks the folders of `relative` below the root, refusing links and
    // junctions; `folder` is the last one.
    bool walk(const std::string& relative, NameCoding coding, bool create, std::wstring& folder, std::string& error)
    {
        folder = root;
        std::string part;
        for (std::size_t i = 0; i <= relative.size(); ++i) {
            if (i < relative.size() && relative[i] != '/') {
                part += relative[i];
                continue;
            }
            if (part.empty() || part == ".") {
                part.clear();
                continue;
            }
            folder = joinPath(folder, wideName(part, coding));
            if (!knownFolders.count(folder) && !checkFolder(folder, part, create, error))
                return false;
            part.clear();
        }
        return true;
    }

    bool checkFolder(const std::wstring& folder, const std::string& part, bool create, std::string& error)
    {
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && create && CreateDirectoryW(folder.c_str(), nullptr))
            attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error = part + ": " + lastError();
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = "symbolic link in the way: " + part;
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = "not a folder: " + part;
            return false;
        }
        knownFolders.insert(folder);
        return true;
    }
};

OutputRoot::OutputRoot(const std::string& root)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->root = extendedPath(root);
}

OutputRoot::~OutputRoot() = default;

Outcome OutputRoot::createFolders(const std::string& relative, NameCoding coding)
{
    std::wstring folder;
    std::string error;
    if (!m_impl->walk(relative, coding, true, folder, error))
        return Outcome::failure(error);
    return Outcome::success();
}

std::unique_ptr<OutputFile> OutputRoot::createFile(const std::string& relative, const FileMode& mode, NameCoding coding,
                                                   std::string& error)
{
    const auto slash = relative.rfind('/');
    auto impl = std::make_unique<OutputFile::Impl>();
    impl->targetName = slash == std::string::npos ? relative : relative.substr(slash + 1);
    std::wstring folder;
    if (!m_impl->walk(slash == std::string::npos ? std::string() : relative.substr(0, slash), coding, false, folder,
                      error))
        return nullptr;
    impl->target = joinPath(folder, wideName(impl->targetName, coding));
    static unsigned counter = 0;
    const DWORD fileAttributes =
        (mode.attributes & kKeptAttributes) ? (mode.attributes & kKeptAttributes) : FILE_ATTRIBUTE_NORMAL;
    impl->temporary = joinPath(folder, L".updfinish-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                                           + std::to_wstring(counter++) + L".tmp");
    impl->file = CreateFileW(impl->temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             fileAttributes, nullptr);
    if (impl->file == INVALID_HANDLE_VALUE) {
        error = "temporary file: " + lastError();
        return nullptr;
    }
    impl->temporaryLeft = true;
    return std::make_unique<OutputFile>(std::move(impl));
}

namespace platform {

bool initialise()
{
    if (GetModuleHandleW(nullptr))
        return true;
    std::fputs("错误: GetModuleHandle 失败\n", stdout);
    return false;
}

std::unique_ptr<InputFile> openRegularFile(const std::string& path, std::string& error)
{
    auto impl = std::make_unique<InputFile::Impl>();
    // Backup semantics open a folder too, so that it is refused as what it is.
    impl->file = CreateFileW(extendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (impl->file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(impl->file) != FILE_TYPE_DISK || !GetFileInformationByHandle(impl->file, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "not a regular file";
        return nullptr;
    }
    impl->size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return std::make_unique<InputFile>(std::move(impl));
}

std::string programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length;
    while ((length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return narrow(path.substr(0, path.rfind(L'\\')));
}

std::string workingDirectory()
{
    std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
    path.resize(GetCurrentDirectoryW(DWORD(path.size()), path.data()));
    return narrow(path);
}

bool setWorkingDirectory(const std::string& path)
{
    return SetCurrentDirectoryW(extendedPath(path).c_str()) != 0;
}

Outcome deleteFile(const std::string& path)
{
    // Windows refuses to delete a read-only file; the archive goes all the same.
    const std::wstring name = extendedPath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    const DWORD writable = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        SetFileAttributesW(name.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(name.c_str()))
        return Outcome::success();
    const Outcome failed = Outcome::failure(lastError());
    if (readOnly)
        SetFileAttributesW(name.c_str(), attributes);
    return failed;
}

Outcome startProgram(const std::string& path)
{
    const std::wstring program = extendedPath(path);
    // The program sees its own name as anyone would type it.
    const std::wstring plain = fullPath(wide(path));
    std::wstring commandLine = L"\"" + plain + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return Outcome::success();
    }
    if (GetLastError() == kElevationRequired)
        return startElevated(plain);
    return Outcome::failure(lastError());
}

} // namespace platform
} // namespace updfinish
