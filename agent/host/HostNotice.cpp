#include "HostNotice.h"

#include "WinMsg.h"

void sendHostNotice(int notice)
{
    HWND host = FindWindowW(nullptr, L"PrintDlg");
    if (!IsWindow(host))
        return;
    static const char text[] = "test";
    COPYDATASTRUCT data;
    data.dwData = static_cast<ULONG_PTR>(notice);
    data.cbData = sizeof(text);
    data.lpData = const_cast<char*>(text);
    SendMessageW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}
