#include "midiplugins/host/InputPulse.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/DebugLog.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "seqengine/MidiDataQueue.h"

namespace {

constexpr int kPriorityAboveNormal = 1;
constexpr int kPriorityHighest = 2;
constexpr int kPriorityTimeCritical = 15;

int RunPriorityFor(LONG option) {
    switch (option) {
    case 1: return kPriorityAboveNormal;
    case 3: return kPriorityTimeCritical;
    default: return kPriorityHighest;
    }
}

}  // namespace

ULONGLONG CInputEventWaiter::NowMilliseconds() { return static_cast<ULONGLONG>(GetPerfMilliseconds()); }

BOOL CInputEventWaiter::WaitForInput(DWORD timeoutMs) { return WaitForSingleObject(m_event, timeoutMs) == WAIT_OBJECT_0; }

void CInputEventWaiter::SignalInput() { SetEvent(m_event); }

struct CMfxInputPulseThread::State {
    explicit State(const InputPulseServices& s)
        : services(s), interval(s.pulseIntervalMs < 1 ? 25 : s.pulseIntervalMs), runPriority(RunPriorityFor(s.priorityOption)) {}
    ~State() { delete queue; }

    void Body();
    void LeavePass() {
        inPass.store(0);
        if (suspendWaiters.load() != 0) talvo::win::FutexWakeAll(inPass);
    }

    const InputPulseServices services;
    const LONG interval;
    const int runPriority;
    std::atomic<LONG> clients{0};
    std::atomic<bool> stop{false};
    // Suspend and Resume are requests the thread honours between passes: it takes no lock of
    // theirs. 1 while suspended; the thread sleeps on this word while it stays 1.
    std::atomic<uint32_t> suspended{1};
    // 1 while a pass runs; Suspend sleeps on this word until the pass ends. The thread marks a
    // pass before it looks at the suspension, Suspend marks the suspension before it looks at
    // the pass: either the thread sees the suspension or Suspend waits for the pass.
    std::atomic<uint32_t> inPass{0};
    std::atomic<int> suspendWaiters{0};
    std::mutex control;  // guards done, the schedule and the thread object (never taken by a pass)
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
    ULONGLONG nextPulse = 0;
    CMidiDataQueue* queue = nullptr;  // made at the first pulse, cleared at each
    bool applied = false;  // under control
    TalvoThreadSchedule schedule{};
};

void CMfxInputPulseThread::State::Body() {
    IMidiInputEngine* engine = services.engine;
    IPulseWaiter* waiter = services.waiter;
    {
        // Before the first pass; a refusal (no real-time rights) leaves the priority it had.
        SetThreadPriority(GetCurrentThread(), runPriority);
        TalvoThreadSchedule got{};
        const BOOL read = TalvoGetThreadSchedule(GetCurrentThread(), &got);
        std::lock_guard<std::mutex> guard(control);
        applied = read != FALSE;
        schedule = got;
        changed.notify_all();
    }
    while (!stop.load()) {
        // A suspended thread sleeps here, between passes.
        while (suspended.load() != 0 && !stop.load()) talvo::win::FutexWait(suspended, 1, -1);
        if (stop.load()) break;
        DWORD timeout = INFINITE;
        if (clients.load() > 0) {
            const ULONGLONG now = waiter->NowMilliseconds();
            if (nextPulse < now) nextPulse = now;  // late, or the first pulse: from now
            timeout = static_cast<DWORD>(nextPulse - now);
        }
        const BOOL signalled = waiter->WaitForInput(timeout);
        if (stop.load()) break;
        inPass.store(1);
        if (suspended.load() != 0) {
            LeavePass();
            continue;
        }
        if (signalled) {
            engine->RunDueScheduledActions();
            if (engine->HasUnreadInput()) engine->ProcessMidiInputRing();
        } else if (clients.load() > 0) {
            if (!queue) queue = new CMidiDataQueue(128);
            queue->Clear();
            engine->RunMidiInputPass(queue, 0);
            nextPulse += static_cast<ULONGLONG>(interval);
        }
        LeavePass();
    }
    std::lock_guard<std::mutex> guard(control);
    done = true;
    changed.notify_all();
}

