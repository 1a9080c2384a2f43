// The staff view's first layout, worked by hand: diatonic steps and their y on a staff, and the
// measures of a row with the room before each and their densities.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/staff/StaffView.h"
#include "model/MeterMap.h"

TEST(StaffLayout, KeysSitOnTheirStepsAndLines) {
    const struct {
        int key, step;
        bool sharp;
    } cases[] = {{60, 35, false}, {61, 35, true}, {67, 39, false}, {77, 45, false}, {57, 33, false},
                 {0, 0, false},   {127, 74, false}, {-5, 0, false}, {200, 74, false}};
    for (const auto& c : cases) {
        bool sharp = !c.sharp;
        EXPECT_EQ(StepOfKey(c.key, &sharp), c.step) << c.key;
        EXPECT_EQ(sharp, c.sharp) << c.key;
    }
    // Treble staff (top line F5, step 45) at y0 100 with a staff space of 9: G4 on the second line
    // from the bottom, E4 on the bottom line, F5 on the top one, A5 above it; half steps round.
    EXPECT_EQ(StepY(100, 45, 39, 9), 127);
    EXPECT_EQ(StepY(100, 45, 37, 9), 136);
    EXPECT_EQ(StepY(100, 45, 45, 9), 100);
    EXPECT_EQ(StepY(100, 45, 47, 9), 91);
    EXPECT_EQ(StepY(100, 45, 44, 9), 105);
}

TEST(StaffLayout, MeasuresTakeTheRoomOfTheirSignaturesAndNotes) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.wholeNoteheadWidth = 14;
    const int ppq = 960;
    std::vector<MeasureSpan> meters(2);
    meters[0].tick = 0, meters[0].ticks = 4 * ppq, meters[0].beats = 4, meters[0].beatUnit = 2;
    meters[1].tick = 8 * ppq, meters[1].ticks = 3 * ppq, meters[1].beats = 3, meters[1].beatUnit = 2;
    StaffRecord staff;
    staff.notes = {{0, 960, 67}, {4 * ppq, 240, 69}};  // a quarter, then a sixteenth in measure 2
    const std::vector<MeasureSpan> row = LayoutMeasures(m, meters, {staff}, ppq, 1000);
    ASSERT_GE(row.size(), 4u);
    // Measure 1: the clef's room (2 N + clef), the meter's (2 N), the quarter's lead-in (2 N - 1);
    // a quarter beat gives 8 N per whole note.
    EXPECT_EQ(row[0].barX, 32);
    EXPECT_EQ(row[0].startX, 52);
    EXPECT_EQ(row[0].originX, 71);
    EXPECT_EQ(row[0].pixelsPerWhole, 80);
    EXPECT_TRUE(row[0].showsMeter);
    EXPECT_EQ(TimeToXIn(row, 0, ppq), 71);
    EXPECT_EQ(TimeToXIn(row, 960, ppq), 91);
    // Measure 2 starts where measure 1 ends; no meter, so its head starts N in; its sixteenth
    // (2 thirty-seconds) needs 19 x 32 / 2 per whole note.
    EXPECT_EQ(row[1].barX, 151);
    EXPECT_EQ(row[1].startX, 151);
    EXPECT_FALSE(row[1].showsMeter);
    EXPECT_EQ(row[1].originX, 160);
    EXPECT_EQ(row[1].pixelsPerWhole, 304);
    EXPECT_EQ(TimeToXIn(row, 4 * ppq + 240, ppq), 160 + 19);
    // Measure 3 changes to 3/4 and shows it after its barline; measure 4 keeps it.
    EXPECT_EQ(row[2].tick, 8 * ppq);
    EXPECT_EQ(row[2].ticks, 3 * ppq);
    EXPECT_TRUE(row[2].showsMeter);
    EXPECT_EQ(row[2].barX, row[1].originX + 4 * ppq * 304 / (4 * ppq));
    EXPECT_EQ(row[2].startX, row[2].barX + 2 * 10);
    EXPECT_EQ(row[2].originX, row[2].startX + 19);
    EXPECT_FALSE(row[3].showsMeter);
    EXPECT_EQ(row[3].ticks, 3 * ppq);
    // The row ends with the first measure that starts past the width.
    EXPECT_GT(row.back().originX + row.back().ticks * row.back().pixelsPerWhole / (4 * ppq), 1000 - 200);
    EXPECT_LE(row[row.size() - 2].startX, 1000);
}

