#include "midiplugins/host/InputPulse.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// A clock that jumps to the end of each timed wait at once, up to a horizon it never reaches;
// there the thread blocks until signalled, and the test reads what happened.
class VirtualWaiter : public IPulseWaiter {
public:
    explicit VirtualWaiter(ULONGLONG horizon) : m_horizon(horizon) {}
    ULONGLONG NowMilliseconds() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_now;
    }
    BOOL WaitForInput(DWORD timeout) override {
        std::unique_lock<std::mutex> g(m_lock);
        if (m_signalled) {
            m_signalled = false;
            return TRUE;
        }
        if (timeout != INFINITE && m_now + timeout < m_horizon) {
            m_now += timeout;
            return FALSE;
        }
        m_parked = true;
        m_changed.notify_all();
        m_changed.wait(g, [this] { return m_signalled; });
        m_parked = false;
        m_signalled = false;
        return TRUE;
    }
    void SignalInput() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_signalled = true;
        m_changed.notify_all();
    }
    // Waits (at most 10 s of real time) until the thread has run up to the horizon.
    bool WaitParked() {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, 10s, [this] { return m_parked && !m_signalled; });
    }
    bool Parked() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_parked;
    }
    void MoveHorizon(ULONGLONG horizon) {
        std::lock_guard<std::mutex> g(m_lock);
        m_horizon = horizon;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    ULONGLONG m_now = 0;
    ULONGLONG m_horizon;
    bool m_signalled = false;
    bool m_parked = false;
};

// Records the virtual time of every pulse; a pass may be made to block.
class Engine : public IMidiInputEngine {
public:
    explicit Engine(IPulseWaiter* clock) : m_clock(clock) {}
    void RunDueScheduledActions() override { ++wakes; }
    BOOL HasUnreadInput() override { return FALSE; }
    HRESULT ProcessMidiInputRing() override { return S_OK; }
    HRESULT RunMidiInputPass(CMidiDataQueue* queue, LONG offset) override {
        int count = -1;
        queue->GetCount(&count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(offset, 0);
        std::unique_lock<std::mutex> g(m_lock);
        pulses.push_back(m_clock->NowMilliseconds());
        if (block) {
            inside = true;
            m_changed.notify_all();
            m_changed.wait(g, [this] { return !block; });
            inside = false;
        }
        return S_OK;
    }
    bool WaitInside() {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, 10s, [this] { return inside; });
    }
    void Unblock() {
        std::lock_guard<std::mutex> g(m_lock);
        block = false;
        m_changed.notify_all();
    }
    std::vector<ULONGLONG> Pulses() {
        std::lock_guard<std::mutex> g(m_lock);
        return pulses;
    }
    std::atomic<int> wakes{0};
    bool block = false;

private:
    IPulseWaiter* m_clock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ULONGLONG> pulses;
    bool inside = false;
};

}  // namespace

// 25 ms pulses for 5 virtual seconds: 200 of them, each one interval after the one before.
TEST(InputPulse, PulsesKeepTheirCadenceOnTheVirtualClock) {
    VirtualWaiter clock(5000);
    Engine engine(&clock);
    CMfxInputPulseThread thread({&engine, &clock, 25, -1, 3000});
    EXPECT_EQ(thread.GetPulseInterval(), 25);
    EXPECT_EQ(thread.GetRunPriority(), 2);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    CPulseHolds holds(&thread);
    holds.Begin();
    thread.Resume();
    ASSERT_TRUE(clock.WaitParked());
    const std::vector<ULONGLONG> pulses = engine.Pulses();
    ASSERT_EQ(pulses.size(), 200u);
    for (size_t i = 0; i < pulses.size(); ++i) ASSERT_EQ(pulses[i], 25 * i) << i;
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
}

// The thread asks for its priority when it starts: granted, it runs with it (time critical as
// real-time scheduling); refused (a process without the rights), it keeps running with what the
// system gave and says why.
TEST(InputPulse, TheThreadRunsAtThePriorityItAsksForWhereTheSystemAllows) {
    const struct {
        LONG option;
        int priority;
    } cases[] = {{1, THREAD_PRIORITY_ABOVE_NORMAL}, {2, THREAD_PRIORITY_HIGHEST}, {3, THREAD_PRIORITY_TIME_CRITICAL},
                 {7, THREAD_PRIORITY_HIGHEST}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        VirtualWaiter clock(0);
        Engine engine(&clock);
        CMfxInputPulseThread thread({&engine, &clock, 25, c.option, 3000});
        TalvoThreadSchedule s{};
        EXPECT_FALSE(thread.GetAppliedSchedule(&s));  // no thread yet
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(talvotest::WaitUntil([&] { return thread.GetAppliedSchedule(&s) != FALSE; }));
        EXPECT_EQ(s.requested, c.priority);
        if (!s.refused) {
            EXPECT_EQ(s.effective, c.priority) << s.text;
            if (c.priority == THREAD_PRIORITY_TIME_CRITICAL) {
                EXPECT_EQ(s.policy, SCHED_FIFO) << s.text;
            }
        } else {
            EXPECT_NE(s.refusedError, 0) << s.text;
            EXPECT_LE(s.effective, c.priority) << s.text;  // never more than asked
        }
        // The thread works either way.
        CPulseHolds holds(&thread);
        holds.Begin();
        thread.Resume();
        clock.MoveHorizon(100);
        clock.SignalInput();
        ASSERT_TRUE(clock.WaitParked());
        EXPECT_FALSE(engine.Pulses().empty());
        holds.End();
        thread.Stop();
    }
}

