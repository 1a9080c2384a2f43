/*
 * Checks the multimedia timer calls by moving a clock in milliseconds and comparing which
 * callbacks ran, at which time and in what order. Most tests pass a Fired record through the
 * timer's user value, and Record fills it in. The timer's work has to be finished before the
 * record is read, so the tests advance with TalvoMmAdvance or follow a bare clock move with
 * TalvoMmWaitIdle. The last test instead blocks a callback on purpose and uses real threads to
 * watch a synchronous kill wait for it.
 */
#include "platform/mm/Timer.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win/Sync.h"
#include "tests/platform/mm/MmFixture.h"
#include "tests/support/VirtualClock.h"

namespace {

// Lives on the test's stack and is reached from the callback by address, so its timer must be dead
// or idle before the test returns.
struct Fired {
    std::mutex lock;
    std::vector<std::pair<DWORD, UINT>> calls;  // (timeGetTime, timer id)
    int killAfter = 0;                         // kill itself on this call
    MMRESULT killResult = 0xFFFF;
};

void CALLBACK Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* fired = reinterpret_cast<Fired*>(user);
    std::lock_guard<std::mutex> lock(fired->lock);
    fired->calls.push_back({timeGetTime(), id});
    // The call is recorded first, so killAfter = 3 kills during the third call and that call is
    // still counted; 0 means never.
    if (fired->killAfter != 0 && static_cast<int>(fired->calls.size()) == fired->killAfter)
        fired->killResult = timeKillEvent(id);
}

using TimerTest = MmTest;

TEST_F(TimerTest, CapsAndPeriods) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 65u);
    // Four bytes cannot hold the two UINTs of TIMECAPS.
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_STRUCT);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);  // never begun
    EXPECT_EQ(timeBeginPeriod(7), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOERROR);
    // Begin and end pair up per period value: the one begin of 7 was used up by the end before.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);
    Fired fired;
    // A refused timer is reported as id 0, not as an error code; here for a zero delay, a missing
    // callback and an unaccepted flag in turn.
    EXPECT_EQ(timeSetEvent(0, 1, Record, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, Record, 0, 0x8000), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

TEST_F(TimerTest, PeriodicFiresOncePerPeriodAtItsTime) {
    Fired fired;
    const DWORD t0 = timeGetTime();
    const UINT id = timeSetEvent(5, 1, Record, reinterpret_cast<DWORD_PTR>(&fired), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(TalvoMmAdvance(23));
    // Periods of 5 ms fall due at 5, 10, 15 and 20 within the 23 ms; the next is at 25.
    ASSERT_EQ(fired.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fired.calls[i].first, t0 + 5 * (i + 1));
        EXPECT_EQ(fired.calls[i].second, id);
    }
    // A clock moved by hand in one jump: still once per period.
    TalvoClockAdvance(17);  // to t0 + 40
    // Moving the clock does not by itself mean the callbacks have run, so the count is read after
    // this wait. 40 / 5 gives 8 calls in total.
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(fired.calls.size(), 8u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    // Another 20 ms would bring four more calls if the killed timer were still running.
    ASSERT_TRUE(TalvoMmAdvance(20));
    EXPECT_EQ(fired.calls.size(), 8u);
}

TEST_F(TimerTest, OneShotAndTimersInTimeOrder) {
    Fired fired;
    const DWORD t0 = timeGetTime();
    const UINT a = timeSetEvent(3, 1, Record, reinterpret_cast<DWORD_PTR>(&fired), TIME_PERIODIC);
    const UINT b = timeSetEvent(2, 1, Record, reinterpret_cast<DWORD_PTR>(&fired), TIME_PERIODIC);
    const UINT once = timeSetEvent(5, 1, Record, reinterpret_cast<DWORD_PTR>(&fired), TIME_ONESHOT);
    ASSERT_TRUE(TalvoMmAdvance(6));
    // Calls come by due time, not by timer. At t0 + 6 both periodic timers are due, and the one
    // set first goes first.
    const std::vector<std::pair<DWORD, UINT>> expected = {
        {t0 + 2, b}, {t0 + 3, a}, {t0 + 4, b}, {t0 + 5, once}, {t0 + 6, a}, {t0 + 6, b}};
    EXPECT_EQ(fired.calls, expected);
    EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);  // gone after it fired
    EXPECT_EQ(timeKillEvent(a), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
}

TEST_F(TimerTest, KillInsideTheCallbackEndsIt) {
    Fired fired;
    fired.killAfter = 3;
    // The synchronous flag makes a kill wait for a running callback. Here the callback is the one
    // killing, so waiting for itself would hang the test.
    ASSERT_NE(timeSetEvent(1, 1, Record, reinterpret_cast<DWORD_PTR>(&fired), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS), 0u);
    ASSERT_TRUE(TalvoMmAdvance(10));
    // Ten periods pass, but the kill in the third call stops the other seven.
    EXPECT_EQ(fired.calls.size(), 3u);
    EXPECT_EQ(fired.killResult, TIMERR_NOERROR);
}

TEST_F(TimerTest, EventIsSetEachPeriod) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // With the event flag, the callback argument carries an event handle instead of a function.
    const UINT id = timeSetEvent(4, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                                 TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(TalvoMmAdvance(3));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(TalvoMmAdvance(1));
    // The event is auto-reset, so this wait also takes the signal. The zero timeout only polls.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    CloseHandle(event);
}

// The scheduler state letter of a thread of this process ('R' running, 'S' sleeping in the
// kernel), 0 when it cannot be read.
char ThreadState(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself hold spaces or a ')', so the search is
    // for the last one. In "12 (a b) S" it is at index 7 and the state at 9.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// A bounded poll of a condition (10 s).
template <class Condition>
bool WaitUntil(Condition condition) {
    // The steady clock is real time, unaffected by the clock the tests move.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A synchronous kill from another thread returns only after the running callback is done.
struct Blocking {
    // Handshake between the callback and the test: entered says it is running, release lets it go,
    // finished is set as its last act.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

void CALLBACK Block(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* b = reinterpret_cast<Blocking*>(user);
    b->entered = true;
    while (!b->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b->finished = true;
}

TEST_F(TimerTest, SynchronousKillWaitsForTheRunningCallback) {
    Blocking b;
    const UINT id = timeSetEvent(1, 1, Block, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    // This call has to return while Block is still held, since the test itself lets it go later.
    TalvoClockAdvance(1);
    while (!b.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> finishedAtKill{false}, killed{false};
    std::atomic<long> killerTid{0};
    std::thread killer([&] {
        // Published just before the kill, so the test can look up this thread's state.
        killerTid = long(syscall(SYS_gettid));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        // Taken the moment the kill returns; a later reading could be true even if the kill had
        // not waited.
        finishedAtKill = b.finished.load();
        killed = true;
    });
    // The callback is let go once the kill waits for it: the killer thread sleeps in the kernel.
    ASSERT_TRUE(WaitUntil([&] { return killerTid.load() != 0 && ThreadState(killerTid.load()) == 'S'; }))
        << "the kill never waited";
    // Must be checked before release is set, while the callback cannot have finished.
    EXPECT_FALSE(killed.load()) << "the kill returned while the callback still ran";
    b.release = true;
    killer.join();
    EXPECT_TRUE(finishedAtKill);
}

}  // namespace
