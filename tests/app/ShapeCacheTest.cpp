// The envelope node cache: the nodes it makes of segments (joins by the snaps, boundaries), where
// it puts values in a lane (gain scaling, centred parameters), the curves it draws a pixel column
// at a time, what its hit test finds, and the segments a moved node writes back. Figures are
// worked by hand from the curve formulas and the lane mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/views/clips/ShapeCache.h"
#include "foundation/props/FaderTaper.h"
#include "tests/app/EnvelopeSegmentMaker.h"

namespace shape_cache_test {

using envelope_test::kJump;
using envelope_test::kLine;
using envelope_test::Seg;
constexpr LONG kSquare = 4, kSine = 16;
constexpr double kHalfPi = 1.5707963267948966;

// One sample a fixed tick (times scaled by samplesPerTick), 100 ticks a pixel.
struct TestAxis final : IShapeAxis {
    LONGLONG samplesPerTick = 1;
    LONGLONG ShapeTimeToSamples(LONGLONG t) override { return t * samplesPerTick; }
    LONG ShapeTimeToX(LONGLONG t) override { return LONG(t / 100); }
    LONGLONG ShapeXToTime(LONG x) override { return LONGLONG(x) * 100; }
};

using Points = std::vector<std::pair<LONG, LONG>>;
Points P(const std::vector<POINT>& v) {
    Points out;
    for (const POINT& p : v) out.emplace_back(p.x, p.y);
    return out;
}

std::vector<int> Kinds(const CShapeCache& c) {
    std::vector<int> k;
    for (const CShapeCacheItem& n : c.Nodes()) k.push_back(n.kind);
    return k;
}

// A lane of 101 pixel rows, 0 .. 100: value v lies on row 100 - 100 v.
const RECT kLane{0, 0, 1000, 101};

TEST(ShapeCache, SegmentsCloseByTimeAndValueShareAJoinedNode) {
    struct Case {
        const char* what;
        LONGLONG gap;
        double second;
        std::vector<int> kinds;
    };
    const std::vector<Case> cases = {
        {"500 samples after, same value", 500, 0.5, {0, 2, 4, 3, 0}},
        {"999 samples after, 0.049 off", 999, 0.549, {0, 2, 4, 3, 0}},
        {"exactly the horizontal snap apart", 1000, 0.5, {0, 2, 3, 2, 3, 0}},
        {"exactly the vertical snap apart", 500, 0.55, {0, 2, 3, 2, 3, 0}},
        {"touching", 0, 0.5, {0, 2, 4, 3, 0}},
    };
    TestAxis axis;
    for (const Case& c : cases) {
        CShapeCache cache;  // HorizontalSnap 1000, VerticalSnap 0.05
        cache.Build({Seg(0, 10000, 0.2, 0.5), Seg(10000 + c.gap, 10000, c.second, 0.9)}, axis, 0.5);
        EXPECT_EQ(Kinds(cache), c.kinds) << c.what;
    }
    // The joined node belongs to the later segment and stands where it starts; the boundaries
    // carry the first and last values.
    CShapeCache cache;
    cache.Build({Seg(0, 10000, 0.2, 0.5), Seg(10500, 10000, 0.5, 0.9)}, axis, 0.5);
    const std::vector<CShapeCacheItem>& n = cache.Nodes();
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[2].eventIndex, 1);
    EXPECT_EQ(n[2].time, 10500);
    EXPECT_EQ(n[0].eventIndex, -1);
    EXPECT_DOUBLE_EQ(n[0].value, 0.2);
    EXPECT_DOUBLE_EQ(n[4].value, 0.9);
    // A jump is one node; an empty envelope one boundary at the neutral value.
    cache.Build({Seg(0, 0, 0.3, 0.3, kJump), Seg(5000, 0, 0.6, 0.6, kJump)}, axis, 0.5);
    EXPECT_EQ(Kinds(cache), (std::vector<int>{0, 1, 1, 0}));
    cache.Build({}, axis, 0.25, 700);
    ASSERT_EQ(cache.Nodes().size(), 1u);
    EXPECT_DOUBLE_EQ(cache.Nodes()[0].value, 0.25);
    EXPECT_EQ(cache.Nodes()[0].time, 700);
}

