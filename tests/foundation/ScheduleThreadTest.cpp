#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ScheduleThread.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/WaitUntil.h"

namespace {

// Records the timers it is called for; the test waits for a number of calls.
class Recorder : public IScheduleClient {
public:
    void OnTimer(DWORD timerId) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(timerId);
        m_changed.notify_all();
    }
    // The calls once there are at least n (a generous real-time bound keeps a fault from hanging).
    std::vector<DWORD> WaitFor(size_t n) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_calls.size() >= n; });
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<DWORD> m_calls;
};

class ScheduleThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
    }
    void TearDown() override {
        m_thread.Stop();
        TalvoClockUseVirtual(false);
    }
    // Moves the clock and has the thread look at its timers.
    void Advance(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        m_thread.Resume();
    }
    // Waits until the timer is gone (a one-shot timer is removed after its call returns).
    bool WaitGone(DWORD id, DWORD interval) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_thread.SetInterval(id, interval)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }
    CScheduleThread m_thread;
};

}  // namespace

TEST_F(ScheduleThreadTest, TimersFireInOrderOnTheVirtualClock) {
    Recorder r;
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD a = 0, b = 0, c = 0;
    ASSERT_TRUE(m_thread.AddTimer(&r, 100, &a, FALSE));
    ASSERT_TRUE(m_thread.AddTimer(&r, 100, &b, TRUE));
    ASSERT_TRUE(m_thread.AddTimer(&r, 250, &c, FALSE));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);

    Advance(99);
    Advance(1);  // both timers due at this tick, in id order, in one pass
    EXPECT_EQ(r.WaitFor(2), (std::vector<DWORD>{a, b}));
    ASSERT_TRUE(WaitGone(b, 100));

    Advance(100);
    EXPECT_EQ(r.WaitFor(3), (std::vector<DWORD>{a, b, a}));
    Advance(50);
    EXPECT_EQ(r.WaitFor(4), (std::vector<DWORD>{a, b, a, c}));

    // A new interval counts from now.
    ASSERT_TRUE(m_thread.SetInterval(c, 10));
    Advance(10);
    EXPECT_EQ(r.WaitFor(5), (std::vector<DWORD>{a, b, a, c, c}));

    EXPECT_FALSE(m_thread.SetInterval(99, 10));
    EXPECT_FALSE(m_thread.RemoveTimer(99));
    EXPECT_TRUE(m_thread.RemoveTimer(a));
    EXPECT_TRUE(m_thread.RemoveTimer(c));
    // With no timer left the ids start again at 1.
    DWORD again = 0;
    ASSERT_TRUE(m_thread.AddTimer(&r, 5, &again, TRUE));
    EXPECT_EQ(again, 1u);
}

TEST_F(ScheduleThreadTest, LastOneShotTimerResetsTheIds) {
    Recorder r;
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD id = 0;
    ASSERT_TRUE(m_thread.AddTimer(&r, 50, &id, TRUE));
    Advance(50);
    EXPECT_EQ(r.WaitFor(1), (std::vector<DWORD>{1}));
    ASSERT_TRUE(WaitGone(id, 50));
    DWORD next = 0;
    ASSERT_TRUE(m_thread.AddTimer(&r, 50, &next, TRUE));
    EXPECT_EQ(next, 1u);
}

TEST_F(ScheduleThreadTest, DueTestSurvivesTheTickWrap) {
    Recorder r;
    TalvoClockSet(0xFFFFFFE2ull);  // 30 ms before the 32-bit tick count wraps
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD wrapped = 0, sentinel = 0;
    ASSERT_TRUE(m_thread.AddTimer(&r, 100, &wrapped, FALSE));  // due at tick 70, after the wrap
    ASSERT_TRUE(m_thread.AddTimer(&r, 10, &sentinel, TRUE));   // due before the wrap
    Advance(10);
    // The sentinel's pass has looked at the wrapped timer first (lower id) and left it alone.
    EXPECT_EQ(r.WaitFor(1), (std::vector<DWORD>{sentinel}));
    ASSERT_TRUE(WaitGone(sentinel, 10));
    Advance(89);
    Advance(1);
    EXPECT_EQ(r.WaitFor(2), (std::vector<DWORD>{sentinel, wrapped}));
}

namespace {

// Removes its own timer and adds another from inside the call.
class Rearranger : public IScheduleClient {
public:
    explicit Rearranger(CScheduleThread* thread) : m_thread(thread) {}
    void OnTimer(DWORD timerId) override {
        m_calls.push_back(timerId);
        if (m_calls.size() == 1) {
            m_thread->RemoveTimer(timerId);
            m_thread->AddTimer(&m_other, 0, &m_added, TRUE);
        }
        m_seen = m_calls.size();
    }
    CScheduleThread* m_thread;
    Recorder m_other;
    DWORD m_added = 0;
    std::vector<DWORD> m_calls;
    std::atomic<size_t> m_seen{0};
};

}  // namespace

