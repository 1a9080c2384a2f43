// The play and input threads pause themselves between pieces of work, never inside one.
#include "seqengine/ThreadPause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "model/SeqEngineThread.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

struct Worker {
    CThreadPause pause;
    std::atomic<int> done{0};
    std::atomic<bool> inside{false};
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
        while (!thread->EndRequested()) {
            w->pause.Run(thread, [&] {
                w->inside = true;
                SetEvent(w->entered);
                if (w->holdFirst && w->done == 0) WaitForSingleObject(w->release, INFINITE);
                ++w->done;
                w->inside = false;
            });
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

    std::atomic<bool> paused{false};
    std::pair<Worker*, std::atomic<bool>*> args{&w, &paused};
    HANDLE pauser = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* args = static_cast<std::pair<Worker*, std::atomic<bool>*>*>(p);
            args->first->pause.Pause();
            *args->second = true;
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(pauser, nullptr);
    Sleep(20);
    EXPECT_FALSE(paused.load());  // still inside the first piece
    SetEvent(w.release);
    ASSERT_EQ(WaitForSingleObject(pauser, 5000), WAIT_OBJECT_0);
    CloseHandle(pauser);
    EXPECT_TRUE(paused.load());
    EXPECT_FALSE(w.inside.load());

    // Held: no piece starts, however often it is woken.
    const int before = w.done;
    for (int i = 0; i < 5; ++i) {
        thread.Wake();
        Sleep(2);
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
