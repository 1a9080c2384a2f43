// Runs the MCI command events the play position reaches on a thread of its own: the command
// interpreter opens files and devices, which the play thread must not wait for. The play thread
// copies the text into a fixed ring; a command the interpreter refuses (everything outside the
// wave preview subset) is counted and logged once for each project that sent one. What the
// commands opened and did not close is closed when the worker goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "seqengine/EngineTimedEvents.h"
#include "platform/win/SpscQueue.h"

class CMciCommandWorker final : public ITimedMciCommands {
public:
    static constexpr int kTextChars = 256;

    CMciCommandWorker();
    ~CMciCommandWorker();
    CMciCommandWorker(const CMciCommandWorker&) = delete;
    CMciCommandWorker& operator=(const CMciCommandWorker&) = delete;

    // One producer (the play thread). FALSE when the ring is full, the text longer than a slot
    // or empty, or the worker could not start.
    BOOL PostMciCommand(CSeq* project, LPCWSTR text) override;

    // Commands run with success, answered with an error, and their total (posted ones not yet
    // run are in neither).
    unsigned GetRunCount() const { return m_run.load(std::memory_order_acquire); }
    unsigned GetRefusedCount() const { return m_refused.load(std::memory_order_acquire); }
    unsigned GetDoneCount() const { return GetRunCount() + GetRefusedCount(); }
    // Until `count` commands are done or the time is up; FALSE on the time. Not for the play
    // thread.
    BOOL WaitForDone(unsigned count, DWORD timeoutMs) const;

private:
    struct Slot {
        CSeq* project = nullptr;
        WCHAR text[kTextChars] = {};
    };
    void Run();
    void Perform(const Slot& slot);

    CSpscQueue<Slot, 33> m_ring;
    HANDLE m_wake = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_run{0};
    std::atomic<unsigned> m_refused{0};
    mutable std::mutex m_doneLock;  // only for the waiters' wake-up
    mutable std::condition_variable m_doneChanged;
    // Projects whose refused command was logged (a project sending several says so once, also
    // when another project's refusal came between); worker thread only.
    std::vector<const CSeq*> m_loggedProjects;
    std::vector<std::u16string> m_opened;  // aliases the commands opened; worker thread only
    std::thread m_thread;
};
