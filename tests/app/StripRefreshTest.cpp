// The strip panes' periodic refresh on a schedule thread of the test's own: registered once at a
// period limited to 50..500 ms, refused without a running thread, and stopped only after a tick
// in progress has ended, so a tick never runs on into strips the pane destroys next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/views/strips/panes/TVBaseView.h"
#include "foundation/ScheduleThread.h"
#include "platform/win/Errors.h"

namespace {

struct CountingPane : CTVBaseView {
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false}, hold{false}, held{false};
    void LayoutStrips(BOOL, int, BOOL, BOOL) override {}
    void ResizeSelectedStrips(SIZE, CTVStripBase*) override {}
    void ScrollToStrip(int) override {}
    void SetTopStripIndex(int) override {}
    void RefreshVisibleStrips() override {
        inTick = true;
        ++ticks;
        // The test lets a tick go when it is ready (never longer than a minute); held says a tick
        // saw the hold and waits in it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (hold && std::chrono::steady_clock::now() < deadline) {
            held = true;
            std::this_thread::yield();
        }
        held = false;
        inTick = false;
    }
};

template <class Done>
bool WaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

TEST(StripRefresh, ThePeriodIsLimitedAndANotRunningThreadIsRefused) {
    const struct {
        UINT setting, period;
    } cases[] = {{40, 50}, {0, 50}, {50, 50}, {200, 200}, {500, 500}, {10000, 500}, {0xFFFFFFFFu, 500}};
    for (const auto& c : cases) EXPECT_EQ(CTVBaseView::RefreshPeriod(c.setting), c.period) << c.setting;
    CScheduleThread idle;
    CountingPane pane;
    EXPECT_EQ(pane.StartStripRefresh(&idle, 40), E_UNEXPECTED);
    EXPECT_EQ(pane.StartStripRefresh(nullptr, 40), E_UNEXPECTED);
    EXPECT_FALSE(pane.StopStripRefresh());
}

TEST(StripRefresh, StoppingWaitsForATickInProgressAndNoTickFollows) {
    CScheduleThread thread;
    ASSERT_TRUE(thread.Start(0));
    CountingPane pane;
    ASSERT_EQ(pane.StartStripRefresh(&thread, 40), S_OK);
    ASSERT_EQ(pane.StartStripRefresh(&thread, 40), S_OK) << "registered once";
    ASSERT_TRUE(WaitFor([&] { return pane.ticks.load() >= 2; }));
    // A tick held inside the refresh (the one under way when the hold came, or the next); the
    // stop runs while it is held.
    pane.hold = true;
    ASSERT_TRUE(WaitFor([&] { return pane.held.load(); }));
    std::atomic<bool> stopped{false}, tickRanAtStop{true};
    std::thread stopper([&] {
        EXPECT_TRUE(pane.StopStripRefresh());
        tickRanAtStop = pane.inTick.load();
        stopped = true;
    });
    pane.hold = false;
    stopper.join();
    EXPECT_FALSE(tickRanAtStop.load()) << "the stop returned while a tick was still in the pane";
    const int after = pane.ticks.load();
    // The thread goes on with other work; this pane hears no more.
    CountingPane other;
    ASSERT_EQ(other.StartStripRefresh(&thread, 40), S_OK);
    ASSERT_TRUE(WaitFor([&] { return other.ticks.load() >= 3; }));
    EXPECT_EQ(pane.ticks.load(), after);
    EXPECT_FALSE(pane.StopStripRefresh());
    other.StopStripRefresh();
    thread.Stop();
}

// A tick finds the strip array held by the user-interface thread: it skips, and does not wait.
TEST(StripRefresh, ATickSkipsWhileTheStripArrayIsHeld) {
    CScheduleThread thread;
    ASSERT_TRUE(thread.Start(0));
    CountingPane pane;
    CountingPane witness;
    {
        std::lock_guard<std::recursive_mutex> held(pane.StripLock());
        ASSERT_EQ(pane.StartStripRefresh(&thread, 50), S_OK);
        ASSERT_EQ(witness.StartStripRefresh(&thread, 50), S_OK);
        // The witness is called in the same passes; while the lock is held the pane never is.
        ASSERT_TRUE(WaitFor([&] { return witness.ticks.load() >= 3; }));
        EXPECT_EQ(pane.ticks.load(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return pane.ticks.load() >= 1; }));
    pane.StopStripRefresh();
    witness.StopStripRefresh();
    thread.Stop();
}

}  // namespace
