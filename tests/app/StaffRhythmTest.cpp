// Notes of a measure turned into note values, rests, ties, triplets, voices and accidentals,
// each case worked by hand from the note-value rules at 960 ticks a quarter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/staff/StaffRhythm.h"

namespace {

// "n8" a chord of a quarter, "r4" an eighth rest, "t" after a triplet length, "~" tied on,
// "x2" two notes; voices apart by " | ".
std::string Shape(const MeasureRhythm& m) {
    std::string s;
    for (const RhythmVoice& v : m.Voices()) {
        if (!s.empty()) s += " |";
        for (const RhythmItem& it : v.items) {
            if (!s.empty()) s += ' ';
            s += it.IsRest() ? 'r' : 'n';
            s += std::to_string(it.length);
            if (it.IsTriplet()) s += 't';
            if (it.notes.size() > 1) s += "x" + std::to_string(it.notes.size());
            if (!it.notes.empty() && (it.notes.front().flags & RhythmNote::kTiedOn)) s += '~';
        }
    }
    return s;
}

struct N {
    long long tick, duration;
    int key = 60, channel = 0;
};

RhythmMeter Meter(int n, int beatUnit) {
    RhythmMeter m;
    m.numerator = n;
    m.beat = 32 >> beatUnit;
    m.compound = n % 3 == 0;
    return m;
}

std::vector<MeasureRhythm> Lay(const std::vector<N>& notes, RhythmMeter meter, RhythmSettings settings = {},
                               int bars = 1, int key = 0) {
    std::vector<BarSpan> spans;
    const long long len = static_cast<long long>(meter.Units()) * settings.ppq / 8;
    for (int i = 0; i < bars; ++i) spans.push_back({i * len, len, meter, key});
    std::vector<TimedNote> timed;
    uint32_t index = 0;
    for (const N& n : notes) {
        TimedNote t;
        t.tick = n.tick, t.duration = n.duration, t.key = n.key, t.channel = n.channel, t.event = index++;
        timed.push_back(t);
    }
    return LayoutStaffBars(timed, spans, settings);
}

}  // namespace

TEST(StaffRhythm, GridRoundingKeepsPositionsPastASignedByte) {
    const struct {
        long long ticks;
        int resolution, plain, triplet;
    } cases[] = {
        {0, 2, 0, 0},         {119, 2, 0, 2},     {120, 2, 2, 2},     {320, 2, 2, 4},    {640, 2, 6, 8},
        {960, 2, 8, 12},      {960, 0, 8, 16},    {480, 0, 8, 8},    {240, 3, 2, 3},    {100, 3, 1, 1},
        // The last beat of 12/4: triplet positions 132 to 144 would wrap in a byte.
        {10880, 2, 90, 136},  {11520, 2, 96, 144}, {15240, 3, 127, 191},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundTicksToGrid(c.ticks, c.resolution, 960), c.plain) << c.ticks << " res " << c.resolution;
        EXPECT_EQ(RoundTicksToTripletGrid(c.ticks, c.resolution, 960), c.triplet) << c.ticks << " res " << c.resolution;
    }
}

