#pragma once
// Runs the real updfinish.exe as a person would: it is started with one
// argument, its question box is waited for, and the chosen button in it is
// pressed (BM_CLICK, as a click does); then its end is waited for.

#include <windows.h>

#include <string>

namespace winetest {

struct FinisherRun
{
    bool started = false;
    std::wstring question; // the box's text; empty when no box came
    bool pressed = false;
    bool ended = false;
    DWORD exitCode = 0;
};

namespace detail {

constexpr DWORD kBoxWaitMs = 20000;
constexpr DWORD kEndWaitMs = 60000;
constexpr DWORD kPollMs = 10;
constexpr UINT kButtonReplyMs = 5000;
constexpr int kMessageTextId = 0xFFFF; // the static text of a message box

struct BoxSearch
{
    DWORD processId;
    HWND box = nullptr;
};

inline BOOL CALLBACK findBox(HWND window, LPARAM search)
{
    auto* wanted = reinterpret_cast<BoxSearch*>(search);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (owner != wanted->processId || std::wstring(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    wanted->box = window;
    return FALSE;
}

inline HWND waitForBox(const PROCESS_INFORMATION& process)
{
    for (DWORD waited = 0; waited < kBoxWaitMs; waited += kPollMs) {
        BoxSearch search{process.dwProcessId};
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
        if (search.box)
            return search.box;
        if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}

inline std::wstring textOf(HWND window)
{
    wchar_t text[512] = {};
    const int length = GetWindowTextW(window, text, 512);
    return std::wstring(text, std::size_t(length > 0 ? length : 0));
}

} // namespace detail

// An empty argument starts updfinish without one.
inline FinisherRun runFinisher(const std::wstring& program, const std::wstring& argument, bool answerYes,
                               const std::wstring& workingFolder)
{
    FinisherRun run;
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!argument.empty())
        commandLine += L" \"" + argument + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Its folder may be longer than a plain path can be.
    const std::wstring image = L"\\\\?\\" + program;
    run.started = CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 workingFolder.c_str(), &startup, &process);
    if (!run.started)
        return run;
    if (HWND box = detail::waitForBox(process)) {
        run.question = detail::textOf(GetDlgItem(box, detail::kMessageTextId));
        HWND button = GetDlgItem(box, answerYes ? IDYES : IDNO);
        DWORD_PTR ignored = 0;
        run.pressed =
            button && SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, detail::kButtonReplyMs, &ignored);
    }
    run.ended = WaitForSingleObject(process.hProcess, detail::kEndWaitMs) == WAIT_OBJECT_0;
    if (!run.ended)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

} // namespace winetest
