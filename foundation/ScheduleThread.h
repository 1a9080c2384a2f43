// The schedule thread: one process-wide worker that calls registered callbacks at millisecond
// intervals (periodic or once), without a window or a multimedia timer.
#pragma once

#include <atomic>
#include <vector>

#include "platform/win/Sync.h"

// A client of the schedule thread; called on the schedule thread with its lock held.
struct IScheduleClient {
    virtual void OnTimer(DWORD timerId) = 0;

protected:
    ~IScheduleClient() = default;
};

class CScheduleThread {
public:
    struct AUTimer {
        IScheduleClient* callback;
        DWORD due;  // tick count of the next call
        DWORD interval;
        BOOL oneShot;
    };

    CScheduleThread();
    ~CScheduleThread();
    CScheduleThread(const CScheduleThread&) = delete;
    CScheduleThread& operator=(const CScheduleThread&) = delete;

    // FALSE when already running or when the event or thread cannot be made.
    BOOL Start(int priority);
    // Ends the thread and waits for it, then frees every timer. From a callback it only asks
    // the thread to end; the next Stop from another thread finishes the job.
    void Stop();
    BOOL AddTimer(IScheduleClient* callback, DWORD intervalMs, DWORD* timerId, BOOL oneShot);
    BOOL SetInterval(DWORD timerId, DWORD intervalMs);
    BOOL RemoveTimer(DWORD timerId);
    // Wake the thread for a pass over the timers (Resume) or let it sleep until woken (Pause).
    void Resume();
    void Pause();

    HANDLE GetThreadHandle() const { return m_thread; }

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    void Run();
    // Index of the timer in m_timers, or -1.
    int Find(DWORD timerId) const;
    // Index of the first timer whose id is not below timerId.
    size_t LowerBound(DWORD timerId) const;

    HANDLE m_thread;
    HANDLE m_wakeEvent;
    DWORD m_threadId;
    std::atomic<BOOL> m_stop;
    CRITICAL_SECTION m_lock;
    std::atomic<BOOL> m_paused;
    DWORD m_lastTimerId;
    // Ascending by id, so a pass calls timers due together in id order.
    std::vector<std::pair<DWORD, AUTimer*>> m_timers;
};

CScheduleThread* GetScheduleThread();
