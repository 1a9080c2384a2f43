// The curve editor's own arithmetic, without a window: fade tables scaled into points, the pixel
// mapping of its plot (empty ranges included), and the edits a press, a drag and a drop make.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/clips/EnvelopeCtl.h"
#include "audio/dxframework/offline/AudFxEffects.h"

namespace {

std::vector<std::pair<LONG, LONG>> Pairs(const CEnvelopeCtl& c) {
    std::vector<std::pair<LONG, LONG>> out;
    for (const POINT& p : c.GetPoints()) out.push_back({p.x, p.y});
    return out;
}

using Points = std::vector<std::pair<LONG, LONG>>;

TEST(EnvelopeCtl, FadeTablesBecomePointsScaledToTheMaximum) {
    // Weights 1 and 3 put the inner point at a quarter; gains are truncated towards zero.
    const FadeSegment rise[] = {{1, 0, 1, 3}, {3, 1, 3, 3}, {0, 0, 0, 0}};
    const FadeSegment fall[] = {{2, 7, 0, 7}, {0, 0, 0, 0}};
    struct Case {
        const char* what;
        const FadeSegment* table;
        Points points;
    } cases[] = {
        {"two pieces", rise, {{0, 0}, {2500, 3333}, {10000, 10000}}},
        {"one falling piece", fall, {{0, 10000}, {10000, 0}}},
    };
    for (const Case& c : cases) {
        CEnvelopeCtl ctl(0, 10000, FALSE, FALSE);
        ASSERT_TRUE(ctl.SetCurve(c.table)) << c.what;
        EXPECT_EQ(Pairs(ctl), c.points) << c.what;
    }
}

TEST(EnvelopeCtl, TablesWithoutWeightOrWithAZeroDivisorLeaveThePoints) {
    const FadeSegment empty[] = {{0, 0, 0, 0}};
    const FadeSegment zeroDivisor[] = {{1, 0, 1, 0}, {0, 0, 0, 0}};
    const FadeSegment cancelling[] = {{2, 0, 1, 1}, {-2, 0, 1, 1}, {0, 0, 0, 0}};
    for (const FadeSegment* table : {empty, zeroDivisor, cancelling}) {
        CEnvelopeCtl ctl(0, 100, FALSE, FALSE);
        ctl.SetPoints({{0, 10}, {100, 90}});
        EXPECT_FALSE(ctl.SetCurve(table));
        EXPECT_EQ(Pairs(ctl), (Points{{0, 10}, {100, 90}}));
    }
    CEnvelopeCtl ctl(0, 100, FALSE, FALSE);
    EXPECT_FALSE(ctl.SetCurve(nullptr));
}

TEST(EnvelopeCtl, ThePlotMapsBothWaysAndEmptyRangesStayDefined) {
    CEnvelopeCtl ctl(0, 10000, FALSE, FALSE);
    ctl.SetPoints({{0, 0}, {10000, 10000}});
    ctl.Refresh();
    ctl.SetPlotRect(RECT{3, 3, 103, 53});
    EXPECT_EQ(ctl.XToPixel(5000), 53);
    EXPECT_EQ(ctl.YToPixel(10000), 3);
    EXPECT_EQ(ctl.YToPixel(0), 53);
    EXPECT_EQ(ctl.PixelToX(53), 5000);
    EXPECT_EQ(ctl.PixelToY(28), 5000);

    // One point, an empty value range and an empty plot: the first edge, never a division by 0.
    CEnvelopeCtl flat(5, 5, FALSE, FALSE);
    flat.SetPoints({{7, 5}});
    flat.Refresh();
    flat.SetPlotRect(RECT{3, 3, 3, 3});
    EXPECT_EQ(flat.XToPixel(7), 3);
    EXPECT_EQ(flat.YToPixel(5), 3);
    EXPECT_EQ(flat.PixelToX(50), 7);
    EXPECT_EQ(flat.PixelToY(50), 5);
    EXPECT_FALSE(flat.HoverAt(3, 3));
}

// A plot 100 pixels square over values 0 .. 100 on both axes: a pixel is a value, y upward.
struct Square {
    explicit Square(BOOL noInsert) : ctl(0, 100, noInsert, FALSE) {
        ctl.SetPoints({{0, 0}, {100, 100}});
        ctl.Refresh();
        ctl.SetPlotRect(RECT{0, 0, 100, 100});
    }
    CEnvelopeCtl ctl;
};

TEST(EnvelopeCtl, APressOnTheLineInsertsAPointAndADropOnANeighbourRemovesIt) {
    Square s(FALSE);
    // Pixel (50, 50) is value (50, 50), on the rising line.
    ASSERT_TRUE(s.ctl.HoverAt(50, 50));
    EXPECT_EQ(s.ctl.GetPointUnder(), -1);
    ASSERT_TRUE(s.ctl.PressAt(50, 50));
    s.ctl.DragTo(60, 30);
    s.ctl.ReleaseAt(60, 30);
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 0}, {60, 70}, {100, 100}}));

    // The inner point dragged onto the last one (within 3 pixels) goes.
    ASSERT_TRUE(s.ctl.HoverAt(60, 30));
    ASSERT_EQ(s.ctl.GetPointUnder(), 1);
    ASSERT_TRUE(s.ctl.PressAt(60, 30));
    s.ctl.DragTo(98, 2);
    s.ctl.ReleaseAt(98, 2);
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 0}, {100, 100}}));

    // Far from the line nothing is hit.
    EXPECT_FALSE(s.ctl.HoverAt(50, 90));
    EXPECT_FALSE(s.ctl.PressAt(50, 90));
}

TEST(EnvelopeCtl, EndsMoveOnlyUpAndDownAndAreNeverRemoved) {
    Square s(FALSE);
    ASSERT_TRUE(s.ctl.HoverAt(1, 99));
    ASSERT_EQ(s.ctl.GetPointUnder(), 0);
    ASSERT_TRUE(s.ctl.PressAt(1, 99));
    s.ctl.DragTo(40, 20);
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 80}, {100, 100}}));
    // Dropped onto the other end it stays; dragged past the plot it stops at its edge.
    s.ctl.DragTo(99, -40);
    s.ctl.ReleaseAt(100, 0);
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 100}, {100, 100}}));
}

TEST(EnvelopeCtl, WithNoInsertALinePressDoesNothing) {
    Square s(TRUE);
    EXPECT_FALSE(s.ctl.HoverAt(50, 50));
    EXPECT_FALSE(s.ctl.PressAt(50, 50));
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 0}, {100, 100}}));
    // A point itself can still be dragged.
    ASSERT_TRUE(s.ctl.HoverAt(99, 1));
    ASSERT_TRUE(s.ctl.PressAt(99, 1));
    s.ctl.DragTo(99, 50);
    s.ctl.ReleaseAt(99, 50);
    EXPECT_EQ(Pairs(s.ctl), (Points{{0, 0}, {100, 50}}));
}

}  // namespace
