#include "tests/support/VirtualClock.h"

#include <atomic>

#include "platform/win/ClockHook.h"

namespace {

thread_local bool t_watchedReader = false;
std::atomic<ULONGLONG> g_watchedReads{0};

class VirtualClock final : public talvo::win::TickSource {
public:
    ULONGLONG Milliseconds() override {
        if (t_watchedReader) g_watchedReads.fetch_add(1);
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
