// The clip pane's arithmetic: its settings as corrected, which clip a time finds among overlaps,
// lanes under a y, waveform columns and note bars, each against figures worked out by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/views/clips/ClipsGeometry.h"

namespace {

using namespace clipsgeom;

TEST(ClipsGeometry, SettingsAreCorrectedAsTheyAreRead) {
    EXPECT_EQ(AudioViewerFrom(3), 1u);
    EXPECT_EQ(AudioViewerFrom(7), 7u);
    EXPECT_EQ(AudioViewerFrom(0), 0u);
    EXPECT_EQ(MidiViewerFrom(1), 4u);
    EXPECT_EQ(MidiViewerFrom(2), 2u);
    EXPECT_EQ(OpacityFrom(300), 44);
    EXPECT_EQ(OpacityFrom(170), 170);
    EXPECT_EQ(DragTransparentFrom(5), 0);
    EXPECT_EQ(DragTransparentFrom(1), 1);
    EXPECT_EQ(DragTransparentFrom(2), 2);
    EXPECT_EQ(ScanBackFrom(0), 128);
    EXPECT_EQ(ScanBackFrom(-4), 128);
    EXPECT_EQ(ScanBackFrom(16), 16);
}

TEST(ClipsGeometry, TicksAndPixelsRoundHalfUpAndStayInRange) {
    // 10 pixels per quarter: 96 ticks is exactly one pixel, 47 ticks rounds down, 48 up.
    EXPECT_EQ(TicksToX(10.0, 96), 1);
    EXPECT_EQ(TicksToX(10.0, 47), 0);
    EXPECT_EQ(TicksToX(10.0, 48), 1);
    EXPECT_EQ(TicksToX(10.0, 960 * 8), 80);
    EXPECT_EQ(XToTicks(10.0, 80), 960 * 8);
    EXPECT_EQ(FixedToX(10.0, 960LL * kFixedPerTick), 10);
    EXPECT_EQ(TicksToX(3200000.0, LLONG_MAX / 2), INT_MAX);
    EXPECT_EQ(TicksToX(std::numeric_limits<double>::quiet_NaN(), 960), 0);
    EXPECT_EQ(XToTicks(0.0, 10), 0);
}

TEST(ClipsGeometry, TheClipATimeFindsAmongOverlaps) {
    struct Case {
        const char* what;
        std::vector<ClipSpan> spans;
        LONGLONG t;
        LONG lane, focus, expected;
    };
    const ClipSpan a{0, 100}, b{50, 150}, sameStart{0, 80};
    ClipSpan frozen{50, 150};
    frozen.frozen = true;
    ClipSpan mode{10, 90};
    mode.modeFlag = true;
    ClipSpan empty{50, 150};
    empty.hasEvents = false;
    ClipSpan lane1{0, 100};
    lane1.lane = 1;
    const std::vector<Case> cases = {
        {"the later start wins", {a, b}, 60, -1, -1, 1},
        {"of equal starts the later in the list", {a, sameStart}, 40, -1, -1, 1},
        {"the mode-flag clip wins at once", {a, mode, b}, 60, -1, -1, 1},
        {"a frozen clip is not hit, the one under it is", {a, frozen}, 60, -1, -1, 0},
        {"an empty clip is not hit", {a, empty}, 60, -1, -1, 0},
        {"the end time is inclusive", {a}, 100, -1, -1, 0},
        {"past the end is a miss", {a}, 101, -1, -1, -1},
        {"the focus clip wins where it holds the time", {a, b}, 60, -1, 0, 0},
        {"the focus clip outside the time does not", {a, b}, 120, -1, 0, 1},
        {"another lane is not searched", {lane1}, 50, 0, -1, -1},
        {"its own lane is", {a, lane1}, 50, 1, -1, 1},
        {"nothing before the first start", {b}, 10, -1, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickClipAtTime(c.spans.data(), c.spans.size(), c.t, c.lane, c.focus), c.expected) << c.what;
    EXPECT_EQ(PickClipAtTime(nullptr, 0, 0, -1, -1), -1);
}

TEST(ClipsGeometry, LanesNeverPassTheLastAndFractionsStayInside) {
    // A row 60 high at 100 with three lanes of 20.
    EXPECT_EQ(YToLane(100, 100, 60, 3), 0);
    EXPECT_EQ(YToLane(139, 100, 60, 3), 1);
    EXPECT_EQ(YToLane(160, 100, 60, 3), 2);  // the bottom edge is in the last lane
    EXPECT_EQ(YToLane(500, 100, 60, 3), 2);
    EXPECT_EQ(YToLane(50, 100, 60, 3), 0);
    EXPECT_EQ(YToLane(10, 100, 0, 3), 0);
    for (LONG y = 80; y < 180; ++y) {
        const double f = YToLaneFraction(y, 100, 60, 3, 8);
        EXPECT_GE(f, 0.0) << y;
        EXPECT_LE(f, 1.0) << y;
    }
    // Lanes thinner than the inset have no band: 0, never a division by it.
    EXPECT_EQ(YToLaneFraction(105, 100, 12, 3, 8), 0.0);
    EXPECT_EQ(YToLaneFraction(105, 100, 0, 1, 0), 0.0);
    RECT row{0, 100, 50, 160};
    const RECT mid = LaneRect(row, 1, 3);
    EXPECT_EQ(mid.top, 120);
    EXPECT_EQ(mid.bottom, 140);
    LONG top = 0, bottom = 0;
    ClipBand(100, 60, 1, 3, &top, &bottom);
    EXPECT_EQ(top, 121);
    EXPECT_EQ(bottom, 139);
    ClipBand(100, 60, 7, 3, &top, &bottom);  // a lane past the last is the last
    EXPECT_EQ(bottom, 159);
}

// What the mouse tools ask of the rows: where y lies in a lane's band of the row inset by 4 (1 at
// the top), back to y, the lower half of a lane, and the zoom tool's band; a row at 100, 40 high.
TEST(ClipsGeometry, ToolsFindFractionsHalvesAndZoomBandsInRows) {
    EXPECT_EQ(YToLaneFraction(100, 100, 40, 1, 4), 1.0);  // the row's top is held at the inset
    EXPECT_EQ(YToLaneFraction(120, 100, 40, 1, 4), 0.5);
    EXPECT_EQ(YToLaneFraction(136, 100, 40, 1, 4), 0.0);
    EXPECT_EQ(YToLaneFraction(139, 100, 40, 1, 4), 0.0);
    EXPECT_EQ(LaneFractionToY(1.0, 100, 40, 0, 1, 4), 104);
    EXPECT_EQ(LaneFractionToY(0.5, 100, 40, 0, 1, 4), 120);
    EXPECT_EQ(LaneFractionToY(0.0, 100, 40, 0, 1, 4), 136);
    EXPECT_EQ(LaneFractionToY(std::numeric_limits<double>::quiet_NaN(), 100, 40, 0, 1, 4), 136);
    // Three lanes in 60 pixels: the inset row is 52 high, lane 1's band 121 .. 138.
    EXPECT_NEAR(YToLaneFraction(130, 100, 60, 3, 4), 8.0 / 17.0, 1e-12);
    EXPECT_EQ(LaneFractionToY(1.0, 100, 60, 1, 3, 4), 121);
    for (LONG y = 121; y <= 138; ++y)
        EXPECT_EQ(LaneFractionToY(YToLaneFraction(y, 100, 60, 3, 4), 100, 60, 1, 3, 4), y) << y;
    // Lane 1 of three in 60 pixels: its middle is (20 + 40) / 2 below the top.
    EXPECT_FALSE(InLowerHalf(129, 100, 60, 1, 3));
    EXPECT_TRUE(InLowerHalf(130, 100, 60, 1, 3));
    EXPECT_TRUE(InLowerHalf(120, 100, 40, 0, 1));
    struct Band {
        int mode;
        LONG y, top, bottom;
    };
    const Band bands[] = {
        {1, 105, 105, 115},  // around 110, the upper half's centre
        {1, 130, 100, 120},  // held inside the upper half
        {2, 125, 125, 135},  // around 130
        {2, 100, 120, 140},
        {3, 110, 110, 130},  // around 120
        {0, 115, 100, 115},  // from the row top to the point
        {0, 160, 100, 140},
    };
    for (const Band& b : bands) {
        LONG top = -1, bottom = -1;
        ZoomBand(100, 40, b.mode, b.y, &top, &bottom);
        EXPECT_EQ(top, b.top) << b.mode << " " << b.y;
        EXPECT_EQ(bottom, b.bottom) << b.mode << " " << b.y;
    }
    // Spans of time: a quarter is 10 pixels at 10 a quarter; half a pixel rounds away from zero.
    EXPECT_EQ(SpanToX(10.0, 960LL * kFixedPerTick), 10);
    EXPECT_EQ(SpanToX(10.0, 48LL * kFixedPerTick), 1);
    EXPECT_EQ(SpanToX(10.0, -48LL * kFixedPerTick), -1);
    EXPECT_EQ(XToSpan(10.0, 10), 960LL * kFixedPerTick);
    EXPECT_EQ(XToSpan(0.0, 10), 0);
}

TEST(ClipsGeometry, ClipExtentIsCutFarOutside) {
    LONG l = 0, r = 0;
    ClipExtent(10, 50, 400, &l, &r);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, 51);
    ClipExtent(-5000, 5000, 400, &l, &r);
    EXPECT_EQ(l, -2000);
    EXPECT_EQ(r, 408);
}

TEST(ClipsGeometry, WaveformColumnsLieInTheirChannelsHalf) {
    // A band from 11 to 49: height 38, centre 29, bases 20 and 39; stereo scale (36 / 2) = 18.
    const WaveBands b = MakeWaveBands(11, 49);
    EXPECT_EQ(b.centre, 29);
    EXPECT_EQ(b.upperBase, 20);
    EXPECT_EQ(b.lowerBase, 39);
    const LONG scale = StereoScale(38, 1.0);
    EXPECT_EQ(scale, 18);
    // Half scale: (16384 x 18) >> 16 = 4.5 -> 4 pixels each way.
    EXPECT_EQ(Offset16(16384, scale), 4);
    EXPECT_EQ(Offset16(-16384, scale), -5);
    EXPECT_EQ(StereoY(b, 0, Offset16(16384, scale)), 16);
    // Full scale stays in its half: channel 1 above the centre, channel 2 below it.
    EXPECT_EQ(StereoY(b, 0, Offset16(32767, scale)), 12);
    EXPECT_EQ(StereoY(b, 0, Offset16(-32768, scale)), 28);  // 29 is the centre's
    EXPECT_EQ(StereoY(b, 1, Offset16(32767, scale)), 31);
    EXPECT_EQ(StereoY(b, 1, Offset16(-32768, scale)), 48);
    EXPECT_EQ(StereoY(b, 0, 1000), 11);
    EXPECT_EQ(StereoY(b, 1, 1000), 30);
    EXPECT_EQ(WaveZoom(0.1), 0.25);
    EXPECT_EQ(WaveZoom(200.0), 96.0);
    EXPECT_EQ(WaveZoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(OffsetFloat(std::numeric_limits<float>::quiet_NaN(), 18), 0);
    EXPECT_EQ(OffsetFloat(1.0f, 18), 9);
    EXPECT_EQ(MonoY(b, 1000), 11);
    // Offsets at the ends of the int range, as a huge zoom of a float peak gives, stay in the half.
    EXPECT_EQ(StereoY(b, 1, INT_MIN), 49);
    EXPECT_EQ(StereoY(b, 0, INT_MAX), 11);
    EXPECT_EQ(MonoY(b, INT_MIN), 49);
    // 300 samples over 600 pixels: every sample two columns on, the last at 598.
    EXPECT_EQ(SampleX(0, 600, 300, 299), 598);
    EXPECT_EQ(SampleX(0, 600, 0, 0), 0);
}

TEST(ClipsGeometry, NotesAndValuesMapOverTheClipsHeight) {
    // H = 40 at zoom 1: key 127 (value 0) at 1, key 0 (value 127) at trunc(127 x 38 / 128) + 1.
    EXPECT_EQ(StripValueToY(1.0, 0.0, 0, 20000, 40), 1);
    EXPECT_EQ(StripValueToY(1.0, 0.0, 127, 20000, 40), 38);
    // The wheel at its centre reaches half the height.
    EXPECT_EQ(StripValueToY(1.0, 0.0, 0x4000 - 8192, 20003, 40), 20);
    // Controller 0 is a line of one pixel at the bottom.
    EXPECT_EQ(StripValueToY(1.0, 0.0, 0x80 - 0, 20001, 40), 39);
    EXPECT_EQ(StripRowHeight(1.0, 20000, 40), 1);
    EXPECT_EQ(StripRowHeight(4.0, 20000, 40), 1);
    EXPECT_EQ(StripRowHeight(8.0, 20000, 40), 2);
    EXPECT_EQ(StripValueToY(1.0, 0.0, 5, 20000, 2), 1);
    EXPECT_EQ(StripValueToY(std::numeric_limits<double>::quiet_NaN(), 0.0, 5, 20000, 40), 2);
}

}  // namespace

namespace {

TEST(ClipsGeometry, EachHintGetsItsAnswer) {
    using clipsgeom::AnswerHint;
    using clipsgeom::HintAction;
    struct Case {
        LONG hint, track;
        HintAction action;
        bool clearFocus;
    };
    const Case cases[] = {
        {18, -1, HintAction::Repaint, true},       {18, 2047, HintAction::Nothing, true},
        {18, 5, HintAction::TrackRow, true},       {15, 5, HintAction::TrackRow, true},
        {20, 5, HintAction::Repaint, true},        {33, 5, HintAction::TrackRow, false},
        {37, -1, HintAction::Repaint, false},      {37, 2047, HintAction::Nothing, false},
        {6, 3, HintAction::TrackRow, false},       {14, 0, HintAction::NowLine, false},
        {17, 0, HintAction::ForgetStream, false},  {19, 4, HintAction::DropPeaks, false},
        {0, 0, HintAction::Repaint, false},        {42, 0, HintAction::Repaint, false},
        {41, 0, HintAction::Nothing, false},       {1, 0, HintAction::Nothing, false},
        {2, 0, HintAction::Repaint, false},        {26, 0, HintAction::Repaint, false},
        {5, 0, HintAction::Repaint, false},        {40, 0, HintAction::Repaint, false},
        {39, 0, HintAction::Nothing, false},       {30, 0, HintAction::Nothing, false},
    };
    for (const Case& c : cases) {
        const clipsgeom::HintAnswer a = AnswerHint(c.hint, c.track);
        EXPECT_EQ(int(a.action), int(c.action)) << "hint " << c.hint << " track " << c.track;
        EXPECT_EQ(a.clearFocus, c.clearFocus) << "hint " << c.hint;
    }
}

}  // namespace

namespace {

// Badges of 11 x 11 pixels and a muted mark of 9 x 9, as the program's pictures are.
TitleParts Parts(bool mode, bool effects, bool muted, SIZE name = {0, 0}, bool hasName = false, LONG line = 14) {
    TitleParts p;
    p.mode = mode;
    p.effects = effects;
    p.muted = muted;
    p.modeSize = p.effectsSize = SIZE{11, 11};
    p.mutedSize = SIZE{9, 9};
    p.name = name;
    p.hasName = hasName;
    p.lineHeight = line;
    return p;
}

std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

}  // namespace

TEST(ClipsGeometry, TheTitleAreaLaysOutBadgesMarkAndNameFromTheLeft) {
    struct Case {
        const char* what;
        RECT clip;
        TitleParts parts;
        bool drawn;
        const char *mode, *effects, *muted, *text;
    };
    const RECT wide{100, 20, 300, 60};
    const Case cases[] = {
        {"effects badge, muted mark and name", wide, Parts(false, true, true, {40, 13}, true), true, "0,0,0,0",
         "105,23,116,34", "116,21,125,30", "124,20,165,34"},
        {"mode badge before the effects badge", wide, Parts(true, true, false), true, "105,23,116,34", "116,23,127,34",
         "0,0,0,0", "0,0,0,0"},
        {"a name taller than the clip hides everything", wide, Parts(true, true, true, {40, 40}, true), false, "", "",
         "", ""},
        {"a name taller than the line moves down a pixel", wide, Parts(false, false, true, {40, 15}, true), true,
         "0,0,0,0", "0,0,0,0", "105,22,114,31", "113,21,154,37"},
        {"a lane of 14 has no room for a badge, the mark is drawn", RECT{100, 20, 300, 34}, Parts(true, true, true),
         true, "0,0,0,0", "0,0,0,0", "105,21,114,30", "0,0,0,0"},
        {"the mark is cut at the clip's bottom", RECT{100, 20, 300, 28}, Parts(false, false, true), true, "0,0,0,0",
         "0,0,0,0", "105,21,114,28", "0,0,0,0"},
        {"under 14 pixels only a muted clip has a title", RECT{100, 20, 113, 60}, Parts(false, false, false, {5, 13}, true),
         false, "", "", "", ""},
        {"a muted clip under 14 pixels shows its mark", RECT{100, 20, 113, 60}, Parts(false, false, true), true,
         "0,0,0,0", "0,0,0,0", "105,21,113,30", "0,0,0,0"},
        {"an effects badge needs twice its width", RECT{100, 20, 121, 60}, Parts(false, true, false), true, "0,0,0,0",
         "0,0,0,0", "0,0,0,0", "0,0,0,0"},
        {"beside a mode badge the effects badge needs its room too", RECT{100, 20, 130, 60}, Parts(true, true, false),
         true, "105,23,116,34", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TitleLayout l = LayoutTitle(c.clip, 4, c.parts);
        EXPECT_EQ(l.drawn, c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(Text(l.mode), c.mode);
        EXPECT_EQ(Text(l.effects), c.effects);
        EXPECT_EQ(Text(l.muted), c.muted);
        EXPECT_EQ(Text(l.hasText ? l.text : RECT{0, 0, 0, 0}), c.text);
    }
}

TEST(ClipsGeometry, BadgesAreHitWhereTheyAreDrawn) {
    struct Case {
        const char* what;
        LONG right, bottom;
        bool mode, effects;
        LONG x, y;
        int zone;
    };
    const Case cases[] = {
        {"the effects badge alone", 300, 60, false, true, 110, 25, 1},
        {"left of it", 300, 60, false, true, 106, 25, 0},
        {"its right edge is outside", 300, 60, false, true, 116, 25, 0},
        {"below it", 300, 60, false, true, 110, 34, 0},
        {"the effects badge beside the mode badge", 300, 60, true, true, 120, 25, 1},
        {"the mode badge first", 300, 60, true, true, 110, 25, 2},
        // The effects badge does not fit beside it, yet the mode badge is drawn: it is hit.
        {"a mode badge alone in a narrow clip", 130, 60, true, true, 110, 25, 2},
        {"a lane of 14 has no badge", 300, 34, true, true, 110, 25, 0},
        {"no badges, no hit", 300, 60, false, false, 110, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BadgeZoneAt(c.x, c.y, 100, c.right, 20, c.bottom, Parts(c.mode, c.effects, false)), c.zone);
    }
    // Over many clip sizes: every badge drawn can be hit, and only on its picture.
    for (LONG width = 10; width <= 40; ++width)
        for (LONG height = 10; height <= 24; ++height)
            for (int flags = 1; flags < 4; ++flags) {
                const TitleParts p = Parts(flags & 2, flags & 1, false);
                const RECT clip{100, 20, 100 + width, 20 + height};
                const TitleLayout l = LayoutTitle(clip, 4, p);
                bool hitEffects = false, hitMode = false;
                for (LONG y = clip.top; y < clip.bottom; ++y)
                    for (LONG x = clip.left; x < clip.right; ++x) {
                        const int zone = BadgeZoneAt(x, y, clip.left, clip.right, clip.top, clip.bottom, p);
                        const RECT& shown = zone == 1 ? l.effects : l.mode;
                        if (zone == 0) continue;
                        EXPECT_TRUE(x >= shown.left && x < shown.right && y >= shown.top && y < shown.bottom)
                            << width << "x" << height << " zone " << zone << " at " << x << "," << y;
                        (zone == 1 ? hitEffects : hitMode) = true;
                    }
                EXPECT_EQ(hitEffects, l.effects.right > l.effects.left) << width << "x" << height << " flags " << flags;
                EXPECT_EQ(hitMode, l.mode.right > l.mode.left) << width << "x" << height << " flags " << flags;
            }
}

// The stretches a mute envelope's nodes mute, in ticks: each case a list of nodes and the ticks
// inside and outside what they mute.
TEST(ClipsGeometry, MuteNodesAboveOneHalfOpenAStretchAndTheRestCloseIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::pair<LONGLONG, double>> nodes;
        std::vector<LONGLONG> in, out;
    };
    const Case cases[] = {
        {"muted from 1920 on", {{0, 0.0}, {1920, 1.0}}, {1920, 5000, 0x7FFFFFFE}, {0, 1919, 0x7FFFFFFF}},
        {"one half sounds", {{0, 0.5}, {960, 0.5}}, {}, {0, 960, 2000}},
        {"just above one half mutes", {{100, 0.5000001}}, {100}, {99}},
        {"a stretch ends where a node closes it", {{100, 1.0}, {200, 0.0}}, {100, 199}, {99, 200}},
        {"a second node above one half keeps it open", {{100, 1.0}, {150, 0.8}, {200, 0.2}}, {150, 199}, {200}},
        {"not a number closes", {{100, 1.0}, {200, nan}}, {150}, {200}},
        {"two stretches", {{10, 1.0}, {20, 0.0}, {30, 1.0}, {40, 0.0}}, {10, 35}, {25, 40}},
        {"nodes out of order still answer", {{300, 1.0}, {400, 0.0}, {10, 1.0}, {20, 0.0}}, {15, 350}, {25, 400}},
        {"no nodes, nothing muted", {}, {}, {0, 100}},
    };
    clipsgeom::MutedSpans spans;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spans.Clear();
        for (const auto& [ticks, value] : c.nodes) spans.AddNode(ticks, value);
        spans.Finish();
        for (LONGLONG t : c.in) EXPECT_TRUE(spans.Contains(t)) << t;
        for (LONGLONG t : c.out) EXPECT_FALSE(spans.Contains(t)) << t;
    }
}
