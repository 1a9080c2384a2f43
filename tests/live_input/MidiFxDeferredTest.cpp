// What a track's MIDI effect gives at the transport's notices, as the user hears it: the real
// core, pump and clock manager play a project whose track has the notice-giving test effect in its
// chain; the effect's events wait in the engine's timed event queue and reach the virtual output
// at their ticks, as the play thread performs what is due.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/events/MidiFxPlayer.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/SeqCoreImpl.h"
#include "tests/live_input/ClipMidiChains.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {
namespace {

class MidiFxDeferredTest : public HostTest {
protected:
    void SetUp() override {
        pumpPlugInsGiven = &player;
        pendingSysxGiven = &timed.Queue();
        projectServices.clipEffects = &clipChains;
        HostTest::SetUp();
        timed.SetPump(pump.get());
        player.SetDeferredMidi(&timed.Queue());
        ASSERT_TRUE(RegisterTestFx(kStartCueFxClass, u"" TALVO_START_CUE_FX, u"Start cue"));
    }
    void TearDown() override {
        if (host) host->StopPlayback(FALSE);
        if (CClip* c = cliptest::ClipOf(clip)) c->ReleaseEffects();
        if (insert) {
            insert->GetChain()->RemoveAll();
            seq->RemoveMidiFxInsert(kTrack);
            insert->Release();
        }
        HostTest::TearDown();
        timed.Queue().ClearTimedEvents();
    }
    // Track kTrack on output 0 with a note at tick 0 (key 60) that the times are read against, and
    // the effect in its chain.
    void MakeTrack(bool bypassed) {
        clip = NewClip(kTrack, 0);
        ASSERT_NE(clip, nullptr);
        clip->AppendEvent(HostNote(0, 60, 100, 120));
        clip->AppendEvent(HostNote(3840, 62, 100, 120));
        insert = new CMidiFxInsert(seq, {});
        ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
        FxPlugInInfo fx;
        fx.classId = kStartCueFxClass;
        ASSERT_EQ(insert->GetChain()->InsertPlugIn(0, &fx, 0), S_OK);
        if (bypassed) insert->GetChain()->SetPlugInBypass(0, 1);
    }
    // As the program's play thread does: after each step of the clock, what is due at the played
    // tick is performed.
    void Play(ULONGLONG ms) {
        auto* played = static_cast<seqcore::CSeqCore*>(core.get());
        for (ULONGLONG t = 0; t < ms; t += 5) {
            ASSERT_TRUE(TalvoMmAdvance(5));
            if (ISeqTimerManager* m = host->GetCurrentTimerManager()) m->Pump(FALSE);
            const seqcore::CSeqCore::PlayedPosition at = played->Played();
            timed.PerformDue(at.tick, at.jumps);
            if (host->PollTransport()) break;
        }
    }
    CStream* clip = nullptr;
    // The captured short messages as (ms after the key-60 note, bytes).
    std::vector<std::pair<long, std::string>> Heard() {
        std::vector<std::pair<long, std::string>> out;
        long first = -1;
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
            if (m.isLong || m.bytes.size() != 3) continue;
            if (first < 0 && m.bytes[0] == 0x90 && m.bytes[1] == 60 && m.bytes[2] > 0) first = long(m.time);
            out.emplace_back(long(m.time), HostBytes(m));
        }
        for (auto& h : out) h.first -= first;
        return out;
    }
    static long TimeOf(const std::vector<std::pair<long, std::string>>& heard, const std::string& bytes, int nth = 0) {
        for (const auto& h : heard)
            if (h.second == bytes && nth-- == 0) return h.first;
        return -100000;
    }
    static int CountOf(const std::vector<std::pair<long, std::string>>& heard, const std::string& prefix) {
        int n = 0;
        for (const auto& h : heard) n += h.second.rfind(prefix, 0) == 0;
        return n;
    }

    static constexpr LONG kTrack = 4;
    cliptest::ClipMidiChains clipChains;
    CMidiFxPlayer player;
    // Sends through the fixture engine's opened outputs.
    CEngineTimedEvents timed{3840, nullptr, longSends};
    CMidiFxInsert* insert = nullptr;
};

