// The drum grid's rows and hits, worked out by hand: the map's entries in the map's order, then
// the notes of the clips that have no entry, ascending; the row of a note and the note of a row;
// the label of a mapped note; a hit's bar, its velocity stripes (the single-precision product,
// truncated) and its width; and the resource formats the grid's texts are checked against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppText.h"
#include "app/ProjectEngineObjects.h"
#include "app/views/pianoroll/DrumGridUI.h"
#include "app/views/pianoroll/DrumGridView.h"
#include "midiplugins/DrumMap.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

class DrumGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.engineObjects = &engine;
        project = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        track = CTrack::Create(project, 0, 0, 0);
        ASSERT_NE(track, nullptr);
        clip = CStream::Create(track, 8, CStream::kListedClip);
        ASSERT_NE(clip, nullptr);
        IUnknown* made = CreateDrumMapObject();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
        made->Release();
    }
    void TearDown() override {
        if (map) map->Release();
        if (project) CSeq::Close(project);
    }
    void Entry(LONG note, const char16_t* name) {
        DrumMapKey key;
        key.note = note;
        DrumMapEntry e;
        e.outNote = note;
        for (int i = 0; name[i] && i < 31; ++i) e.name[i] = name[i];
        ASSERT_EQ(map->AddEntry(&key, &e), S_OK);
    }
    void Play(const std::vector<int>& keys) {
        LONG tick = 0;
        for (int k : keys) {
            CEvent e(EventKind::NOTE, k, 100);
            e.SetTicks(tick += 240);
            e.SetDuration(120);
            ASSERT_TRUE(clip->AppendEvent(e));
        }
    }
    std::vector<int> Rows(const CDrumGridUI& ui) {
        std::vector<int> out;
        for (int r = 0; r < ui.GetRowCount(); ++r) out.push_back(ui.RowToPitch(r));
        return out;
    }

    CProjectEngineObjects engine;
    ProjectServices services;
    CSeq* project = nullptr;
    CTrack* track = nullptr;
    CStream* clip = nullptr;
    IDrumMap* map = nullptr;
};

TEST_F(DrumGridTest, EntriesInTheMapsOrderThenUnmappedNotesAscending) {
    Entry(38, u"Snare");
    Entry(36, u"Kick");
    Entry(42, u"Hat");
    Play({50, 36, 127, 45, 50, 38});
    CDrumGridUI ui;
    ui.RefreshRows(map, {clip});
    EXPECT_EQ(ui.GetEntryCount(), 3);
    EXPECT_EQ(ui.GetExtraCount(), 3);
    EXPECT_EQ(Rows(ui), (std::vector<int>{38, 36, 42, 45, 50, 127}));
    const struct {
        int note, row;
    } rows[] = {{38, 0}, {36, 1}, {42, 2}, {45, 3}, {50, 4}, {127, 5}, {60, 0}, {-1, 0}, {128, 0}};
    for (const auto& c : rows) EXPECT_EQ(ui.PitchToRow(c.note), c.row) << c.note;
    // Rows past the last are the last; before the first, 0.
    EXPECT_EQ(ui.RowToPitch(99), 127);
    EXPECT_EQ(ui.RowToPitch(-3), 0);
    EXPECT_EQ(ui.GetPitchLabel(36, u"C2"), CString(u"C2 (Kick)"));
    EXPECT_EQ(ui.GetPitchLabel(42, u""), CString(u" (Hat)"));
    EXPECT_TRUE(ui.GetPitchLabel(45, u"A2").IsEmpty());

    // A moved entry renumbers every row.
    ASSERT_EQ(map->MoveEntry(2, 0), S_OK);
    ui.RefreshRows(map, {clip});
    EXPECT_EQ(Rows(ui), (std::vector<int>{42, 38, 36, 45, 50, 127}));
    // An entry for a played note takes it out of the extra rows.
    Entry(50, u"Tom");
    ui.RefreshRows(map, {clip});
    EXPECT_EQ(Rows(ui), (std::vector<int>{42, 38, 36, 50, 45, 127}));

    // Without a map there are no rows, and every note maps to row 0.
    ui.RefreshRows(nullptr, {clip});
    EXPECT_EQ(ui.GetRowCount(), 0);
    EXPECT_EQ(ui.PitchToRow(36), 0);
    EXPECT_EQ(ui.RowToPitch(0), 0);
    EXPECT_TRUE(ui.GetPitchLabel(36, u"C2").IsEmpty());
}

TEST_F(DrumGridTest, AFullMapGivesOneHundredTwentyEightRows) {
    for (int n = 127; n >= 0; --n) Entry(n, u"x");
    Play({0, 64, 127});
    CDrumGridUI ui;
    ui.RefreshRows(map, {clip});
    EXPECT_EQ(ui.GetRowCount(), 128);
    EXPECT_EQ(ui.GetExtraCount(), 0);
    EXPECT_EQ(ui.PitchToRow(127), 0);
    EXPECT_EQ(ui.PitchToRow(0), 127);
}

