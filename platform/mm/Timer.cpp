#include "platform/mm/Timer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <new>

#include "platform/mm/PacedWorker.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

// A timer's life as the timer thread and a kill agree on it without a lock.
enum : uint32_t { kIdle, kRunning, kKilled, kKilledWhileRunning, kDone };

struct TimerRecord {
    UINT id = 0;
    UINT period = 0;
    UINT flags = 0;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    ULONGLONG due = 0;  // the timer thread's once handed over
    std::atomic<uint32_t> state{kIdle};
    TimerRecord* next = nullptr;  // in the hand-over, the thread's due list or the retired list
};

// A list that any thread pushes to and one thread takes whole: no lock, nothing allocated.
class RecordStack {
public:
    void Push(TimerRecord* r) {
        TimerRecord* head = m_head.load(std::memory_order_relaxed);
        do r->next = head;
        while (!m_head.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
    }
    TimerRecord* TakeAll() { return m_head.exchange(nullptr, std::memory_order_acquire); }
    bool Empty() const { return m_head.load(std::memory_order_acquire) == nullptr; }

private:
    std::atomic<TimerRecord*> m_head{nullptr};
};

// The timer thread takes no lock and allocates nothing: new timers are handed over through a
// lock-free list, kills are marks on the record that the thread honours, and records it is done
// with go back on another list that the next set or kill frees. So a callback never waits for a
// thread setting or killing a timer, and a synchronous kill waits on a futex word, not a lock.
class TimerThread final : public PacedWorker {
public:
    static TimerThread& Get() {
        static TimerThread* thread = [] {
            auto* t = new TimerThread;  // lives until the process ends
            t->RunWithoutLock();
            t->StartThread(true);
            return t;
        }();
        return *thread;
    }

    UINT Set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
        auto* record = new (std::nothrow) TimerRecord;
        if (!record) return 0;
        UINT id = 0;
        {
            std::lock_guard<std::mutex> lock(m_tableLock);
            FreeRetired();
            do {
                id = ++m_lastId;
            } while (id == 0 || m_timers.count(id) != 0);
            record->id = id;
            record->period = delay;
            record->flags = flags;
            record->callback = callback;
            record->user = user;
            record->due = GetTickCount64() + delay;
            m_timers[id] = record;
        }
        m_added.Push(record);
        Nudge();
        return id;
    }

    MMRESULT Kill(UINT id) {
        std::unique_lock<std::mutex> lock(m_tableLock);
        FreeRetired();
        auto it = m_timers.find(id);
        if (it == m_timers.end()) return MMSYSERR_INVALPARAM;
        TimerRecord* record = it->second;
        const bool synchronous = (record->flags & TIME_KILL_SYNCHRONOUS) != 0;
        uint32_t state = record->state.load();
        for (;;) {
            if (state == kIdle && record->state.compare_exchange_weak(state, kKilled)) break;
            if (state == kRunning && record->state.compare_exchange_weak(state, kKilledWhileRunning)) break;
            if (state != kIdle && state != kRunning) return MMSYSERR_INVALPARAM;  // fired or killed
        }
        // The thread retires the record; its id is free from now on.
        m_timers.erase(it);
        m_killed.store(true);
        Nudge();
        if (state == kRunning && synchronous && !OnWorkerThread()) {
            lock.unlock();  // the callback may set or kill timers
            m_finishWaiters.fetch_add(1);
            for (;;) {
                const uint32_t seen = m_finishWord.load();
                if (m_runningId.load() != id) break;
                talvo::win::FutexWait(m_finishWord, seen, -1);
            }
            m_finishWaiters.fetch_sub(1);
        }
        return TIMERR_NOERROR;
    }

private:
    bool HasIntake() const override { return !m_added.Empty() || m_killed.load(); }
    ULONGLONG NextDue() override { return m_due ? m_due->due : kNever; }

    // Into the due list at its place: by time, equal times in id order.
    void Insert(TimerRecord* r) {
        TimerRecord** at = &m_due;
        while (*at && ((*at)->due < r->due || ((*at)->due == r->due && (*at)->id < r->id))) at = &(*at)->next;
        r->next = *at;
        *at = r;
    }

