// Messages and per-thread message queues. A thread gets its queue the first time it calls a
// message function. Windows are not part of this layer yet: messages for a window go through
// the hooks a window layer installs (UserSetWindowHooks).
#pragma once

#include "platform/win/Types.h"

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif

// Name -> a number in 0xC000..0xFFFF; the same name (any case) gives the same number.
UINT RegisterWindowMessageW(LPCWSTR name);

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// A null window posts to the calling thread's queue.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// 0 for WM_QUIT, -1 on error, otherwise nonzero. A null window takes every message of the
// thread; (HWND)-1 only those without a window. min = max = 0 means no range filter; WM_QUIT is
// retrieved whatever the filter.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits until a message arrives that the thread has not yet looked at.
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
// A message without a window goes to no window: the result is 0.
LRESULT DispatchMessageW(const MSG* msg);
DWORD GetMessageTime();

// What a window layer supplies. Unset members mean that no window exists.
struct UserWindowHooks {
    // The thread that owns the window, 0 when it is no window.
    DWORD (*windowThread)(HWND window);
    // Whether a message for 'target' matches a GetMessage/PeekMessage window filter 'filter'.
    bool (*matchesFilter)(HWND target, HWND filter);
    LRESULT (*dispatch)(const MSG* msg);
    BOOL (*translate)(const MSG* msg);
};
void UserSetWindowHooks(const UserWindowHooks* hooks);
