// Which tempo changes, meter/key changes and markers a selection's range holds, on a project
// opened from a MIDI file: by index (indexes outside the maps answer FALSE, never the nearest
// end's answer), as "any", and as the meter walk forwards, backwards and over a callback that
// removes the entries it is shown; and the markers view's edits of several markers at once:
// locking finds each marker again by value and passes over one the map no longer holds, removing
// takes ascending indexes inside the map or nothing, each one undo step giving the earlier save
// back byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "commands/selection/TrkEvtSelection.h"
#include "commands/UndoHistory.h"
#include "commands/undo/UndoGroups.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

namespace {

// Tempos at 0, 1920, 10560; meters at measure 1 (0), 3 (7680, 3/4) and 4 (10560, 6/8); markers at
// 3840 and 7680.
constexpr char kMapSelectionSong[] = R"(0, 0, Header, 1, 2, 960
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Time_signature, 4, 2, 24, 8
1, 1920, Tempo, 400000
1, 3840, Marker_t, "Verse"
1, 7680, Time_signature, 3, 2, 24, 8
1, 7680, Marker_t, "Chorus"
1, 10560, Time_signature, 6, 3, 24, 8
1, 10560, Tempo, 600000
1, 20000, End_track
2, 0, Start_track
2, 0, Note_on_c, 0, 60, 100
2, 480, Note_off_c, 0, 60, 0
2, 480, End_track
0, 0, End_of_file
)";

class MapSelection : public talvotest::MidiDocFixture {
protected:
    MapSelection() : MidiDocFixture(kMapSelectionSong) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(Open());
        sel = doc->GetSelection();
        seq = doc->GetSeq();
    }
    void Range(LONG from, LONG thru) { sel->SetTimes(LONGLONG(from) << 16, LONGLONG(thru) << 16, FALSE); }
    // The selected indexes from -1 to one past the end, so that both sides outside are asked.
    template <class Is>
    std::vector<LONG> Selected(LONG count, Is&& is) {
        std::vector<LONG> out;
        for (LONG i = -1; i <= count; ++i)
            if (is(i)) out.push_back(i);
        return out;
    }
    CTrkEvtSelection* sel = nullptr;
    CSeq* seq = nullptr;
};

using Ids = std::vector<LONG>;

constexpr UINT kMarkerStepName = 16883;

struct MeterWalk final : IForEachMeter {
    int OnMeter(CTrkEvtSelection*, LONG index) override {
        seen.push_back(index);
        if (remove && map) map->DeleteEntryAndRecompute(index);
        return seen.size() == stopAfter ? kWalkAbort : remove ? kWalkChanged : kWalkContinue;
    }
    Ids seen;
    size_t stopAfter = 0;
    bool remove = false;
    CMeterMap* map = nullptr;
};