TEST(StaffLayout, DegenerateMetersAndMetricsLayNothingOut) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.clefWidth = 12;
    std::vector<MeasureSpan> meters(1);
    meters[0].ticks = 3 * 960 / 16, meters[0].beats = 3, meters[0].beatUnit = 6;  // 3/64
    const std::vector<MeasureSpan> row = LayoutMeasures(m, meters, {}, 960, 400);
    ASSERT_FALSE(row.empty());
    EXPECT_GT(row[0].pixelsPerWhole, 0);
    EXPECT_TRUE(LayoutMeasures(NotationMetrics{}, meters, {}, 960, 400).empty());
    EXPECT_TRUE(LayoutMeasures(m, {}, {}, 960, 400).empty());
    meters[0].ticks = 0;  // a measure of no length ends the row at once
    EXPECT_EQ(LayoutMeasures(m, meters, {}, 960, 400).size(), 1u);
    EXPECT_EQ(TimeToXIn({}, 100, 960), 0);
}

// A staff view opens only over meters whose measures hold 1 to 127 thirty-second notes: 16/4 is
// one too long, x/64 has a beat the layout cannot count, and a later meter counts as much as the
// first.
TEST(StaffLayout, OnlyMetersOfShowableMeasuresOpenTheView) {
    const struct {
        LONG beats, unit;
        BOOL fits;
    } cases[] = {{4, 2, TRUE}, {15, 2, TRUE}, {31, 3, TRUE}, {127, 5, TRUE}, {16, 2, FALSE},
                 {3, 6, FALSE}, {1, 0, TRUE},  {3, 0, TRUE},  {4, 0, FALSE}};
    for (const auto& c : cases) {
        CMeterMap* map = CreateMeterMap(nullptr);
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(NotationMetersFit(map));
        MeterEntry second{};
        second.measure = 3;
        second.beats = c.beats;
        second.beatUnit = c.unit;
        ASSERT_TRUE(map->SetMeterEntry(second)) << c.beats << "/" << c.unit;
        EXPECT_EQ(NotationMetersFit(map), c.fits) << c.beats << "/" << (1 << c.unit);
        DestroyMeterMap(map);
    }
    EXPECT_TRUE(NotationMetersFit(nullptr));
}

// Which staff a track's notes get: a grand staff split at middle C for a wide range, else the
// clef its middle asks for; drums a percussion staff, on one line when they all hit one key.
TEST(StaffLayout, TracksGetTheStaffTheirNotesAsk) {
    const struct {
        int low, high;
        bool drums;
        int clef, split;
    } cases[] = {
        {40, 80, false, StaffRecord::Treble, 60}, {60, 72, false, StaffRecord::Treble, 0},
        {40, 60, false, StaffRecord::Bass, 0},    {30, 50, false, StaffRecord::BassLow, 0},
        {20, 40, false, StaffRecord::BassLow, 0}, {48, 72, false, StaffRecord::Treble, 60},
        {49, 72, false, StaffRecord::Treble, 0},  {48, 71, false, StaffRecord::Bass, 0},
        {38, 38, true, StaffRecord::OneLine, 0},  {35, 49, true, StaffRecord::Percussion, 0},
        {-1, -1, false, StaffRecord::Treble, 0},
    };
    for (const auto& c : cases) {
        std::vector<StaffNote> notes;
        if (c.low >= 0) notes = {{0, 960, c.high}, {960, 960, c.low}, {1920, 960, (c.low + c.high) / 2}};
        const StaffChoice choice = ChooseStaffLayout(notes, c.drums);
        EXPECT_EQ(choice.clef, c.clef) << c.low << ".." << c.high;
        EXPECT_EQ(choice.splitKey, c.split) << c.low << ".." << c.high;
    }
    // The percussion staff's bindings: a bass drum in the first space, a snare on the third,
    // hi-hats as crosses above, any other key where the default puts it, as a triangle.
    const struct {
        int input, display, shape;
    } drums[] = {{36, 65, 0}, {38, 72, 0}, {42, 79, 1}, {46, 79, 1}, {56, 76, 2}, {58, 60, 2}, {81, 60, 2}};
    for (const auto& d : drums) {
        int shape = -1;
        EXPECT_EQ(PercussionDisplayKey(d.input, &shape), d.display) << d.input;
        EXPECT_EQ(shape, d.shape) << d.input;
    }
}

