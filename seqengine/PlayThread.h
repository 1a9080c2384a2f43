// The play thread: keeps the core's play blocks filled away from the timer thread by asking the
// current timer manager to service its windows. It sleeps on the pump event (signalled when the
// core takes a block or wraps a loop) for at most one and a half pump intervals. The transport
// start resumes it at its running priority; the transport stop parks it at idle priority.
//
// There is no safe thread suspension here: a parked thread waits in its loop, outside any pump
// call, until it is resumed or stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/win/Types.h"

class CTimerManager;

// "MfxPulseInterval" in milliseconds, read once per process (default 25; below 1 gives 25), for
// the MIDI-effect host.
int GetMfxPulseInterval();

// What the play thread asks of the sequencer engine.
struct IPlayThreadHost {
    virtual BOOL IsSequencerBusy() = 0;
    virtual CTimerManager* GetCurrentTimerManager() = 0;
    // "PumpDataMsec", at least 20.
    virtual int GetPumpIntervalMsec() = 0;
    // After each service pass: performs what else is due at the play position (the engine's
    // timed events) and says how long the thread may wait before it looks again (INFINITE when
    // nothing waits).
    virtual DWORD PerformDueEvents() = 0;

protected:
    ~IPlayThreadHost() = default;
};

class CPlayThread {
public:
    // pumpEvent: the engine's auto-reset pump event (not owned). With noPlayThread every
    // operation does nothing and Start succeeds.
    CPlayThread(IPlayThreadHost* host, HANDLE pumpEvent, BOOL noPlayThread);
    ~CPlayThread();
    CPlayThread(const CPlayThread&) = delete;
    CPlayThread& operator=(const CPlayThread&) = delete;

    // FALSE when a thread exists or cannot be made. prioritySetting is "PlayThreadPriority"
    // (1 above normal, 2 highest, other time-critical); in the real-time class it runs at idle.
    BOOL Start(int prioritySetting, BOOL realtimeClass);
    void Resume();
    // Returns once the thread is parked outside any pump call.
    void Suspend();
    // Ends the thread and joins it. The join has no time limit (the body may be inside the pump);
    // one that takes longer than 3000 ms is logged.
    void Stop();

    BOOL HasThread() const { return m_thread != nullptr; }
    // The thread's id once it runs (a default id before).
    std::thread::id GetThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    BOOL IsSuspended() const { return m_suspended.load(std::memory_order_acquire); }
    BOOL HasFailed() const { return m_failed.load(std::memory_order_acquire); }
    int GetRunningPriority() const { return m_runningPriority; }
    // The priority last given to the thread.
    int GetCurrentPriority() const { return m_currentPriority.load(std::memory_order_acquire); }
    // Pump calls made (one a pass at most, a refused one included), and passes through the loop.
    LONG GetServiceCalls() const { return m_serviceCalls.load(std::memory_order_acquire); }
    LONG GetWakeCount() const { return m_wakes.load(std::memory_order_acquire); }
    // The wait of one pass: 3 x interval / 2 milliseconds.
    DWORD GetWaitMsec() const;

private:
    static DWORD __stdcall Entry(void* self);
    DWORD Run();
    void SetPriority(int priority);

    IPlayThreadHost* m_host;
    HANDLE m_pumpEvent;
    HANDLE m_ownPumpEvent = nullptr;
    const BOOL m_noPlayThread;
    HANDLE m_thread = nullptr;
    HANDLE m_resumeEvent = nullptr;
    std::atomic<BOOL> m_stop{FALSE};
    std::atomic<BOOL> m_suspended{TRUE};
    std::atomic<BOOL> m_failed{FALSE};
    std::atomic<std::thread::id> m_threadId{};
    // 1 while the thread is inside a pump call; Suspend waits (on this futex word) for it to go
    // back to 0, so the thread is never parked inside one, and the thread itself takes no lock.
    std::atomic<uint32_t> m_inPass{0};
    std::atomic<int> m_suspendWaiters{0};
    void EnterPass() { m_inPass.store(1); }
    void LeavePass();
    int m_runningPriority = 0;
    std::atomic<int> m_currentPriority{0};
    std::atomic<LONG> m_serviceCalls{0};
    std::atomic<LONG> m_wakes{0};
};
