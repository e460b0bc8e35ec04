// The receiving window of the window-message layer on Windows, reached from
// another process (MessageSender.exe) as a host application or a second
// padagent reaches it: found by its name, WM_COPYDATA and padagent's own
// message handed to the handler with their data, the handler's answer as the
// reply, other messages left to the system.

#include "AgentMessages.h"
#include "MessageWindowWin.h"

#include "Check.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

using namespace winetest;

namespace {

constexpr DWORD kSenderLimitMs = 20000;
constexpr int kNoWindow = 255;
constexpr ULONG_PTR kSignatureSaved = 4;

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring executable(path, length);
    return executable.substr(0, executable.rfind(L'\\'));
}

// What the handler was given.
struct Received
{
    UINT message = 0;
    HWND window = nullptr;
    bool hasData = false;
    ULONG_PTR dwData = 0;
    std::string bytes;
};

// Runs MessageSender.exe with `arguments` while this thread takes messages,
// as the agent's event loop does; its exit code is the reply it got.
int sendFromAnotherProcess(const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + programFolder() + L"\\MessageSender.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    CHECK_MSG(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
        "MessageSender.exe does not start");
    const ULONGLONG deadline = GetTickCount64() + kSenderLimitMs;
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, kSenderLimitMs, QS_ALLINPUT) == WAIT_OBJECT_0 + 1
           && GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    DWORD exitCode = STILL_ACTIVE;
    const bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CHECK_MSG(ended, "MessageSender.exe did not end");
    return int(exitCode);
}

// A window whose handler records what it gets and answers with `reply`
// (none: declines).
struct Receiver
{
    explicit Receiver(const std::wstring& name, std::optional<long> reply = 1)
        : window(name, [this, reply](MSG& message, long& result) {
            Received got;
            got.message = message.message;
            got.window = message.hwnd;
            if (message.message == WM_COPYDATA && message.lParam) {
                const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message.lParam);
                got.hasData = true;
                got.dwData = data->dwData;
                got.bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
            }
            received.push_back(got);
            if (!reply)
                return false;
            result = *reply;
            return true;
        })
    {
        CHECK_MSG(window.handle(), "no window made: error " + std::to_string(window.lastError()));
    }

    std::vector<Received> received;
    MessageWindow window;
};

void hostNoticeArrives()
{
    Receiver host(L"PrintDlg");
    CHECK_EQ(sendFromAnotherProcess(L"notice PrintDlg 4"), 0);
    CHECK_EQ(host.received.size(), std::size_t(1));
    const Received& got = host.received.front();
    CHECK_EQ(got.message, UINT(WM_COPYDATA));
    CHECK(got.window == host.window.handle());
    CHECK(got.hasData);
    CHECK_EQ(got.dwData, kSignatureSaved);
    CHECK_EQ(got.bytes, std::string("test", 5));
}

struct ReplyCase
{
    const char* title;
    std::optional<long> reply;
    int sent; // what the sender gets
};

void replyCases(Suite& suite)
{
    static const ReplyCase rows[] = {
        {"a handler that takes it replies 1", 1, 1},
        {"the handler's own value is the reply", 3, 3},
        {"a handler that declines replies 0", std::nullopt, 0},
    };
    for (const ReplyCase& row : rows) {
        suite.run(std::string("WM_COPYDATA: ") + row.title, [&row] {
            Receiver agent(L"padagent", row.reply);
            CHECK_EQ(sendFromAnotherProcess(L"copydata padagent 10 ;A17"), row.sent);
            CHECK_EQ(agent.received.size(), std::size_t(1));
            CHECK_EQ(agent.received.front().dwData, ULONG_PTR(10));
            CHECK_EQ(agent.received.front().bytes, std::string(";A17", 5));
        });
    }
}

void otherMessages(Suite& suite)
{
    suite.run("padagent's own message: handed over without data", [] {
        Receiver agent(L"padagent");
        CHECK_EQ(sendFromAnotherProcess(L"show-console padagent"), 1);
        CHECK_EQ(agent.received.size(), std::size_t(1));
        CHECK_EQ(agent.received.front().message, showConsoleMessage());
        CHECK(!agent.received.front().hasData);
    });
    suite.run("another message is the system's, not the handler's", [] {
        Receiver agent(L"padagent");
        CHECK_EQ(sendFromAnotherProcess(L"other padagent"), 0);
        CHECK(agent.received.empty());
    });
    suite.run("the window goes with the object", [] {
        {
            Receiver agent(L"padagent");
        }
        CHECK(!FindWindowW(nullptr, L"padagent"));
        CHECK_EQ(sendFromAnotherProcess(L"other padagent"), kNoWindow);
    });
}

} // namespace

int main()
{
    Suite suite;
    suite.run("a host's notice reaches \"PrintDlg\" with its data", hostNoticeArrives);
    replyCases(suite);
    otherMessages(suite);
    return suite.finish();
}