// Key signatures at the start of a page and where the key changes: the signs' count and their
// room before the time signature; a change to C cancels with naturals; a key beyond seven (a
// file may hold one) counts as seven.
TEST(StaffLayout, KeySignaturesShowAtTheStartAndWhereTheKeyChanges) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.accidentalWidth = 7;
    m.wholeNoteheadWidth = 14;
    const struct {
        int first, second;
        int count0, key0, count1, key1;
        bool cancelFlat;
    } cases[] = {
        {-3, 0, 3, -3, 3, 0, true},  {2, -4, 2, 2, 4, -4, false}, {2, 0, 2, 2, 2, 0, false},
        {0, 0, 0, 0, 0, 0, false},   {1, 1, 1, 1, 0, 1, false},   {9, 9, 7, 7, 0, 7, false},
        {-12, 3, 7, -7, 3, 3, false}, {0, 5, 0, 0, 5, 5, false},
    };
    for (const auto& c : cases) {
        std::vector<MeasureSpan> meters(2);
        meters[0].ticks = meters[1].ticks = 3840;
        meters[1].tick = 3840;
        meters[0].key = c.first;
        meters[1].key = c.second;
        std::vector<StaffRecord> staves(1);
        const std::vector<MeasureSpan> row = LayoutRow(m, meters, staves, RhythmSettings{}, 2000);
        ASSERT_GE(row.size(), 2u);
        EXPECT_EQ(row[0].keyCount, c.count0) << c.first << " to " << c.second;
        EXPECT_EQ(row[0].key, c.key0) << c.first << " to " << c.second;
        EXPECT_EQ(row[1].keyCount, c.count1) << c.first << " to " << c.second;
        EXPECT_EQ(row[1].key, c.key1) << c.first << " to " << c.second;
        EXPECT_EQ(row[1].keyCancelFlat, c.cancelFlat) << c.first << " to " << c.second;
        // The signs' room: count x the sign's width and half a head, then the meter's 2 N.
        EXPECT_EQ(row[0].startX - row[0].barX, (c.count0 ? c.count0 * 7 + 5 : 0) + 20) << c.first;
        EXPECT_EQ(row[1].startX - row[1].barX, c.count1 ? c.count1 * 7 + 5 : 0) << c.second;
    }
    // A percussion staff alone shows no key.
    std::vector<MeasureSpan> meters(1);
    meters[0].ticks = 3840;
    meters[0].key = 4;
    std::vector<StaffRecord> drums(1);
    drums[0].clef = StaffRecord::Percussion;
    EXPECT_EQ(LayoutRow(m, meters, drums, RhythmSettings{}, 500)[0].keyCount, 0);
}

// x and time convert both ways within half a head: a time's x gives back that time.
TEST(StaffLayout, TimeAtXUndoesTimeToX) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.wholeNoteheadWidth = 14;
    std::vector<MeasureSpan> meters(2);
    meters[0].ticks = 3840;
    meters[1].tick = 3840, meters[1].ticks = 2880, meters[1].beats = 3;
    std::vector<StaffRecord> staves(1);
    staves[0].notes = {{0, 240, 67}, {3840 + 480, 120, 69}};
    const std::vector<MeasureSpan> row = LayoutRow(m, meters, staves, RhythmSettings{}, 3000);
    ASSERT_GE(row.size(), 3u);
    for (LONG t : {0L, 120L, 959L, 1920L, 3839L, 3840L, 3840L + 480, 3840L + 2879, 3840L + 2880 + 100}) {
        const int x = TimeToXIn(row, t, 960);
        const LONG back = TimeAtXIn(row, x, 960);
        EXPECT_LE(std::abs(TimeToXIn(row, back, 960) - x), m.noteheadWidth / 2) << t << " back " << back << " x " << x;
        // One pixel holds at most 4 x 960 / pixels-per-whole ticks.
        size_t i = 0;
        while (i + 1 < row.size() && row[i + 1].tick <= t) ++i;
        EXPECT_LE(std::abs(back - t), 4 * 960 / row[i].pixelsPerWhole + 1) << t;
    }
}

