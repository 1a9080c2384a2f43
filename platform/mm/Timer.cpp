#include "platform/mm/Timer.h"

#include <map>
#include <set>

#include "platform/mm/PacedWorker.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

struct TimerRecord {
    UINT period = 0;
    UINT flags = 0;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    ULONGLONG due = 0;
    bool killed = false;
};

class TimerThread final : public PacedWorker {
public:
    static TimerThread& Get() {
        static TimerThread* thread = [] {
            auto* t = new TimerThread;  // lives until the process ends
            t->StartThread(true);
            return t;
        }();
        return *thread;
    }

    UINT Set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
        std::lock_guard<std::mutex> lock(m_lock);
        UINT id = 0;
        do {
            id = ++m_lastId;
        } while (id == 0 || m_timers.count(id) != 0);
        TimerRecord& record = m_timers[id];
        record.period = delay;
        record.flags = flags;
        record.callback = callback;
        record.user = user;
        record.due = GetTickCount64() + delay;
        m_queue.insert({record.due, id});
        Changed();
        return id;
    }

    MMRESULT Kill(UINT id) {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = m_timers.find(id);
        if (it == m_timers.end() || it->second.killed) return MMSYSERR_INVALPARAM;
        m_queue.erase({it->second.due, id});
        if (m_running != id) {
            m_timers.erase(it);
            return TIMERR_NOERROR;
        }
        // Its callback runs now: the record goes when the callback returns.
        it->second.killed = true;
        if ((it->second.flags & TIME_KILL_SYNCHRONOUS) && !OnWorkerThread())
            m_cv.wait(lock, [&] { return m_running != id; });
        return TIMERR_NOERROR;
    }

private:
    ULONGLONG NextDue() override { return m_queue.empty() ? kNever : m_queue.begin()->first; }

    void RunDue(ULONGLONG now) override {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_queue.empty() && m_queue.begin()->first <= now) {
            // A periodic timer goes back into the queue in the same node: nothing is
            // allocated on this thread per tick.
            auto node = m_queue.extract(m_queue.begin());
            const auto [due, id] = node.value();
            TimerRecord& record = m_timers.find(id)->second;
            const TimerRecord fire = record;
            if (record.flags & TIME_PERIODIC) {
                ULONGLONG next = due + record.period;
                // On the real clock a thread that fell far behind does not fire a burst.
                if (!TalvoClockIsVirtual() && next + record.period <= now)
                    next += (now - next) / record.period * record.period;
                record.due = next;
                node.value() = {next, id};
                m_queue.insert(std::move(node));
            }
            m_running = id;
            lock.unlock();
            if (fire.flags & TIME_CALLBACK_EVENT_SET)
                SetEvent(reinterpret_cast<HANDLE>(fire.callback));
            else if (fire.flags & TIME_CALLBACK_EVENT_PULSE)
                PulseEvent(reinterpret_cast<HANDLE>(fire.callback));
            else
                fire.callback(id, 0, fire.user, 0, 0);
            lock.lock();
            m_running = 0;
            auto it = m_timers.find(id);
            if (it != m_timers.end() && (it->second.killed || !(it->second.flags & TIME_PERIODIC))) {
                m_queue.erase({it->second.due, id});
                m_timers.erase(it);
            }
            m_cv.notify_all();
        }
    }

    std::map<UINT, TimerRecord> m_timers;
    std::set<std::pair<ULONGLONG, UINT>> m_queue;  // (due, id): equal times fire in id order
    UINT m_lastId = 0;
    UINT m_running = 0;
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
