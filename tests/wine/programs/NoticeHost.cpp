// A host application's "PrintDlg" window in a process of its own, for the
// host-notice test.
//   NoticeHost answer <ready event> <report file>   writes the first notice to the file and quits
//   NoticeHost hang-in-handler <ready event>        sleeps 30 s inside its WM_COPYDATA handler
//   NoticeHost stop-pumping <ready event>           stops taking messages for 30 s
// Gives up after 30 s in any case, so that no helper outlives a test run.

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kHangMs = 30000;
constexpr UINT kGiveUpMs = 30000;
constexpr UINT_PTR kGiveUpTimer = 1;

const char* g_mode = "";
const char* g_report = nullptr;

void writeReport(const COPYDATASTRUCT& data)
{
    std::FILE* report = std::fopen(g_report, "w");
    if (!report)
        return;
    std::fprintf(report, "%llu %lu", static_cast<unsigned long long>(data.dwData), data.cbData);
    const auto* bytes = static_cast<const unsigned char*>(data.lpData);
    for (DWORD i = 0; i < data.cbData; ++i)
        std::fprintf(report, " %02x", bytes[i]);
    std::fclose(report);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        if (std::strcmp(g_mode, "hang-in-handler") == 0) {
            Sleep(kHangMs);
            return TRUE;
        }
        writeReport(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        PostQuitMessage(0);
        return TRUE;
    }
    if (message == WM_TIMER && wParam == kGiveUpTimer) {
        PostQuitMessage(1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createPrintDlg()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NoticeHost";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"NoticeHost", L"PrintDlg", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "answer") == 0 && argc < 4)) {
        std::fputs("usage: NoticeHost answer|hang-in-handler|stop-pumping <ready event> [report file]\n", stderr);
        return 2;
    }
    g_mode = argv[1];
    g_report = argc > 3 ? argv[3] : nullptr;
    HWND window = createPrintDlg();
    if (!window)
        return 3;
    SetTimer(window, kGiveUpTimer, kGiveUpMs, nullptr);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ready)
        return 4;
    SetEvent(ready);
    CloseHandle(ready);
    if (std::strcmp(g_mode, "stop-pumping") == 0) {
        Sleep(kHangMs);
        return 0;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    DestroyWindow(window);
    return 0;
}