// What a point of a page hits: a notehead's box its event; a line or space of the staff the key
// it stands for in the measure's key (F on the top line is F sharp in G); left of the first
// measure, past the right edge, far off the staff.
TEST(StaffLayout, APointHitsANoteheadOrTheKeyOfItsLine) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.wholeNoteheadWidth = 14;
    m.accidentalWidth = 7;
    std::vector<MeasureSpan> meters(1);
    meters[0].ticks = 3840;
    meters[0].key = 1;  // G major
    std::vector<StaffRecord> staves(2);
    staves[0].y = 54;
    staves[1].y = 54 + 12 * 9;
    staves[1].clef = StaffRecord::Bass, staves[1].topStep = 33;
    staves[0].notes = {{0, 960, 67}};
    const std::vector<MeasureSpan> row = LayoutRow(m, meters, staves, RhythmSettings{}, 600);
    ASSERT_FALSE(row.empty());
    // The G4's head where the drawing puts it: at TimeToX(0), on the second line (step 39).
    const int x = TimeToXIn(row, 0, 960), y = StepY(54, 45, 39, 9);
    std::vector<HeadBox> heads = {{{x, y - 5, x + 10, y + 5}, 0, 0, 7, 0}, {{x + 30, y - 5, x + 40, y + 5}, 0, 0, 8, -1}};
    const struct {
        int px, py, code, staff, event, key;
    } cases[] = {
        {x + 5, y, 1, 0, 7, -1},                     // the head's middle
        {x, y - 5, 1, 0, 7, -1},                     // its top left corner
        {x + 35, y, 2, 0, 8, -1},                    // a piece tied over from the measure before
        {x + 60, 54, 3, 0, -1, 78},                  // the top line: F, sharp in G
        {x + 60, 54 + 9 / 2, 3, 0, -1, 76},          // the space below it: E
        {x + 60, 54 + 4 * 9 + 9, 3, 0, -1, 60},      // the first ledger line below: middle C
        {x + 60, 54 + 12 * 9, 3, 1, -1, 57},         // the bass staff's top line: A3
        {x + 60, 54 + 12 * 9 + 4 * 9, 3, 1, -1, 43}, // its bottom line: G2
        {2, y, 17, -1, -1, -1},                      // over the clef
        {600, y, 18, -1, -1, -1},                    // at the right edge
        {x + 60, -400, 14, 0, -1, -1},               // far above: no step
    };
    for (const auto& c : cases) {
        const StaffHit hit = HitTestPage(staves, row, heads, m, 600, POINT{c.px, c.py}, 960);
        EXPECT_EQ(hit.code, c.code) << c.px << "," << c.py;
        if (c.staff >= 0) {
            EXPECT_EQ(hit.staff, c.staff) << c.px << "," << c.py;
        }
        if (c.event >= 0) {
            EXPECT_EQ(static_cast<int>(hit.event), c.event) << c.px << "," << c.py;
        }
        if (c.key >= 0) {
            EXPECT_EQ(hit.key, c.key) << c.px << "," << c.py;
        }
    }
}

