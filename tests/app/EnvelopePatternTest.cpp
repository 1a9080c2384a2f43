// What the envelope tool draws: the 15-bit generator's sequence (worked out apart from the
// program), the pattern period from the snap and the modifiers, the points of a sine, a triangle
// and random steps at the phases of their tables, and the written points laid into the segments.
#include "app/views/clips/EnvelopePattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/CurveTypes.h"
#include "platform/win/Rand15.h"

namespace {

constexpr LONGLONG kTick = 1LL << 16;

TEST(EnvelopePattern, TheGeneratorGivesFifteenBitValuesInItsSequence) {
    SRand15(1);
    // The first values of the sequence from seed 1, worked out by a separate script.
    for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(Rand15(), want);
    SRand15(1);
    EXPECT_EQ(Rand15(), 41) << "the same seed gives the same sequence";
    for (int i = 0; i < 10000; ++i) {
        const int v = Rand15();
        ASSERT_TRUE(v >= 0 && v <= kRand15Max) << v;
    }
}

TEST(EnvelopePattern, ThePeriodIsABarWithoutASnapHalvedWithAltDoubledWithCtrl) {
    const struct {
        LONGLONG snap;
        BOOL alt, ctrl;
        LONGLONG ticks;
    } cases[] = {
        {0, FALSE, FALSE, 3840},        {0, TRUE, FALSE, 1920},       {0, FALSE, TRUE, 7680},
        {0, TRUE, TRUE, 1920},          // Alt wins
        {960 * kTick, FALSE, FALSE, 960}, {960 * kTick, TRUE, FALSE, 480},
        {kTick, FALSE, FALSE, 3840},    // a snap of one tick is none
        {7680 * kTick, FALSE, FALSE, 3840},  // longer than a bar
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnvelopePatternPeriod(c.snap, c.alt, c.ctrl), c.ticks * kTick) << c.snap / kTick << " " << c.alt << c.ctrl;
}

TEST(EnvelopePattern, ASineOverTwoBarsHasSixteenPhasesAPeriod) {
    for (const BOOL alt : {FALSE, TRUE}) {
        const LONGLONG period = EnvelopePatternPeriod(0, alt, FALSE);
        std::map<LONGLONG, double> points;
        EnvelopePatternPoints(kDrawSine, period, 0, 7680 * kTick, 0.5, 0.5, nullptr, &points);
        // Every sixteenth of the period from 0 up to and with the end.
        const LONGLONG step = period / 16;
        ASSERT_EQ(points.size(), size_t(7680 * kTick / step + 1));
        LONGLONG at = 0;
        for (const auto& [t, v] : points) {
            EXPECT_EQ(t, at);
            const double phase = double((t % period) / step) * 0.0625;
            EXPECT_NEAR(v, 0.5 + 0.5 * std::sin(phase * 6.28), 1e-12) << t / kTick;
            at += step;
        }
        // Walked backwards over the same span, the same times.
        std::map<LONGLONG, double> back;
        EnvelopePatternPoints(kDrawSine, period, 7680 * kTick, 0, 0.5, 0.5, nullptr, &back);
        ASSERT_EQ(back.size(), points.size());
        for (auto a = points.begin(), b = back.begin(); a != points.end(); ++a, ++b) EXPECT_EQ(a->first, b->first);
    }
}

TEST(EnvelopePattern, PatternsKeepToTheSpanAndToTheRange) {
    // A triangle from a quarter bar in, to a bar and a half: its corners in between, clamped.
    std::map<LONGLONG, double> points;
    EnvelopePatternPoints(kDrawTriangle, 3840 * kTick, 960 * kTick, 5760 * kTick, 0.8, 0.5, nullptr, &points);
    const std::map<LONGLONG, double> want = {{960 * kTick, 1.0},   {1920 * kTick, 0.5}, {2880 * kTick, 0.0},
                                             {3840 * kTick, 0.5}, {4800 * kTick, 1.0}, {5760 * kTick, 0.5}};
    EXPECT_EQ(points, want);
    // Freehand writes nothing here; a period below one nothing either.
    std::map<LONGLONG, double> none;
    EnvelopePatternPoints(kDrawFreehand, 3840 * kTick, 0, 3840 * kTick, 1, 0.5, nullptr, &none);
    EnvelopePatternPoints(kDrawSine, 0, 0, 3840 * kTick, 1, 0.5, nullptr, &none);
    EXPECT_TRUE(none.empty());
}

int g_draws[] = {41, 32767, 0};
int g_drawn = 0;
int Scripted() { return g_draws[g_drawn++ % 3]; }

TEST(EnvelopePattern, RandomDrawsOneLevelAPeriodForBothItsEnds) {
    g_drawn = 0;
    std::map<LONGLONG, double> points;
    const LONGLONG p = 3840 * kTick;
    EnvelopePatternPoints(kDrawRandom, p, 0, 2 * p, 0.25, 0.5, &Scripted, &points);
    // r = 1 - draw x 2/32767: 41 gives 0.997497..., the largest draw -1, none 1.
    const double first = 0.5 + 0.25 * (1.0 - 41 * 2.0 / 32767.0);
    const std::map<LONGLONG, double> want = {{0, first},     {p - 1, first}, {p, 0.25},
                                             {2 * p - 1, 0.25}, {2 * p, 0.75}, {3 * p - 1, 0.75}};
    ASSERT_EQ(points.size(), want.size());
    for (auto a = points.cbegin(), b = want.cbegin(); a != points.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_NEAR(a->second, b->second, 1e-9);
    }
}

TEST(EnvelopePattern, WrittenPointsReplaceTheSegmentsOverTheirSpan) {
    std::vector<EnvelopeSegment> v(2);
    v[0].start = 0, v[0].length = 7680 * kTick, v[0].startValue = 0.2, v[0].endValue = 0.6, v[0].curve = MP_CURVE_LINEAR;
    v[1].start = 9000 * kTick, v[1].length = 0, v[1].startValue = v[1].endValue = 0.7, v[1].curve = MP_CURVE_JUMP;
    const std::vector<EnvelopeSegment> before = v;
    WriteEnvelopePoints(&v, {});
    ASSERT_EQ(v.size(), before.size());
    WriteEnvelopePoints(&v, {{1920 * kTick, 0.9}, {2880 * kTick, 0.4}, {3840 * kTick, 0.1}});
    ASSERT_EQ(v.size(), 5u);
    // The line before the drawing ends where it starts, at its own value there (a quarter in).
    EXPECT_EQ(v[0].start, 0);
    EXPECT_EQ(v[0].length, 1920 * kTick);
    EXPECT_NEAR(v[0].endValue, 0.3, 1e-12);
    EXPECT_EQ(v[1].start, 1920 * kTick);
    EXPECT_EQ(v[1].End(), 2880 * kTick);
    EXPECT_EQ(v[1].startValue, 0.9);
    EXPECT_EQ(v[1].endValue, 0.4);
    EXPECT_EQ(v[2].start, 2880 * kTick);
    EXPECT_EQ(v[2].End(), 3840 * kTick);
    EXPECT_EQ(v[2].endValue, 0.1);
    // The last value holds up to the segment after the span, which stays.
    EXPECT_EQ(v[3].start, 3840 * kTick);
    EXPECT_EQ(v[3].curve, LONG(MP_CURVE_JUMP));
    EXPECT_EQ(v[3].startValue, 0.1);
    EXPECT_EQ(v[4].start, 9000 * kTick);
    EXPECT_EQ(v[4].startValue, 0.7);
}

}  // namespace
