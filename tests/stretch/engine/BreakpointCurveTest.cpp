#include <gtest/gtest.h>

#include <cmath>

#include "stretch/engine/BreakpointCurve.h"

using namespace stretch;

TEST(StretchCurve, EmptyAndSingleBreakpointCurves) {
    CBreakpointCurve c;
    ASSERT_TRUE(c.Reserve(16));
    EXPECT_EQ(c.ValueAt(0), 1.0);
    EXPECT_EQ(c.ValueAt(123456), 1.0);
    ASSERT_EQ(c.Insert(0, 1.5), 0);
    for (uint32_t x : {0u, 1u, 1000u, 4000000000u}) EXPECT_EQ(c.ValueAt(x), 1.5) << x;
}

TEST(StretchCurve, InterpolationsBetweenTwoBreakpoints) {
    struct Case {
        int mode;
        uint32_t at;
        double expected;
    } cases[] = {
        {CBreakpointCurve::kLinear, 50, 1.5},
        {CBreakpointCurve::kLinear, 25, 1.25},
        {CBreakpointCurve::kHold, 99, 1.0},
        {CBreakpointCurve::kHold, 100, 2.0},
        {0, 50, 1.5},
        {0, 25, 1.0 + 0.5 * (1.0 - std::cos(0.25 * M_PI))},
        {777, 25, 1.0 + 0.5 * (1.0 - std::cos(0.25 * M_PI))},
        // Quadratic, z the value of breakpoint 0 itself: 2 l(l+1)/2 + (l+1)(1-l) - l(1-l)/2.
        {CBreakpointCurve::kQuadratic, 50, 2 * 0.5 * 1.5 / 2 + 1.5 * 0.5 - 0.5 * 0.5 / 2},
        {CBreakpointCurve::kLinear, 150, 2.0},
    };
    for (const Case& k : cases) {
        CBreakpointCurve c;
        ASSERT_TRUE(c.Reserve(8));
        c.SetMode(k.mode);
        ASSERT_EQ(c.Insert(0, 1.0), 0);
        ASSERT_EQ(c.Insert(100, 2.0), 0);
        EXPECT_NEAR(c.ValueAt(k.at), k.expected, 1e-12) << k.mode << " at " << k.at;
    }
}

TEST(StretchCurve, QuadraticUsesTheBreakpointBefore) {
    CBreakpointCurve c;
    ASSERT_TRUE(c.Reserve(8));
    c.SetMode(CBreakpointCurve::kQuadratic);
    c.Insert(0, 1.0);
    c.Insert(100, 2.0);
    c.Insert(200, 4.0);
    const double l = 0.5;
    EXPECT_NEAR(c.ValueAt(150), 4 * l * (l + 1) / 2 + 2 * (l + 1) * (1 - l) - 1 * l * (1 - l) / 2, 1e-12);
}

TEST(StretchCurve, InsertsKeepOrderAndReplace) {
    CBreakpointCurve c;
    ASSERT_TRUE(c.Reserve(8));
    c.SetMode(CBreakpointCurve::kLinear);
    c.Insert(0, 1.0);
    c.Insert(100, 2.0);
    c.Insert(50, 3.0);
    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(c.PositionAt(1), 50u);
    EXPECT_EQ(c.ValueAt(50), 3.0);
    c.Insert(100, 0.5);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.ValueAt(100), 0.5);
    EXPECT_NEAR(c.ValueAt(75), 1.75, 1e-12);
}

TEST(StretchCurve, OffsetShiftsPositionsAtOrAboveIt) {
    CBreakpointCurve c;
    ASSERT_TRUE(c.Reserve(8));
    c.SetMode(CBreakpointCurve::kLinear);
    c.Insert(0, 1.0);
    c.Insert(100, 2.0);
    c.SetOffset(1000);
    EXPECT_NEAR(c.ValueAt(1050), 1.5, 1e-12);
    EXPECT_NEAR(c.ValueAt(50), 1.5, 1e-12);  // below the offset: as it stands
}

// A full curve says so instead of dropping the breakpoint silently; a run of one value takes
// two breakpoints however long it grows, and reads back as it would with every one kept.
TEST(StretchCurve, FullCurveReportsAndEqualRunsTakeNoRoom) {
    CBreakpointCurve c;
    ASSERT_TRUE(c.Reserve(4));
    c.SetMode(CBreakpointCurve::kLinear);
    for (uint32_t p = 0; p < 100000; p += 100) ASSERT_EQ(c.Insert(p, 1.0), 0) << p;
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.PositionAt(1), 99900u);
    ASSERT_EQ(c.Insert(100000, 2.0), 0);
    EXPECT_NEAR(c.ValueAt(99950), 1.5, 1e-12);  // the step spans one block, as before
    EXPECT_EQ(c.ValueAt(50000), 1.0);
    ASSERT_EQ(c.Insert(100100, 3.0), 0);
    EXPECT_EQ(c.Count(), 4);
    EXPECT_EQ(c.Insert(100200, 4.0), -1);
    EXPECT_EQ(c.Insert(100100, 5.0), 0);  // replacing needs no room
    EXPECT_EQ(c.ValueAt(100100), 5.0);
    CBreakpointCurve none;
    EXPECT_EQ(none.Insert(0, 1.0), -1);
    EXPECT_FALSE(none.Reserve(0));
}

// The table ends against a page no one may touch, so a read one breakpoint past its end faults at
// once in every build, whatever the capacity; the whole table is writable, and reserving again
// gives a fresh one.
TEST(StretchCurveDeathTest, AReadPastTheTableFaultsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int capacity : {1, 4, 341, 342, 1000, CBreakpointCurve::kDefaultCapacity}) {
        SCOPED_TRACE(capacity);
        CBreakpointCurve c;
        ASSERT_TRUE(c.Reserve(capacity));
        // The last breakpoint's place is usable: the whole capacity is filled at rising positions.
        for (int i = 0; i < capacity; ++i) ASSERT_EQ(c.Insert(static_cast<uint32_t>(i), i % 2 ? 2.0 : 3.0), 0) << i;
        EXPECT_EQ(c.Count(), capacity);
        EXPECT_EQ(c.PositionAt(capacity - 1), static_cast<uint32_t>(capacity - 1));
        // A fault, reported by a sanitizer as such (not as a heap overflow it happened to catch)
        // or, without one, a death by the signal with nothing said.
        EXPECT_DEATH((void)c.PositionAt(c.Capacity()), "SEGV|^$");
        ASSERT_TRUE(c.Reserve(capacity));
        EXPECT_EQ(c.Count(), 0);
    }
}
