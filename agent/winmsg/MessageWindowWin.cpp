#include "MessageWindowWin.h"

#include "AgentMessages.h"

namespace {

constexpr const wchar_t* kClassName = L"padagent.WindowMessageReceiver";

bool handedToTheHandler(UINT message)
{
    return message == WM_COPYDATA || message == showConsoleMessage();
}

// One class for every receiver of the process; registering it again is harmless.
void registerClass(WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
}

} // namespace

MessageWindow::MessageWindow(const std::wstring& name, Handler handler)
    : m_handler(std::move(handler))
{
    registerClass(&MessageWindow::procedure);
    // Top-level, since FindWindowW never finds a message-only window; never
    // shown, and left out of the taskbar should anything show it.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, name.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (!m_window)
        m_error = GetLastError();
}

MessageWindow::~MessageWindow()
{
    if (m_window)
        DestroyWindow(m_window);
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !handedToTheHandler(message))
        return DefWindowProcW(window, message, wParam, lParam);
    MSG delivered{};
    delivered.hwnd = window;
    delivered.message = message;
    delivered.wParam = wParam;
    delivered.lParam = message == WM_COPYDATA ? lParam : 0;
    delivered.time = DWORD(GetMessageTime());
    // Like a window procedure's TRUE: a handler that gives no value of its own replies 1.
    long result = 1;
    return self->m_handler && self->m_handler(delivered, result) ? result : 0;
}
