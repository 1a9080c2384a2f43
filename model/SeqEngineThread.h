// One engine worker thread (the play thread, the input thread): started suspended with its
// priority, then resumed; stopped by asking it to end, waking it and joining it. The join has no
// time limit: the body may still be touching engine state, so the thread object is never freed
// under a running thread.
#pragma once

#include <atomic>

#include "platform/win/Types.h"

class CSeqEngineThread {
public:
    typedef DWORD (*Body)(CSeqEngineThread* thread, void* context);

    CSeqEngineThread() = default;
    ~CSeqEngineThread() { Stop(); }
    CSeqEngineThread(const CSeqEngineThread&) = delete;
    CSeqEngineThread& operator=(const CSeqEngineThread&) = delete;

    // FALSE when it runs already or the thread or its wake event cannot be made.
    BOOL Start(Body body, void* context, int priority);
    // Nothing when not running. Returns once the body has returned.
    void Stop();

    BOOL IsRunning() const { return m_thread != nullptr; }
    // For the body: TRUE once Stop has asked it to end.
    BOOL EndRequested() const { return m_end.load(std::memory_order_acquire) ? TRUE : FALSE; }
    // Auto-reset event the body waits on; signalled by Wake and by Stop.
    HANDLE GetWakeEvent() const { return m_wake; }
    BOOL Wake();
    int GetPriority() const { return m_priority; }

private:
    static DWORD __stdcall Entry(void* self);

    HANDLE m_thread = nullptr;
    HANDLE m_wake = nullptr;
    Body m_body = nullptr;
    void* m_context = nullptr;
    int m_priority = 0;
    std::atomic<bool> m_end{false};
};