TEST(ShapeCache, LaneMappingShowsGainLinearlyAndCentredParametersUpsideDown) {
    ShapeDisplay gain;
    gain.faderScaled = TRUE;
    const double unity = GainToFaderPosition(1.0f);
    // Gain 1.0 at mid height, within a pixel; gain 2.0 and more at the top.
    EXPECT_NEAR(CShapeCache::DisplayToY(kLane, gain.ToDisplay(unity)), 50, 1);
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, gain.ToDisplay(GainToFaderPosition(2.0f))), 0);
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, gain.ToDisplay(1.0)), 0);
    EXPECT_NEAR(gain.FromDisplay(0.5), unity, 1e-6);
    // Without gain scaling the fader position itself is shown.
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, ShapeDisplay{}.ToDisplay(unity)), LONG(std::floor(100 - 100 * unity + 0.5)));
    ShapeDisplay pan;
    pan.inverted = TRUE;
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, pan.ToDisplay(0.0)), 0);
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, pan.ToDisplay(1.0)), 100);
    EXPECT_DOUBLE_EQ(pan.FromDisplay(pan.ToDisplay(0.3)), 0.3);
    // A value that is no number is shown at the bottom, not wherever the arithmetic lands.
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, ShapeDisplay{}.ToDisplay(std::nan(""))), 100);
    EXPECT_EQ(CShapeCache::DisplayToY(kLane, gain.ToDisplay(std::nan(""))), 100);
}

TEST(ShapeCache, CurvesAreSampledEveryPixelColumnSineIncluded) {
    TestAxis axis;
    // From x 10 to x 60 (50 columns), 0.9 down to 0.1.
    const auto expected = [](LONG curve, LONG x) {
        const double f = (x - 10) / 50.0;
        double v = 0;
        if (curve == kSine) v = 0.9 + (0.1 - 0.9) * (std::sin((2 * f - 1) * kHalfPi) + 1) / 2;
        if (curve == kSquare) v = 0.9 + (0.1 - 0.9) * f * f;
        return LONG(std::floor(100 - 100 * v + 0.5));
    };
    for (LONG curve : {kSine, kSquare}) {
        CShapeCache cache;
        cache.Build({Seg(1000, 5000, 0.9, 0.1, curve)}, axis, 0.5);
        ASSERT_EQ(Kinds(cache), (std::vector<int>{0, 2, 3, 0}));
        std::vector<POINT> points;
        cache.SpanPoints(1, axis, kLane, 0, 999, &points);
        ASSERT_EQ(points.size(), 51u) << "curve " << curve;
        for (const POINT& p : points) EXPECT_EQ(p.y, expected(curve, p.x)) << "curve " << curve << " at x " << p.x;
        EXPECT_EQ(points.front().x, 10);
        EXPECT_EQ(points.back().x, 60);
        // Seen from x 30 to 40 only the visible columns are made.
        cache.SpanPoints(1, axis, kLane, 30, 40, &points);
        ASSERT_EQ(points.size(), 11u);
        EXPECT_EQ(points.front().y, expected(curve, 30));
        EXPECT_EQ(points.back().y, expected(curve, 40));
    }
    CShapeCache cache;
    std::vector<POINT> points;
    // A line is its two ends; a jump holds its value to the next node and steps there.
    cache.Build({Seg(1000, 5000, 0.9, 0.1), Seg(8000, 0, 0.6, 0.6, kJump), Seg(9000, 0, 0.2, 0.2, kJump)}, axis, 0.5);
    cache.SpanPoints(1, axis, kLane, 0, 999, &points);
    EXPECT_EQ(P(points), (Points{{10, 10}, {60, 90}}));
    cache.SpanPoints(3, axis, kLane, 0, 999, &points);
    EXPECT_EQ(P(points), (Points{{80, 40}, {90, 40}, {90, 80}}));
    // After the last node the value holds to the right edge.
    cache.SpanPoints(4, axis, kLane, 0, 999, &points);
    EXPECT_EQ(P(points), (Points{{90, 80}, {999, 80}}));
    // A segment of an unknown kind holds its start value to its end node, where it steps.
    cache.Build({Seg(1000, 5000, 0.9, 0.1, 3)}, axis, 0.5);
    cache.SpanPoints(1, axis, kLane, 0, 999, &points);
    EXPECT_EQ(P(points), (Points{{10, 10}, {60, 10}, {60, 90}}));
    EXPECT_FALSE(cache.SpanIsSegment(1));
}

