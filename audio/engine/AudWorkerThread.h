// The one thread helper of the audio engine: an event-driven thread that calls its client's Run
// each time the wait on its wake event times out (no wait with timeout 0, an endless wait while
// paused). Resume, Pause and Stop wake it at once.
#pragma once

#include <memory>

#include "foundation/CritSec.h"
#include "platform/win/Types.h"

struct IAudThreadClient {
    virtual DWORD Run() = 0;

protected:
    ~IAudThreadClient() = default;
};

class CAudWorkerThread {
public:
    CAudWorkerThread();
    ~CAudWorkerThread();
    CAudWorkerThread(const CAudWorkerThread&) = delete;
    CAudWorkerThread& operator=(const CAudWorkerThread&) = delete;

    // 1 on success; 0 when a thread exists already or the event or thread cannot be made. The
    // thread starts paused at THREAD_PRIORITY_IDLE.
    BOOL Start();
    void Resume();
    void Pause();
    // Pauses and returns once a pass that was running has ended, so that what the pass reads
    // may change or go; at once from the pass itself. FALSE when it did not end within 3000 ms.
    BOOL PauseAndWait();
    // Asks the thread to end without waiting for it: it calls Run no more, and ends once a Run
    // under way returns. For owners that must first wake their own waits in Run.
    void RequestStop();
    // Ends the thread and waits until it has: TRUE. FALSE only when the thread cannot be waited
    // for; the worker then lets go of it (it ends by itself, never calling Run again).
    BOOL Stop();

    BOOL HasThread() const { return m_thread != nullptr; }
    // For the owner's priority changes; null without a thread.
    HANDLE GetThreadHandle() const { return m_thread; }
    // Read by the thread after every wait; the client is taken once when the thread starts.
    void SetTimeout(DWORD milliseconds);
    DWORD GetTimeout() const;
    void SetClient(IAudThreadClient* client) { m_client = client; }
    IAudThreadClient* GetClient() const { return m_client; }
    CCritSec& GetLock() { return m_lock; }

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;  // what the thread reads; it outlives a thread let go by Stop
    HANDLE m_thread;
    CCritSec m_lock;  // for the owner; the worker never takes it
    IAudThreadClient* m_client;
    DWORD m_timeout;
};
