#pragma once
// Records the paths the code under test hands to Windows: the program's
// imports of the file, folder and process calls are pointed at recorders that
// note the path and call the real function. What is recorded is what Windows
// gets, which no behaviour under Wine shows: Wine has no 260-character limit.

#include <shellapi.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace winetest {

class WindowsPaths
{
public:
    // The calls recorded from now on, as "Function path".
    static void start() { calls().clear(), recording() = true; }
    static std::vector<std::wstring> stop()
    {
        recording() = false;
        return calls();
    }

    // Points every import of these calls the program has at its recorder. A
    // call the program does not import is never recorded, so each case checks
    // that something was.
    static void install()
    {
        replace("CreateFileW", &createFile, real().createFile);
        replace("DeleteFileW", &deleteFile, real().deleteFile);
        replace("GetFileAttributesW", &getFileAttributes, real().getFileAttributes);
        replace("SetFileAttributesW", &setFileAttributes, real().setFileAttributes);
        replace("CreateDirectoryW", &createDirectory, real().createDirectory);
        replace("MoveFileExW", &moveFileEx, real().moveFileEx);
        replace("SetCurrentDirectoryW", &setCurrentDirectory, real().setCurrentDirectory);
        replace("CreateProcessW", &createProcess, real().createProcess);
        replace("ShellExecuteW", &shellExecute, real().shellExecute);
    }

private:
    struct Real
    {
        decltype(&CreateFileW) createFile = nullptr;
        decltype(&DeleteFileW) deleteFile = nullptr;
        decltype(&GetFileAttributesW) getFileAttributes = nullptr;
        decltype(&SetFileAttributesW) setFileAttributes = nullptr;
        decltype(&CreateDirectoryW) createDirectory = nullptr;
        decltype(&MoveFileExW) moveFileEx = nullptr;
        decltype(&SetCurrentDirectoryW) setCurrentDirectory = nullptr;
        decltype(&CreateProcessW) createProcess = nullptr;
        decltype(&ShellExecuteW) shellExecute = nullptr;
    };

    static Real& real()
    {
        static Real functions;
        return functions;
    }
    static std::vector<std::wstring>& calls()
    {
        static std::vector<std::wstring> recorded;
        return recorded;
    }
    static bool& recording()
    {
        static bool on = false;
        return on;
    }
    static void note(const wchar_t* function, const wchar_t* path)
    {
        if (recording())
            calls().push_back(std::wstring(function) + L" " + (path ? path : L"(none)"));
    }

    // The import address table entry of `name` in this program.
    template <typename Function>
    static void replace(const char* name, Function recorder, Function& original)
    {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* nt =
            reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
             ++module) {
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                    continue;
                DWORD protection = 0;
                VirtualProtect(&slots->u1.Function, sizeof(ULONG_PTR), PAGE_READWRITE, &protection);
                original = reinterpret_cast<Function>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(recorder);
                VirtualProtect(&slots->u1.Function, sizeof(ULONG_PTR), protection, &protection);
                return;
            }
        }
    }

    static HANDLE WINAPI createFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model)
    {
        note(L"CreateFileW", path);
        return real().createFile(path, access, share, security, disposition, flags, model);
    }
    static BOOL WINAPI deleteFile(LPCWSTR path)
    {
        note(L"DeleteFileW", path);
        return real().deleteFile(path);
    }
    static DWORD WINAPI getFileAttributes(LPCWSTR path)
    {
        note(L"GetFileAttributesW", path);
        return real().getFileAttributes(path);
    }
    static BOOL WINAPI setFileAttributes(LPCWSTR path, DWORD attributes)
    {
        note(L"SetFileAttributesW", path);
        return real().setFileAttributes(path, attributes);
    }
    static BOOL WINAPI createDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
    {
        note(L"CreateDirectoryW", path);
        return real().createDirectory(path, security);
    }
    static BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
    {
        note(L"MoveFileExW", from);
        note(L"MoveFileExW", to);
        return real().moveFileEx(from, to, flags);
    }
    static BOOL WINAPI setCurrentDirectory(LPCWSTR path)
    {
        note(L"SetCurrentDirectoryW", path);
        return real().setCurrentDirectory(path);
    }
    static BOOL WINAPI createProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                     LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                     LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
    {
        note(L"CreateProcessW", application);
        return real().createProcess(application, commandLine, process, thread, inherit, flags, environment, folder,
                                    startup, information);
    }
    static HINSTANCE WINAPI shellExecute(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                                         INT show)
    {
        note(L"ShellExecuteW", file);
        return real().shellExecute(window, verb, file, parameters, folder, show);
    }
};

} // namespace winetest
