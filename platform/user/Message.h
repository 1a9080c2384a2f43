// Messages and per-thread message queues. A thread gets its queue the first time it calls a
// message function. A queue holds posted messages, hardware input, and the messages other
// threads send (handled while the thread waits in GetMessage, PeekMessage or SendMessage);
// WM_PAINT and WM_TIMER are made when the thread looks and nothing else is waiting.
#pragma once

#include "platform/win/Types.h"
#include "platform/user/WindowMessages.h"

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// A thread's queue holds at most this many posted messages; posting more fails with
// ERROR_NOT_ENOUGH_QUOTA and leaves the queue as it was.
#define USER_POSTED_MESSAGE_LIMIT 10000

// Name -> a number in 0xC000..0xFFFF; the same name (any case) gives the same number.
UINT RegisterWindowMessageW(LPCWSTR name);

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// A null window posts to the calling thread's queue. Both fail (ERROR_NOT_ENOUGH_QUOTA) when the
// queue already holds USER_POSTED_MESSAGE_LIMIT posted messages.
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

// Position of the cursor (screen coordinates) when the last message was posted, as MAKELONG(x, y).
DWORD GetMessagePos();

namespace talvo::user {

// Held by a command that pumps its own messages while it waits for something of its own (an
// outside program it runs): a timer the pump takes again does not count as the thread going idle
// there, since the command that the input before it started is not done. A wait for input inside
// (a message box) still does.
class CommandPump {
public:
    CommandPump();
    ~CommandPump();
    CommandPump(const CommandPump&) = delete;
    CommandPump& operator=(const CommandPump&) = delete;
};

}  // namespace talvo::user
