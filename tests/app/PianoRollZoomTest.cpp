// The piano roll's row zoom: heights from the line height at each level, the steps in and out
// (with the jump to the ends), fader positions snapped to the level set, a damaged level (0 or
// off the set) snapped so that the row conversions never divide by zero, a grid of no height,
// and the history going back newest first; the time axis's zoom steps, the zoom that fits a
// range and its own history.
#include <gtest/gtest.h>

#include "app/views/pianoroll/PianoRollZoom.h"

namespace {

TEST(PianoRollZoom, RowHeightsStepsAndSnapping) {
    CPianoRollZoom zoom(16);
    // At the initial levels a note row and a drum row are both one line high.
    EXPECT_EQ(zoom.RowHeight(CPianoRollZoom::kNoteGrid), 16);
    EXPECT_EQ(zoom.RowHeight(CPianoRollZoom::kDrumGrid), 16);
    EXPECT_EQ(zoom.RowHeight(2), 0);
    EXPECT_EQ(zoom.RowsToPixels(2, 5), 0);
    EXPECT_EQ(zoom.PixelsToRows(2, 50), 0);

    struct Level {
        DWORD level;
        int noteHeight, drumHeight;
        DWORD in, out, jumpIn, jumpOut;
    } levels[] = {
        {2, 16, 96, 0, 3, 0, 12},  {3, 10, 64, 2, 4, 2, 12}, {4, 8, 48, 3, 6, 2, 12},
        {6, 5, 32, 4, 8, 2, 12},   {8, 4, 24, 6, 12, 2, 12}, {12, 2, 16, 8, 0, 2, 0},
    };
    for (const Level& l : levels) {
        SCOPED_TRACE(l.level);
        zoom.SetRowZoom(0, l.level);
        zoom.SetRowZoom(1, l.level);
        EXPECT_EQ(zoom.RowHeight(0), l.noteHeight);
        EXPECT_EQ(zoom.RowHeight(1), l.drumHeight);
        EXPECT_EQ(CPianoRollZoom::ZoomInLevel(l.level, FALSE), l.in);
        EXPECT_EQ(CPianoRollZoom::ZoomOutLevel(l.level, FALSE), l.out);
        EXPECT_EQ(CPianoRollZoom::ZoomInLevel(l.level, TRUE), l.jumpIn);
        EXPECT_EQ(CPianoRollZoom::ZoomOutLevel(l.level, TRUE), l.jumpOut);
    }
    struct Snap {
        double position;
        DWORD level;
    } snaps[] = {{0.0, 2}, {2.49, 2}, {2.5, 3}, {3.49, 3}, {3.5, 4}, {4.9, 4}, {5.0, 6}, {6.99, 6},
                 {7.0, 8}, {9.99, 8}, {10.0, 12}, {960.0, 12}};
    for (const Snap& s : snaps) EXPECT_EQ(CPianoRollZoom::SnapLevel(s.position), s.level) << s.position;
}

TEST(PianoRollZoom, DamagedLevelsAndEmptyGridsDivideByNothing) {
    CPianoRollZoom zoom(0);  // a line height below 8 counts as 8
    EXPECT_EQ(zoom.GetLineHeight(), 8);
    for (DWORD damaged : {0u, 5u, 7u, 1000u, 0xFFFFFFFFu}) {
        zoom.SetRowZoom(0, damaged);
        EXPECT_TRUE(CPianoRollZoom::IsLevel(zoom.GetRowZoom(0))) << damaged;
        EXPECT_GT(zoom.RowHeight(0), 0) << damaged;
    }
    zoom.SetRowZoom(0, 0);
    EXPECT_EQ(zoom.GetRowZoom(0), 2u);
    // A grid of no height shows no rows, and its top may go to the last row.
    EXPECT_EQ(zoom.PixelsToRows(0, 0), 0);
    EXPECT_EQ(zoom.MaxTopRow(0, 0, 128), 128);
    EXPECT_EQ(zoom.MaxTopRow(0, -40, 128), 128);
    zoom.SetRowZoom(0, 2);
    EXPECT_EQ(zoom.MaxTopRow(0, 8 * 100, 128), 28);
    EXPECT_EQ(zoom.MaxTopRow(0, 8 * 500, 128), 0);
}

TEST(PianoRollZoom, HistoryGoesBackNewestFirst) {
    CPianoRollZoom zoom(16);
    CPianoRollZoom::CZoomHistoryStep step;
    EXPECT_FALSE(zoom.Back(&step));
    ASSERT_TRUE(zoom.Push(40, 12));
    ASSERT_TRUE(zoom.Push(55, 2));
    EXPECT_EQ(zoom.HistorySize(), 2);
    ASSERT_TRUE(zoom.Back(&step));
    EXPECT_EQ(step.topRow, 55u);
    EXPECT_EQ(step.level, 2u);
    ASSERT_TRUE(zoom.Back(&step));
    EXPECT_EQ(step.topRow, 40u);
    EXPECT_EQ(step.level, 12u);
    EXPECT_FALSE(zoom.Back(&step));
}

TEST(PianoRollTimeZoom, StepsStayInsideTheLimitsAndAlwaysMove) {
    // From every zoom a step moves at least one pixel a quarter until the limit holds it.
    for (LONG z = 1; z <= 960; ++z) {
        const LONG in = CPianoRollTimeZoom::StepIn(z, FALSE), out = CPianoRollTimeZoom::StepOut(z, FALSE);
        ASSERT_TRUE(z == 960 ? in == 960 : in > z && in <= 960) << z;
        ASSERT_TRUE(z == 1 ? out == 1 : out < z && out >= 1) << z;
    }
    struct Case {
        LONG zoom;
        BOOL jump;
        LONG in, out;
    };
    const Case cases[] = {{96, FALSE, 120, 77}, {1, FALSE, 2, 1}, {2, FALSE, 3, 1}, {800, FALSE, 960, 640},
                          {96, TRUE, 960, 1}, {0, FALSE, 2, 1}, {5000, FALSE, 960, 768}};
    for (const Case& c : cases) {
        EXPECT_EQ(CPianoRollTimeZoom::StepIn(c.zoom, c.jump), c.in) << c.zoom;
        EXPECT_EQ(CPianoRollTimeZoom::StepOut(c.zoom, c.jump), c.out) << c.zoom;
    }
}

TEST(PianoRollTimeZoom, ARangeFillsTheWidthOnlyInsideTheLimits) {
    struct Case {
        LONG width, first, last, zoom;
    };
    const Case cases[] = {
        {960, 0, 3840, 240},       // four quarters in 960 pixels
        {500, 960, 1920, 500},     // one quarter
        {960, 0, 960, 960},        // the highest zoom
        {959, 0, 1, 0},            // past the highest
        {100, 0, 960000, 0},       // below one pixel a quarter
        {100, 0, 96000, 1},
        {960, 100, 100, 0},        // an empty range
        {960, 3840, 0, 0},         // a reversed one
        {0, 0, 960, 0},            // a pane of no width
        {32767, -0x7FFFFFFF, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPianoRollTimeZoom::ZoomForRange(c.width, c.first, c.last), c.zoom) << c.width << " " << c.first;
    EXPECT_EQ(CPianoRollTimeZoom::CenteredOrigin(9600, 3840), 7680);
    EXPECT_EQ(CPianoRollTimeZoom::CenteredOrigin(1000, 3840), 0);
}

TEST(PianoRollTimeZoom, HistoryGoesBackNewestFirst) {
    CPianoRollTimeZoom zoom;
    CPianoRollTimeZoom::Step step;
    EXPECT_FALSE(zoom.Back(&step));
    ASSERT_TRUE(zoom.Push(96, 0));
    ASSERT_TRUE(zoom.Push(240, 1920));
    ASSERT_TRUE(zoom.Back(&step));
    EXPECT_EQ(step.zoom, 240);
    EXPECT_EQ(step.originTicks, 1920);
    ASSERT_TRUE(zoom.Back(&step));
    EXPECT_EQ(step.zoom, 96);
    EXPECT_FALSE(zoom.Back(&step));
}

}  // namespace
