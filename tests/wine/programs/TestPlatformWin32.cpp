// updfinish's Win32 platform layer through the platform interface, on the
// cases the POSIX layer is tested with where they apply on Windows: names in
// UTF-8 and in the ANSI code page, long paths, what is in the way of a new
// file, attributes, file times from the entry, the archive as a regular file,
// the question and the start of the host program. The runner sets the ANSI
// code page to 936 (LC_ALL=zh_CN.UTF-8) and a time zone with summer time.

#include "core/EntryName.h"
#include "core/EntryTimes.h"
#include "core/Texts.h"
#include "platform/Platform.h"
#include "platform/Question.h"

#include "Check.h"
#include "WinFiles.h"
#include "WindowsPaths.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace updfinish;
using namespace winetest;

namespace {

constexpr UINT kChineseCodePage = 936;
constexpr DWORD kWindowWaitMs = 10000;
constexpr DWORD kPollMs = 50;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// One file entry the way the core extracts it: folders, then the file.
Outcome extractInto(OutputRoot& root, const std::string& relative, const std::string& data, NameCoding coding,
                    const FileMode& mode = {}, const FileTimes& times = {})
{
    const auto slash = relative.rfind('/');
    if (slash != std::string::npos) {
        const Outcome folders = root.createFolders(relative.substr(0, slash), coding);
        if (!folders.ok)
            return folders;
    }
    std::string error;
    auto file = root.createFile(relative, mode, coding, error);
    if (!file)
        return Outcome::failure(error);
    Outcome step = file->write(data.data(), data.size());
    if (step.ok && (times.access || times.modification))
        step = file->setTimes(times);
    return step.ok ? file->commit() : step;
}

struct NameCase
{
    const char* title;
    std::string relative;
    NameCoding coding;
    std::vector<std::wstring> tree;
};

void extractsUnderTheName(const NameCase& row)
{
    Sandbox sandbox;
    OutputRoot root(utf8(sandbox.path()));
    const Outcome extracted = extractInto(root, row.relative, "payload", row.coding);
    CHECK_MSG(extracted.ok, extracted.reason);
    checkTree(sandbox.path(), row.tree);
    CHECK_EQ(readFileAt(sandbox.at(row.tree.back())), std::string("payload"));
}

void nameCases(winetest::Suite& suite)
{
    const std::string longFolder(200, 'd');
    const std::string longFile(58, 'f');
    const std::wstring longFolderW(200, L'd');
    const std::wstring longFileW(58, L'f');
    const std::vector<NameCase> rows = {
        {"UTF-8 names (flag 11)",
         "\xE5\x8D\x87\xE7\xBA\xA7/\xE6\x8A\xA5\xE5\x91\x8A.txt",
         NameCoding::Utf8,
         {L"升级/", L"升级/报告.txt"}},
        {"ANSI code page names",
         "\xC9\xFD\xBC\xB6/\xB1\xA8\xB8\xE6.txt",
         NameCoding::AnsiCodePage,
         {L"升级/", L"升级/报告.txt"}},
        {"259-byte name, over 260 characters with the root",
         longFolder + "/" + longFile,
         NameCoding::Utf8,
         {longFolderW + L"/", longFolderW + L"/" + longFileW}},
        {"doubled separators and dot steps", "a//./b/c.txt", NameCoding::Utf8, {L"a/", L"a/b/", L"a/b/c.txt"}},
        {"only dots stay a name", ".../f", NameCoding::Utf8, {L".../", L".../f"}},
    };
    suite.run("the ANSI code page is 936, as the runner sets it", [] { CHECK_EQ(GetACP(), kChineseCodePage); });
    for (const NameCase& row : rows)
        suite.run(std::string("names: ") + row.title, [&row] { extractsUnderTheName(row); });
    suite.run("names: the whole path is over 260 characters", [] {
        Sandbox sandbox;
        CHECK(sandbox.path().size() + 1 + 259 > MAX_PATH);
    });
}

void parentStepsStayInside()
{
    Sandbox sandbox;
    CHECK(CreateDirectoryW(extended(sandbox.at(L"root")).c_str(), nullptr));
    OutputRoot root(utf8(sandbox.at(L"root")));
    CHECK(!root.createFolders("a/../../outside", NameCoding::Utf8).ok);
    std::string error;
    auto file = root.createFile("../outside.txt", {}, NameCoding::Utf8, error);
    if (file) {
        file->write("x", 1);
        CHECK_MSG(!file->commit().ok, "a file was put above the root");
    }
    for (const std::wstring& path : treeBelow(sandbox.path()))
        CHECK_MSG(path.rfind(L"root/", 0) == 0, "outside the root: " + utf8(path));
}

struct AliasCase
{
    const char* entry;
    const char* reason;
    const char* renamed; // the part a plain path turns into another name; none for a data stream
};

// The layer writes names as they are, through "\\?\" paths; names a plain
// path would turn into another name or a device are the core's to skip.
void aliasCases(winetest::Suite& suite)
{
    static const AliasCase rows[] = {
        {"CON", "device name", "CON"},
        {"drivers/Nul.txt", "device name", "drivers/Nul.txt"},
        {"com7/x.txt", "device name", "com7"},
        {"LPT1", "device name", "LPT1"},
        {"bin./a.dll", "Windows drops a trailing dot or space", "bin."},
        {"a.dll ", "Windows drops a trailing dot or space", "a.dll "},
        {"notes.txt:hidden", "\":\" would name a data stream", nullptr},
    };
    for (const AliasCase& row : rows) {
        suite.run(std::string("names: \"") + row.entry + "\" is skipped", [&row] {
            const std::string reason = reasonToSkip(cleanEntryName(row.entry));
            CHECK_MSG(reason.rfind(row.reason, 0) == 0, reason);
            if (!row.renamed)
                return;
            const std::wstring literal = L"C:\\update\\" + native(wide(row.renamed));
            wchar_t full[MAX_PATH];
            const DWORD length = GetFullPathNameW(literal.c_str(), MAX_PATH, full, nullptr);
            CHECK(length > 0 && length < MAX_PATH);
            CHECK_MSG(std::wstring(full, length) != literal, "the system keeps " + utf8(literal));
        });
    }
}

enum class Obstacle {
    WritableFile,
    ReadOnlyFile,
    Folder,
    FileOpenElsewhere
};

struct ReplaceCase
{
    const char* title;
    Obstacle obstacle;
    const char* reason; // empty when the file is replaced
};

void replacing(const ReplaceCase& row)
{
    Sandbox sandbox;
    const std::wstring target = sandbox.at(L"old.txt");
    const std::string old(50000, 'o');
    HANDLE elsewhere = INVALID_HANDLE_VALUE;
    if (row.obstacle == Obstacle::Folder) {
        CHECK(CreateDirectoryW(extended(target).c_str(), nullptr));
    } else {
        writeFileAt(target, old);
    }
    if (row.obstacle == Obstacle::ReadOnlyFile)
        CHECK(SetFileAttributesW(extended(target).c_str(), FILE_ATTRIBUTE_READONLY));
    if (row.obstacle == Obstacle::FileOpenElsewhere)
        elsewhere = CreateFileW(extended(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Outcome extracted;
    {
        OutputRoot root(utf8(sandbox.path()));
        extracted = extractInto(root, "old.txt", "short", NameCoding::Utf8);
    }
    if (elsewhere != INVALID_HANDLE_VALUE)
        CloseHandle(elsewhere);
    const std::string reason = row.reason;
    if (reason.empty()) {
        CHECK_MSG(extracted.ok, extracted.reason);
        CHECK_EQ(readFileAt(target), std::string("short"));
    } else {
        CHECK(!extracted.ok);
        CHECK_MSG(extracted.reason.rfind(reason, 0) == 0, extracted.reason);
        if (row.obstacle != Obstacle::Folder)
            CHECK(readFileAt(target) == old);
    }
    checkTree(sandbox.path(), {row.obstacle == Obstacle::Folder ? L"old.txt/" : L"old.txt"});
}

void replaceCases(winetest::Suite& suite)
{
    static const ReplaceCase rows[] = {
        {"a writable file is replaced whole", Obstacle::WritableFile, ""},
        {"a read-only file is kept", Obstacle::ReadOnlyFile, "existing read-only file is kept: old.txt"},
        {"a folder in the way is kept", Obstacle::Folder, "a folder is in the way: old.txt"},
        {"a file open elsewhere is kept", Obstacle::FileOpenElsewhere, "old.txt: Windows error"},
    };
    for (const ReplaceCase& row : rows)
        suite.run(std::string("replacing: ") + row.title, [&row] { replacing(row); });
}

struct AttributeCase
{
    const char* title;
    std::uint32_t attributes;
    DWORD onDisk; // of the read-only, hidden and system bits
};

void attributeCases(winetest::Suite& suite)
{
    static const AttributeCase rows[] = {
        {"read-only", attr::ReadOnly | attr::Archive, FILE_ATTRIBUTE_READONLY},
        {"hidden and system", attr::Hidden | attr::System, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"none", 0, 0},
    };
    for (const AttributeCase& row : rows) {
        suite.run(std::string("attributes: ") + row.title, [&row] {
            Sandbox sandbox;
            OutputRoot root(utf8(sandbox.path()));
            const Outcome extracted = extractInto(root, "f", "data", NameCoding::Utf8, {row.attributes, 0});
            CHECK_MSG(extracted.ok, extracted.reason);
            CHECK_EQ(GetFileAttributesW(extended(sandbox.at(L"f")).c_str()) & kKeptAttributes, row.onDisk);
            checkTree(sandbox.path(), {L"f"});
        });
    }
}

std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const std::uint32_t date = std::uint32_t((year - 1980) << 9 | month << 5 | day);
    const std::uint32_t time = std::uint32_t(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

FileTime fileTimeOf(const FILETIME& time)
{
    return FileTime(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The file's modification time as this system shows it: local time with the
// summer time rule of that date.
SYSTEMTIME localModification(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    CHECK(GetFileAttributesExW(extended(path).c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    CHECK(FileTimeToSystemTime(&data.ftLastWriteTime, &utc));
    CHECK(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    return local;
}

void fileTimeCases(winetest::Suite& suite)
{
    suite.run("file times: access and modification from the extended time stamp", [] {
        Sandbox sandbox;
        OutputRoot root(utf8(sandbox.path()));
        const FileTimes times{fileTimeFromUnix(1000000300), fileTimeFromUnix(1000000200), fileTimeFromUnix(1000000100)};
        CHECK(extractInto(root, "t", "data", NameCoding::Utf8, {}, times).ok);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        CHECK(GetFileAttributesExW(extended(sandbox.at(L"t")).c_str(), GetFileExInfoStandard, &data));
        CHECK_EQ(fileTimeOf(data.ftLastWriteTime), times.modification);
        CHECK_EQ(fileTimeOf(data.ftLastAccessTime), times.access);
    });
    suite.run("file times: before 1970", [] {
        Sandbox sandbox;
        OutputRoot root(utf8(sandbox.path()));
        const FileTimes times{0, fileTimeFromUnix(-86400), fileTimeFromUnix(-86400)};
        CHECK(extractInto(root, "t", "data", NameCoding::Utf8, {}, times).ok);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        CHECK(GetFileAttributesExW(extended(sandbox.at(L"t")).c_str(), GetFileExInfoStandard, &data));
        CHECK_EQ(fileTimeOf(data.ftLastWriteTime), times.modification);
    });
    struct DosCase
    {
        const char* title;
        int year, month, day, hour, minute, second;
    };
    static const DosCase rows[] = {
        {"winter", 2021, 1, 15, 12, 30, 10},
        {"summer", 2021, 7, 1, 12, 0, 58},
        {"earliest", 1980, 1, 1, 0, 0, 0},
    };
    for (const DosCase& row : rows) {
        suite.run(std::string("file times: DOS time is local, ") + row.title, [&row] {
            Sandbox sandbox;
            OutputRoot root(utf8(sandbox.path()));
            const FileTime time =
                fileTimeFromDos(dosDateTime(row.year, row.month, row.day, row.hour, row.minute, row.second));
            CHECK(extractInto(root, "t", "data", NameCoding::Utf8, {}, {0, time, time}).ok);
            const SYSTEMTIME shown = localModification(sandbox.at(L"t"));
            CHECK_EQ(int(shown.wYear), row.year);
            CHECK_EQ(int(shown.wMonth), row.month);
            CHECK_EQ(int(shown.wDay), row.day);
            CHECK_EQ(int(shown.wHour), row.hour);
            CHECK_EQ(int(shown.wMinute), row.minute);
            CHECK_EQ(int(shown.wSecond), row.second);
        });
    }
}

enum class ArchiveKind {
    Regular,
    Missing,
    Folder,
    NamedPipe,
    OpenForReadingElsewhere,
    OpenForWritingElsewhere
};

struct ArchiveCase
{
    const char* title;
    ArchiveKind kind;
    const char* reason; // empty when it opens
};

void openingTheArchive(const ArchiveCase& row)
{
    Sandbox sandbox;
    std::wstring path = sandbox.at(L"升级.zip");
    const std::string content = "PK archive bytes";
    HANDLE other = INVALID_HANDLE_VALUE;
    switch (row.kind) {
    case ArchiveKind::Missing:
        break;
    case ArchiveKind::Folder:
        CHECK(CreateDirectoryW(path.c_str(), nullptr));
        break;
    case ArchiveKind::NamedPipe:
        path = L"\\\\.\\pipe\\updfinish-" + std::to_wstring(GetCurrentProcessId());
        other = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
        CHECK(other != INVALID_HANDLE_VALUE);
        break;
    case ArchiveKind::Regular:
    case ArchiveKind::OpenForReadingElsewhere:
    case ArchiveKind::OpenForWritingElsewhere:
        writeFileAt(path, content);
        break;
    }
    if (row.kind == ArchiveKind::OpenForReadingElsewhere || row.kind == ArchiveKind::OpenForWritingElsewhere) {
        const DWORD access = row.kind == ArchiveKind::OpenForReadingElsewhere ? GENERIC_READ : GENERIC_WRITE;
        other = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(other != INVALID_HANDLE_VALUE);
    }
    std::string error;
    const auto archive = platform::openRegularFile(utf8(path), error);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    const std::string reason = row.reason;
    if (!reason.empty()) {
        CHECK(!archive);
        CHECK_MSG(error.rfind(reason, 0) == 0, error);
        return;
    }
    CHECK_MSG(archive, error);
    CHECK_EQ(archive->size(), std::uint64_t(content.size()));
    char bytes[8] = {};
    CHECK_EQ(archive->readAt(3, bytes, 7), std::size_t(7));
    CHECK_EQ(std::string(bytes, 7), content.substr(3, 7));
    CHECK_EQ(archive->readAt(content.size() - 2, bytes, 8), std::size_t(2));
}

void archiveCases(winetest::Suite& suite)
{
    static const ArchiveCase rows[] = {
        {"a regular file", ArchiveKind::Regular, ""},
        {"missing", ArchiveKind::Missing, "Windows error 2"},
        {"a folder", ArchiveKind::Folder, "not a regular file"},
        {"a named pipe, without waiting for a writer", ArchiveKind::NamedPipe, "not a regular file"},
        {"open for reading elsewhere", ArchiveKind::OpenForReadingElsewhere, ""},
        {"still open for writing elsewhere", ArchiveKind::OpenForWritingElsewhere, "Windows error 32"},
    };
    for (const ArchiveCase& row : rows)
        suite.run(std::string("archive: ") + row.title, [&row] { openingTheArchive(row); });
}

void deleteCases(winetest::Suite& suite)
{
    struct DeleteCase
    {
        const char* title;
        DWORD attributes;
    };
    static const DeleteCase rows[] = {
        {"a writable archive is deleted", FILE_ATTRIBUTE_NORMAL},
        {"a read-only archive is deleted", FILE_ATTRIBUTE_READONLY},
    };
    for (const DeleteCase& row : rows) {
        suite.run(std::string("delete: ") + row.title, [&row] {
            Sandbox sandbox;
            writeFileAt(sandbox.at(L"升级.zip"), "PK");
            CHECK(SetFileAttributesW(sandbox.at(L"升级.zip").c_str(), row.attributes));
            const Outcome deleted = platform::deleteFile(utf8(sandbox.at(L"升级.zip")));
            CHECK_MSG(deleted.ok, deleted.reason);
            checkTree(sandbox.path(), {});
        });
    }
    suite.run("delete: a missing file is a failure", [] {
        Sandbox sandbox;
        CHECK(!platform::deleteFile(utf8(sandbox.at(L"missing.zip"))).ok);
    });
}

// The real question box, answered by this program as a person would.
struct BoxAnswer
{
    std::wstring text;
    bool answer = false;
};

DWORD WINAPI askOnThread(void* result)
{
    static_cast<BoxAnswer*>(result)->answer = platform::askYesNo(text::kQuestion);
    return 0;
}

BOOL CALLBACK collectText(HWND child, LPARAM text)
{
    wchar_t buffer[256];
    const int length = GetWindowTextW(child, buffer, 256);
    if (length > 0)
        *reinterpret_cast<std::wstring*>(text) += std::wstring(buffer, std::size_t(length)) + L"|";
    return TRUE;
}

HWND waitForBox()
{
    for (DWORD waited = 0; waited < kWindowWaitMs; waited += kPollMs) {
        HWND box = FindWindowW(L"#32770", L"updfinish");
        if (box)
            return box;
        Sleep(kPollMs);
    }
    return nullptr;
}

void questionCases(winetest::Suite& suite)
{
    for (const bool answer : {true, false}) {
        suite.run(std::string("question: a hook answers ") + (answer ? "Yes" : "No"), [answer] {
            std::string asked;
            platform::setQuestionHook([&asked, answer](const std::string& text) {
                asked = text;
                return answer;
            });
            const bool got = platform::askYesNo(text::kQuestion);
            platform::setQuestionHook(nullptr);
            CHECK_EQ(got, answer);
            CHECK_EQ(asked, std::string(text::kQuestion));
        });
        suite.run(std::string("question: the box shows the question; ") + (answer ? "Yes" : "No") + " is taken",
                  [answer] {
                      BoxAnswer result;
                      result.answer = !answer;
                      HANDLE asking = CreateThread(nullptr, 0, askOnThread, &result, 0, nullptr);
                      HWND box = waitForBox();
                      std::wstring texts;
                      if (box) {
                          EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&texts));
                          PostMessageW(box, WM_COMMAND, answer ? IDYES : IDNO, 0);
                      }
                      const bool returned = WaitForSingleObject(asking, kWindowWaitMs) == WAIT_OBJECT_0;
                      if (!returned)
                          TerminateThread(asking, 1);
                      CloseHandle(asking);
                      CHECK_MSG(box, "no question box");
                      CHECK(returned);
                      CHECK_MSG(texts.find(L"笔录软件升级完成！是否启动软件？") != std::wstring::npos, utf8(texts));
                      CHECK_EQ(result.answer, answer);
                  });
    }
}

void programCases(winetest::Suite& suite)
{
    suite.run("program: the working folder keeps a UTF-8 name", [] {
        Sandbox sandbox;
        const std::wstring folder = sandbox.at(L"升级");
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        const std::string before = platform::workingDirectory();
        CHECK(platform::setWorkingDirectory(utf8(folder)));
        const std::string inside = platform::workingDirectory();
        CHECK(platform::setWorkingDirectory(before));
        CHECK_EQ(inside, utf8(folder));
    });
    suite.run("program: the host program starts in the working folder", [] {
        Sandbox sandbox;
        const std::wstring folder = sandbox.at(L"升级");
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        const std::wstring program = folder + L"\\" + wide(text::kHostProgram);
        CHECK(CopyFileW((programFolder() + L"\\StartedMark.exe").c_str(), program.c_str(), TRUE));
        const std::string before = platform::workingDirectory();
        CHECK(platform::setWorkingDirectory(utf8(folder)));
        const Outcome started = platform::startProgram(utf8(program));
        CHECK(platform::setWorkingDirectory(before));
        CHECK_MSG(started.ok, started.reason);
        const std::wstring mark = folder + L"\\started.mark";
        const std::string expected = utf8(folder);
        std::string marked;
        for (DWORD waited = 0; waited < kWindowWaitMs && marked != expected; waited += kPollMs) {
            Sleep(kPollMs);
            if (GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES)
                marked = readFileAt(mark);
        }
        CHECK_EQ(marked, expected);
    });
    suite.run("program: a missing host program is a failure", [] {
        Sandbox sandbox;
        const Outcome started = platform::startProgram(utf8(sandbox.at(L"Notarix.exe")));
        CHECK(!started.ok);
        CHECK_EQ(started.reason, std::string("Windows error 2"));
    });
}

// Windows gets every path in the "\\?\" form, which knows no 260-character
// limit and takes names as they are: recorded at the calls themselves.
struct WindowsPathCase
{
    const char* title;
    std::function<void(const Sandbox&)> prepare;
    std::function<void(const Sandbox&)> call;
};

void waitForMark(const std::wstring& mark)
{
    for (DWORD waited = 0; waited < kWindowWaitMs; waited += kPollMs) {
        if (GetFileAttributesW(extended(mark).c_str()) != INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(kPollMs);
    }
    fail("no " + utf8(mark), __FILE__, __LINE__);
}

void reachesWindowsExtended(const WindowsPathCase& row)
{
    Sandbox sandbox;
    const std::string before = platform::workingDirectory();
    row.prepare(sandbox);
    WindowsPaths::start();
    row.call(sandbox);
    const std::vector<std::wstring> calls = WindowsPaths::stop();
    platform::setWorkingDirectory(before);
    CHECK_MSG(!calls.empty(), "no path reached Windows");
    const std::wstring expected = extended(sandbox.path());
    for (const std::wstring& call : calls) {
        const std::wstring path = call.substr(call.find(L' ') + 1);
        CHECK_MSG(path.rfind(expected, 0) == 0, utf8(call));
    }
}

void windowsPathCases(Suite& suite)
{
    auto archive = [](const Sandbox& sandbox) { writeFileAt(sandbox.at(L"升级.zip"), "PK"); };
    auto readOnlyArchive = [archive](const Sandbox& sandbox) {
        archive(sandbox);
        CHECK(SetFileAttributesW(extended(sandbox.at(L"升级.zip")).c_str(), FILE_ATTRIBUTE_READONLY));
    };
    auto inside = [archive](const Sandbox& sandbox) {
        archive(sandbox);
        CHECK(platform::setWorkingDirectory(utf8(sandbox.path())));
    };
    auto hostProgram = [](const Sandbox& sandbox) {
        CHECK(CopyFileW((programFolder() + L"\\StartedMark.exe").c_str(), sandbox.at(L"Notarix.exe").c_str(), TRUE));
        CHECK(platform::setWorkingDirectory(utf8(sandbox.path())));
    };
    auto open = [](const std::string& path) {
        std::string error;
        CHECK_MSG(platform::openRegularFile(path, error), error);
    };
    const std::vector<WindowsPathCase> rows = {
        {"the archive by its absolute path", archive,
         [open](const Sandbox& sandbox) { open(utf8(sandbox.at(L"升级.zip"))); }},
        {"the archive relative to the working folder", inside, [open](const Sandbox&) { open("升级.zip"); }},
        {"the archive deleted", archive,
         [](const Sandbox& sandbox) { CHECK(platform::deleteFile(utf8(sandbox.at(L"升级.zip"))).ok); }},
        {"a read-only archive deleted", readOnlyArchive,
         [](const Sandbox& sandbox) { CHECK(platform::deleteFile(utf8(sandbox.at(L"升级.zip"))).ok); }},
        {"the program's folder entered", [](const Sandbox&) {},
         [](const Sandbox& sandbox) { CHECK(platform::setWorkingDirectory(utf8(sandbox.path()))); }},
        {"the host program started", hostProgram,
         [](const Sandbox& sandbox) {
             const Outcome started = platform::startProgram(utf8(sandbox.at(L"Notarix.exe")));
             CHECK_MSG(started.ok, started.reason);
             waitForMark(sandbox.at(L"started.mark"));
         }},
        {"an entry extracted over an old file",
         [](const Sandbox& sandbox) {
             CHECK(CreateDirectoryW(extended(sandbox.at(L"d")).c_str(), nullptr));
             writeFileAt(sandbox.at(L"d/f.txt"), "old");
         },
         [](const Sandbox& sandbox) {
             OutputRoot root(utf8(sandbox.path()));
             const Outcome extracted = extractInto(root, "d/f.txt", "new", NameCoding::Utf8);
             CHECK_MSG(extracted.ok, extracted.reason);
         }},
    };
    WindowsPaths::install();
    for (const WindowsPathCase& row : rows)
        suite.run(std::string("paths to Windows: ") + row.title, [&row] { reachesWindowsExtended(row); });
}

} // namespace

int main()
{
    // Wine hands the Unix TZ on to the Windows environment, where the C
    // runtime would read it in its own format; Windows sets none, so the
    // C runtime takes the system's time zone, as it does here without it.
    _putenv("TZ=");
    _tzset();

    winetest::Suite suite;
    suite.run("the platform starts", [] { CHECK(platform::initialise()); });
    nameCases(suite);
    aliasCases(suite);
    suite.run("names: a parent step never leaves the root", parentStepsStayInside);
    replaceCases(suite);
    attributeCases(suite);
    fileTimeCases(suite);
    archiveCases(suite);
    deleteCases(suite);
    questionCases(suite);
    programCases(suite);
    windowsPathCases(suite);
    return suite.finish();
}
