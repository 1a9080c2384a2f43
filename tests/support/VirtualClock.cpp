#include "tests/support/VirtualClock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/win/ClockHook.h"

namespace {

thread_local bool t_watchedReader = false;
std::atomic<ULONGLONG> g_watchedReads{0};
// Wakes the waiters for watched reads; a read takes the lock only to hand over its wake-up.
std::mutex g_readLock;
std::condition_variable g_readCv;

void WakeReadWaiters() {
    { std::lock_guard<std::mutex> lock(g_readLock); }
    g_readCv.notify_all();
}

class VirtualClock final : public talvo::win::TickSource {
public:
    ULONGLONG Milliseconds() override {
        if (t_watchedReader) {
            g_watchedReads.fetch_add(1);
            WakeReadWaiters();
        }
        return m_ms.load();
    }
    void MoveTo(ULONGLONG milliseconds) override { m_ms.store(milliseconds); }
    void Advance(ULONGLONG milliseconds) { m_ms.fetch_add(milliseconds); }

private:
    std::atomic<ULONGLONG> m_ms{0};
};

// Never destroyed: threads may read it while the process ends.
VirtualClock& Clock() {
    static VirtualClock* clock = new VirtualClock;
    return *clock;
}

}  // namespace

void TalvoClockUseVirtual(bool on) { talvo::win::InstallTickSource(on ? &Clock() : nullptr); }
void TalvoClockSet(ULONGLONG milliseconds) { Clock().MoveTo(milliseconds); }
void TalvoClockAdvance(ULONGLONG milliseconds) { Clock().Advance(milliseconds); }
void TalvoClockWatchReader(bool on) { t_watchedReader = on; }
ULONGLONG TalvoClockWatchedReads() { return g_watchedReads.load(); }

void TalvoClockAwaitWatchedReads(ULONGLONG count, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(g_readLock);
    g_readCv.wait(lock, [&] { return g_watchedReads.load() >= count || stop.load(); });
}
void TalvoClockWakeReadWaiters() { WakeReadWaiters(); }
