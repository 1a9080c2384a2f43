// A MIDI clip's own chain of MIDI effects as the user hears it: the real core, pump and clock
// manager play a track of two clips, one of which holds the transpose effect in its chain; its
// notes go through it before the track's chain and the other clip's do not. The chain comes and
// goes, and its effects change, while the pump runs on a thread of its own, which then allocates
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/events/MidiFxPlayer.h"
#include "seqengine/PumpQueues.h"
#include "tests/live_input/ClipMidiChains.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/seqengine/FixedPortOwner.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {
namespace {

HRESULT AddTranspose(IEditableFxChain* chain) {
    FxEntryInfo info{};
    info.classId = kTransposeFxClass;
    return chain->InsertPlugIn(chain->GetCount(), info, 0, nullptr);
}

class ClipMidiFxPlaybackTest : public HostTest {
protected:
    void SetUp() override {
        pumpPlugInsGiven = &player;
        projectServices.clipEffects = &chains;
        HostTest::SetUp();
        ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    }
    void TearDown() override {
        if (host) host->StopPlayback(FALSE);
        for (CStream* clip : {first, second})
            if (CClip* c = cliptest::ClipOf(clip)) c->ReleaseEffects();
        if (insert) {
            insert->GetChain()->RemoveAll();
            seq->RemoveMidiFxInsert(kTrack);
            insert->Release();
        }
        HostTest::TearDown();
    }