// At 120 beats a minute 960 ticks are 500 ms: the start notice's controller 240 ticks in is heard
// at 125 ms, its note at 250 ms and that note's end at 375 ms; the stop notice's note never. A
// stop while the note sounds ends it then; a stop before it starts sends neither. A bypassed
// effect, or a muted track, gives nothing, and every slot comes back to the pool.
TEST_F(MidiFxDeferredTest, WhatAnEffectGivesAtTheStartIsHeardAtItsTicks) {
    ASSERT_TRUE(ready);
    struct Case {
        const char* what;
        bool bypassed;
        bool muted;
        ULONGLONG playMs;
        long controllerMs, noteMs, endMs;  // -1: not heard
    };
    const Case cases[] = {
        {"playing", false, false, 1000, 125, 250, 375},
        {"stopped while the note sounds", false, false, 300, 125, 250, 300},
        {"stopped before the note", false, false, 200, 125, -1, -1},
        {"bypassed", true, false, 1000, -1, -1, -1},
        {"muted", false, true, 1000, -1, -1, -1},
    };
    ASSERT_NO_FATAL_FAILURE(MakeTrack(false));
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(kTrack, &track), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert->GetChain()->SetPlugInBypass(0, c.bypassed ? 1 : 0);
        track->GetStrip().SetMuteState(c.muted ? CStrip::kMuteExplicit : 0, c.muted ? 0 : CStrip::kMuteExplicit);
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        Play(c.playMs);
        host->StopPlayback(FALSE);
        Play(50);
        const auto heard = Heard();
        EXPECT_EQ(CountOf(heard, "90 1E"), 0);
        const struct {
            const char* bytes;
            long ms;
        } expected[] = {{"B0 0A 14", c.controllerMs}, {"90 48 5A", c.noteMs}, {"80 48 00", c.endMs}};
        for (const auto& x : expected) {
            SCOPED_TRACE(x.bytes);
            if (x.ms < 0) {
                EXPECT_EQ(CountOf(heard, x.bytes), 0);
                continue;
            }
            EXPECT_EQ(CountOf(heard, x.bytes), 1);
            EXPECT_NEAR(TimeOf(heard, x.bytes), x.ms, 6);
        }
        EXPECT_EQ(player.GetDeferredMidi().GetWaitingCount(), 0);
    }
    EXPECT_EQ(player.GetDeferredMidi().GetRefusedCount(), 0u);
    EXPECT_EQ(timed.GetUnsentCount(), 0u);
}

// The same effect in the clip's own chain instead of the track's: what it gives at the start is
// heard at the same ticks, and nothing while the clip's chain is bypassed or the track muted.
TEST_F(MidiFxDeferredTest, WhatAClipsEffectGivesAtTheStartIsHeardAtItsTicks) {
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(MakeTrack(false));
    insert->GetChain()->RemoveAll();
    CClip* owner = cliptest::ClipOf(clip);
    ASSERT_TRUE(owner && SUCCEEDED(owner->CreateEffects()));
    CClipMidiFxChain* chain = cliptest::ChainOf(clip);
    ASSERT_NE(chain, nullptr);
    FxEntryInfo info{};
    info.classId = kStartCueFxClass;
    ASSERT_EQ(chain->InsertPlugIn(0, info, 0, nullptr), S_OK);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(kTrack, &track), S_OK);
    const struct {
        const char* what;
        bool bypassed, muted;
        long controllerMs, noteMs;  // -1: not heard
    } cases[] = {{"playing", false, false, 125, 250}, {"bypassed", true, false, -1, -1}, {"muted", false, true, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chain->SetBypassed(c.bypassed ? TRUE : FALSE);
        track->GetStrip().SetMuteState(c.muted ? CStrip::kMuteExplicit : 0, c.muted ? 0 : CStrip::kMuteExplicit);
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        Play(1000);
        host->StopPlayback(FALSE);
        Play(50);
        const auto heard = Heard();
        for (const auto& [bytes, ms] : {std::pair<const char*, long>{"B0 0A 14", c.controllerMs}, {"90 48 5A", c.noteMs}}) {
            SCOPED_TRACE(bytes);
            EXPECT_EQ(CountOf(heard, bytes), ms < 0 ? 0 : 1);
            if (ms >= 0) {
                EXPECT_NEAR(TimeOf(heard, bytes), ms, 6);
            }
        }
        EXPECT_EQ(player.GetDeferredMidi().GetWaitingCount(), 0);
    }
}

// In a loop of two beats (1 s) the loop notice's note 120 ticks after the loop start is heard
// 62.5 ms into each pass after the jump.
TEST_F(MidiFxDeferredTest, WhatAnEffectGivesAtTheLoopIsHeardInEachPass) {
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(MakeTrack(false));
    SetLoop(0, 1920);
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    Play(2600);
    host->StopPlayback(FALSE);
    const auto heard = Heard();
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        const long start = TimeOf(heard, "90 3C 64", pass);
        ASSERT_GT(start, 900);
        long best = -100000;
        for (int k = 0; k < 4; ++k) {
            const long t = TimeOf(heard, "90 4A 50", k);
            if (t > start && t < start + 500) best = t;
        }
        EXPECT_NEAR(best - start, 62, 7);
    }
}