// The drum rows' tools take a new hit's velocity and channel from the last hit drawn or edited
// there, as the note grid's do (a drum track's hits are usually on channel 10). The rows have no
// band zoom: the select tool's band selects.
TEST(DrumGridHost, NewHitsTakeTheVelocityAndChannelOfTheLastHitEdited) {
    CDrumGridView view;
    EXPECT_EQ(view.GetNewNoteVelocity(), 100);
    EXPECT_EQ(view.GetNewNoteChannel(), 0);
    CEvent hit(EventKind::NOTE, 38, 90);
    hit.SetChannel(9);
    hit.SetDuration(240);
    view.RememberNewNote(hit);
    EXPECT_EQ(view.GetNewNoteVelocity(), 90);
    EXPECT_EQ(view.GetNewNoteChannel(), 9);
    CEvent loud(EventKind::NOTE, 36, 127);
    loud.SetChannel(15);
    view.RememberNewNote(loud);
    EXPECT_EQ(view.GetNewNoteVelocity(), 127);
    EXPECT_EQ(view.GetNewNoteChannel(), 15);
    EXPECT_FALSE(view.IsZoomMode());
}

TEST(DrumHit, BarStripesAndWidthFollowTheRowVelocityAndDurationSwitch) {
    EXPECT_EQ(DrumBandHeight(22, TRUE), 6);
    EXPECT_EQ(DrumBandHeight(40, TRUE), 12);
    EXPECT_EQ(DrumBandHeight(4, TRUE), 4);
    EXPECT_EQ(DrumBandHeight(22, FALSE), 22);
    EXPECT_EQ(DrumBandHeight(0, FALSE), 1);
    const struct {
        int rowHeight, velocity;
        BOOL hitColumn, durations;
        LONG noteWidth;
        RECT bar;
        LONG stripeTop;  // 1 past the bottom: none
    } cases[] = {
        // Full velocity in a 22-pixel row: 127 x 20 x 0.007874016 truncates to 19, not 20.
        {22, 127, TRUE, FALSE, 40, {100, 115, 110, 121}, 121 - 19},
        {22, 64, TRUE, FALSE, 40, {100, 115, 110, 121}, 121 - 10},
        {22, 1, TRUE, FALSE, 40, {100, 115, 110, 121}, 121},
        // With durations the bar is as long as the note's width.
        {22, 127, TRUE, TRUE, 40, {100, 115, 140, 121}, 102},
        // Rows of 10 pixels or less have no stripes.
        {10, 127, TRUE, FALSE, 40, {100, 103, 110, 109}, 110},
        {11, 127, TRUE, FALSE, 40, {100, 104, 110, 110}, 110 - 8},
        // Without the velocity column the bar fills the row, and there are no stripes.
        {22, 127, FALSE, FALSE, 40, {100, 99, 110, 121}, 122},
        {1, 127, FALSE, TRUE, 0, {100, 99, 101, 100}, 101},
    };
    for (const auto& c : cases) {
        const DrumHitShape s =
            ComputeDrumHit(100, 100, c.rowHeight, DrumBandHeight(c.rowHeight, c.hitColumn), c.velocity, 10, c.noteWidth,
                           c.durations, c.hitColumn, TRUE);
        const std::string what = std::to_string(c.rowHeight) + "/" + std::to_string(c.velocity) + "/" +
                                 std::to_string(c.hitColumn) + std::to_string(c.durations);
        EXPECT_EQ(s.bar.left, c.bar.left) << what;
        EXPECT_EQ(s.bar.top, c.bar.top) << what;
        EXPECT_EQ(s.bar.right, c.bar.right) << what;
        EXPECT_EQ(s.bar.bottom, c.bar.bottom) << what;
        if (c.stripeTop > c.bar.bottom) {
            EXPECT_GT(s.stripeTop, s.stripeBottom) << what;
        } else {
            EXPECT_EQ(s.stripeTop, c.stripeTop) << what;
            EXPECT_EQ(s.stripeBottom, c.bar.bottom) << what;
            EXPECT_EQ(s.stripeRight, 110) << what;
        }
    }
    // Stripes not allowed (the drag feedback's old places) are left out whatever the row.
    const DrumHitShape none = ComputeDrumHit(0, 0, 22, 6, 127, 10, 10, FALSE, TRUE, FALSE);
    EXPECT_GT(none.stripeTop, none.stripeBottom);
}

TEST(ResourceFormats, OnlyATextOfTheRightIntegerConversionsIsUsedAsAFormat) {
    const struct {
        const char16_t* format;
        int integers;
        BOOL ok;
    } cases[] = {
        {u"Note %d", 1, TRUE},   {u"%03u (%%)", 1, TRUE}, {u"Note", 1, FALSE},   {u"Note %s", 1, FALSE},
        {u"%d %d", 1, FALSE},    {u"%*d", 1, FALSE},      {u"%ld", 1, FALSE},    {u"100%", 1, FALSE},
        {u"%d:%d", 2, TRUE},     {u"", 0, TRUE},          {u"%n", 1, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIntegerFormat(c.format, c.integers), c.ok) << std::u16string(c.format).size() << "/" << c.integers;
    EXPECT_FALSE(IsIntegerFormat(nullptr, 0));

    // From the resource library: the unmapped row's text is used; a text with %s, or an id the
    // library lacks, gives the fallback.
    const HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    EXPECT_EQ(LoadIntegerFormat(18234, 1, u"fallback"), CString(u"Note %d"));
    EXPECT_EQ(LoadIntegerFormat(17970, 1, u"fallback"), CString(u"fallback"));
    EXPECT_EQ(LoadIntegerFormat(1, 1, u"fallback"), CString(u"fallback"));
    AfxSetResourceHandle(saved);
}

}  // namespace