TEST(StaffRhythm, NoteValuesFollowTheBeats) {
    const struct {
        int numerator, beatUnit, position, length;
        bool note;
        std::vector<int> pieces;
    } cases[] = {
        {4, 2, 0, 24, true, {24}},        {4, 2, 8, 24, true, {24}},      {4, 2, 8, 24, false, {8, 16}},
        {4, 2, 12, 8, true, {4, 4}},      {4, 2, 0, 20, true, {16, 4}},   {4, 2, 0, 28, true, {24, 4}},
        {4, 2, 0, 12, false, {8, 4}},     {3, 2, 0, 24, false, {8, 8, 8}}, {6, 3, 0, 16, true, {12, 4}},
        {6, 3, 4, 20, false, {4, 4, 12}}, {12, 3, 0, 36, true, {24, 12}}, {2, 1, 0, 24, false, {16, 8}},
        {4, 2, 0, 32, true, {32}},        {4, 2, 6, 2, true, {2}},        {4, 2, 0, 0, true, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        const int b = 32 >> c.beatUnit;
        for (int p = c.position, left = c.length; left > 0 && got.size() < 40;) {
            const int v = PickNoteValue(p, left, c.numerator, c.numerator % 3 == 0, b, c.note);
            ASSERT_GT(v, 0);
            got.push_back(v);
            p += v;
            left -= v;
        }
        EXPECT_EQ(got, c.pieces) << c.numerator << "/" << (1 << c.beatUnit) << (c.note ? " note at " : " rest at ")
                                 << c.position << " of " << c.length;
    }
}

TEST(StaffRhythm, MeasuresBecomeNotesRestsTiesAndTriplets) {
    RhythmSettings plain, trim, fill;
    trim.durationTrim = true;
    fill.durationFill = true;
    const RhythmMeter four = Meter(4, 2), sixEight = Meter(6, 3);
    const struct {
        const char* what;
        std::vector<N> notes;
        RhythmMeter meter;
        RhythmSettings settings;
        const char* shape;
    } cases[] = {
        {"an empty measure is one rest", {}, four, plain, "r32"},
        {"a quarter on beat 1", {{0, 960}}, four, plain, "n8 r8 r16"},
        {"starts within half a grid step: one chord", {{0, 960, 60}, {100, 860, 64}}, four, plain, "n8x2 r8 r16"},
        {"trim: overlapped by a sixteenth, cut", {{0, 960, 60}, {720, 960, 64}}, four, trim, "n6 n2~ n6 r2 r16"},
        {"trim: overlapped by half, a second voice", {{0, 960, 60}, {480, 960, 64}}, four, trim,
         "n8 r8 r16 | r4 n8 r4 r16"},
        // The tied-on rest of the note fits the first voice, which takes it.
        {"no trim: a second voice", {{0, 960, 60}, {720, 960, 64}}, four, plain, "n8 n6 r2 r16 | r6 n2~ r8 r16"},
        {"fill: a dotted eighth before a sixteenth rest", {{0, 720, 60}, {960, 960, 62}}, four, fill, "n8 n8 r16"},
        {"eighth triplets on beat 1", {{0, 320, 60}, {320, 320, 62}, {640, 320, 64}}, four, plain,
         "n4t n4t n4t r8 r16"},
        {"a swung pair", {{0, 640, 60}, {640, 320, 62}, {960, 960, 64}, {1920, 960, 65}}, four, plain,
         "n6 n2 n8 n8 r8"},
        {"6/8: a quarter on the third eighth", {{960, 960, 60}}, sixEight, plain, "r8 n4~ n4 r4 r4"},
    };
    for (const auto& c : cases) {
        const auto bars = Lay(c.notes, c.meter, c.settings);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(Shape(bars[0]), c.shape) << c.what;
    }
}

TEST(StaffRhythm, AChordThatRoundsToNothingTakesAGridStepFromTheOneBefore) {
    RhythmNote c4, d4;
    c4.step = 35, d4.step = 36;
    MeasureRhythm m({}, Meter(4, 2));
    m.AddNoteTicks(0, 960, c4);
    m.AddNoteTicks(960, 100, d4);
    m.Layout();
    EXPECT_EQ(Shape(m), "n6 n2 r8 r16");
    // At the measure's start it takes the step from the item after it.
    MeasureRhythm first({}, Meter(4, 2));
    first.AddNoteTicks(0, 100, c4);
    first.AddNoteTicks(100, 860, d4);
    first.Layout();
    EXPECT_EQ(Shape(first), "n2 n6 r8 r16");
}

TEST(StaffRhythm, NotesAcrossBarLinesAreTiedAndLateOnesStartTheNextMeasure) {
    const RhythmMeter four = Meter(4, 2);
    // A whole-and-a-half from beat 3 of measure 1: half tied to a whole tied to a half.
    auto bars = Lay({{1920, 4 * 960 + 2 * 960 + 1920}}, four, {}, 3);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(Shape(bars[0]), "r16 n16~");
    EXPECT_EQ(Shape(bars[1]), "n32~");
    EXPECT_EQ(Shape(bars[2]), "n16 r16");
    EXPECT_TRUE(bars[2].Voices()[0].items[0].notes[0].flags & RhythmNote::kTiedFrom);
    // A note within half a grid step of the bar line starts the next measure; at the last bar
    // line it is dropped.
    bars = Lay({{3840 - 100, 960}}, four, {}, 2);
    EXPECT_EQ(Shape(bars[0]), "r32");
    EXPECT_EQ(Shape(bars[1]), "n8 r8 r16");
    bars = Lay({{3840 - 100, 960}}, four, {}, 1);
    EXPECT_EQ(Shape(bars[0]), "r32");
}

TEST(StaffRhythm, TripletsInTheLastBeatOf12Over4SitInTheirBeat) {
    // 12/4 holds 96 thirty-seconds: the last beat's triplets lie at forty-eighths 132, 136, 140.
    const RhythmMeter twelve = Meter(12, 2);
    const long long b = 11 * 960;
    const auto bars = Lay({{b, 320, 60}, {b + 320, 320, 62}, {b + 640, 320, 64}}, twelve);
    const auto& items = bars[0].Voices().at(0).items;
    int pos96 = 0;
    std::vector<int> triplets;
    for (const RhythmItem& it : items) {
        if (it.IsTriplet()) {
            EXPECT_FALSE(it.IsRest());
            EXPECT_EQ(it.length, 4);
            triplets.push_back(pos96 / 2);
        }
        pos96 += it.Length96();
    }
    EXPECT_EQ(triplets, (std::vector<int>{132, 136, 140}));
    EXPECT_EQ(pos96, 96 * 3);
}

TEST(StaffRhythm, ChannelsMakeVoicesLowestChannelFirst) {
    RhythmSettings split;
    split.channelVoices = true;
    const auto bars = Lay({{0, 960, 72, 3}, {0, 960, 74, 1}}, Meter(4, 2), split);
    ASSERT_EQ(bars[0].Voices().size(), 2u);
    EXPECT_EQ(bars[0].Voices()[0].channel, 1);
    EXPECT_EQ(bars[0].Voices()[1].channel, 3);
    // Together they would be one chord.
    EXPECT_EQ(Lay({{0, 960, 72, 3}, {0, 960, 74, 1}}, Meter(4, 2))[0].Voices().size(), 1u);
}

TEST(StaffRhythm, AccidentalsShowOncePerMeasureAndFollowTheKey) {
    struct Case {
        const char* what;
        int keySignature;
        std::vector<int> keys;
        std::string shown;  // each note's accidental, '.' when hidden
    };
    const Case cases[] = {
        {"F sharp twice in C", 0, {66, 66}, "#."},
        {"F natural then F sharp in G", 1, {65, 66, 66}, " #."},
        {"F sharp in G is in the key", 1, {66}, "."},
        {"B flat, B natural, B flat in F", -1, {70, 71, 70}, ". b"},
        {"F sharp in two octaves", 0, {66, 78}, "##"},
        {"E flat in three flats, A natural", -3, {63, 69, 68}, ". b"},
    };
    for (const Case& c : cases) {
        std::vector<N> notes;
        for (size_t i = 0; i < c.keys.size(); ++i) notes.push_back({static_cast<long long>(i) * 960, 960, c.keys[i]});
        const auto bars = Lay(notes, Meter(4, 2), {}, 1, c.keySignature);
        std::string shown;
        for (const RhythmItem& it : bars[0].Voices().at(0).items)
            for (const RhythmNote& n : it.notes)
                shown += (n.accidental & RhythmNote::kHidden) ? '.' : static_cast<char>(n.accidental);
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

// "r16>1" a rest that stands with voice 1's item; "=" a rest that another voice's rest is drawn
// by; "@1/0" one shared rest over the item, slot 0.
std::string Links(const MeasureRhythm& m) {
    std::string s;
    for (const RhythmVoice& v : m.Voices()) {
        if (!s.empty()) s += " |";
        for (const RhythmItem& it : v.items) {
            if (!s.empty()) s += ' ';
            s += (it.IsRest() ? "r" : "n") + std::to_string(it.length);
            if (it.linkVoice >= 0) s += ">" + std::to_string(it.linkVoice);
            if (it.sharedRest) s += "=";
            if (it.overlapCount) s += "@" + std::to_string(it.overlapCount) + "/" + std::to_string(it.overlapIndex);
        }
    }
    return s;
}

TEST(StaffRhythm, RestsThatVoicesShareAreLinkedAndTheOthersGetTheirSlot) {
    RhythmSettings trim;
    trim.durationTrim = true;
    const struct {
        const char* what;
        std::vector<N> notes;
        RhythmSettings settings;
        const char* links;
    } cases[] = {
        {"one voice links nothing", {{0, 960}}, {}, "n8 r8 r16"},
        // Both rest through the second half: the lower voice's rest is drawn by the upper's.
        {"the same rest in both voices", {{0, 960, 60}, {480, 960, 64}}, trim, "n8 r8 r16>1 | r4 n8 r4 r16=@1/0"},
        // The upper voice's half rest stands beside the lower voice's quarter and quarter rest.
        {"a long rest beside a run that fills it", {{0, 1920, 60}, {960, 960, 64}, {1920, 960, 67}}, {},
         "n16 n8@1/0 r8@1/0 | r8 n8 r16>0"},
        // A rest shorter than a quarter beside a chord is left alone; the quarter rest after it
        // stands beside the chord and rest that fill it.
        {"a short rest and a quarter rest", {{0, 960, 60}, {720, 960, 64}}, {}, "n8 n6@1/0 r2@1/0 r16>1 | r6 n2 r8>0 r16=@1/0"},
    };
    for (const auto& c : cases) {
        const auto bars = Lay(c.notes, Meter(4, 2), c.settings);
        EXPECT_EQ(Links(bars[0]), c.links) << c.what;
    }
}

// Each item's lowest staff step, "-" for a rest; voices apart by " | ".
std::string Steps(const MeasureRhythm& m) {
    std::string s;
    for (const RhythmVoice& v : m.Voices()) {
        if (!s.empty()) s += " |";
        for (const RhythmItem& it : v.items) {
            if (!s.empty()) s += ' ';
            s += it.IsRest() ? "-" : std::to_string(it.notes.front().step);
        }
    }
    return s;
}

TEST(StaffRhythm, TheLowerPartGoesToTheEarlierVoiceWhereverBothStartSomething) {
    const struct {
        const char* what;
        std::vector<N> notes;
        const char* steps;
    } cases[] = {
        // C4 and G4 halves under E4, F4, A3, A3 quarters: the parts cross at beat 3, and from
        // there the quarters are the lower part.
        {"parts that cross change voices there",
         {{0, 1920, 60}, {0, 960, 64}, {960, 960, 65}, {1920, 1920, 67}, {1920, 960, 57}, {2880, 960, 57}},
         "35 33 33 | 37 38 39"},
        // The rest against the C4 can only be weighed once the two chords of beat 3 have given
        // a middle (G4 against E5): then the C4 half and the G4 below it make the lower part.
        {"a rest against a chord waits for a middle",
         {{960, 960, 69}, {0, 1920, 60}, {1920, 960, 76}, {1920, 1920, 67}},
         "35 39 | - 40 44 -"},
        {"a single voice stays", {{0, 960, 72}, {960, 960, 60}}, "42 35 -"},
    };
    for (const auto& c : cases) {
        const auto bars = Lay(c.notes, Meter(4, 2));
        EXPECT_EQ(Steps(bars[0]), c.steps) << c.what;
    }
}