TEST_F(ScheduleThreadTest, CallbacksMayRemoveThemselvesAndAddTimers) {
    Rearranger self(&m_thread);
    Recorder later;
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD first = 0, second = 0;
    ASSERT_TRUE(m_thread.AddTimer(&self, 10, &first, TRUE));
    ASSERT_TRUE(m_thread.AddTimer(&later, 10, &second, FALSE));
    Advance(10);
    // The timer after the removed one is still called in that pass.
    EXPECT_EQ(later.WaitFor(1), (std::vector<DWORD>{second}));
    EXPECT_EQ(self.m_other.WaitFor(1).size(), 1u);
    EXPECT_EQ(self.m_calls, (std::vector<DWORD>{first}));
    EXPECT_FALSE(m_thread.RemoveTimer(first));
}

TEST_F(ScheduleThreadTest, StartAndStopRepeatedly) {
    Recorder r;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(m_thread.Start(i % 2 ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_NE(m_thread.GetThreadHandle(), nullptr);
        DWORD id = 0;
        if (i % 3) {
            ASSERT_TRUE(m_thread.AddTimer(&r, 1, &id, i % 2));
            EXPECT_EQ(id, 1u);  // Stop freed the timers of the last run
            Advance(1);
        }
        m_thread.Stop();
        EXPECT_EQ(m_thread.GetThreadHandle(), nullptr);
    }
    m_thread.Stop();  // stopping a stopped thread is harmless
}

namespace {

// Its call lasts until the stopping thread sleeps, waiting for it.
class SlowClient : public IScheduleClient {
public:
    explicit SlowClient(pid_t stopper) : m_stopper(stopper) {}
    void OnTimer(DWORD) override {
        started = true;
        talvotest::WaitUntil([this] { return talvotest::ThreadAsleep(m_stopper); });
        finished = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};

private:
    const pid_t m_stopper;
};

}  // namespace

TEST_F(ScheduleThreadTest, StopWaitsForARunningCallback) {
    SlowClient slow(talvotest::CurrentThreadId());
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD id = 0;
    ASSERT_TRUE(m_thread.AddTimer(&slow, 5, &id, FALSE));
    Advance(5);
    while (!slow.started) std::this_thread::yield();
    m_thread.Stop();
    EXPECT_TRUE(slow.finished);
}

namespace {

// Holds its call until the test's remover has set out to remove its timer, then keeps the thread
// a while longer, looking whether the removal has come back under it.
class HeldClient : public IScheduleClient {
public:
    void OnTimer(DWORD) override {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_removing; });
        guard.unlock();
        // A removal that does not wait comes back within these passes of the other thread.
        for (int i = 0; i < 20000 && !m_removed; ++i) std::this_thread::yield();
        if (m_removed) m_removedDuringCall = true;
        ++m_finished;
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_entered > 0; });
    }
    void SetRemoving() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_removing = true;
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_removing = false;
    std::atomic<bool> m_removed{false};
    std::atomic<bool> m_removedDuringCall{false};
    std::atomic<int> m_finished{0};
};

}  // namespace

// RemoveTimer from another thread while the timer's callback runs comes back only once the call
// has returned, and the client is never called again: its owner may free it straight away.
TEST_F(ScheduleThreadTest, RemoveTimerWaitsForItsCallbackInFlight) {
    auto held = std::make_unique<HeldClient>();
    Recorder other;
    ASSERT_TRUE(m_thread.Start(THREAD_PRIORITY_NORMAL));
    DWORD id = 0, otherId = 0;
    ASSERT_TRUE(m_thread.AddTimer(held.get(), 5, &id, FALSE));
    ASSERT_TRUE(m_thread.AddTimer(&other, 5, &otherId, FALSE));
    Advance(5);
    ASSERT_TRUE(held->WaitEntered());

    std::atomic<int> finishedAtReturn{-1};
    std::atomic<BOOL> removed{FALSE};
    std::thread remover([&] {
        held->SetRemoving();
        removed = m_thread.RemoveTimer(id);
        finishedAtReturn = held->m_finished.load();
        held->m_removed = true;
    });
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(finishedAtReturn, 1) << "RemoveTimer came back while its callback still ran";
    EXPECT_FALSE(held->m_removedDuringCall);
    EXPECT_EQ(held->m_entered, 1);
    held.reset();

    // Later passes call the other timer and never the freed client (the sanitizer would see it).
    const size_t seen = other.WaitFor(1).size();
    Advance(5);
    EXPECT_GT(other.WaitFor(seen + 1).size(), seen);
    EXPECT_FALSE(m_thread.RemoveTimer(id)) << "the timer is gone";
    EXPECT_TRUE(m_thread.RemoveTimer(otherId));
}

TEST(ScheduleThread, ProcessWideInstance) {
    CScheduleThread* t = GetScheduleThread();
    EXPECT_EQ(t, GetScheduleThread());
    ASSERT_TRUE(t->Start(THREAD_PRIORITY_NORMAL));
    EXPECT_NE(t->GetThreadHandle(), nullptr);
    t->Stop();
    EXPECT_EQ(t->GetThreadHandle(), nullptr);
}
