// The time ruler's scale: conversions, zoom steps, scroll steps and range zoom, checked against
// figures worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/views/track/ruler/TimeRulerScale.h"
#include "model/Seq.h"
#include "platform/user/Controls.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

using namespace rulerscale;

namespace {
constexpr LONGLONG kQuarter = kUnitsPerQuarter;
}

TEST(TimeRulerScale, ConversionsAtTheDefaultZoom) {
    const Scale s;
    EXPECT_EQ(s.GetZoom(), 10.0f);
    EXPECT_EQ(s.PixelToTime(0), 0);
    EXPECT_EQ(s.PixelToTime(1), 6291456);  // 96 ticks
    EXPECT_EQ(s.TimeToPixel(4 * kQuarter), 40);
    EXPECT_EQ(s.TicksToPixel(3840), 40);
    EXPECT_EQ(s.TicksToPixel(47), 0);
    EXPECT_EQ(s.TicksToPixel(48), 1);
    EXPECT_EQ(s.PixelToTicks(1), 96);
    EXPECT_EQ(s.PixelToTicks(-1), -96);
}

TEST(TimeRulerScale, FarTimesAreHeldBySixteenBitsExceptTheWideConversion) {
    const Scale s;
    const LONGLONG far = 100000 * kQuarter;  // a million pixels
    EXPECT_EQ(s.TimeToPixel(far), 32767);
    EXPECT_EQ(s.TimeToPixel(-far), -32768);
    EXPECT_EQ(s.TimeToPixelRounded(far), 32767);
    EXPECT_EQ(s.TimeToPixel64(far), 1000000);
    // Half a pixel: the wide conversion rounds away from zero on both sides, the narrow one truncates.
    const LONGLONG half = kQuarter / 20 + 1;
    EXPECT_EQ(s.TimeToPixel64(half), 1);
    EXPECT_EQ(s.TimeToPixel64(-half), -1);
    EXPECT_EQ(s.TimeToPixel(half), 0);
    EXPECT_EQ(s.TimeToPixel(-half), 0);
    for (LONGLONG t : {LONGLONG(1), LONGLONG(3145728), LONGLONG(3145729), 7 * kQuarter + 5, far})
        EXPECT_EQ(s.TimeToPixel64(-t), -s.TimeToPixel64(t)) << t;
}