// The played position a reader takes while the clock steps names one place: at the jump back
// (when the notes still sounding are ended) it gives the new pass with the loop's start, never
// with the tick the last pass ended at, which would make everything of the new pass up to there
// due at the jump.
TEST_F(MidiFxDeferredTest, ALoopJumpGivesTheNewPassWithTheLoopsStart) {
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(MakeTrack(false));
    // Key 64 sounds over the loop's end: the jump ends it.
    clip->AppendEvent(HostNote(960, 64, 100, 2000));
    SetLoop(0, 1920);
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    auto* played = static_cast<seqcore::CSeqCore*>(core.get());
    std::vector<seqcore::CSeqCore::PlayedPosition> atEnds;
    TalvoMidiOutFaults faults;
    faults.duringShortSend = [&](DWORD message) {
        const bool ends64 = (message & 0xFFF0) == 0x4080 || ((message & 0xFFF0) == 0x4090 && (message >> 16 & 0x7F) == 0);
        if (ends64) atEnds.push_back(played->Played());
    };
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, faults));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    Play(1500);
    host->StopPlayback(FALSE);
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, TalvoMidiOutFaults{}));
    ASSERT_FALSE(atEnds.empty()) << "key 64 was never ended";
    EXPECT_EQ(atEnds.front().jumps, played->Played().jumps) << "the one jump in 1.5 s of a 1 s loop";
    EXPECT_EQ(atEnds.front().tick, 0) << "the new pass at tick " << atEnds.front().tick;
}

// Where due entries go in the allocation count: counted, not sent (the virtual output's capture
// grows as it records, which is the platform's and not the engine's).
struct CountingTarget final : ITimedEventTarget {
    void SendBank(LONG) override { ++other; }
    void SendMciCommand(LPCWSTR) override { ++other; }
    void SendLongMessage(LONG, const BYTE*, DWORD) override { ++other; }
    void SendShortMessage(LONG port, DWORD message, DWORD) override {
        if (port == 0 && message == 0x504A90) ++loopNotes;
        if (port == 0 && message == 0x004A80) ++loopNoteEnds;
    }
    std::atomic<int> loopNotes{0}, loopNoteEnds{0}, other{0};
};

// The pump on a thread of its own, as the play thread runs it, over a looped project: after its
// warm-up each pass defers the effect's loop note and performs it, allocating nothing on that
// thread; the note and its end are performed once a pass.
TEST_F(MidiFxDeferredTest, DeferringAndPerformingOnThePlayThreadAllocateNothing) {
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(MakeTrack(false));
    SetLoop(0, 1920);
    CountingTarget target;
    CTimedEventQueue queue(&target, 3840);
    player.SetDeferredMidi(&queue);
    PumpServices ps;
    ps.core = core.get();
    ps.ports = &ports;
    ps.plugIns = &player;
    ps.pendingSysx = &queue;
    CPlaybackPump own(ps);
    own.SetProject(seq);
    auto block = std::make_unique<SeqPlayBuffer>();
    constexpr int kPasses = 40;
    long counted = -1;
    std::thread playing([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        // Each pass of the loop as two windows, then the play position's sweep over it.
        auto pass = [&](bool first, DWORD jumps) {
            PumpWindow(own, block.get(), 0, 960, first, !first, false);
            PumpWindow(own, block.get(), 960, 1919, false, false, true);
            for (LONG t = 0; t < 1920; t += 60) queue.ProcessDueEvents(t, jumps);
        };
        pass(true, 0);
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        for (DWORD p = 1; p <= kPasses; ++p) pass(false, p);
        talvotest::PauseCounting(true);
        counted = talvotest::CountedAllocations();
    });
    playing.join();
    talvotest::CountAllocationsOfThread(std::thread::id());
    own.SetProject(nullptr);
    player.SetDeferredMidi(&timed.Queue());
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(target.loopNotes.load(), kPasses);
    EXPECT_EQ(target.loopNoteEnds.load(), kPasses);
    EXPECT_EQ(player.GetDeferredMidi().GetRefusedCount(), 0u);
    EXPECT_EQ(queue.GetOverflowCount(), 0u);
}

}  // namespace
}  // namespace hosttest
