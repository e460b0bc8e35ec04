#pragma once
// The receiving window on Windows, without Qt: a hidden top-level window of
// the thread that makes it, under a name that FindWindowW in other processes
// finds, which hands WM_COPYDATA and padagent's own messages (AgentMessages.h)
// to a handler while the thread takes messages. Qt's event loop takes them
// for every window of its thread, so WindowMessageReceiver needs no more.

#include <windows.h>

#include <functional>
#include <string>

class MessageWindow
{
public:
    // Sets `result` for the sender (1 unless it says otherwise); false when it
    // does not take the message, and the sender gets 0.
    using Handler = std::function<bool(MSG& message, long& result)>;

    MessageWindow(const std::wstring& name, Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Null when the window could not be made; lastError() says why.
    HWND handle() const { return m_window; }
    DWORD lastError() const { return m_error; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    DWORD m_error = 0;
    Handler m_handler;
};