TEST(TimeRulerScale, ZoomSteps) {
    struct Case {
        float from;
        bool in, shift;
        DWORD ms;
        float to;
    } cases[] = {
        {10.0f, true, false, 1000, 12.5f},
        {12.5f, true, false, 10, 21.875f},
        {21.875f, true, false, 50, 38.28125f},
        {10.0f, true, true, 1000, 3200000.0f},
        {3200000.0f, true, false, 1000, 3200000.0f},
        {10.0f, false, false, 1000, 8.0f},
        {10.0f, false, false, 20, 6.0f},
        {0.3f, false, false, 1000, 0.25f},
        {0.3f, false, false, 10, 0.25f},
        {10.0f, false, true, 1000, 0.25f},
        {0.25f, false, false, 1000, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(NextZoom(c.from, c.in, c.shift, c.ms), c.to) << c.from << (c.in ? " in" : " out") << " " << c.ms;
}

TEST(TimeRulerScale, ScrollSteps) {
    const LONGLONG page = 100, line = 3, end = 1000;
    struct Case {
        UINT code;
        LONGLONG origin, target;
        bool changed;
        LONGLONG to;
    } cases[] = {
        {SB_LINELEFT, 0, 0, false, 0},
        {SB_LINELEFT, 2, 0, true, 0},
        {SB_LINELEFT, 10, 0, true, 7},
        {SB_LINERIGHT, 0, 0, true, 3},
        {SB_PAGELEFT, 150, 0, true, 50},
        {SB_PAGELEFT, 40, 0, true, 0},
        {SB_PAGELEFT, 0, 0, false, 0},
        {SB_PAGERIGHT, 0, 0, true, 100},
        {SB_THUMBTRACK, 5, 5, false, 5},
        {SB_THUMBPOSITION, 5, 77, true, 77},
        {SB_LEFT, 0, 0, false, 0},
        {SB_LEFT, 9, 0, true, 0},
        {SB_RIGHT, 1000, 0, false, 1000},
        {SB_RIGHT, 10, 0, true, 1000},
        {SB_ENDSCROLL, 10, 0, false, 10},
    };
    for (const Case& c : cases) {
        const ScrollStep s = StepOrigin(c.code, c.origin, page, line, c.target, end);
        EXPECT_EQ(s.changed, c.changed) << c.code << " from " << c.origin;
        EXPECT_EQ(s.origin, c.to) << c.code << " from " << c.origin;
    }
}

TEST(TimeRulerScale, RangeZoomInsideTheLimitsOnly) {
    const LONGLONG tick = 65536;
    EXPECT_FLOAT_EQ(ZoomForRange(400, 0, 3840 * 10 * tick), 10.0f);
    EXPECT_EQ(ZoomForRange(400, 5, 5), 0.0f);
    EXPECT_EQ(ZoomForRange(400, 3840 * tick, 0), 0.0f);          // reversed
    EXPECT_EQ(ZoomForRange(400, 0, tick - 1), 0.0f);              // under a tick
    EXPECT_EQ(ZoomForRange(400, 0, 400LL * 3840 * 2 * tick), 0.0f);  // below 0.25 a quarter
    EXPECT_FLOAT_EQ(ZoomForRange(400, 0, 400LL * 3840 * tick), 0.25f);
    EXPECT_EQ(ZoomForRange(4000, 0, tick), 0.0f);                   // above the upper limit
    EXPECT_EQ(RoundedTicks(tick + tick / 2), 2);
    EXPECT_EQ(RoundedTicks(tick + tick / 2 - 1), 1);
}

// Part of a table: steps of the sample scale by samples per pixel, worked out by hand from the
// rule (10 or 100, then a factor ten for each decade above one sample a pixel).
TEST(TimeRulerScale, SampleScaleStepsFollowTheSamplesPerPixel) {
    struct Case {
        double spp;
        LONGLONG step, minor;
    };
    for (const Case c : {Case{0.1, 10, 1}, Case{0.125, 10, 1}, Case{0.2, 100, 10}, Case{1.0, 100, 10}, Case{1.5, 1000, 100},
                         Case{50.0, 10000, 1000}, Case{100.0, 10000, 1000}, Case{100.5, 100000, 10000}}) {
        const SampleSteps s = SampleScaleSteps(c.spp);
        EXPECT_EQ(s.step, c.step) << c.spp;
        EXPECT_EQ(s.minor, c.minor) << c.spp;
    }
    const SampleSteps s{1000, 100};
    EXPECT_EQ(SampleLabelSpacing(s, 199), 1000);
    EXPECT_EQ(SampleLabelSpacing(s, 200), 500);
    EXPECT_EQ(SampleLabelSpacing(s, 400), 200);
    EXPECT_EQ(SampleLabelSpacing(s, 600), 100);
}

TEST(TimeRulerScale, TimeCodeStepsByTheSpanOneLabelCovers) {
    const LONGLONG second = 44100;
    struct Case {
        LONGLONG span, label, tick;
    };
    for (const Case c : {Case{31 * second, 30 * second, 5 * second}, Case{21 * second, 20 * second, 4 * second},
                         Case{11 * second, 10 * second, 2 * second}, Case{6 * second, 5 * second, second},
                         Case{3 * second, 4 * (second / 2), second / 2}, Case{2 * second, second, second / 4}}) {
        const SmpteSteps s = SmpteScaleSteps(c.span, second);
        EXPECT_EQ(s.label, c.label) << c.span;
        EXPECT_EQ(s.tick, c.tick) << c.span;
    }
    // A base of under four samples still steps by at least one.
    EXPECT_EQ(SmpteScaleSteps(1, 2).tick, 1);
}

TEST(TimeRulerScale, ADroppedLoopOrPunchEndKeepsTheRangeInOrder) {
    constexpr LONGLONG bar = 4 * kQuarter;
    struct Case {
        const char* what;
        LONGLONG start, end;
        int rangeEnd;
        LONGLONG t;
        LoopDrop out;
        bool punch = false;
    };
    for (const Case& c : {
             Case{"end after the start: one unit before the drop", bar, 2 * bar, 2, 3 * bar, {bar, 3 * bar - 1, 2}},
             Case{"end before the start: both ends there", bar, 2 * bar, 2, bar / 2, {bar / 2, bar / 2, 2}},
             Case{"start past the end drags the end along", bar, 2 * bar, 1, 3 * bar, {3 * bar, 3 * bar, 1}},
             Case{"start moved earlier", bar, 2 * bar, 1, 0, {0, 2 * bar, 1}},
             Case{"ends together, dropped later: the end", bar, bar, 1, 2 * bar, {bar, 2 * bar - 1, 2}},
             Case{"ends together, dropped earlier: the start", bar, bar, 2, 0, {0, bar, 1}},
             // The punch range's out time is the drop itself.
             Case{"punch out after the in", bar, 2 * bar, 2, 3 * bar, {bar, 3 * bar, 2}, true},
             Case{"punch out before the in: both there", bar, 2 * bar, 2, bar / 2, {bar / 2, bar / 2, 2}, true},
             Case{"punch in past the out drags it along", bar, 2 * bar, 1, 3 * bar, {3 * bar, 3 * bar, 1}, true},
             Case{"punch ends together, dropped later: the out", bar, bar, 1, 2 * bar, {bar, 2 * bar, 2}, true},
             Case{"punch ends together, dropped earlier: the in", bar, bar, 2, 0, {0, bar, 1}, true},
         }) {
        const LoopDrop d = c.punch ? DropPunchEnd(c.start, c.end, c.rangeEnd, c.t) : DropLoopEnd(c.start, c.end, c.rangeEnd, c.t);
        EXPECT_EQ(d.start, c.out.start) << c.what;
        EXPECT_EQ(d.end, c.out.end) << c.what;
        EXPECT_EQ(d.rangeEnd, c.out.rangeEnd) << c.what;
    }
}

TEST(TimeRulerScale, AClickInsideTheLoopSelectsItUnlessTheRegionStartsInside) {
    constexpr LONGLONG bar = 4 * kQuarter;
    LONGLONG a = 0, b = 4 * bar;
    // The loop 1 .. 2 bars inside the markers' region 0 .. 4 bars: the loop is taken.
    EXPECT_TRUE(NarrowToRange(bar + 1, bar, 2 * bar, &a, &b));
    EXPECT_EQ(a, bar);
    EXPECT_EQ(b, 2 * bar);
    // On the loop's ends, outside it, or a region starting after the loop's start: unchanged.
    for (LONGLONG t : {bar, 2 * bar, 3 * bar}) {
        a = 0, b = 4 * bar;
        EXPECT_FALSE(NarrowToRange(t, bar, 2 * bar, &a, &b)) << t;
        EXPECT_EQ(a, 0);
    }
    a = bar + bar / 2, b = 4 * bar;
    EXPECT_FALSE(NarrowToRange(bar + bar / 2 + 1, bar, 2 * bar, &a, &b));
    // A region from the loop's start that ends inside the loop stays as it is.
    a = bar, b = bar + bar / 2;
    EXPECT_FALSE(NarrowToRange(bar + 1, bar, 2 * bar, &a, &b));
    EXPECT_EQ(b, bar + bar / 2);
}

TEST(TimeRulerScale, ATickRangeFitsTheWidthInsideTheZoomLimits) {
    struct Case {
        LONG width, start, end;
        float zoom;
    } cases[] = {
        {400, 0, 38400, 10.0f},                       // ten measures over 400 pixels
        {400, 1920, 1920 + 38400, 10.0f},             // from anywhere
        {400, 5, 5, 0.0f},                            // empty
        {400, 3840, 0, 0.0f},                         // reversed
        {400, 0, 400 * 3840, 0.25f},                  // the widest
        {400, 0, 400 * 3840 + 100, 0.0f},             // wider
        {4000, 0, 1, 0.0f},                           // past the closest
        {400, -2000000000, 2000000000, 0.0f},         // a span past 32 bits is no wrap
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ZoomForTickRange(c.width, c.start, c.end), c.zoom) << c.start << ".." << c.end;
}

namespace {

// 120 quarters a minute, 60 from tick 3840, 120 again from 3900.
constexpr char kRulerTempoCsv[] =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, Tempo, 1000000\n1, 3900, Tempo, 500000\n1, 7680, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n2, 960, End_track\n"
    "0, 0, End_of_file\n";

class RulerSamplesPerPixel : public talvotest::MidiDocFixture {
protected:
    RulerSamplesPerPixel() : MidiDocFixture(kRulerTempoCsv) {}
};

}  // namespace

// At 10 pixels a quarter note and 44,100 samples a second: a quarter at 120 is 22,050 samples over
// 10 pixels; at 60 twice that; the 60 ticks at 60 before the next change are 2756 samples (88,200 to
// 90,956.25, rounded) over 0.625 pixels.
TEST_F(RulerSamplesPerPixel, ByTheTempoInEffect) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    CSeq* seq = doc->GetSeq();
    ASSERT_EQ(seq->GetTimeServer()->GetSampleRate(), 44100);
    const double ppu = Scale().GetPixelsPerUnit();
    struct Case {
        LONG ticks;
        float samples;
    } cases[] = {{0, 2205.0f}, {3000, 2205.0f}, {3850, 4409.6f}, {5000, 2205.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SamplesPerPixelAt(seq->GetTempoMap(), seq->GetTimeServer(), ppu, LONGLONG(c.ticks) << 16), c.samples) << c.ticks;
    EXPECT_EQ(SamplesPerPixelAt(nullptr, seq->GetTimeServer(), ppu, 0), 1.0f);
}
