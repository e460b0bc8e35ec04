#pragma once
// The Windows window-message shapes the window code uses. On Windows they are
// the real ones; elsewhere the window-message layer provides them with the same
// signatures, carried over Unix sockets (see docs/window-messages.md).

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
typedef std::int32_t LONG;
typedef std::uint32_t DWORD;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* PVOID;
typedef const wchar_t* LPCWSTR;

typedef struct HWND__* HWND;

typedef struct tagPOINT
{
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagCOPYDATASTRUCT
{
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
} COPYDATASTRUCT;

constexpr UINT WM_COPYDATA = 0x004A;

// className is ignored; windowName is the name the window was published under.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL IsWindow(HWND window);
// Carries WM_COPYDATA and padagent's own messages (AgentMessages.h), nothing
// else. Blocks at most 5 seconds; 0 on every failure.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
