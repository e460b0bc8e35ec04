#pragma once
// Files and folders for the programs that run under Wine: every path goes to
// Windows in the "\\?\" form, so that long paths work whatever the system's
// limit; a sandbox below the temporary folder; a tree listed as relative paths.

#include "Check.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace winetest {

inline std::wstring extended(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

inline std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring executable(path, length);
    return executable.substr(0, executable.rfind(L'\\'));
}

inline void removeTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(extended(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(extended(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(extended(path).c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(extended(path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                removeTree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(extended(path).c_str());
}

// Everything below `folder`, relative, "/" between folders, folders ending in "/".
inline void listTree(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& paths)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(extended(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            paths.push_back(prefix + name + L"/");
            listTree(folder + L"\\" + name, prefix + name + L"/", paths);
        } else {
            paths.push_back(prefix + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

inline std::vector<std::wstring> treeBelow(const std::wstring& folder)
{
    std::vector<std::wstring> paths;
    listTree(folder, L"", paths);
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline std::string shownTree(const std::vector<std::wstring>& paths)
{
    std::string text = "{";
    for (const std::wstring& path : paths)
        text += " " + utf8(path);
    return text + " }";
}

inline void checkTree(const std::wstring& folder, std::vector<std::wstring> expected)
{
    std::sort(expected.begin(), expected.end());
    const std::vector<std::wstring> actual = treeBelow(folder);
    CHECK_MSG(actual == expected, "tree " + shownTree(actual) + ", expected " + shownTree(expected));
}

inline std::wstring native(const std::wstring& relative)
{
    std::wstring path = relative;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

inline void writeFileAt(const std::wstring& path, const std::string& content)
{
    HANDLE file =
        CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK_MSG(file != INVALID_HANDLE_VALUE, "cannot write " + utf8(path));
    DWORD written = 0;
    WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
    CHECK_EQ(written, DWORD(content.size()));
}

inline std::string readFileAt(const std::wstring& path)
{
    HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK_MSG(file != INVALID_HANDLE_VALUE, "cannot read " + utf8(path));
    std::string content(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, content.data(), DWORD(content.size()), &got, nullptr);
    CloseHandle(file);
    content.resize(got);
    return content;
}

// A fresh folder below the temporary folder, removed with all it holds.
class Sandbox
{
public:
    Sandbox()
    {
        static int counter = 0;
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        m_path = std::wstring(temporary, length) + L"updfinish-wine-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                 + std::to_wstring(counter++);
        removeTree(m_path);
        CHECK(CreateDirectoryW(extended(m_path).c_str(), nullptr));
    }
    ~Sandbox() { removeTree(m_path); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::wstring& path() const { return m_path; }
    std::wstring at(const std::wstring& relative) const { return m_path + L"\\" + native(relative); }

private:
    std::wstring m_path;
};

} // namespace winetest
