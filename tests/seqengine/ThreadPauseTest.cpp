// The play and input threads pause themselves between pieces of work, never inside one.
#include "seqengine/ThreadPause.h"

#include <gtest/gtest.h>

#include <atomic>

#include "model/SeqEngineThread.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

struct Worker {
    CThreadPause pause;
    std::atomic<int> done{0};
    std::atomic<bool> inside{false};
    // Calls of Run begun and returned: one more begun than returned while the thread is in it.
    std::atomic<int> tries{0};
    std::atomic<int> returns{0};
    std::atomic<pid_t> tid{0};
    HANDLE entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bool holdFirst = false;
    ~Worker() {
        CloseHandle(entered);
        CloseHandle(release);
    }

    // One piece of work a wake; the first may be held inside until released.
    static DWORD Body(CSeqEngineThread* thread, void* context) {
        auto* w = static_cast<Worker*>(context);
        w->tid = talvotest::CurrentThreadId();
        while (!thread->EndRequested()) {
            ++w->tries;
            w->pause.Run(thread, [&] {
                w->inside = true;
                SetEvent(w->entered);
                if (w->holdFirst && w->done == 0) WaitForSingleObject(w->release, INFINITE);
                ++w->done;
                w->inside = false;
            });
            ++w->returns;
            WaitForSingleObject(thread->GetWakeEvent(), 5);
        }
        return 0;
    }
};

TEST(ThreadPause, PauseWaitsForTheWorkInHandThenHoldsTheThread) {
    Worker w;
    w.holdFirst = true;
    CSeqEngineThread thread;
    ASSERT_TRUE(thread.Start(&Worker::Body, &w, 0));
    ASSERT_EQ(WaitForSingleObject(w.entered, 5000), WAIT_OBJECT_0);

    struct Pauser {
        Worker* worker;
        std::atomic<bool> paused{false};
        std::atomic<pid_t> tid{0};
    } args{&w};
    HANDLE pauser = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* args = static_cast<Pauser*>(p);
            args->tid = talvotest::CurrentThreadId();
            args->worker->pause.Pause();
            args->paused = true;
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(pauser, nullptr);
    // The pauser asleep in Pause (the piece holds the lock it waits for), or already past it.
    ASSERT_TRUE(talvotest::WaitUntil(
        [&] { return args.paused || (args.tid != 0 && talvotest::ThreadAsleep(args.tid)); }));
    EXPECT_FALSE(args.paused.load());  // still inside the first piece
    SetEvent(w.release);
    ASSERT_EQ(WaitForSingleObject(pauser, 5000), WAIT_OBJECT_0);
    CloseHandle(pauser);
    EXPECT_TRUE(args.paused.load());
    EXPECT_FALSE(w.inside.load());

    // Held: asleep inside Run, which began after the last return and has not returned. The piece
    // itself never sleeps (only the first was held), so a thread that ran one would have returned
    // before it slept again: a pause that let a piece start can never look held.
    const auto held = [&] {
        const int tries = w.tries, returns = w.returns;
        const bool asleep = talvotest::ThreadAsleep(w.tid);
        return asleep && tries == returns + 1 && w.tries == tries && w.returns == returns;
    };
    ASSERT_TRUE(talvotest::WaitUntil(held));
    const int before = w.done, tries = w.tries;
    // However often it is woken, no piece starts and Run is not left.
    for (int i = 0; i < 5; ++i) {
        thread.Wake();
        ASSERT_TRUE(talvotest::WaitUntil(held)) << "wake " << i;
        EXPECT_EQ(w.tries.load(), tries) << "wake " << i;
    }
    EXPECT_EQ(w.done.load(), before);
    EXPECT_TRUE(w.pause.IsPaused());

    // A piece may have run between the release and the pause: wait for a new one.
    ResetEvent(w.entered);
    w.pause.Resume();
    thread.Wake();
    ASSERT_EQ(WaitForSingleObject(w.entered, 5000), WAIT_OBJECT_0);
    EXPECT_GT(w.done.load() + (w.inside ? 1 : 0), before);

    // A paused thread still ends when asked.
    w.pause.Pause();
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
}

}  // namespace
