// The timer thread's passes, callbacks included, take no lock and allocate nothing, while another
// thread sets and kills timers all along: what is set is handed over without a lock, and a kill
// of a running timer waits for its callback on a futex word.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/mm/Timer.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/VirtualClock.h"

namespace {

struct Ticks {
    std::atomic<long> fired{0};
    std::atomic<std::thread::id> thread{};
};

void CALLBACK Count(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* t = reinterpret_cast<Ticks*>(user);
    t->thread.store(std::this_thread::get_id());
    t->fired.fetch_add(1);
}

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { TalvoClockUseVirtual(true); }
    void TearDown() override { TalvoClockUseVirtual(false); }
};

TEST_F(TimerThreadTest, PassesWaitForNothingWhileOthersSetAndKillTimers) {
    Ticks periodic;
    const UINT id = timeSetEvent(1, 1, Count, reinterpret_cast<DWORD_PTR>(&periodic), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(TalvoMmAdvance(3));
    const std::thread::id timerThread = periodic.thread.load();
    ASSERT_NE(timerThread, std::thread::id());

    talvotest::CountingPause pause;
    talvotest::CountAllocationsOfThread(timerThread);
    std::atomic<bool> stop{false};
    std::atomic<long> churned{0};
    Ticks others;
    std::thread setter([&] {
        while (!stop.load()) {
            const UINT once = timeSetEvent(1, 1, Count, reinterpret_cast<DWORD_PTR>(&others), 0);
            const UINT often = timeSetEvent(1, 1, Count, reinterpret_cast<DWORD_PTR>(&others),
                                            TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
            std::this_thread::yield();
            if (once) timeKillEvent(once);  // fired or not, never an error that matters here
            if (!often || timeKillEvent(often) != TIMERR_NOERROR) churned.store(-1000000);
            // Once per step of the clock, so that the steps see the thread idle between. The tick
            // is read before the count that lets the next step go, or that step's tick could come
            // first and this thread wait for one the stepper never makes.
            const long seen = periodic.fired.load();
            churned.fetch_add(1);
            while (periodic.fired.load() == seen && !stop.load()) std::this_thread::yield();
        }
    });
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        for (int step = 0; step < 200; ++step) {
            const long seen = churned.load();
            if (!TalvoMmAdvance(1)) return false;
            // The setter sets and kills again at each step.
            while (churned.load() == seen) std::this_thread::yield();
        }
        return true;
    });
    stop = true;
    setter.join();
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_TRUE(counts.ran);
    EXPECT_GE(churned.load(), 200);
    EXPECT_GE(periodic.fired.load(), 200);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
}

// A synchronous kill from another thread returns only after the callback running has returned,
// and a kill of a timer already gone is refused.
struct Held {
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
};

void CALLBACK Hold(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* h = reinterpret_cast<Held*>(user);
    h->calls.fetch_add(1);
    h->inside.store(1);
    while (!h->release.load()) std::this_thread::yield();
    h->inside.store(0);
}

TEST_F(TimerThreadTest, ASynchronousKillWaitsForTheRunningCallback) {
    Held held;
    const UINT id = timeSetEvent(1, 1, Hold, reinterpret_cast<DWORD_PTR>(&held), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    TalvoClockAdvance(1);
    while (held.inside.load() == 0) std::this_thread::yield();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        EXPECT_EQ(held.inside.load(), 0);  // the callback had returned
        killed = true;
    });
    // Another timer can be set and killed meanwhile: the table is not held across the wait.
    Ticks other;
    const UINT second = timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&other), 0);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(timeKillEvent(second), TIMERR_NOERROR);
    EXPECT_FALSE(killed.load());
    held.release = true;
    killer.join();
    EXPECT_TRUE(killed.load());
    EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_EQ(held.calls.load(), 1);
    EXPECT_EQ(other.fired.load(), 0);
}

}  // namespace
