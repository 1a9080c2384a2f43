// A track's MIDI effects as the user hears them: the real core, pump and clock manager play a
// project whose track has the transpose effect in its chain, the virtual output's capture is
// written as a Standard MIDI File and read with midicsv; live input echoed through the track goes
// through the effect too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/events/MidiFxPlayer.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/seqengine/FixedPortOwner.h"
#include "seqengine/PumpQueues.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {
namespace {

// {0B6F2C55-7E1D-4A39-8C0E-5D2B91F4A617}: a class nobody installed.
constexpr CLSID kMissingFx = {0x0B6F2C55, 0x7E1D, 0x4A39, {0x8C, 0x0E, 0x5D, 0x2B, 0x91, 0xF4, 0xA6, 0x17}};

class MidiFxPlaybackTest : public HostTest {
protected:
    void SetUp() override {
        pumpPlugInsGiven = &player;
        HostTest::SetUp();
        ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    }
    void TearDown() override {
        if (insert) {
            if (host) host->StopPlayback(FALSE);
            insert->GetChain()->RemoveAll();
            seq->RemoveMidiFxInsert(kTrack);
            insert->Release();
        }
        HostTest::TearDown();
    }
    // Track kTrack on output 0: three notes a beat apart and a volume change between them.
    void MakeTrack() {
        CStream* clip = NewClip(kTrack, 0);
        ASSERT_NE(clip, nullptr);
        clip->AppendEvent(HostNote(0, 60, 100, 240));
        CEvent volume(static_cast<BYTE>(EventKind::CONTROL));
        volume.SetCtrlNum(7);
        volume.SetCtrlVal(90);
        volume.SetTicks(240);
        clip->AppendEvent(volume);
        clip->AppendEvent(HostNote(480, 64, 100, 240));
        clip->AppendEvent(HostNote(960, 67, 100, 240));
        insert = new CMidiFxInsert(seq, {});
        ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
    }
    CMidiFxChain* Chain() { return insert->GetChain(); }
    HRESULT AddFx(REFCLSID classId, DWORD flags = 0) {
        FxPlugInInfo fx;
        fx.classId = classId;
        return Chain()->InsertPlugIn(Chain()->GetCount(), &fx, flags);
    }
    // Plays 1.5 s of the project from its start; the notes heard and the controllers as
    // (ms from the first note, key or number, value or velocity), through midicsv.
    std::vector<std::tuple<long, int, int>> PlayAndRead(std::vector<std::tuple<long, int, int>>* controllers) {
        std::vector<std::tuple<long, int, int>> notes;
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        TalvoMidiOutClearCapture(0);
        EXPECT_TRUE(host->SetEngineSeq(seq, FALSE));
        EXPECT_TRUE(host->StartPlayback(nullptr, nullptr));
        // The song ends after 625 ms, and the poll stops it there.
        EXPECT_EQ(Run(1500), 1);
        const std::string heard = dir.file("heard.mid");
        // 1 tick = 1 ms: 1000 ticks a quarter at a second a quarter.
        EXPECT_EQ(TalvoMidiOutWriteSmf(0, heard, 1000, 1000000), MMSYSERR_NOERROR);
        long first = -1;
        for (const std::vector<std::string>& f : MidicsvRows(heard)) {
            if (f.size() < 6) continue;
            const long t = std::stol(f[1]);
            if (f[2] == "Note_on_c" && std::stoi(f[5]) > 0) {
                if (first < 0) first = t;
                notes.emplace_back(t - first, std::stoi(f[4]), std::stoi(f[5]));
            } else if (f[2] == "Control_c" && std::stoi(f[4]) == 7) {
                controllers->emplace_back(t, std::stoi(f[4]), std::stoi(f[5]));
            }
        }
        for (auto& c : *controllers) std::get<0>(c) -= first;
        return notes;
    }