// One context ending a pulse it never began leaves the other context's pulse running; a context
// that goes gives back what it still holds.
TEST(InputPulse, AnExtraEndPulseLeavesOthersPulsing) {
    VirtualWaiter clock(1000);
    Engine engine(&clock);
    CMfxInputPulseThread thread({&engine, &clock, 0, 3, 3000});
    EXPECT_EQ(thread.GetPulseInterval(), 25);  // below 1 gives 25
    EXPECT_EQ(thread.GetRunPriority(), 15);
    ASSERT_TRUE(thread.Start());
    thread.Resume();
    CPulseHolds a(&thread);
    {
        CPulseHolds b(&thread);
        a.Begin();
        b.Begin();
        b.Begin();
        EXPECT_TRUE(a.End());
        EXPECT_FALSE(a.End());  // ignored
        EXPECT_EQ(a.GetCount(), 0);
        EXPECT_EQ(thread.GetPulseClientCount(), 2);
    }
    EXPECT_EQ(thread.GetPulseClientCount(), 0);
    a.Begin();
    ASSERT_TRUE(clock.WaitParked());
    EXPECT_EQ(engine.Pulses().size(), 40u);
    thread.Stop();
}

// A stop that cannot wait for a pass to end leaves the thread its state; the thread finishes
// on its own once the pass returns, without touching freed memory.
TEST(InputPulse, StopNeverFreesARunningThread) {
    VirtualWaiter clock(100000);
    Engine engine(&clock);
    engine.block = true;
    pid_t tid = 0;
    {
        CMfxInputPulseThread thread({&engine, &clock, 25, 1, 50});
        const std::set<pid_t> before = talvotest::ThreadIds();
        ASSERT_TRUE(thread.Start());
        tid = talvotest::NewThreadId(before, talvotest::ThreadIds());
        ASSERT_NE(tid, 0);
        CPulseHolds holds(&thread);
        holds.Begin();
        thread.Resume();
        ASSERT_TRUE(engine.WaitInside());
        thread.Stop();  // gives up after 50 ms
        holds.End();
    }
    engine.Unblock();
    // The detached thread ends after its pass; once it is gone nothing more can be pulsed.
    ASSERT_TRUE(talvotest::WaitUntil([tid] { return talvotest::ThreadIds().count(tid) == 0; }));
    EXPECT_EQ(engine.Pulses().size(), 1u);
}

// A suspended thread runs no pass until resumed; a signal wakes it for input without a pulse.
TEST(InputPulse, SuspendHoldsPassesAndSignalsWakeForInput) {
    VirtualWaiter clock(100);
    Engine engine(&clock);
    CMfxInputPulseThread thread({&engine, &clock, 25, -1, 3000});
    const std::set<pid_t> before = talvotest::ThreadIds();
    ASSERT_TRUE(thread.Start());
    const pid_t tid = talvotest::NewThreadId(before, talvotest::ThreadIds());
    ASSERT_NE(tid, 0);
    thread.Resume();
    clock.SignalInput();
    ASSERT_TRUE(clock.WaitParked());
    EXPECT_GE(engine.wakes.load(), 1);
    EXPECT_TRUE(engine.Pulses().empty());
    thread.Suspend();
    CPulseHolds holds(&thread);
    holds.Begin();
    // With a pulse due and input signalled, a thread that ignored the suspension could not
    // sleep: asleep outside the clock's wait, it sleeps on the suspension.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return !clock.Parked() && talvotest::ThreadAsleep(tid); }));
    EXPECT_TRUE(engine.Pulses().empty());
    thread.Resume();
    ASSERT_TRUE(clock.WaitParked());
    EXPECT_EQ(engine.Pulses().size(), 4u);
    thread.Stop();
}

// On the real clock and event: a pulse hold gives pulses about one interval apart.
TEST(InputPulse, RealWaiterPulsesOnTheEngineEvent) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    CInputEventWaiter waiter(event);
    Engine engine(&waiter);
    ULONGLONG start = 0;
    {
        CMfxInputPulseThread thread({&engine, &waiter, 10, -1, 3000});
        ASSERT_TRUE(thread.Start());
        thread.Resume();
        CPulseHolds hold(&thread);
        // The cadence starts at the hold: the first pulse is due at once, the n-th n intervals on.
        start = waiter.NowMilliseconds();
        hold.Begin();
        // Until five pulses came (a busy machine may hold the thread back).
        talvotest::WaitUntil([&] { return engine.Pulses().size() >= 5; });
        thread.Stop();
    }
    const std::vector<ULONGLONG> pulses = engine.Pulses();
    ASSERT_GE(pulses.size(), 5u);
    // A fixed cadence: no pulse is early against the cadence's start (the clock reads whole
    // milliseconds, so a pulse may read one less). A first pulse that woke late must not make the
    // next, on time, look early, so each is held to the start, not to the first pulse. The exact
    // cadence is proved on the virtual clock.
    for (size_t i = 0; i < pulses.size(); ++i) {
        EXPECT_GE(pulses[i] + 1, start + 10 * i) << i;
        if (i) {
            EXPECT_GE(pulses[i], pulses[i - 1]) << i;
        }
    }
    CloseHandle(event);
}
