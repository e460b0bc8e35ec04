#include "HostNotice.h"

#include "WinMsg.h"

namespace {

#ifdef _WIN32
// A host whose thread hangs must not hold the notice thread for ever:
// padagent's exit waits for that thread. The same limit as the Linux layer's.
constexpr UINT kReplyLimitMs = 5000;

void deliver(HWND host, COPYDATASTRUCT& data)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kReplyLimitMs,
                        &result);
}
#else
// The Linux message layer waits at most 5 s itself.
void deliver(HWND host, COPYDATASTRUCT& data)
{
    SendMessageW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}
#endif

} // namespace

void sendHostNotice(int notice, const std::string& text)
{
    HWND host = FindWindowW(nullptr, L"PrintDlg");
    if (!IsWindow(host))
        return;
    COPYDATASTRUCT data;
    data.dwData = static_cast<ULONG_PTR>(notice);
    data.cbData = static_cast<DWORD>(text.size() + 1);
    data.lpData = const_cast<char*>(text.c_str());
    deliver(host, data);
}