    static constexpr LONG kTrack = 3;
    cliptest::ClipMidiChains chains;
    CMidiFxPlayer player;
    CMidiFxInsert* insert = nullptr;
    CStream* first = nullptr;
    CStream* second = nullptr;
};

// Two clips of one track, a note each a beat apart (60 in the first, 64 in the second): the keys
// heard for what the first clip's chain and the track's chain hold.
TEST_F(ClipMidiFxPlaybackTest, AClipsChainMovesItsOwnNotesBeforeTheTracksChain) {
    ASSERT_TRUE(ready);
    first = NewClip(kTrack, 0);
    ASSERT_NE(first, nullptr);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(kTrack, &track), S_OK);
    second = CStream::Create(track, 8, CStream::kListedClip);
    ASSERT_NE(second, nullptr);
    second->SetLength(CXTime(second->GetAbsoluteStart().PeekConverter(), 1000000LL * 65536), 0);
    first->AppendEvent(HostNote(0, 60, 100, 240));
    second->AppendEvent(HostNote(960, 64, 100, 240));
    insert = new CMidiFxInsert(seq, {});
    ASSERT_TRUE(seq->AddMidiFxInsert(kTrack, insert));
    struct Case {
        const char* what;
        int clipEffects;  // transposes in the first clip's chain; -1 no chain at all
        bool clipBypassed;
        int trackEffects;
        int firstKey, secondKey;
    };
    const Case cases[] = {
        {"no chain", -1, false, 0, 60, 64},
        {"the clip's transpose", 1, false, 0, 72, 64},
        {"two in the clip", 2, false, 0, 84, 64},
        {"the clip's and the track's", 1, false, 1, 84, 76},
        {"the clip's chain bypassed", 1, true, 0, 60, 64},
        {"an empty chain", 0, false, 0, 60, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CClip* clip = cliptest::ClipOf(first);
        ASSERT_NE(clip, nullptr);
        clip->ReleaseEffects();
        insert->GetChain()->RemoveAll();
        if (c.clipEffects >= 0) {
            ASSERT_TRUE(SUCCEEDED(clip->CreateEffects()));
            CClipMidiFxChain* chain = cliptest::ChainOf(first);
            ASSERT_NE(chain, nullptr);
            for (int i = 0; i < c.clipEffects; ++i) ASSERT_EQ(AddTranspose(chain), S_OK);
            chain->SetBypassed(c.clipBypassed ? TRUE : FALSE);
        }
        for (int i = 0; i < c.trackEffects; ++i) {
            FxPlugInInfo fx;
            fx.classId = kTransposeFxClass;
            ASSERT_EQ(insert->GetChain()->InsertPlugIn(insert->GetChain()->GetCount(), &fx, 0), S_OK);
        }
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        ASSERT_EQ(Run(1500), 1);
        std::vector<int> keys;
        for (const TalvoMidiSent& m : Captured(0x9))
            if (m.bytes.size() == 3 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
        EXPECT_EQ(keys, (std::vector<int>{c.firstKey, c.secondKey}));
    }
}

// The pump on its own thread over a looped clip whose chain this thread edits: effects added,
// bypassed and removed, and the whole chain let go and made again with the table published
// anew. After its warm-up the pumping thread allocates nothing, and every note is the clip's key
// moved by whole octaves.
TEST_F(ClipMidiFxPlaybackTest, ClipChainEditsWhileThePumpRunsAllocateNothingOnItsThread) {
    ASSERT_TRUE(ready);
    first = NewClip(kTrack, 0);
    ASSERT_NE(first, nullptr);
    for (LONG t = 0; t < 38400; t += 30) first->AppendEvent(HostNote(t, 48, 100, 20));
    CClip* clip = cliptest::ClipOf(first);
    ASSERT_TRUE(clip && SUCCEEDED(clip->CreateEffects()) && cliptest::ChainOf(first));
    ASSERT_EQ(AddTranspose(cliptest::ChainOf(first)), S_OK);
    SetLoop(0, 38400);
    PumpServices ps;
    ps.core = core.get();
    ps.ports = &ports;
    ps.plugIns = &player;
    ps.pendingSysx = pendingSysx.get();
    CPlaybackPump own(ps);
    own.SetProject(seq);
    ASSERT_TRUE(own.GetQueues().RefreshPlayedClips(seq, TRUE));
    FixedPortOwner portBinding;
    portBinding.project = seq;
    SetPortOwner(&portBinding);
    auto block = std::make_unique<SeqPlayBuffer>();
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    long counted = -1;
    size_t notes = 0, moved = 0, strange = 0;
    std::thread playing([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        auto window = [&](LONG start, LONG end, bool firstWindow, bool wrapped, bool atEnd) {
            PumpWindow(own, block.get(), start, end, firstWindow, wrapped, atEnd);
            for (WORD i = 0; i < block->writeIndex.load(); ++i) {
                const DWORD m = block->entries[i].kindMsg & 0xFFFFFF;
                if ((m & 0xF0) != 0x90) continue;
                ++notes;
                const int key = int(m >> 8 & 0x7F);
                if (key != 48) ++moved;
                if (key < 48 || (key - 48) % 12 != 0) ++strange;
            }
        };
        auto pass = [&](bool firstPass) {
            window(0, 480, firstPass, !firstPass, false);
            for (LONG t = 480; t < 38400; t += 480)
                window(t, std::min<LONG>(t + 480, 38399), false, false, t + 480 >= 38400);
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
    for (int round = 0; round < 60; ++round) {
        CClipMidiFxChain* chain = cliptest::ChainOf(first);
        if (round % 5 == 4) {
            // The chain goes and comes back: the table the pump reads lets go of the old one.
            clip->ReleaseEffects();
            EXPECT_TRUE(own.GetQueues().RefreshPlayedClips(seq, TRUE));
            EXPECT_TRUE(SUCCEEDED(clip->CreateEffects()));
            chain = cliptest::ChainOf(first);
            ASSERT_NE(chain, nullptr);
            EXPECT_TRUE(own.GetQueues().RefreshPlayedClips(seq, TRUE));
        }
        EXPECT_EQ(AddTranspose(chain), S_OK);
        chain->SetBypassed(round % 3 == 0 ? TRUE : FALSE);
        if (chain->GetCount() > 3) {
            EXPECT_TRUE(chain->RemovePlugIn(1));
        }
        const int seen = passes.load();
        while (passes.load() < seen + 2) std::this_thread::yield();
    }
    done = true;
    playing.join();
    talvotest::CountAllocationsOfThread(std::thread::id());
    own.SetProject(nullptr);
    SetPortOwner(host->GetPortOwner());
    EXPECT_EQ(counted, 0);
    EXPECT_GT(notes, 1280u);
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(strange, 0u);
}

}  // namespace
}  // namespace hosttest
