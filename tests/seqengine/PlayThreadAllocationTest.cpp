// After warm-up the play thread allocates nothing per window: the manager's service pass, the
// real pump over a looping project (half its clips reading velocity and mute envelopes), the
// wait on the pump event; and the window itself makes no call that may wait.
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/PlayThread.h"
#include "platform/win/Thread.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/seqengine/TimerFixture.h"

namespace pumptest {
namespace {

// Hands each window to the real pump; the first call names the play thread for the count.
class PumpingTransport final : public ITimerTransport {
public:
    explicit PumpingTransport(CPlaybackPump* pump) : m_pump(pump) {}
    BOOL IsSequencerBusy() override { return TRUE; }
    BOOL PumpPlaybackWindow(SeqPlayBuffer* w) override {
        if (watch.load() && !named.exchange(true)) talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        // The whole thread is counted; of the calls that may wait, those of the window itself
        // (the thread's own wait for the pump event is its rest between windows).
        const long before = talvotest::CountedBlockingCalls();
        const BOOL ok = m_pump->PumpEvents(w, FALSE);
        windowBlocking.fetch_add(talvotest::CountedBlockingCalls() - before);
        entries.fetch_add(w->writeIndex.load());
        windows.fetch_add(1);
        if (w->wrap) wraps.fetch_add(1);
        return ok;
    }
    CTimerManager* GetCurrentTimerManager() override { return nullptr; }
    void ClearCountInFlag() override {}
    BOOL IsRecording() override { return FALSE; }
    void MmcLocate(LONG) override {}
    void MmcStop() override {}
    void MmcFollowLocate(LONG, BOOL) override {}
    BOOL BeginAutomationPlayback(LONGLONG) override { return TRUE; }
    void EndAutomationPlayback() override {}
    void RestoreTrackPlayState() override {}

    std::atomic<bool> watch{false};
    std::atomic<bool> named{false};
    std::atomic<long> entries{0};
    std::atomic<long> windows{0};
    std::atomic<long> wraps{0};
    std::atomic<long> windowBlocking{0};

private:
    CPlaybackPump* m_pump;
};

class PlayHost final : public IPlayThreadHost {
public:
    BOOL IsSequencerBusy() override { return TRUE; }
    CTimerManager* GetCurrentTimerManager() override { return manager; }
    int GetPumpIntervalMsec() override { return 100000; }  // only the pump event wakes it
    // The engine's own timed events, performed after every pass as the program's host does.
    DWORD PerformDueEvents() override { return timed ? timed->PerformDue(0, 0) : INFINITE; }
    CTimerManager* manager = nullptr;
    CEngineTimedEvents* timed = nullptr;
};

TEST_F(PumpTest, PlayThreadWindowsAfterWarmUpAllocateNothing) {
    LoopTo(38400);
    for (LONG id = 0; id < 8; ++id) {
        CStream* c = NewClip(id, id % 4);
        ASSERT_NE(c, nullptr);
        for (LONG t = 0; t < 40000; t += 30) {
            c->AppendEvent(Note(t, 36 + id, 100, 20, static_cast<int>(id)));
            if (t % 240 == 0) c->AppendEvent(Control(t, 7, 100, static_cast<int>(id)));
        }
        // Half the clips read their velocity and mute envelopes as they play.
        if (id % 2 == 0) {
            ASSERT_TRUE(AddRisingAndMutingEnvelopes(c, 38400));
        }
    }
    ASSERT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    plugIns.windows.reserve(1000);  // the fake's own records stay out of the count
    plugIns.notices.reserve(100);
    timertest::ScriptedTimerCore timerCore;
    timertest::ScriptedTimerProject project;
    project.loopOn = TRUE;
    project.loopStart = 0;
    project.loopEnd = 38400;  // 40 windows of 960 ticks a pass
    timertest::ScriptedTimerMedia media;
    PumpingTransport transport(pump.get());
    TimerServices s;
    s.core = &timerCore;
    s.project = &project;
    s.transport = &transport;
    s.media = &media;
    CTimerManagers set(s);
    CTimerManager* manager = set.GetTimerManager(0);
    ASSERT_TRUE(manager->Start(0, 0));

    HANDLE pumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(pumpEvent, nullptr);
    CLongMessageSender longSends(nullptr);
    CEngineTimedEvents timed(0, nullptr, longSends);
    PlayHost host;
    host.manager = manager;
    host.timed = &timed;
    CPlayThread thread(&host, pumpEvent, FALSE);
    ASSERT_TRUE(thread.Start(2, FALSE));
    transport.watch = true;
    thread.Resume();
    // The core's side: take the played window back and signal, one window at a time.
    // The pump is counted before the manager marks its window filled: a core that moved on in
    // between would find nothing ready and stop, so the window must be filled, not only pumped.
    auto nextFilled = [&] {
        const int i = timerCore.index.load();
        return (i == 1 ? timerCore.b : timerCore.a).filled.load() != 0;
    };
    auto step = [&] {
        const long before = transport.windows.load();
        timerCore.ConsumeCurrent();
        SetEvent(pumpEvent);
        for (int i = 0; i < 20000 && !(transport.windows.load() != before && nextFilled()); ++i) Sleep(1);
        return transport.windows.load() == before + 1;
    };
    for (int i = 0; i < 20000 && !(transport.windows.load() >= 2 && nextFilled()); ++i) Sleep(1);
    ASSERT_EQ(transport.windows.load(), 2);
    // Warm-up: one pass over the loop and into the next.
    for (int i = 0; i < 45; ++i) ASSERT_TRUE(step()) << i;
    const long wrapsBefore = transport.wraps.load();
    transport.windowBlocking = 0;
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        for (int i = 0; i < 80; ++i)
            if (!step()) return false;
        return true;
    });
    thread.Stop();
    // The thread is gone: its id may come back as another thread's, which must not be counted.
    talvotest::CountAllocationsOfThread(std::thread::id());
    CloseHandle(pumpEvent);
    EXPECT_TRUE(counts.ran);
    // The whole play thread: its pump calls and its waits for the pump event between them.
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts.Describe();
    EXPECT_EQ(transport.windowBlocking.load(), 0) << counts.Describe();
    EXPECT_EQ(transport.wraps.load() - wrapsBefore, 2);  // two loop wraps were counted too
    EXPECT_GT(transport.entries.load(), 3L * 8L * 1280L);
    EXPECT_FALSE(thread.HasFailed());
    EXPECT_GE(timed.GetLookCount(), 80u + 45u);  // a look after every pass
}

}  // namespace
}  // namespace pumptest