    void TakeIn() {
        if (!HasIntake()) return;
        TakingIn();
        for (TimerRecord* r = m_added.TakeAll(); r;) {
            TimerRecord* next = r->next;
            Insert(r);
            r = next;
        }
        if (!m_killed.exchange(false)) return;
        for (TimerRecord** at = &m_due; *at;) {
            TimerRecord* r = *at;
            if (r->state.load() != kKilled) {
                at = &r->next;
                continue;
            }
            *at = r->next;
            m_retired.Push(r);
        }
    }

    void RunDue(ULONGLONG now) override {
        TakeIn();
        while (m_due && m_due->due <= now) {
            TimerRecord* record = m_due;
            m_due = record->next;
            const UINT id = record->id;
            m_runningId.store(id);
            uint32_t idle = kIdle;
            if (!record->state.compare_exchange_strong(idle, kRunning)) {
                m_runningId.store(0);
                m_retired.Push(record);  // killed before it fired
                continue;
            }
            if (record->flags & TIME_CALLBACK_EVENT_SET)
                SetEvent(reinterpret_cast<HANDLE>(record->callback));
            else if (record->flags & TIME_CALLBACK_EVENT_PULSE)
                PulseEvent(reinterpret_cast<HANDLE>(record->callback));
            else
                record->callback(id, 0, record->user, 0, 0);
            const bool periodic = (record->flags & TIME_PERIODIC) != 0;
            uint32_t running = kRunning;
            const bool keep = periodic && record->state.compare_exchange_strong(running, kIdle);
            if (!keep) record->state.store(kDone);
            m_runningId.store(0);
            m_finishWord.fetch_add(1);
            if (m_finishWaiters.load() != 0) talvo::win::FutexWakeAll(m_finishWord);
            if (!keep) {
                m_retired.Push(record);
                continue;
            }
            ULONGLONG next = record->due + record->period;
            // On the real clock a thread that fell far behind does not fire a burst.
            if (!TalvoClockIsVirtual() && next + record->period <= now)
                next += (now - next) / record->period * record->period;
            record->due = next;
            Insert(record);
            TakeIn();  // timers the callback set
        }
    }

    // Under m_tableLock: records the thread is done with are freed, and their ids forgotten
    // unless a kill forgot them already.
    void FreeRetired() {
        for (TimerRecord* r = m_retired.TakeAll(); r;) {
            TimerRecord* next = r->next;
            auto it = m_timers.find(r->id);
            if (it != m_timers.end() && it->second == r) m_timers.erase(it);
            delete r;
            r = next;
        }
    }

    std::mutex m_tableLock;  // setters and killers; never the timer thread
    std::map<UINT, TimerRecord*> m_timers;
    UINT m_lastId = 0;
    RecordStack m_added;
    RecordStack m_retired;
    std::atomic<bool> m_killed{false};
    TimerRecord* m_due = nullptr;  // the timer thread's
    std::atomic<UINT> m_runningId{0};
    std::atomic<uint32_t> m_finishWord{0};
    std::atomic<int> m_finishWaiters{0};
};

std::mutex g_periodLock;
std::map<UINT, UINT>& g_periods = *new std::map<UINT, UINT>;  // period -> open begins; kept to the end

}  // namespace
}  // namespace talvo::mm

using talvo::mm::kPeriodMax;
using talvo::mm::kPeriodMin;

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_STRUCT;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

// The timer thread always works at the finest resolution; the calls are counted so that an
// unmatched end is reported as the system does.
MMRESULT timeBeginPeriod(UINT period) {
    if (period < kPeriodMin || period > kPeriodMax) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(talvo::mm::g_periodLock);
    ++talvo::mm::g_periods[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
    std::lock_guard<std::mutex> lock(talvo::mm::g_periodLock);
    auto it = talvo::mm::g_periods.find(period);
    if (it == talvo::mm::g_periods.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) talvo::mm::g_periods.erase(it);
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    constexpr UINT known = TIME_PERIODIC | TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE |
                           TIME_KILL_SYNCHRONOUS;
    if ((flags & ~known) != 0 || delay < kPeriodMin || delay > kPeriodMax || callback == nullptr)
        return 0;
    if ((flags & TIME_CALLBACK_EVENT_SET) && (flags & TIME_CALLBACK_EVENT_PULSE)) return 0;
    return talvo::mm::TimerThread::Get().Set(delay, callback, user, flags);
}

MMRESULT timeKillEvent(UINT timerId) {
    if (timerId == 0) return MMSYSERR_INVALPARAM;
    return talvo::mm::TimerThread::Get().Kill(timerId);
}
