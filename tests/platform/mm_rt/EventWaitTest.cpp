// Setting an event and waiting on it alone take no lock and allocate nothing, on both sides, while
// other threads wait on several objects, create and close handles: the pacing of the real-time
// threads (the timer pass waking the play and input threads, the audio thread's wake and buffer
// events) never waits for another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/Sync.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/ThreadStates.h"

namespace {

constexpr DWORD kHung = 30000;  // a wait this long means a lost wake-up

TEST(EventWait, SettingAndWaitingTakeNoLockOnEitherSide) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual: set, waited, reset
    ASSERT_TRUE(ping && pong && gate);
    std::atomic<bool> stop{false};
    // Unrelated traffic: waits on several objects, handles made and closed.
    std::thread other([&] {
        HANDLE mine[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateSemaphoreW(nullptr, 0, 4, nullptr)};
        while (!stop.load()) {
            SetEvent(mine[0]);
            ReleaseSemaphore(mine[1], 1, nullptr);
            WaitForMultipleObjects(2, mine, TRUE, 5);
            HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            CloseHandle(h);
        }
        for (HANDLE h : mine) CloseHandle(h);
    });
    constexpr int kRounds = 2000;
    auto round = [&](bool first) {
        if (first) {
            SetEvent(ping);
            return talvo::win::PacingWait(pong, kHung) == WAIT_OBJECT_0;
        }
        // Each side's sleep for the other's wake is its pacing; any other futex wait counts.
        if (talvo::win::PacingWait(ping, kHung) != WAIT_OBJECT_0) return false;
        SetEvent(gate);
        const bool through = WaitForSingleObject(gate, 0) == WAIT_OBJECT_0;
        ResetEvent(gate);
        SetEvent(pong);
        return through && WaitForSingleObject(gate, 0) == WAIT_TIMEOUT;
    };
    talvotest::CountingPause pause;
    std::atomic<int> warm{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> sides;
    for (int side = 0; side < 2; ++side)
        sides.emplace_back([&, side] {
            // The first round may make the thread's own records.
            if (!round(side == 0)) failed.fetch_add(1);
            warm.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            talvotest::CountAllocationsOnThisThread(true);
            for (int i = 1; i < kRounds; ++i)
                if (!round(side == 0)) failed.fetch_add(1);
            talvotest::CountAllocationsOnThisThread(false);
        });
    while (warm.load() < 2) std::this_thread::yield();
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        go = true;
        for (auto& t : sides) t.join();
        return failed.load() == 0;
    });
    stop = true;
    other.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    for (HANDLE h : {ping, pong, gate}) EXPECT_TRUE(CloseHandle(h));
}

// An event closed by another thread while a real-time thread sleeps on it in its pacing wait:
// the sleeper lets go of it when the wait ends, and that is never the release that frees it
// (the object goes at a later open or close, on that thread). An event set from there while it
// is closed is borrowed for the set and never held.
TEST(EventWait, AnEventClosedUnderItsWaiterIsNeverFreedOnTheWaitingThread) {
    int exercised = 0;
    for (int attempt = 0; attempt < 20 && exercised < 3; ++attempt) {
        HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(e, nullptr);
        std::atomic<pid_t> tid{0};
        std::atomic<bool> closed{false};
        bool closedFirst = false;
        DWORD result = 0;
        talvotest::RealTimeCounts counts;
        std::thread waiter([&] {
            talvotest::CountAllocationsOnThisThread(true);
            counts = talvotest::CountWhile([&] {
                tid = talvotest::CurrentThreadId();
                // Its timeout is what ends it: nothing can set an event whose handle is closed.
                result = talvo::win::PacingWait(e, 300);
                closedFirst = closed.load();
                return true;
            });
            talvotest::CountAllocationsOnThisThread(false);
        });
        while (tid.load() == 0 || !talvotest::ThreadAsleep(tid.load())) std::this_thread::yield();
        EXPECT_TRUE(CloseHandle(e));
        closed = true;
        waiter.join();
        // A round where the wait was over before the close shows nothing: another goes.
        if (result != WAIT_TIMEOUT || !closedFirst) continue;
        ++exercised;
        EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    }
    EXPECT_EQ(exercised, 3) << "the waiter never slept through a close";

    // Sets from a counted thread while the UI side closes and makes the handles.
    std::atomic<HANDLE> current{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> stop{false};
    std::atomic<long> sets{0};
    talvotest::RealTimeCounts setting;
    std::thread setter([&] {
        talvotest::CountAllocationsOnThisThread(true);
        setting = talvotest::CountWhile([&] {
            while (!stop.load()) {
                SetEvent(current.load());
                ResetEvent(current.load());
                sets.fetch_add(1);
            }
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
    });
    for (int i = 0; i < 2000; ++i) {
        HANDLE next = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(CloseHandle(current.exchange(next)));
        if (i % 100 == 0)
            for (const long seen = sets.load(); sets.load() == seen;) std::this_thread::yield();
    }
    stop = true;
    setter.join();
    EXPECT_TRUE(CloseHandle(current.load()));
    EXPECT_EQ(setting, talvotest::RealTimeCounts{}) << setting;
}

}  // namespace
