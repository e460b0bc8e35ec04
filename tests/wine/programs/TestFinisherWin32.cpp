// The shipped updfinish.exe as Windows starts it: its arguments in any
// script whatever the ANSI code page (936 here), its folder found however
// long and wherever it is, no console window, and the manifest that lets it
// use long paths. Each run answers the real question box by pressing a button.

#include "Check.h"
#include "FinisherProcess.h"
#include "StoredZip.h"
#include "WinFiles.h"

#include <windows.h>

#include <string>
#include <vector>

using namespace winetest;

namespace {

constexpr WORD kManifestId = 1;

std::wstring finisherProgram()
{
    return programFolder() + L"\\updfinish.exe";
}

std::vector<std::string> logLinesAt(const std::wstring& folder)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : readFileAt(folder + L"\\updfinish.log")) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& wanted)
{
    for (const std::string& line : lines) {
        if (line == wanted)
            return true;
    }
    return false;
}

std::string shownLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += " | " + line;
    return text;
}

// updfinish.exe and an archive in `folder`, run with `argument`, answered No.
void updatesIn(const std::wstring& folder, const std::wstring& archive, const std::wstring& argument)
{
    CHECK_MSG(CopyFileW(extended(finisherProgram()).c_str(), extended(folder + L"\\updfinish.exe").c_str(), FALSE),
              "cannot copy updfinish.exe to " + utf8(folder));
    writeFileAt(archive, StoredZip().add("bin/a.dll", "dll").bytes());

    const FinisherRun run = runFinisher(folder + L"\\updfinish.exe", argument, false, programFolder());

    CHECK_MSG(run.started, "error " + std::to_string(GetLastError()));
    CHECK_MSG(run.pressed, "no question box to answer");
    CHECK(run.ended);
    const std::vector<std::string> log = logLinesAt(folder);
    CHECK_MSG(run.exitCode == 0, "exit code " + std::to_string(run.exitCode) + shownLines(log));
    CHECK_MSG(contains(log, "archive: " + utf8(argument)), shownLines(log));
    CHECK_EQ(readFileAt(folder + L"\\bin\\a.dll"), std::string("dll"));
    CHECK_MSG(GetFileAttributesW(extended(archive).c_str()) == INVALID_FILE_ATTRIBUTES, "the archive is still there");
}

struct ArgumentCase
{
    const char* title;
    bool absolute;
};

void argumentCases(Suite& suite)
{
    static const ArgumentCase rows[] = {
        {"an absolute archive path", true},
        {"an archive path relative to the program's folder", false},
    };
    for (const ArgumentCase& row : rows) {
        suite.run(std::string("arguments: ") + row.title + " in Chinese", [&row] {
            Sandbox sandbox;
            const std::wstring folder = sandbox.at(L"升级");
            CHECK(CreateDirectoryW(extended(folder).c_str(), nullptr));
            const std::wstring archive = folder + L"\\更新包.zip";
            updatesIn(folder, archive, row.absolute ? archive : L"更新包.zip");
        });
    }
}

// The log of a run lands where programFolder() says the program lies. Past
// 260 characters the folder cannot be tried: no program starts from there
// (CreateProcessW answers "not found" under Wine 8, and Windows has the same
// limit for the program it starts), so it is taken as near to it as can be.
void programFolderCases(Suite& suite)
{
    suite.run("program folder: not ASCII, near 260 characters, not the working folder", [] {
        Sandbox sandbox;
        std::wstring folder = sandbox.at(L"升级");
        CHECK(CreateDirectoryW(extended(folder).c_str(), nullptr));
        folder += L"\\程序" + std::wstring(MAX_PATH - 30 - folder.size(), L'd');
        CHECK(CreateDirectoryW(extended(folder).c_str(), nullptr));
        updatesIn(folder, folder + L"\\update.zip", L"update.zip");
    });
}

const IMAGE_NT_HEADERS* ntHeaders(const std::string& image)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    CHECK(image.size() > sizeof(IMAGE_DOS_HEADER) && dos->e_magic == IMAGE_DOS_SIGNATURE);
    CHECK(std::size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) <= image.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.data() + dos->e_lfanew);
    CHECK(nt->Signature == IMAGE_NT_SIGNATURE);
    return nt;
}

std::string manifestOf(const std::wstring& program)
{
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    CHECK_MSG(image, "cannot load " + utf8(program));
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(kManifestId), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    std::string manifest;
    if (found) {
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
        manifest.assign(bytes, SizeofResource(image, found));
    }
    FreeLibrary(image);
    return manifest;
}

void imageCases(Suite& suite)
{
    // A console program makes Windows open a console window for it when a
    // program without one starts it, as the host application does.
    suite.run("image: a program of the GUI subsystem", [] {
        const std::string image = readFileAt(finisherProgram());
        CHECK_EQ(int(ntHeaders(image)->OptionalHeader.Subsystem), int(IMAGE_SUBSYSTEM_WINDOWS_GUI));
    });
    suite.run("image: its manifest lets it use long paths and asks for no elevation", [] {
        const std::string manifest = manifestOf(finisherProgram());
        const std::string longPaths =
            "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>";
        CHECK_MSG(manifest.find(longPaths) != std::string::npos, manifest);
        CHECK_MSG(manifest.find("level=\"asInvoker\"") != std::string::npos, manifest);
    });
}

} // namespace

int main()
{
    // Windows has no TZ; the one Wine hands on would mislead the C runtime.
    SetEnvironmentVariableW(L"TZ", nullptr);
    Suite suite;
    argumentCases(suite);
    programFolderCases(suite);
    imageCases(suite);
    return suite.finish();
}