    static constexpr LONG kTrack = 3;
    CMidiFxPlayer player;
    CMidiFxInsert* insert = nullptr;
};

// At 120 beats a minute a beat (960 ticks) is 500 ms: the notes at 0, 250 and 500 ms and the
// volume at 125 ms, each within the timer's 1 ms, keys moved by what the chain plays.
TEST_F(MidiFxPlaybackTest, TheChainPlaysItsEffectsAndBypassedOrMissingOnesPlayDry) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(MakeTrack());
    struct Case {
        const char* what;
        std::vector<int> effects;  // 0 transpose, 1 transpose bypassed, 2 missing class
        bool chainBypassed;
        int shift;
    };
    const Case cases[] = {
        {"transpose", {0}, false, 12},
        {"two transposes", {0, 0}, false, 24},
        {"one of two bypassed", {0, 1}, false, 12},
        {"chain bypassed", {0}, true, 0},
        {"missing effect beside a transpose", {2, 0}, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chain()->RemoveAll();
        for (int e : c.effects) {
            if (e == 2) {
                ASSERT_EQ(AddFx(kMissingFx, kMidiFxPlaceholderOnFailure), S_FALSE);
            } else {
                ASSERT_EQ(AddFx(kTransposeFxClass), S_OK);
                if (e == 1) Chain()->SetPlugInBypass(Chain()->GetCount() - 1, 1);
            }
        }
        Chain()->SetChainBypass(c.chainBypassed ? 1 : 0);
        std::vector<std::tuple<long, int, int>> controllers;
        const std::vector<std::tuple<long, int, int>> notes = PlayAndRead(&controllers);
        ASSERT_EQ(notes.size(), 3u);
        const long ms[] = {0, 250, 500};
        const int keys[] = {60, 64, 67};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(std::get<0>(notes[size_t(i)]), ms[i], 1) << i;
            EXPECT_EQ(std::get<1>(notes[size_t(i)]), keys[i] + c.shift) << i;
            EXPECT_EQ(std::get<2>(notes[size_t(i)]), 100) << i;
        }
        ASSERT_EQ(controllers.size(), 1u);
        EXPECT_NEAR(std::get<0>(controllers[0]), 125, 1);
        EXPECT_EQ(std::get<2>(controllers[0]), 90);
    }
}

// The chain changed while the project plays: the next windows play what it holds then.
TEST_F(MidiFxPlaybackTest, AnEffectAddedWhilePlayingIsHeardFromTheNextWindow) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(kTrack, 0);
    ASSERT_NE(clip, nullptr);
    // A note every beat for 8 beats (4 s).
    for (int i = 0; i < 8; ++i) clip->AppendEvent(HostNote(960 * i, 60, 100, 240));
    insert = new CMidiFxInsert(seq, {});
    ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    ASSERT_EQ(Run(200), 0);
    ASSERT_EQ(AddFx(kTransposeFxClass), S_OK);
    ASSERT_EQ(Run(3900), 1);
    std::vector<int> keys;
    for (const TalvoMidiSent& m : Captured(0x9))
        if (m.bytes.size() == 3 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
    ASSERT_EQ(keys.size(), 8u);
    // The first window (500 ms) was queued before the edit; from some later note on every one is
    // moved, and none goes back.
    EXPECT_EQ(keys.front(), 60);
    EXPECT_EQ(keys.back(), 72);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_GE(keys[i], keys[i - 1]) << i;
}

// Live input echoed through the track while the project plays: the effect's input face moves the
// key, the core sends it.
TEST_F(MidiFxPlaybackTest, LiveInputIsEchoedThroughTheEffect) {
    ASSERT_TRUE(ready);
    // One note far on keeps the transport playing; nothing else is played meanwhile.
    CStream* clip = NewClip(kTrack, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(96000, 40, 100, 240));
    insert = new CMidiFxInsert(seq, {});
    ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(kTrack, &track), S_OK);
    track->GetStrip().SetInputEcho(1);
    ASSERT_NE(track->GetStrip().GetInputFilter(), nullptr);
    track->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
    host->RefreshThruRoutes();  // as the idle after the edit does
    CPumpQueues& q = pump->GetQueues();
    CMidiDataQueue* input = new CMidiDataQueue(16);
    auto echo = [&](DWORD message) {
        input->Clear();
        EXPECT_EQ(input->AddMessage(0, message, 0), S_OK);
        TalvoMidiOutClearCapture(0);
        EXPECT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
        EXPECT_EQ(Run(20), 0);
        std::vector<std::string> sent;
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) sent.push_back(HostBytes(m));
        return sent;
    };
    // Without effects a hardware track is not served from the input ports.
    EXPECT_TRUE(echo(0x643C90).empty());
    ASSERT_EQ(AddFx(kTransposeFxClass), S_OK);
    ASSERT_EQ(AddFx(kTransposeFxClass), S_OK);
    EXPECT_EQ(echo(0x643C90), (std::vector<std::string>{"90 54 64"}));
    Chain()->SetChainBypass(1);
    EXPECT_TRUE(echo(0x643C90).empty());
    input->Release();
}

