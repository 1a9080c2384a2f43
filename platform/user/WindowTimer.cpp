// Window and thread timers: WM_TIMER is made when the owning thread looks for messages.
#include <algorithm>

#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

using namespace talvo::user;

// Re-arms the timer that already has this window and id, or else adds one. It fails with 0 for an
// unknown window or another thread's.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    DWORD thread = GetCurrentThreadId();
    Lock lock(S().lock);
    if (hwnd) {
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->thread != thread) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    ULONGLONG due = GetTickCount64() + elapse;
    for (Timer& t : S().timers) {
        // Window timers match by hwnd and id alone, since the owner check above already ties them
        // to this thread; thread timers share a null hwnd, so the thread must match too.
        if (t.hwnd == hwnd && t.id == id && (hwnd || t.thread == thread)) {
            t.period = elapse;
            t.due = due;
            t.proc = proc;
            return hwnd ? (id ? id : 1) : id;
        }
    }
    if (!hwnd) {
        // A thread timer that matched nothing gets a fresh id, whatever the caller passed. The
        // loop skips 0 and ids still held by thread timers of any thread.
        do {
            id = ++S().nextThreadTimer;
        } while (!id || std::any_of(S().timers.begin(), S().timers.end(),
                                    [&](const Timer& t) { return !t.hwnd && t.id == id; }));
    }
    S().timers.push_back({hwnd, id, elapse, due, proc, thread});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    DWORD thread = GetCurrentThreadId();
    Lock lock(S().lock);
    auto& timers = S().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd || t.thread == thread);
    });
    if (it == timers.end()) {
        SetLastError(hwnd && !Find(hwnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    return TRUE;
}

namespace talvo::user {

void RemoveTimersOf(HWND hwnd) {
    Lock lock(S().lock);
    auto& timers = S().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
}

// nextDue gets the earliest due time among the matching timers even when false is returned; all
// ones means that none matches.
bool WindowNextTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* msg, ULONGLONG* nextDue) {
    *nextDue = ~0ull;
    if ((filterMin || filterMax) && (WM_TIMER < filterMin || WM_TIMER > filterMax)) return false;
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    DWORD thread = GetCurrentThreadId();
    ULONGLONG now = GetTickCount64();
    Lock lock(S().lock);
    Timer* best = nullptr;
    for (Timer& t : S().timers) {
        if (t.thread != thread) continue;
        // A filter of -1 takes thread timers only, null takes every timer of this thread, and
        // another window leaves the choice to WindowMatchesFilter.
        if (filter == threadOnly ? t.hwnd != nullptr : (filter && !WindowMatchesFilter(t.hwnd, filter))) continue;
        *nextDue = std::min(*nextDue, t.due);
        // The longest overdue timer wins: at now = 1000, one due at 900 goes before one due at
        // 950, and on a tie the earlier in the list stays.
        if (t.due <= now && (!best || t.due < best->due)) best = &t;
    }
    if (!best) return false;
    *msg = MSG{};
    msg->hwnd = best->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = best->id;
    msg->lParam = reinterpret_cast<LPARAM>(best->proc);
    msg->time = static_cast<DWORD>(now);
    msg->pt = S().cursor;
    // Periods missed while nobody looked give one WM_TIMER, as on Windows.
    if (remove) best->due = now + best->period;
    return true;
}

}  // namespace talvo::user