TEST_F(MapSelection, EntriesCountFromFromUpToThruByIndex) {
    ASSERT_EQ(seq->GetTempoMap()->GetCount(), 3);
    ASSERT_EQ(seq->GetMeterMap()->GetCount(), 3);
    ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 2);
    struct Case {
        const char* what;
        LONG from, thru;
        Ids tempos, meters, markers;
    } cases[] = {
        {"an empty range at 0", 0, 0, {}, {}, {}},
        {"the first tick", 0, 1, {0}, {0}, {}},
        {"the entry in effect before from is not taken", 1, 1920, {}, {}, {}},
        {"thru is not taken", 1920, 7680, {1}, {}, {0}},
        {"one tick at an entry", 7680, 7681, {}, {1}, {1}},
        {"the last entries", 10560, 20000, {2}, {2}, {}},
        {"everything", 0, 1 << 20, {0, 1, 2}, {0, 1, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Range(c.from, c.thru);
        EXPECT_EQ(Selected(3, [&](LONG i) { return sel->IsTempoSelected(i); }), c.tempos);
        EXPECT_EQ(Selected(3, [&](LONG i) { return sel->IsMeterSelected(i); }), c.meters);
        EXPECT_EQ(Selected(2, [&](LONG i) { return sel->IsMarkerSelected(i); }), c.markers);
        EXPECT_EQ(sel->HasSelectedTempos(), !c.tempos.empty());
        EXPECT_EQ(sel->HasSelectedMeters(), !c.meters.empty());
        EXPECT_EQ(sel->HasSelectedMarkers(), !c.markers.empty());
        MeterWalk forward, backward;
        EXPECT_TRUE(sel->ForEachMeter(&forward, FALSE));
        EXPECT_TRUE(sel->ForEachMeter(&backward, TRUE));
        EXPECT_EQ(forward.seen, c.meters);
        EXPECT_EQ(backward.seen, Ids(c.meters.rbegin(), c.meters.rend()));
    }
}

TEST_F(MapSelection, AnEmptyMarkerMapHoldsNothingAtAnyIndex) {
    CMarkerMap* markers = seq->GetMarkerMap();
    while (markers->GetCount() > 0) markers->RemoveAt(0);
    Range(0, 1 << 20);
    for (LONG i : {-1, 0, 1}) EXPECT_FALSE(sel->IsMarkerSelected(i)) << i;
    EXPECT_FALSE(sel->HasSelectedMarkers());
    // The maps that always keep their first entry are still asked by index.
    EXPECT_TRUE(sel->IsMeterSelected(0));
    EXPECT_FALSE(sel->IsMeterSelected(3));
}

TEST_F(MapSelection, TheMeterWalkStopsWhenAskedAndFollowsRemovals) {
    Range(1, 1 << 20);
    MeterWalk stop;
    stop.stopAfter = 1;
    EXPECT_FALSE(sel->ForEachMeter(&stop, FALSE));
    EXPECT_EQ(stop.seen, Ids{1});
    MeterWalk stopBack;
    stopBack.stopAfter = 1;
    EXPECT_FALSE(sel->ForEachMeter(&stopBack, TRUE));
    EXPECT_EQ(stopBack.seen, Ids{2});
    // Each removal moves the next entry into the index just visited.
    MeterWalk removing;
    removing.remove = true;
    removing.map = seq->GetMeterMap();
    EXPECT_TRUE(sel->ForEachMeter(&removing, FALSE));
    EXPECT_EQ(removing.seen, (Ids{1, 1}));
    EXPECT_EQ(seq->GetMeterMap()->GetCount(), 1);
}

TEST_F(MapSelection, LockingMarkersPassesOverOneTheMapNoLongerHolds) {
    CMarkerMap* markers = seq->GetMarkerMap();
    auto kinds = [&] {
        std::vector<DWORD> out;
        for (LONG i = 0; i < markers->GetCount(); ++i) out.push_back(markers->GetMarker(i).timeKind);
        return out;
    };
    MarkerEntry gone = markers->GetMarker(0);
    gone.name = u"Gone";
    const LONGLONG chorus = markers->GetMarkerTicks(markers->GetMarker(1));
    int changed = -1;
    ASSERT_TRUE(SetMarkersLockedUndoable(sel, kMarkerStepName, {gone, markers->GetMarker(1)}, TRUE, &changed));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(kinds(), (std::vector<DWORD>{MARKER_MUSICAL, MARKER_SMPTE}));
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(1)), chorus) << "the locked marker moved";
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    // Locked already: nothing to do, no step.
    ASSERT_TRUE(SetMarkersLockedUndoable(sel, kMarkerStepName, {markers->GetMarker(1)}, TRUE, &changed));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(kinds(), (std::vector<DWORD>{MARKER_MUSICAL, MARKER_MUSICAL}));
    EXPECT_EQ(Save("undone.mid"), original);
}

TEST_F(MapSelection, RemovingMarkersTakesAscendingIndexesInsideTheMapOrNothing) {
    CMarkerMap* markers = seq->GetMarkerMap();
    const struct {
        const char* what;
        Ids indexes;
        BOOL ok;
        LONG left;
    } cases[] = {
        {"none", {}, FALSE, 2},        {"one beyond the map", {0, 2}, FALSE, 2}, {"a negative index", {-1, 1}, FALSE, 2},
        {"out of order", {1, 0}, FALSE, 2}, {"twice the same", {1, 1}, FALSE, 2}, {"the last", {1}, TRUE, 1},
        {"both", {0, 1}, TRUE, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoveMarkersUndoable(sel, kMarkerStepName, c.indexes), c.ok) << c.what;
        EXPECT_EQ(markers->GetCount(), c.left) << c.what;
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), c.ok ? 1 : 0) << c.what;
        if (c.ok) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.what;
            EXPECT_EQ(Save("undone.mid"), original) << c.what;
            doc->GetUndoHistory().Clear();
        }
        EXPECT_EQ(markers->GetCount(), 2) << c.what;
    }
}

}  // namespace