TEST(ShapeCache, GainScaledCurvesAreInterpolatedInGain) {
    TestAxis axis;
    CShapeCache cache;
    ShapeDisplay gain;
    gain.faderScaled = TRUE;
    cache.SetDisplay(gain);
    const double a = GainToFaderPosition(1.6f), b = GainToFaderPosition(0.0f);
    const double ga = FaderPositionToGain(float(a)), gb = FaderPositionToGain(float(b));
    ASSERT_NEAR(ga, 1.6, 1e-3);
    cache.Build({Seg(0, 10000, a, b, kSquare)}, axis, 0.5);
    std::vector<POINT> points;
    cache.SpanPoints(1, axis, kLane, 0, 999, &points);
    ASSERT_EQ(points.size(), 101u);
    for (LONG x : {25, 50, 75}) {
        const double f = x / 100.0, gain = ga + (gb - ga) * f * f;
        EXPECT_EQ(points[size_t(x)].y, LONG(std::floor(100 - 100 * (gain * 0.5) + 0.5))) << x;
    }
    // At x 50 a quarter of the way down in gain (1.2, shown at 0.6), not in fader position.
    EXPECT_NEAR(points[50].y, 40, 1);
    EXPECT_EQ(points.front().y, LONG(std::floor(100 - 100 * (ga * 0.5) + 0.5)));
    EXPECT_EQ(points.back().y, 100);
}

TEST(ShapeCache, NodesPastTheThirtyTwoBitSampleCountAreKept) {
    // Four hours at 192 kHz: 2,764,800,000 samples, past 2^31.
    TestAxis axis;
    axis.samplesPerTick = 192;
    const LONGLONG late = 14'400'000'000LL / 1000;  // ticks; times 192 gives the samples
    CShapeCache cache;
    cache.Build({Seg(0, 1000, 0.5, 0.5), Seg(late, 1000, 0.1, 0.8), Seg(late + 5000, 1000, 0.3, 0.3)}, axis, 0.5);
    const std::vector<CShapeCacheItem>& n = cache.Nodes();
    ASSERT_EQ(Kinds(cache), (std::vector<int>{0, 2, 3, 2, 3, 2, 3, 0}));
    EXPECT_GT(n[3].samples, LONGLONG(1) << 31);
    for (size_t k = 2; k < n.size(); ++k) EXPECT_LT(n[k - 1].samples, n[k].samples) << k;
    EXPECT_EQ(cache.FindNodeBefore(n[4].samples + 10), 4u);
    EXPECT_EQ(cache.FindNodeAtOrAfter(n[4].samples + 10), 5u);
    EXPECT_EQ(cache.FindNodeAtOrAfter(n[6].samples + 1), 7u) << "the end boundary lies past every node";
}

TEST(ShapeCache, HitTestFindsNodesStretchesAndCurvesWithinTheBorder) {
    TestAxis axis;
    // Nodes at x 10 (0.9 -> row 10) and x 60 (0.1 -> row 90), a jump at x 80 (row 40).
    const std::vector<EnvelopeSegment> segments = {Seg(1000, 5000, 0.9, 0.1, kSquare), Seg(8000, 0, 0.6, 0.6, kJump)};
    struct Case {
        const char* what;
        LONG border, x, y;
        int result;
        size_t hit;
    };
    const std::vector<Case> cases = {
        {"on a segment's node", 3, 12, 12, 1, 1},
        {"five pixels off a node", 3, 15, 10, 1, 1},
        {"six pixels off a node, beside the curve", 3, 16, 40, 0, CShapeCache::npos},
        {"on the curve at x 35", 3, 35, 10 + LONG(std::floor(80 * 0.25 + 0.5)), 2, 1},
        {"on the held stretch after the curve", 3, 70, 92, 3, 2},
        {"on the jump node", 3, 80, 40, 1, 3},
        {"on the held line after the last node", 3, 500, 42, 3, 3},
        {"on the first boundary", 3, 0, 10, 2, 0},
        {"the default border takes four pixels off", 3, 14, 7, 1, 1},
        {"a border of 0 still takes three pixels", 0, 13, 7, 1, 1},
        {"a border of 0 takes no more", 0, 14, 7, 0, CShapeCache::npos},
        {"a negative border is held to the least", -7, 13, 7, 1, 1},
        {"a huge border is held to 64", 1 << 30, 500, 40 + 66, 3, 3},
        {"a huge border misses past 66", 1 << 30, 500, 40 + 67, 0, CShapeCache::npos},
    };
    for (const Case& c : cases) {
        ShapeCacheSettings s;
        s.hitTestBorder = c.border;
        CShapeCache cache(s);
        cache.Build(segments, axis, 0.5);
        size_t hit = 0, other = 0;
        EXPECT_EQ(cache.HitTest(c.x, c.y, axis, kLane, &hit, &other), c.result) << c.what;
        EXPECT_EQ(hit, c.hit) << c.what;
    }
}

