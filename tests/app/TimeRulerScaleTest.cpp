// The time ruler's scale: conversions, zoom steps, scroll steps and range zoom, checked against
// figures worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/views/track/ruler/TimeRulerScale.h"
#include "platform/user/Controls.h"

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
