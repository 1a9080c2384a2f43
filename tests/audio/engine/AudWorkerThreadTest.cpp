#include "audio/engine/AudWorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "tests/support/JackServer.h"
#include "tests/support/ThreadStates.h"

namespace {

// Each Run reports its entry and then waits for the test's go-ahead, so the test decides when
// the thread may go round its loop.
struct StepClient final : IAudThreadClient {
    HANDLE entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE proceed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> runs{0};
    DWORD Run() override {
        int n = ++runs;
        SetEvent(entered);
        WaitForSingleObject(proceed, INFINITE);
        return DWORD(100 + n);
    }
    ~StepClient() {
        CloseHandle(entered);
        CloseHandle(proceed);
    }
};

// A worker with no wait between passes, its thread inside the client's first Run.
void EnterFirstRun(CAudWorkerThread& worker, StepClient& client) {
    worker.SetClient(&client);
    worker.SetTimeout(0);
    ASSERT_TRUE(worker.Start());
    worker.Resume();
    ASSERT_EQ(WaitForSingleObject(client.entered, 5000), WAIT_OBJECT_0);
}

// Once the worker's thread sleeps it has done what it was going to: asleep in a paused wait, it
// ran nothing; asleep in a Run, it reported the entry first.
bool SleepsOutsideRun(pid_t tid, StepClient& client) {
    return talvotest::WaitUntil([tid] { return talvotest::ThreadAsleep(tid); }) &&
           WaitForSingleObject(client.entered, 0) == WAIT_TIMEOUT;
}

TEST(AudWorkerThread, StartsPausedAndRunsOnlyWhenResumed) {
    StepClient client;
    CAudWorkerThread worker;
    EXPECT_EQ(worker.GetTimeout(), 20u);
    worker.SetClient(&client);
    worker.SetTimeout(0);
    const std::set<pid_t> before = talvotest::ThreadIds();
    ASSERT_TRUE(worker.Start());
    const pid_t tid = talvotest::NewThreadId(before, talvotest::ThreadIds());
    ASSERT_NE(tid, 0);
    EXPECT_FALSE(worker.Start());  // a thread exists already
    EXPECT_TRUE(SleepsOutsideRun(tid, client));
    EXPECT_EQ(client.runs.load(), 0);

    worker.Resume();
    ASSERT_EQ(WaitForSingleObject(client.entered, 5000), WAIT_OBJECT_0);
    SetEvent(client.proceed);  // timeout 0: the next Run follows at once
    ASSERT_EQ(WaitForSingleObject(client.entered, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(client.runs.load(), 2);

    worker.Pause();  // while inside Run: the thread stops after it returns
    SetEvent(client.proceed);
    EXPECT_TRUE(SleepsOutsideRun(tid, client));
    EXPECT_EQ(client.runs.load(), 2);

    HANDLE thread = worker.GetThreadHandle();
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetThreadPriority(copy), THREAD_PRIORITY_IDLE);
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.HasThread());
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(copy, &exitCode));
    EXPECT_EQ(exitCode, 102u);  // the last value Run gave
    CloseHandle(copy);
    EXPECT_TRUE(worker.Stop());  // no thread: nothing to do

    // It can be started again.
    ASSERT_TRUE(worker.Start());
    worker.Resume();
    ASSERT_EQ(WaitForSingleObject(client.entered, 5000), WAIT_OBJECT_0);
    worker.Pause();  // first: a pass let go before it could be followed by another
    SetEvent(client.proceed);
    EXPECT_TRUE(worker.Stop());
}

struct CountClient : IAudThreadClient {
    std::atomic<int> runs{0};
    DWORD Run() override { return DWORD(++runs); }
};

TEST(AudWorkerThread, WakesDoNotCallRun) {
    CountClient client;
    CAudWorkerThread worker;
    worker.SetClient(&client);
    worker.SetTimeout(60000);  // Run would only come after a minute
    const std::set<pid_t> before = talvotest::ThreadIds();
    ASSERT_TRUE(worker.Start());
    const pid_t tid = talvotest::NewThreadId(before, talvotest::ThreadIds());
    ASSERT_NE(tid, 0);
    for (int i = 0; i < 20; ++i) {
        worker.Resume();
        worker.Pause();
    }
    worker.Resume();
    // Asleep with no wake left to take, the thread has answered every wake: in its minute's wait.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return talvotest::ThreadAsleep(tid); }));
    EXPECT_TRUE(worker.Stop());  // a stop wakes the thread and ends it without a Run
    EXPECT_EQ(client.runs.load(), 0);
}

// A stop waits for a pass under way, however long it takes, and the thread calls Run no more:
// a thread left running would call into a client its owner is tearing down. The thread, parked
// at idle priority, is asked to end at normal priority; the pass is let go once it has been.
TEST(AudWorkerThread, StopWaitsForThePassUnderWayAndRaisesAnIdleThread) {
    StepClient client;
    CAudWorkerThread worker;
    ASSERT_NO_FATAL_FAILURE(EnterFirstRun(worker, client));
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), worker.GetThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const auto requested = [&] {
        TalvoThreadSchedule schedule{};
        return TalvoGetThreadSchedule(thread, &schedule) ? schedule.requested : THREAD_PRIORITY_ERROR_RETURN;
    };
    EXPECT_EQ(requested(), THREAD_PRIORITY_IDLE);
    std::atomic<bool> stopped{false}, released{false};
    std::thread releaser([&] {
        // Raised before the stop's wait; a stop that never raises it is let go once it returns.
        talvotest::WaitUntil([&] { return requested() == THREAD_PRIORITY_NORMAL || stopped.load(); }, 60);
        released.store(true);
        SetEvent(client.proceed);
    });
    EXPECT_TRUE(worker.Stop());
    stopped.store(true);
    EXPECT_TRUE(released.load()) << "the stop returned while the pass still ran";
    EXPECT_FALSE(worker.HasThread());
    releaser.join();
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(client.runs.load(), 1);
    CloseHandle(thread);
}

// A pause that waits returns only after the pass that was running has returned: what the pass
// reads may be freed then. The pass is let go from another thread, whenever that gets to it after
// the pause was asked for.
TEST(AudWorkerThread, PauseAndWaitReturnsAfterTheRunningPass) {
    StepClient client;
    CAudWorkerThread worker;
    ASSERT_NO_FATAL_FAILURE(EnterFirstRun(worker, client));
    std::atomic<bool> released{false};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread releaser([&] {
        WaitForSingleObject(go, INFINITE);
        released.store(true);
        SetEvent(client.proceed);
    });
    // Asked first, so the pass let go cannot be followed by another before the pause is seen.
    worker.Pause();
    SetEvent(go);
    EXPECT_TRUE(worker.PauseAndWait());
    EXPECT_TRUE(released.load());
    EXPECT_EQ(WaitForSingleObject(client.entered, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(worker.PauseAndWait());  // already paused: at once
    releaser.join();
    EXPECT_TRUE(worker.Stop());
    CloseHandle(go);
}

}  // namespace
