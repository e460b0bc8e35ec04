// A program that sends one message to a window of another process, as a host
// application or a second padagent does, and exits with the reply.
//   MessageSender notice <window name> <notice>   sendHostNotice to "PrintDlg"; exits 0
//   MessageSender copydata <window name> <dwData> <text>
//   MessageSender show-console <window name>      padagent's own message, lParam 0
//   MessageSender other <window name>             a message the window does not take
// Exits 255 when no such window is found.

#include "AgentMessages.h"
#include "HostNotice.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kNoWindow = 255;
constexpr UINT kReplyLimitMs = 10000;
constexpr UINT kOtherMessage = WM_USER + 7;

std::wstring wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.pop_back();
    return result;
}

int send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kReplyLimitMs, &reply))
        return kNoWindow - 1;
    return int(reply);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    if (mode == "notice" && argc == 4) {
        sendHostNotice(std::atoi(argv[3]));
        return 0;
    }
    HWND window = FindWindowW(nullptr, wide(argv[2]).c_str());
    if (!window)
        return kNoWindow;
    if (mode == "copydata" && argc == 5) {
        COPYDATASTRUCT data{};
        data.dwData = ULONG_PTR(std::strtoul(argv[3], nullptr, 10));
        data.cbData = DWORD(std::strlen(argv[4]) + 1);
        data.lpData = argv[4];
        return send(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    if (mode == "show-console")
        return send(window, showConsoleMessage(), 0, 0);
    if (mode == "other")
        return send(window, kOtherMessage, 0, 0);
    return 2;
}
