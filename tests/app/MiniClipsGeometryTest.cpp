// The navigator's arithmetic: rows with hidden ones, the fitted scale, folder spans, the range
// rectangle, keeping the range in view and the handles' freeze masks.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/clips/MiniClipsGeometry.h"

using namespace minigeom;

TEST(MiniClipsGeometry, PresetsAndRowHeights) {
    const float presets[] = {20.0f, 15.0f, 10.0f, 5.0f, 1.0f, 0.1f, 0.1f};
    for (int p = 0; p < 7; ++p) EXPECT_FLOAT_EQ(ZoomPresetToMinPpq(p), presets[p]) << p;
    EXPECT_FLOAT_EQ(ZoomPresetToMinPpq(-1), 0.1f);
    EXPECT_EQ(RowHeightForMode(0), 2);
    EXPECT_EQ(RowHeightForMode(1), 4);
    EXPECT_EQ(RowHeightForMode(2), 7);
    EXPECT_EQ(RowHeightForMode(9), 2);
}

TEST(MiniClipsGeometry, HiddenRowsTakeNoHeightAndVirtualRowsGoOnTo2048) {
    const std::vector<char> shown = {1, 0, 1, 1};
    struct Case {
        LONG row, y;
    } rows[] = {{0, 0}, {1, 4}, {2, 4}, {3, 8}, {4, 12}, {6, 20}};
    for (const Case& c : rows) EXPECT_EQ(RowToY(shown, 4, c.row), c.y) << c.row;
    struct YCase {
        LONG y, row;
    } ys[] = {{0, 0}, {3, 0}, {4, 2}, {7, 2}, {8, 3}, {12, 4}, {15, 4}, {16, 5}, {-5, 0}, {1000000, kMaxRow}};
    for (const YCase& c : ys) EXPECT_EQ(YToRow(shown, 4, c.y), c.row) << c.y;
    EXPECT_EQ(YToRow({}, 4, 9), 2);
}

TEST(MiniClipsGeometry, TheScaleFitsTheProjectInsideItsLimits) {
    // 500 pixels less five characters of 6 for 96,000 ticks: 470 x 960 / 96000 = 4.7.
    EXPECT_FLOAT_EQ(FitPpq(500, 6, 96000, 0.1f, 20.0f), 4.7f);
    EXPECT_FLOAT_EQ(FitPpq(500, 6, 960, 0.1f, 20.0f), 20.0f);             // a short project: the maximum
    EXPECT_FLOAT_EQ(FitPpq(500, 6, 960000000, 0.1f, 20.0f), 0.1f);        // a long one: the minimum
    EXPECT_FLOAT_EQ(FitPpq(500, 6, 0, 0.1f, 20.0f), 20.0f);               // an empty span
    EXPECT_FLOAT_EQ(FitPpq(20, 6, 96000, 1.0f, 20.0f), 1.0f);             // no room at all
}

TEST(MiniClipsGeometry, FolderSpansMergeIntoDisjointSpansInTimeOrder) {
    std::vector<Span> spans = {{100, 200}, {500, 600}, {150, 300}, {300, 310}, {700, 650}, {0, 10}};
    MergeSpans(&spans);
    const std::vector<Span> want = {{0, 10}, {100, 310}, {500, 600}, {650, 700}};
    EXPECT_EQ(spans, want);
    std::vector<Span> none;
    MergeSpans(&none);
    EXPECT_TRUE(none.empty());
}

TEST(MiniClipsGeometry, RangeRectangleKeepsItsLeastSize) {
    const RECT r = RangeRect(10, 110, 4, 12, 4);
    EXPECT_EQ(r.left, 11);
    EXPECT_EQ(r.right, 109);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 16);  // 12 + 4 + 1, less one
    const RECT small = RangeRect(10, 10, 4, 4, 0);
    EXPECT_EQ(small.right - small.left, 4);
    EXPECT_EQ(small.bottom - small.top, 4);
}

TEST(MiniClipsGeometry, TheOriginFollowsTheRangeAndNeverGoesBelowZero) {
    const LONGLONG quarter = 62914560;
    // 10 pixels a quarter, 100 pixels wide: a range ending at quarter 15 moves the origin 5 quarters.
    LONGLONG origin = 0;
    EXPECT_TRUE(KeepRangeInView(&origin, 0, 15 * quarter, 100, 10.0f));
    EXPECT_EQ(origin, 5 * quarter);
    // In view: unchanged.
    EXPECT_FALSE(KeepRangeInView(&origin, 6 * quarter, 14 * quarter, 100, 10.0f));
    EXPECT_EQ(origin, 5 * quarter);
    // A start before the origin moves it back to the start.
    EXPECT_TRUE(KeepRangeInView(&origin, 2 * quarter, 8 * quarter, 100, 10.0f));
    EXPECT_EQ(origin, 2 * quarter);
    // At 0 it stays.
    origin = 0;
    EXPECT_FALSE(KeepRangeInView(&origin, 0, 5 * quarter, 100, 10.0f));
    EXPECT_EQ(origin, 0);
}

TEST(MiniClipsGeometry, HandlesFreezeWhatTheyDoNotMoveAndRowsStayInsideTheOrder) {
    struct Case {
        int handle, mask;
        bool start, end, first, last;
    } cases[] = {
        {0, 10, true, false, true, false}, {1, 9, false, true, true, false}, {2, 5, false, true, false, true},
        {3, 6, true, false, false, true},  {4, 11, false, false, true, false}, {5, 13, false, true, false, false},
        {6, 7, false, false, false, true}, {7, 14, true, false, false, false}, {8, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreezeMaskForHandle(c.handle), c.mask) << c.handle;
        EXPECT_EQ(HandleMovesStart(c.handle), c.start) << c.handle;
        EXPECT_EQ(HandleMovesEnd(c.handle), c.end) << c.handle;
        EXPECT_EQ(HandleMovesFirstRow(c.handle), c.first) << c.handle;
        EXPECT_EQ(HandleMovesLastRow(c.handle), c.last) << c.handle;
        // Each bit frozen is a part the handle leaves alone.
        EXPECT_EQ(bool(c.mask & 1), c.handle != 8 && !c.start);
    }
    EXPECT_EQ(ClampRow(5, -1), -1);  // no rows: nothing to scroll or zoom to
    EXPECT_EQ(ClampRow(-3, 4), 0);
    EXPECT_EQ(ClampRow(9, 4), 4);
}