TEST(ShapeCache, WriteBackMovesBothSegmentsAtAJoinedNodeAndKeepsTheRightEvents) {
    TestAxis axis;
    const std::vector<EnvelopeSegment> two = {Seg(0, 10000, 0.2, 0.5), Seg(10500, 10000, 0.5, 0.9)};
    CShapeCache cache;
    cache.Build(two, axis, 0.5);
    std::vector<EnvelopeSegment> out;
    EXPECT_FALSE(cache.WriteBack(&out)) << "nothing is selected";
    // The joined node dragged to 12000 and 0.7, the later segment's end selected as well: both
    // segments meet there.
    cache.Nodes()[2].selected = cache.Nodes()[3].selected = TRUE;
    cache.Nodes()[2].time = 12000;
    cache.Nodes()[2].value = 0.7;
    ASSERT_TRUE(cache.WriteBack(&out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].End(), 12000);
    EXPECT_DOUBLE_EQ(out[0].endValue, 0.7);
    EXPECT_EQ(out[1].start, 12000);
    EXPECT_DOUBLE_EQ(out[1].startValue, 0.7);
    EXPECT_EQ(out[1].End(), 20500) << "the end did not move";
    EXPECT_DOUBLE_EQ(out[1].endValue, 0.9);

    // Three held segments; the first one's node moved past the second, the second's back
    // before the first: each edit lands on its own segment, and the result is in time order.
    cache.Build({Seg(0, 0, 0.1, 0.1, kJump), Seg(1000, 0, 0.2, 0.2, kJump), Seg(2000, 0, 0.3, 0.3, kJump)}, axis, 0.5);
    cache.Nodes()[1].selected = cache.Nodes()[2].selected = TRUE;
    cache.Nodes()[1].time = 1500;
    cache.Nodes()[1].value = 0.15;
    cache.Nodes()[2].time = 500;
    cache.Nodes()[2].value = 0.25;
    ASSERT_TRUE(cache.WriteBack(&out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].start, 500);
    EXPECT_DOUBLE_EQ(out[0].startValue, 0.25);
    EXPECT_EQ(out[1].start, 1500);
    EXPECT_DOUBLE_EQ(out[1].startValue, 0.15);
    EXPECT_EQ(out[2].start, 2000);
    EXPECT_DOUBLE_EQ(out[2].startValue, 0.3);

    // A start moved past its own end leaves a segment of no length, never a negative one.
    cache.Build({Seg(0, 1000, 0.2, 0.4)}, axis, 0.5);
    cache.Nodes()[1].selected = TRUE;
    cache.Nodes()[1].time = 3000;
    ASSERT_TRUE(cache.WriteBack(&out));
    EXPECT_EQ(out[0].start, 3000);
    EXPECT_EQ(out[0].length, 0);
}

TEST(ShapeCache, ARebuildKeepsTheSelectionOfNodesStillInTheirPlace) {
    TestAxis axis;
    CShapeCache cache;
    cache.Build({Seg(0, 1000, 0.2, 0.4), Seg(5000, 1000, 0.6, 0.6)}, axis, 0.5);
    cache.Nodes()[3].selected = TRUE;  // the second segment's start
    cache.Build({Seg(0, 1000, 0.2, 0.4), Seg(5000, 2000, 0.6, 0.8)}, axis, 0.5);
    EXPECT_TRUE(cache.Nodes()[3].selected);
    // The second segment joined to the first: its node at place 2 is another kind now.
    cache.Nodes()[2].selected = TRUE;
    cache.Build({Seg(0, 1000, 0.2, 0.4), Seg(1000, 2000, 0.4, 0.8)}, axis, 0.5);
    EXPECT_EQ(Kinds(cache), (std::vector<int>{0, 2, 4, 3, 0}));
    EXPECT_FALSE(cache.Nodes()[2].selected);
}

}  // namespace shape_cache_test
