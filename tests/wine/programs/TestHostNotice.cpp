// sendHostNotice to a "PrintDlg" window in another process (NoticeHost.exe):
// one that answers gets the notice; one whose thread hangs must not hold the
// sender longer than the reply limit, since padagent's exit waits for the
// notice thread.

#include "HostNotice.h"

#include "Check.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr DWORD kHostStartLimitMs = 15000;
constexpr DWORD kSenderWaitMs = 12000;
// The reply limit (5 s) plus room for a slow machine. A thread counts as hung
// only after some 5 s without taking messages, under Windows and Wine alike,
// so a fresh hang ends by the limit, not by SMTO_ABORTIFHUNG.
constexpr ULONGLONG kLongestSendMs = 6500;
constexpr int kSignatureSaved = 4;

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring executable(path, length);
    return executable.substr(0, executable.rfind(L'\\'));
}

std::string temporaryFile(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name + "-" + std::to_string(GetCurrentProcessId()) + ".txt";
}

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A NoticeHost process, ended when the case is over whatever happened.
class Host
{
public:
    Host() = default;

    // Checks inside a constructor would leave the process to no destructor.
    void start(const std::string& mode, const std::string& report)
    {
        const std::string eventName = "NoticeHostReady-" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
        CHECK(ready);
        std::wstring commandLine = L"\"" + programFolder() + L"\\NoticeHost.exe\" " + winetest::wide(mode) + L" "
                                   + winetest::wide(eventName) + L" \"" + winetest::wide(report) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                            &startup, &m_process);
        const HANDLE waitFor[] = {ready, m_process.hProcess};
        const DWORD woken = started ? WaitForMultipleObjects(2, waitFor, FALSE, kHostStartLimitMs) : WAIT_FAILED;
        CloseHandle(ready);
        CHECK_MSG(started, "NoticeHost.exe does not start");
        CHECK_MSG(woken == WAIT_OBJECT_0, "NoticeHost.exe did not publish its window");
        CHECK(FindWindowW(nullptr, L"PrintDlg"));
    }

    ~Host()
    {
        if (!m_process.hProcess)
            return;
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, kHostStartLimitMs);
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool endsWithin(DWORD milliseconds) const
    {
        return WaitForSingleObject(m_process.hProcess, milliseconds) == WAIT_OBJECT_0;
    }

    // Lets a sender blocked on this host go: its window's thread is gone.
    void kill() const
    {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, kHostStartLimitMs);
    }

private:
    PROCESS_INFORMATION m_process{};
};

// sendHostNotice on a thread of its own, so that a sender that never returns
// still lets the case end.
class Sender
{
public:
    Sender()
        : m_thread(CreateThread(nullptr, 0, &Sender::send, this, 0, nullptr))
    {
        CHECK(m_thread);
    }

    ~Sender()
    {
        if (WaitForSingleObject(m_thread, kSenderWaitMs) != WAIT_OBJECT_0)
            TerminateThread(m_thread, 1);
        CloseHandle(m_thread);
    }

    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool returnedWithin(DWORD milliseconds) const
    {
        return WaitForSingleObject(m_thread, milliseconds) == WAIT_OBJECT_0;
    }
    ULONGLONG elapsedMs() const { return m_elapsedMs; }

private:
    static DWORD WINAPI send(void* self)
    {
        const ULONGLONG start = GetTickCount64();
        sendHostNotice(kSignatureSaved);
        static_cast<Sender*>(self)->m_elapsedMs = GetTickCount64() - start;
        return 0;
    }

    ULONGLONG m_elapsedMs = 0;
    HANDLE m_thread;
};

void answeringHostGetsTheNotice()
{
    const std::string report = temporaryFile("notice");
    DeleteFileA(report.c_str());
    Host host;
    host.start("answer", report);
    sendHostNotice(kSignatureSaved);
    // The notice has been handled once the call returns.
    CHECK_EQ(readText(report), std::string("4 5 74 65 73 74 00"));
    CHECK(host.endsWithin(kHostStartLimitMs));
    DeleteFileA(report.c_str());
}

void hungHostDoesNotHoldTheSender(const std::string& mode)
{
    Host host;
    host.start(mode, temporaryFile("unused"));
    Sender sender;
    const bool returned = sender.returnedWithin(kSenderWaitMs);
    host.kill();
    CHECK_MSG(returned, "still waiting after " + std::to_string(kSenderWaitMs) + " ms");
    CHECK_MSG(sender.elapsedMs() <= kLongestSendMs, "took " + std::to_string(sender.elapsedMs()) + " ms");
    std::printf("  %s: returned after %llu ms\n", mode.c_str(), sender.elapsedMs());
}

} // namespace

int main()
{
    winetest::Suite suite;
    suite.run("answering host gets the notice", answeringHostGetsTheNotice);
    for (const char* mode : {"hang-in-handler", "stop-pumping"})
        suite.run(std::string("hung host (") + mode + ") lets the sender go within the limit",
                  [mode] { hungHostDoesNotHoldTheSender(mode); });
    suite.run("no host window: nothing is sent", [] {
        CHECK(!FindWindowW(nullptr, L"PrintDlg"));
        Sender sender;
        CHECK(sender.returnedWithin(kSenderWaitMs));
    });
    return suite.finish();
}
