// The timer managers over a real project's tempo map, loop and engine lock, pumping through the
// real pump.
#include <atomic>
#include <future>
#include <thread>

#include "model/TempoMap.h"
#include "seqengine/ProjectLoop.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqPumpTiming.h"
#include "seqengine/SeqTimerProject.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/seqengine/TimerFixture.h"

namespace pumptest {
namespace {

class RealPumpTransport final : public ITimerTransport {
public:
    explicit RealPumpTransport(CPlaybackPump* pump) : m_pump(pump) {}
    BOOL IsSequencerBusy() override { return TRUE; }
    BOOL PumpPlaybackWindow(SeqPlayBuffer* w) override {
        m_pump->PumpEvents(w, FALSE);
        windows.push_back({w->startTick, w->endTick, w->word1, w->wrap, w->word2});
        for (int i = 0; i < w->writeIndex.load(); ++i) {
            const SeqPlayEntry& e = w->entries[i];
            if (e.kindMsg >> 28 == kPlayShortMsg && (e.kindMsg & 0xF0) == 0x90) noteTicks.push_back(static_cast<LONG>(e.tick));
        }
        return TRUE;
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
    std::vector<timertest::WindowShot> windows;
    std::vector<LONG> noteTicks;

private:
    CPlaybackPump* m_pump;
};

// The timer pass looks ahead by the pump timing its view was made with: the process's pump
// functions, with no engine bound, set another value that is not its.
TEST(SeqTimerProjectTiming, LooksAheadByTheTimingItWasMadeWith) {
    CSeqPumpTiming own;
    own.SetPumpInterval(800);
    SetPumpInterval(40);
    CSeqTimerProject view(&own);
    CSeqTimerProject bare;
    EXPECT_EQ(view.GetPumpLookaheadMsec(), 800);
    EXPECT_EQ(bare.GetPumpLookaheadMsec(), CSeqPumpTiming::kDefaultPumpIntervalMsec);
    // Three latencies once the latency is half the interval or more.
    own.SetAudioLatency(400);
    EXPECT_EQ(view.GetPumpLookaheadMsec(), 1200);
    own.SetAudioLatency(399);
    EXPECT_EQ(view.GetPumpLookaheadMsec(), 800);
    EXPECT_EQ(GetPumpIntervalMsec(), 40);
    SetPumpInterval(CSeqPumpTiming::kDefaultPumpIntervalMsec);
}

TEST_F(PumpTest, ProjectViewReadsTempoLoopAndTime) {
    CSeqTimerProject view;
    EXPECT_FALSE(view.HasProject());
    EXPECT_EQ(view.MsecToTicks(500), 0);
    EXPECT_TRUE(view.TryEnterEngineLock());  // no project: nothing to hold
    view.SetProject(seq);
    EXPECT_TRUE(view.HasProject());
    // The default tempo, 100 a minute: 960 ticks are 600 ms.
    EXPECT_EQ(view.GetCurrentTempo(), 10000u);
    EXPECT_EQ(view.TicksToMsec(960), 600);
    TempoEntry e;
    MakeTempoEntry(&e, 0, 12000);
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, e, nullptr));
    EXPECT_EQ(view.GetCurrentTempo(), 12000u);
    EXPECT_EQ(view.TicksToMsec(960), 500);
    EXPECT_EQ(view.MsecToTicks(1000), 1920);
    EXPECT_EQ(view.TicksToRefTime(1920), 10000000);
    // The loop the transport plays: both switches of the transport settings on, ends rounded
    // half up to whole ticks. The From and Thru selection is no loop, even with its flag on.
    EXPECT_FALSE(view.IsLoopOn());
    seq->SetFromTime(0);
    seq->SetThruTime(1920LL << 16);
    seq->SetAutoPunch(TRUE);
    EXPECT_FALSE(view.IsLoopOn());
    seq->m_loop.m_loopStart = (100LL << 16) + 0x7FFF;
    seq->m_loop.m_loopEnd = (7680LL << 16) + 0x8000;
    seq->m_loop.m_loopEnable = TRUE;
    seq->m_loop.PublishLoop();
    EXPECT_FALSE(view.IsLoopOn());
    seq->m_loop.m_loopArmed = TRUE;
    seq->m_loop.PublishLoop();
    EXPECT_TRUE(view.IsLoopOn());
    EXPECT_EQ(view.GetLoopStartTicks(), 100);
    EXPECT_EQ(view.GetLoopEndTicks(), 7681);
    seq->m_loop.m_loopEnd = 100LL << 16;  // an empty loop is no loop
    seq->m_loop.PublishLoop();
    EXPECT_FALSE(view.IsLoopOn());
    // The project's engine lock: held by an edit elsewhere, the view's try fails.
    ASSERT_TRUE(view.TryEnterEngineLock());
    std::promise<BOOL> other;
    std::thread([&] { other.set_value(view.TryEnterEngineLock()); }).join();
    EXPECT_FALSE(other.get_future().get());
    view.LeaveEngineLock();
    EXPECT_FALSE(view.UsesAudioEngine());
    EXPECT_FALSE(view.IsAudioTopologyRunning());
}

// Tempo 120 from the project's own tempo map, look-ahead 500 ms, loop 0..7680, a note every
// 240 ticks on one track: the windows cut at 7679 and start again at 0, and each window carries
// the notes that fall in it.
// The play thread reads the loop (as the pump and the timer see it) while the editing thread sets
// it whole, copies it in or changes it field by field: every read is a loop that was set.
TEST_F(PumpTest, ThePlayThreadSeesOnlyLoopsTheEditingThreadSet) {
    // Loop k runs from k * 1000 ticks for k + 1 ticks and is in force for odd k.
    constexpr int kLoops = 5;
    auto startOf = [](int k) { return LONGLONG(k) * 1000; };
    auto endOf = [&](int k) { return startOf(k) + k + 1; };
    CSeqTimerProject view;
    view.SetProject(seq);
    seq->m_loop.SetLoop(FALSE, startOf(0) << 16, endOf(0) << 16);
    std::atomic<long> reads{0}, torn{0}, inForceSeen{0};
    std::atomic<bool> done{false};
    std::thread play([&] {
        while (!done.load()) {
            LONGLONG s = -1, e = -1;
            if (GetProjectLoopInForce(seq, &s, &e)) {
                const LONGLONG k = (s >> 16) / 1000;
                if (s != startOf(int(k)) << 16 || e != endOf(int(k)) << 16 || k % 2 != 1) ++torn;
                ++inForceSeen;
            }
            // The timer's ends: each from a loop that was set, whichever that was.
            const LONG from = view.GetLoopStartTicks(), to = view.GetLoopEndTicks();
            if (from % 1000 != 0 || from / 1000 >= kLoops || to < 0 || to % 1000 >= kLoops + 1 ||
                to % 1000 == 0)
                ++torn;
            ++reads;
        }
    });
    CSeqShuttleProps other;
    long written = 0;
    while (written < 20000 || reads.load() < 20000 || inForceSeen.load() == 0) {
        const int k = int(written % kLoops);
        switch (written % 3) {
        case 0: seq->m_loop.SetLoop(k % 2, startOf(k) << 16, endOf(k) << 16); break;
        case 1:
            other.SetLoop(k % 2, startOf(k) << 16, endOf(k) << 16);
            seq->m_loop.CopyFrom(other);
            break;
        default:
            seq->m_loop.m_loopEnable = seq->m_loop.m_loopArmed = k % 2;
            seq->m_loop.m_loopStart = startOf(k) << 16;
            seq->m_loop.m_loopEnd = endOf(k) << 16;
            seq->m_loop.PublishLoop();
        }
        ++written;
    }
    done.store(true);
    play.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(PumpTest, ManagerOverTheProjectLoopsThroughThePump) {
    TempoEntry e;
    MakeTempoEntry(&e, 0, 12000);
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, e, nullptr));
    LoopTo(7680);
    CStream* clip = NewClip(1, 0);
    ASSERT_NE(clip, nullptr);
    for (LONG t = 0; t < 9600; t += 240) clip->AppendEvent(Note(t, 60, 100, 120));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    timertest::ScriptedTimerCore timerCore;
    CSeqTimerProject view;
    view.SetProject(seq);
    RealPumpTransport transport(pump.get());
    timertest::ScriptedTimerMedia media;
    TimerServices s;
    s.core = &timerCore;
    s.project = &view;
    s.transport = &transport;
    s.media = &media;
    CTimerManagers set(s);
    CTimerManager* m = set.GetTimerManager(0);
    ASSERT_EQ(view.GetPumpLookaheadMsec(), 500);
    m->Prepare();
    ASSERT_TRUE(m->Start(0, 0));
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(m->Service(0), S_OK);
        timerCore.ConsumeCurrent();
    }
    using timertest::WindowShot;
    const std::vector<WindowShot> want = {
        {0, 960, 1, 0, 0},     {960, 1920, 0, 0, 0},  {1920, 2880, 0, 0, 0}, {2880, 3840, 0, 0, 0},
        {3840, 4800, 0, 0, 0}, {4800, 5760, 0, 0, 0}, {5760, 6720, 0, 0, 0}, {6720, 7679, 0, 0, 1},
        {0, 960, 0, 1, 0},     {960, 1920, 0, 0, 0}};
    EXPECT_EQ(transport.windows, want);
    // Every note once up to the loop end, none past it, then from the loop start again.
    std::vector<LONG> ticks;
    for (LONG t = 0; t < 7680; t += 240) ticks.push_back(t);
    for (LONG t = 0; t < 1920; t += 240) ticks.push_back(t);
    EXPECT_EQ(transport.noteTicks, ticks);
}

}  // namespace
}  // namespace pumptest
