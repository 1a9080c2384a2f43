// The controller chase over real clips: what lies before the start reaches each port and channel
// once, in key order (patches, then controllers, then notes), at the start tick.
#include "seqengine/ControllerChase.h"

#include "model/EventPatch.h"
#include "seqengine/PlayedClips.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"

namespace pumptest {
namespace {

class ChaseRecorder : public IChaseHost {
public:
    BOOL IsSequencerBusy() override { return busy; }
    BOOL IsStreamPlaying(const CStream* s) override { return s == playing; }
    BOOL ChasesNotes(LONG port, int channel) override { return port == 2 && channel == 9; }
    BOOL IsMutedAt(CTrack*, LONG tick) override { return tick >= mutedFrom && tick < mutedTo; }
    BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& e) override {
        char text[64];
        if (e.GetKind() == EventKind::PATCH)
            std::snprintf(text, sizeof text, "t%ld %ld %02X p%d", static_cast<long>(track->GetId()),
                          static_cast<long>(tick), e.kind, GetPatchNumber(e));
        else
            std::snprintf(text, sizeof text, "t%ld %ld %02X %d %d", static_cast<long>(track->GetId()),
                          static_cast<long>(tick), e.kind, e.data1, e.data2 & 0x7F);
        delivered.push_back(text);
        return TRUE;
    }
    BOOL busy = FALSE;
    CStream* playing = nullptr;
    LONG mutedFrom = -1, mutedTo = -1;
    std::vector<std::string> delivered;
};

constexpr LONG kChaseBar = 3840;

CEvent ChasePatch(LONG tick, int program, int channel) {
    CEvent e(static_cast<BYTE>(EventKind::PATCH | channel));
    SetPatchFields(e, program, 0, -1);
    e.SetTicks(tick);
    return e;
}

// The chase over the clips in the order given, as the project's published table holds them.
class ChaseTest : public PumpTest {
protected:
    int ChaseControllers(LONG tick, const std::vector<CStream*>& clips, IChaseHost* host) {
        std::unique_ptr<PumpPlayedClips> table = BuildPumpPlayedClips(seq);
        if (!table) return -1;
        return chase.Run(tick, *table, clips.begin(), clips.end(), [](CStream* c) { return c; }, host);
    }
    CControllerChase chase;
};

// Starting at bar 9 with volume in bar 2 and a program change in bar 4: both, once.
TEST_F(ChaseTest, WhatLiesBeforeTheStartIsSentOncePerPortAndChannel) {
    CStream* a = NewClip(1, 0);
    ASSERT_NE(a, nullptr);
    a->AppendEvent(Control(1 * kChaseBar, 7, 80, 0));
    a->AppendEvent(Control(1 * kChaseBar + 10, 7, 90, 0));  // the later value wins
    a->AppendEvent(ChasePatch(3 * kChaseBar, 5, 0));
    a->AppendEvent(Control(4 * kChaseBar, 119, 1, 0));
    a->AppendEvent(Control(4 * kChaseBar, 120, 0, 0));  // channel mode messages are never chased
    a->AppendEvent(Control(4 * kChaseBar, 123, 0, 0));
    a->AppendEvent(Note(5 * kChaseBar, 60, 100, 10, 0));  // notes are chased only where asked
    a->AppendEvent(Control(9 * kChaseBar + 1, 7, 10, 0));  // after the start
    ChaseRecorder host;
    EXPECT_EQ(ChaseControllers(8 * kChaseBar, {a}, &host), 3);
    EXPECT_EQ(host.delivered, (std::vector<std::string>{"t1 30720 C0 p5", "t1 30720 B0 7 90", "t1 30720 B0 119 1"}));
}

TEST_F(ChaseTest, TheTracksPatchTheForcedChannelAndNotesWhereAsked) {
    CStream* a = NewClip(1, 2);
    CStream* b = NewClip(2, 2);
    ASSERT_TRUE(a && b);
    b->GetTrack()->GetStrip().SetChannel(9);
    a->AppendEvent(Control(100, 10, 64, 3));
    b->AppendEvent(Note(200, 36, 100, 10, 0));  // on the forced drum channel: chased
    a->GetTrack()->GetStrip().SetPatch(12);      // no patch change before the start: sent
    b->GetTrack()->GetStrip().SetPatch(40);
    b->AppendEvent(ChasePatch(300, 7, 0));           // precedes the start: the track's patch stays out
    ChaseRecorder host;
    ChaseControllers(1000, {a, b}, &host);
    EXPECT_EQ(host.delivered, (std::vector<std::string>{"t1 1000 C3 p12", "t2 1000 C0 p7", "t1 1000 B3 10 64",
                                                        "t2 1000 90 36 100"}));
}

TEST_F(ChaseTest, ALaterStreamEndsTheScanAndMutedOrIdleStreamsAreSkipped) {
    CStream* a = NewClip(1, 0);
    CStream* late = NewClip(2, 1);
    CStream* after = NewClip(3, 1);
    ASSERT_TRUE(a && late && after);
    late->SetStart(CXTime(late->GetAbsoluteStart().PeekConverter(), 5000LL * xtime::kFixedPerTick));
    a->AppendEvent(Control(10, 1, 5, 0));
    a->AppendEvent(Control(20, 2, 6, 0));
    late->AppendEvent(Control(0, 4, 8, 0));  // an empty clip is never published, so never chased
    after->AppendEvent(Control(30, 3, 7, 0));
    ChaseRecorder host;
    host.mutedFrom = 15;
    host.mutedTo = 25;
    ChaseControllers(1000, {a, late, after}, &host);
    EXPECT_EQ(host.delivered, (std::vector<std::string>{"t1 1000 B0 1 5"}));
    host.delivered.clear();
    host.busy = TRUE;
    host.playing = after;
    ChaseControllers(1000, {a, after}, &host);
    EXPECT_EQ(host.delivered, (std::vector<std::string>{"t3 1000 B0 3 7"}));
}

class ChaseOn : public IPumpChaseOptions {
public:
    BOOL IsChaseOn(CSeq*) override { return TRUE; }
    BOOL IsControllerResetOn(CSeq*) override { return TRUE; }
    BOOL ChasesNotes(CSeq*, LONG, int) override { return FALSE; }
};

// A start past the top with chase on brings each track's controllers and patch (the patch as last
// published) to the start, reading only the published clips; after a warm-up start such a start
// allocates nothing and waits for nothing on the play thread.
TEST_F(ChaseTest, AStartWithChaseOnDeliversThePublishedStateAndAllocatesNothing) {
    ChaseOn options;
    services.chase = &options;
    pump = std::make_unique<CPlaybackPump>(services);
    pump->SetProject(seq);
    for (LONG id = 0; id < 4; ++id) {
        CStream* c = NewClip(id, id);
        ASSERT_NE(c, nullptr);
        for (LONG t = 0; t < 20000; t += 120) {
            ASSERT_TRUE(c->AppendEvent(Control(t, 7, static_cast<int>(t / 120 % 128), static_cast<int>(id))));
            ASSERT_TRUE(c->AppendEvent(Control(t, 10 + static_cast<int>(t / 1200), 64, static_cast<int>(id))));
            ASSERT_TRUE(c->AppendEvent(Note(t, 60, 100, 60, static_cast<int>(id))));
        }
        c->GetTrack()->GetStrip().SetPatch(20 + id);
    }
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    plugIns.notices.reserve(100);  // the fakes' own records stay out of the count
    core.calls.reserve(100);
    const LONG start = 9660;  // between two events: the volume set at 9600 is chased
    PumpWindow(start, start + 960, true);  // warm-up
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        PumpWindow(start, start + 960, true);
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    std::vector<std::string> atStart;
    for (int i = 0; i < block->writeIndex.load(); ++i) {
        const std::string e = EntryText(block->entries[i]);
        if (e.rfind(std::to_string(start) + " ", 0) == 0) atStart.push_back(e);
    }
    // Per track: its patch, the volume of tick 9600 (80) and the pans 10..18 set up to tick 9600.
    for (int id = 0; id < 4; ++id) {
        char want[32];
        auto has = [&](const char* text) {
            return std::any_of(atStart.begin(), atStart.end(),
                               [&](const std::string& e) { return e.find(text) != std::string::npos; });
        };
        std::snprintf(want, sizeof want, " %06X o%X ", 0xC0 | id | (20 + id) << 8, 0x100 + id);
        EXPECT_TRUE(has(want)) << "patch of track " << id;
        std::snprintf(want, sizeof want, " %06X o%X ", 0xB0 | id | 7 << 8 | 80 << 16, 0x100 + id);
        EXPECT_TRUE(has(want)) << "volume of track " << id;
        for (int number = 10; number <= 18; ++number) {
            std::snprintf(want, sizeof want, " %06X o%X ", 0xB0 | id | number << 8 | 64 << 16, 0x100 + id);
            EXPECT_TRUE(has(want)) << "controller " << number << " of track " << id;
        }
    }
    EXPECT_EQ(atStart.size(), 4u * (1 + 1 + 9)) << "the chased state only: no note lies at the start";
}

}  // namespace
}  // namespace pumptest
