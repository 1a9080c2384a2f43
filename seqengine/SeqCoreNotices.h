// What the timer pass asks of windows and the speaker, done by a worker thread of the core's: the
// pass only queues the notice and wakes the worker, which posts the window message (the MIDI
// remote's notes, the sync notices) or sounds the metronome's beep. Posting and beeping take the
// window system's locks and may allocate, which the pass must never do.
#pragma once

#include <atomic>
#include <thread>

#include "platform/win/SpscQueue.h"
#include "platform/win/Types.h"

namespace seqcore {

class CSeqCoreNotices {
public:
    CSeqCoreNotices() = default;
    CSeqCoreNotices(const CSeqCoreNotices&) = delete;
    CSeqCoreNotices& operator=(const CSeqCoreNotices&) = delete;
    ~CSeqCoreNotices() { Stop(); }

    // Not on the pass: starts and stops the worker (a stop hands on what is queued first).
    void Start();
    void Stop();
    // Timer pass: never waits and allocates nothing. A full queue drops the notice (counted).
    void Post(HWND window, UINT message, WPARAM wParam);
    void Beep() { Post(nullptr, 0, 0); }

    DWORD GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Notices handed on so far.
    LONG GetDelivered() const { return m_delivered.load(std::memory_order_acquire); }
    // Whether every notice queued so far has been handed on (never waits: a caller that must
    // see them all polls this with a limit of its own).
    bool HandedOn() const;

private:
    struct Notice {
        HWND window;  // null: a beep
        UINT message;
        WPARAM wParam;
    };
    void Run();
    void Drain();

    CSpscQueue<Notice, 64> m_notices;
    std::atomic<int> m_wake{0};
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_dropped{0};
    std::atomic<LONG> m_queued{0};
    std::atomic<LONG> m_delivered{0};
    std::thread m_thread;
};

}  // namespace seqcore
