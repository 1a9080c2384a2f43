// The tempo graph's arithmetic, against figures worked by hand: rows of values, the vertical zoom
// steps and their limits, and what free-hand and straight strokes write.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/tempo/TempoGraph.h"

namespace {

using namespace tempograph;

TEST(TempoGraph, RowsAndValuesTruncateAndTheStrokeValuesAreHeldToTheUsableRange) {
    struct Case {
        LONG value, top, perPixel, row;
    } cases[] = {
        {12000, 100000, 64, 1375},  // 88000 / 64
        {12001, 100000, 64, 1374},  // 87999 / 64 truncated
        {100000, 100000, 64, 0},
        {0, 100000, 64, 1562},
        {12000, 28000, 1, 16000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowOfValue(c.value, c.top, c.perPixel), c.row) << c.value;
        EXPECT_EQ(ValueOfRow(c.row, c.top, c.perPixel), c.top - c.row * c.perPixel);
    }
    EXPECT_EQ(ClampTempo(799), 800);
    EXPECT_EQ(ClampTempo(-5), 800);
    EXPECT_EQ(ClampTempo(100001), 100000);
    EXPECT_EQ(ClampTempo(12000), 12000);
}

TEST(TempoGraph, ZoomStepsAndTheirEnds) {
    struct Case {
        LONG from, in, out;
    } cases[] = {
        {64, 51, 80}, {2, 1, 3}, {1, 1, 2}, {80, 64, 100}, {81, 64, 100}, {100, 80, 100}, {5, 4, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomedIn(c.from, false), c.in) << c.from;
        EXPECT_EQ(ZoomedOut(c.from, false), c.out) << c.from;
    }
    EXPECT_EQ(ZoomedIn(64, true), 1);
    EXPECT_EQ(ZoomedOut(64, true), 100);
}

// The time axis: in by a quarter rounded up, out by a fifth rounded down, within 1..100; a
// range's zoom is its width in ticks over the client, truncated, and none outside the range.
TEST(TempoGraph, TimeZoomStepsAndTheZoomOfARange) {
    struct Case {
        LONG from, in, out;
    } cases[] = {
        {96, 100, 76}, {97, 100, 77}, {64, 80, 51}, {10, 13, 8}, {1, 2, 1}, {100, 100, 80}, {4, 5, 3}, {0, 2, 1}, {250, 100, 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeZoomedIn(c.from, false), c.in) << c.from;
        EXPECT_EQ(TimeZoomedOut(c.from, false), c.out) << c.from;
    }
    EXPECT_EQ(TimeZoomedIn(10, true), 100);
    EXPECT_EQ(TimeZoomedOut(10, true), 1);
    const struct {
        LONG width, from, thru, zoom;
    } ranges[] = {
        {800, 0, 7680, 100}, {800, 0, 15360, 50}, {801, 960, 8640, 100}, {800, 0, 7000, 0}, {800, 100, 100, 0},
        {800, 200, 100, 0}, {10, 0, 960000, 0}, {0, 0, 960, 0},
    };
    for (const auto& r : ranges) EXPECT_EQ(TimeZoomForRange(r.width, r.from, r.thru), r.zoom) << r.from << ".." << r.thru;
}

// The top is raised until value 0 lies below the last row (height x per pixel + 1), never past
// 1000.00; a top already high enough stays.
TEST(TempoGraph, TheHeldTopKeepsValueZeroBelowTheLastRow) {
    struct Case {
        LONG top, height, perPixel, held;
    } cases[] = {
        {31328, 604, 64, 38657},   // centred on 120.00: 604 x 64 + 1
        {50000, 604, 64, 50000},   // high enough already
        {38657, 604, 64, 38657},   // value 0 just past row 603
        {90000, 1200, 100, 100000},  // the range is shorter than the pane: 1000.00 at the top
        {120000, 10, 1, 100000},
        {0, 0, 64, 1},             // no height yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeldTop(c.top, c.height, c.perPixel), c.held) << c.top << " " << c.height;
        if (c.held < kTopValue) {
            EXPECT_GE(RowOfValue(0, c.held, c.perPixel), c.height);
        }
    }
}

// A pane 300 rows high at 64 a row shows 19200 values: a line is 3840, the lowest top 19201.
TEST(TempoGraph, TheScrollBarCodesMoveTheTopAndTheLeftTicksWithinTheirEnds) {
    constexpr LONG kSpan = 300 * 64;
    struct TopCase {
        UINT code, pos;
        LONG top, expected;
    } tops[] = {
        {0, 0, 100000, 100000},  // line up at the top
        {0, 0, 98000, 100000},   // line up, held at the top
        {0, 0, 50000, 53840},
        {1, 0, 50000, 46160},    // line down
        {1, 0, 19201, 19201},    // line down at the bottom
        {1, 0, 2000, 2000},      // below the bottom already: a line down moves nothing
        {2, 0, 50000, 69200},    // page up
        {2, 0, 90000, 100000},
        {2, 0, 100000, 100000},
        {3, 0, 50000, 30800},    // page down
        {3, 0, 30000, 19201},    // a page down past the bottom stops there
        {4, 30000, 50000, 70000},  // thumb: 100000 - position
        {5, 100000, 50000, 0},
        {5, 0xFFFFFFFF, 50000, 0},  // a position past the range is the range's end
        {6, 0, 50000, 100000},   // top
        {7, 0, 50000, 19201},    // bottom
        {7, 0, 10000, 10000},
        {8, 0, 50000, 50000},    // end of scroll: nothing
    };
    for (const TopCase& c : tops)
        EXPECT_EQ(ScrolledTop(c.code, c.pos, c.top, kSpan), c.expected) << "code " << c.code << " from " << c.top;
    // Ticks: a line a quarter note (960), a page 4800 ticks, the end at 7680.
    struct TicksCase {
        UINT code, pos;
        LONG left, expected;
    } ticks[] = {
        {0, 0, 0, 0},       {0, 0, 500, 0},       {0, 0, 2000, 1040}, {1, 0, 0, 960},
        {2, 0, 4000, 0},    {2, 0, 4800, 0},      {2, 0, 6000, 1200}, {3, 0, 100, 4900},
        {4, 3000, 0, 3000}, {5, 0x7FFFFFFF, 0, 0x3FFFFFFF},         {6, 0, 3000, 0},
        {7, 0, 0, 7680},    {8, 0, 3000, 3000},
    };
    for (const TicksCase& c : ticks)
        EXPECT_EQ(ScrolledTicks(c.code, c.pos, c.left, 4800, 7680), c.expected) << "code " << c.code << " from " << c.left;
}

TEST(TempoGraph, AShiftClickMovesTheNearerEndOfTheSelection) {
    struct Case {
        LONG low, high, click, from, thru;
    } cases[] = {
        {1000, 3000, 4000, 1000, 4000},  // past the end
        {1000, 3000, 3000, 1000, 3000},  // on the end: closer to it
        {1000, 3000, 1000, 1000, 3000},  // on the start
        {1000, 3000, 500, 500, 3000},    // before the start
        {1000, 3000, 1200, 1200, 3000},  // inside, nearer the start
        {1000, 3000, 2500, 1000, 2500},  // inside, nearer the end
        {1000, 3000, 2000, 1000, 2000},  // half way: the end moves
        {3000, 1000, 1200, 1200, 3000},  // ends given the other way round
        {2000, 2000, 1500, 1500, 2000},  // from an empty selection
        {2000, 2000, 2500, 2000, 2500},
    };
    for (const Case& c : cases) {
        LONG from = -1, thru = -1;
        ExtendedSelection(c.low, c.high, c.click, &from, &thru);
        EXPECT_EQ(from, c.from) << c.low << ".." << c.high << " at " << c.click;
        EXPECT_EQ(thru, c.thru) << c.low << ".." << c.high << " at " << c.click;
    }
}

TEST(TempoGraph, InterpolationTruncatesTowardTheStart) {
    EXPECT_EQ(InterpolateLinear(5, 3, 3, 7, 9), 7);  // one column: the start's row
    EXPECT_EQ(InterpolateLinear(5, 0, 10, 4, 4), 4);
    EXPECT_EQ(InterpolateLinear(1, 0, 3, 0, 10), 3);  // 10 / 3
    EXPECT_EQ(InterpolateLinear(2, 0, 3, 10, 0), 4);  // -20 / 3 + 10
    // A long range times a tall one stays in range.
    EXPECT_EQ(InterpolateLinear(60000, 0, 100000, 0, 100000), 60000);
}

TEST(TempoGraph, StrokesWriteOneValueWhereTheRowChanges) {
    // Columns 2, 3 on row 10, 5 on row 4 (4 skipped by a fast move), 6 on row 4 again.
    std::vector<LONG> columns(8, 0);
    columns[2] = columns[3] = 11;
    columns[5] = columns[6] = 5;
    const std::vector<ColumnValue> free = FreeStrokeValues(columns, 2, 6, 20000, 100);
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[0].column, 2);
    EXPECT_EQ(free[0].value, 19000);
    EXPECT_EQ(free[1].column, 5);
    EXPECT_EQ(free[1].value, 19600);
    // Below the row of 8.00: 800.
    std::vector<LONG> low(3, 0);
    low[1] = 300;
    const std::vector<ColumnValue> held = FreeStrokeValues(low, 1, 1, 20000, 100);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].value, 800);

    // 100.00 at row 100 to 140.00 at row 60 (top 20000, 100 a pixel) over columns 0..4.
    const std::vector<ColumnValue> line = LineStrokeValues(0, 100, 4, 60, 20000, 100);
    const LONG expected[] = {10000, 11000, 12000, 13000, 14000};
    ASSERT_EQ(line.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(line[i].column, LONG(i));
        EXPECT_EQ(line[i].value, expected[i]);
    }
    // Drawn right to left, the same columns; a vertical drag writes the start row's value once.
    EXPECT_EQ(LineStrokeValues(4, 60, 0, 100, 20000, 100).size(), 5u);
    const std::vector<ColumnValue> vertical = LineStrokeValues(3, 100, 3, 60, 20000, 100);
    ASSERT_EQ(vertical.size(), 1u);
    EXPECT_EQ(vertical[0].value, 10000);
    // Rows that do not change over several columns write only the first.
    EXPECT_EQ(LineStrokeValues(0, 50, 9, 51, 20000, 100).size(), 2u);
}

}  // namespace