CMfxInputPulseThread::CMfxInputPulseThread(const InputPulseServices& services) : m_state(std::make_shared<State>(services)) {}

CMfxInputPulseThread::~CMfxInputPulseThread() { Stop(); }

BOOL CMfxInputPulseThread::Start() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.control);
    if (s.thread.joinable() || !s.services.engine || !s.services.waiter) return FALSE;
    s.stop = false;
    s.suspended.store(1);
    s.done = false;
    try {
        // The thread shares the state, so a thread left running by Stop still has it.
        std::shared_ptr<State> keep = m_state;
        s.thread = std::thread([keep] { keep->Body(); });
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

void CMfxInputPulseThread::Resume() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.control);
    if (!s.thread.joinable() || s.suspended.load() == 0) return;
    s.suspended.store(0);
    talvo::win::FutexWakeAll(s.suspended);
    // Input whose signal a suspended pass took is read at once.
    s.services.waiter->SignalInput();
}

// The thread parks at its next pass; this returns once no pass runs.
void CMfxInputPulseThread::Suspend() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.control);
    if (!s.thread.joinable() || s.suspended.load() != 0) return;
    s.suspended.store(1);
    s.suspendWaiters.fetch_add(1);
    while (s.inPass.load() != 0) talvo::win::FutexWait(s.inPass, 1, -1);
    s.suspendWaiters.fetch_sub(1);
    // A thread waiting for input sees the suspension at once.
    s.services.waiter->SignalInput();
}

void CMfxInputPulseThread::Stop() {
    State& s = *m_state;
    std::unique_lock<std::mutex> guard(s.control);
    if (!s.thread.joinable()) return;
    s.stop = true;
    s.suspended.store(0);
    talvo::win::FutexWakeAll(s.suspended);
    s.services.waiter->SignalInput();
    const bool ended = s.changed.wait_for(guard, std::chrono::milliseconds(s.services.stopWaitMs), [&s] { return s.done; });
    if (ended) {
        std::thread t = std::move(s.thread);
        guard.unlock();
        t.join();
        return;
    }
    // Still inside a pass: it ends on its own and keeps the state it shares.
    s.thread.detach();
    guard.unlock();
    LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "MIDI input thread did not stop in %u ms; left to finish",
                    static_cast<unsigned>(s.services.stopWaitMs));
}

BOOL CMfxInputPulseThread::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_state->control);
    return m_state->thread.joinable() && !m_state->done;
}

LONG CMfxInputPulseThread::GetPulseInterval() const { return m_state->interval; }

int CMfxInputPulseThread::GetRunPriority() const { return m_state->runPriority; }

BOOL CMfxInputPulseThread::GetAppliedSchedule(TalvoThreadSchedule* out) const {
    std::lock_guard<std::mutex> guard(m_state->control);
    if (!m_state->applied || !out) return FALSE;
    *out = m_state->schedule;
    return TRUE;
}

void CMfxInputPulseThread::AddPulseClient() {
    ++m_state->clients;
    if (m_state->services.waiter) m_state->services.waiter->SignalInput();
}

void CMfxInputPulseThread::RemovePulseClient() { --m_state->clients; }

LONG CMfxInputPulseThread::GetPulseClientCount() const { return m_state->clients.load(); }

CPulseHolds::~CPulseHolds() {
    while (End()) {
    }
}

void CPulseHolds::Begin() {
    ++m_holds;
    if (m_thread) m_thread->AddPulseClient();
}

BOOL CPulseHolds::End() {
    LONG held = m_holds.load();
    do {
        if (held <= 0) return FALSE;
    } while (!m_holds.compare_exchange_weak(held, held - 1));
    if (m_thread) m_thread->RemovePulseClient();
    return TRUE;
}

LONG CPulseHolds::GetCount() const { return m_holds.load(); }