// Successive syllables widen their measure until their facing halves and a hyphen fit the gap
// between them: 13 + 13 + 4 = 30 pixels over 120 ticks need 30 x 4 x 960 / 120 = 960 pixels a
// whole note, unless that passes four window widths; a long first syllable widens the lead-in.
TEST(StaffLayout, LyricsWidenTheirMeasure) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.wholeNoteheadWidth = 14;
    // Each letter 13 pixels wide, the hyphen 4: a syllable of two letters has halves of 13.
    const auto width = [](const CString& text) { return text == u"-" ? 4 : text.GetLength() * 13; };
    const struct {
        const char16_t* first;
        const char16_t* second;
        LONG gap;
        int window, perWhole, leadIn;
    } cases[] = {
        {u"ab-", u"cd", 120, 2000, 960, 19},  // 13 + 13 + 4 over 120 ticks
        {u"ab-", u"cd", 120, 200, 80, 19},    // 960 passes 4 x 200: left as it was
        {u"ab", u"cd", 960, 2000, 120, 19},   // 30 over a quarter: 120
        // The first one's left half (52) past the head's middle (5) widens the lead-in; 52 + 13
        // + 4 over a half note needs 138.
        {u"abcdefgh", u"cd", 1920, 2000, 138, 57},
        {u"ab\nnext line", u"", 120, 2000, 80, 19},  // only the first line counts; an empty one is none
    };
    int i = 0;
    for (const auto& c : cases) {
        ++i;
        std::vector<MeasureSpan> meters(1);
        meters[0].ticks = 3840;
        std::vector<StaffRecord> staves(1);
        StaffMark a, b;
        a.kind = b.kind = 2;
        a.tick = 0, a.text = c.first;
        b.tick = c.gap, b.text = c.second;
        staves[0].marks = {a, b};
        const std::vector<MeasureSpan> row = LayoutRow(m, meters, staves, RhythmSettings{}, c.window, 0, 1, width);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].pixelsPerWhole, c.perWhole) << "case " << i;
        EXPECT_EQ(row[0].originX - row[0].startX, c.leadIn) << "case " << i;
    }
}

// Chord names widen their measure as lyrics do, measured in their own font apart from the
// lyrics; a chord with a grid shown takes at least 7/4 of a head each side, 17/4 when the grid
// starts at a fret and names it beside it; with grids off only the name counts.
TEST(StaffLayout, ChordNamesAndGridsWidenTheirMeasure) {
    NotationMetrics m;
    m.noteheadWidth = 10;
    m.staffSpace = 9;
    m.clefWidth = 12;
    m.wholeNoteheadWidth = 14;
    // Each letter 13 pixels wide, the hyphen 4; lyrics measured by another font, 100 a letter.
    const auto chordWidth = [](const CString& text) { return text == u"-" ? 4 : text.GetLength() * 13; };
    const auto lyricWidth = [](const CString& text) { return text.GetLength() * 100; };
    const std::vector<ChordStringEntry> open = {{-1, 0}, {3, 3}, {2, 2}, {0, 0}, {1, 1}, {0, 0}};
    const std::vector<ChordStringEntry> high = {{1, 5}, {3, 7}, {4, 7}, {2, 6}, {1, 5}, {1, 5}};
    const struct {
        const char16_t* first;
        const char16_t* second;
        LONG gap;
        const std::vector<ChordStringEntry>* grid;
        bool grids;
        int perWhole, leadIn;
    } cases[] = {
        {u"Am", u"G7", 120, nullptr, true, 960, 19},   // 13 + 13 + 4 over 120 ticks
        {u"C", u"G", 960, &open, true, 152, 22},      // halves of 17: 38 over a quarter; 5 + 17 lead-in
        {u"C", u"G", 960, &open, false, 80, 19},      // grids off: halves of 7, 72, the meter's 80 stays
        {u"F [verse]", u"C", 960, nullptr, true, 80, 19},  // the name ends at its "["
        {u"A", u"A", 1920, &high, true, 176, 47},     // at the fifth fret: halves of 42 over a half note
    };
    int i = 0;
    for (const auto& c : cases) {
        ++i;
        std::vector<MeasureSpan> meters(1);
        meters[0].ticks = 3840;
        std::vector<StaffRecord> staves(1);
        StaffMark a, b;
        a.kind = b.kind = 7;
        a.tick = 0, a.text = c.first;
        b.tick = c.gap, b.text = c.second;
        if (c.grid) a.strings = b.strings = *c.grid;
        staves[0].marks = {a, b};
        const std::vector<MeasureSpan> row =
            LayoutRow(m, meters, staves, RhythmSettings{}, 2000, 0, 1, lyricWidth, chordWidth, c.grids);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].pixelsPerWhole, c.perWhole) << "case " << i;
        EXPECT_EQ(row[0].originX - row[0].startX, c.leadIn) << "case " << i;
    }
}
