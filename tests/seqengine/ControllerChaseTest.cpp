// The controller chase over real clips: what lies before the start reaches each port and channel
// once, in key order (patches, then controllers, then notes), at the start tick.
#include "seqengine/ControllerChase.h"

#include "model/EventPatch.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

class ChaseRecorder : public IChaseHost {
public:
    BOOL IsSequencerBusy() override { return busy; }
    BOOL IsStreamPlaying(CStream* s) override { return s == playing; }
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

class ChaseTest : public PumpTest {};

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

}  // namespace
}  // namespace pumptest