// The pump on a thread of its own, as the play thread runs it, over a looped project whose track
// goes through the transpose chain, while this thread adds, bypasses and removes effects: after
// its warm-up the pumping thread allocates nothing, every note it plays is the clip's key moved
// by a whole number of octaves the chain held at some time, and the edits never wait for good.
// Other tracks' inserts come and go meanwhile and the track's own leaves the project's table and
// comes back, so the table the pump finds the chain in changes under it too.
TEST_F(MidiFxPlaybackTest, ChainEditsWhileThePumpRunsAllocateNothingOnItsThread) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(kTrack, 0);
    ASSERT_NE(clip, nullptr);
    for (LONG t = 0; t < 38400; t += 30) clip->AppendEvent(HostNote(t, 48, 100, 20));
    insert = new CMidiFxInsert(seq, {});
    ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
    ASSERT_EQ(AddFx(kTransposeFxClass), S_OK);
    SetLoop(0, 38400);
    PumpServices ps;
    ps.core = core.get();
    ps.ports = &ports;
    ps.plugIns = &player;
    ps.pendingSysx = pendingSysx.get();
    CPlaybackPump own(ps);
    own.SetProject(seq);
    ASSERT_TRUE(own.GetQueues().RefreshPlayedClips(seq, TRUE));  // the clips as the play thread reads them
    FixedPortOwner portBinding;
    portBinding.project = seq;
    SetPortOwner(&portBinding);
    auto block = std::make_unique<SeqPlayBuffer>();
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    long counted = -1;
    size_t notes = 0, strange = 0;
    std::thread playing([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        auto window = [&](LONG start, LONG end, bool first, bool wrapped, bool atEnd) {
            PumpWindow(own, block.get(), start, end, first, wrapped, atEnd);
            for (WORD i = 0; i < block->writeIndex.load(); ++i) {
                const DWORD m = block->entries[i].kindMsg & 0xFFFFFF;
                if ((m & 0xF0) != 0x90) continue;
                ++notes;
                const int key = int(m >> 8 & 0x7F);
                if (key < 48 || (key - 48) % 12 != 0) ++strange;
            }
        };
        auto pass = [&](bool first) {
            window(0, 480, first, !first, false);
            for (LONG t = 480; t < 38400; t += 480) window(t, std::min<LONG>(t + 480, 38399), false, false, t + 480 >= 38400);
        };
        pass(true);
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        while (!done.load()) {
            pass(false);
            ++passes;
        }
        talvotest::PauseCounting(true);
        counted = talvotest::CountedAllocations();
    });
    std::vector<CMidiFxInsert*> others;
    for (int round = 0; round < 60; ++round) {
        EXPECT_EQ(AddFx(kTransposeFxClass), S_OK);
        Chain()->SetPlugInBypass(0, round % 2);
        Chain()->SetChainBypass(round % 3 == 0 ? 1 : 0);
        if (Chain()->GetCount() > 3) {
            EXPECT_TRUE(Chain()->RemovePlugIn(1));
        }
        auto* other = new CMidiFxInsert(seq, {});
        EXPECT_TRUE(seq->AddMidiFxInsert(static_cast<SHORT>(kTrack + 100 + round), other));
        others.push_back(other);
        if (others.size() > 8) {
            EXPECT_TRUE(seq->RemoveMidiFxInsert(kTrack + 100 + round - 8));
            others.front()->Release();
            others.erase(others.begin());
        }
        if (round % 4 == 1) {
            EXPECT_TRUE(seq->RemoveMidiFxInsert(kTrack));
            EXPECT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
        }
        // Each edit meets a running pass: the next one starts after it.
        const int seen = passes.load();
        while (passes.load() < seen + 2) std::this_thread::yield();
    }
    done = true;
    playing.join();
    talvotest::CountAllocationsOfThread(std::thread::id());
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_TRUE(seq->RemoveMidiFxInsert(kTrack + 100 + 60 - static_cast<LONG>(others.size() - i)));
        others[i]->Release();
    }
    own.SetProject(nullptr);
    SetPortOwner(host->GetPortOwner());
    EXPECT_EQ(counted, 0);
    EXPECT_GT(notes, 1280u);
    EXPECT_EQ(strange, 0u);
}

}  // namespace
}  // namespace hosttest
