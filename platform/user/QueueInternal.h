// What the message queues and the window layer ask of each other (inside platform_user only).
#pragma once

#include "platform/user/Message.h"

namespace talvo::user {

// ---- Offered by the queues (Message.cpp) ----
// Sends a message to a window of another thread and waits for its result, handling messages
// sent to this thread meanwhile. False when the thread ended before it answered.
bool SendToThread(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Hardware input for a thread's queue. Consecutive mouse moves to one window are merged.
bool PostInput(DWORD thread, const MSG& msg);
// Puts a message at the head of a thread's posted messages (characters made by TranslateMessage).
bool PostFront(DWORD thread, const MSG& msg);
// Something a thread may take (a paint, a timer) changed: wake it if it waits.
void WakeThread(DWORD thread);
void WakeAllThreads();
// Gives the calling thread its queue now (a thread that makes a window can receive input).
void EnsureQueue();
// Runs the messages other threads sent to the calling thread.
void HandleSentMessages();
// Whether the calling thread is handling a message another thread sent.
bool InCrossThreadSend();

// ---- Offered by the window layer ----
// A thread ended: its windows go without messages (nothing is left to run them).
void ThreadEnded(DWORD thread);
// The thread that owns the window, 0 when it is no window.
DWORD WindowThread(HWND window);
// Whether a message for 'target' passes the window filter 'filter' (the window or its child).
bool WindowMatchesFilter(HWND target, HWND filter);
LRESULT WindowDispatch(const MSG* msg);
BOOL WindowTranslate(const MSG* msg);
// Calls the window's procedure at once (the window belongs to the calling thread).
LRESULT WindowCallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The same for a sent message, seen first by the WH_CALLWNDPROC hooks.
LRESULT WindowDeliverSent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool fromOtherThread);
// A WM_PAINT for a window of the calling thread that needs painting and passes the filter.
bool WindowNextPaint(HWND filter, MSG* msg);
// A due WM_TIMER of the calling thread; 'remove' starts the next period. 'nextDue' gets the tick
// count at which the thread's next timer falls due (~0 for none).
bool WindowNextTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* msg, ULONGLONG* nextDue);
// As on Windows, the capture is looked at as the thread takes a mouse message, not as the input
// came: a release that came before the press was handled still goes to the window the press
// captured the mouse for (a non-client message becomes the client one).
void RetargetToCapture(MSG* msg);
// Keys likewise go to the focus as the thread takes them, not as they came: a key typed right
// after one that moved the focus (a Tab, a mnemonic, one that opened a dialog) goes where that
// key put the focus. Without a focus they go to the active window as system keys.
void RetargetToFocus(MSG* msg);
// A key is a system key with Alt held (without Ctrl), for Alt and F10 themselves, and without a
// focus.
bool IsSysKey(UINT vk, bool alt, bool ctrl, bool noFocus);
// The MK_ flags of the mouse buttons, Shift and Ctrl in a key-state table.
WPARAM MouseKeyFlags(const BYTE* keys);
// Key state follows the input messages as the thread takes them.
void InputMessageTaken(const MSG& msg);
POINT CursorPosition();
// A thread that is about to wait tells the display (DisplayBackend::ThreadIdle) only while the
// display asks for it, so that the waits cost nothing otherwise.
void SetIdleWanted(bool wanted);
void ThreadGoingIdle();
// A timer message taken with nothing else waiting: a timer that comes round a second time while
// the display asks counts as the thread going idle.
void ThreadTimerTaken(const MSG& timer);

}  // namespace talvo::user
