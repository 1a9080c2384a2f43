// The fades a crop drag gives a clip, figured by hand for a window with 4410-sample fades.
#include <gtest/gtest.h>

#include "app/views/clips/ClipPreviewTable.h"
#include "app/views/clips/ClipsCropTool.h"

namespace clipscropfades {

// Tables of hand-figured cases drive four pure functions: the fades after a dragged clip edge, the
// slip of contents under a fixed window, the edge move that carries the contents along, and the
// crossfade of an edited clip with another. Each test loops over its table, calls the function on
// fresh outputs and compares the numbers, with the case's text naming the row in a failure. The
// cases share no state, so a row can be added or moved without touching the others.
struct FadeCase {
    const char* what;
    // With follow set, the fade on the dragged side keeps its inner end in place, so its length
    // changes by the distance dragged; without it the length stays until the window gets too
    // short.
    BOOL startEdge, follow;
    // pressEdge is where the dragged edge stood before the drag, and follow measures from it: a
    // start going from 44100 to 22050 adds 22050 to the fade-in of 4410, giving 26460.
    LONGLONG start, end, pressEdge;
    LONG in, out;
};

TEST(ClipsCropFades, TheDraggedSideGivesWayAndNoFadeOutgrowsTheWindow) {
    // When both fades no longer fit, the fade on the dragged side is cut first. An end at 6000
    // leaves 6000 - 4410 = 1590 for the fade-out; at 3000 the fade-out is 0 and the fade-in is cut
    // to 3000 too.
    const FadeCase cases[] = {
        {"start in a little, fades apart", TRUE, FALSE, 2205, 88200, 0, 4410, 4410},
        {"start in with follow keeps the fade-in's end", TRUE, TRUE, 2205, 88200, 0, 2205, 4410},
        {"start past the fade-in's end with follow", TRUE, TRUE, 6000, 88200, 0, 0, 4410},
        {"start into the fade-out: fade-in gives way, fade-out fills the window", TRUE, FALSE, 86000, 88200, 0, 0,
         2200},
        {"start out with follow lengthens the fade-in", TRUE, TRUE, 22050, 88200, 44100, 26460, 4410},
        {"end in with follow keeps the fade-out's start", FALSE, TRUE, 0, 85995, 88200, 4410, 2205},
        {"end into the fade-in: the fade-out is cut", FALSE, FALSE, 0, 6000, 88200, 4410, 1590},
        {"end inside the fade-in: the fade-in fills the window", FALSE, FALSE, 0, 3000, 88200, 3000, 0},
        {"an empty window has no fades", FALSE, FALSE, 0, 0, 88200, 0, 0},
    };
    for (const FadeCase& c : cases) {
        // No case expects -1, so an output left unwritten fails the comparison.
        LONG in = -1, out = -1;
        CropEdgeFades(c.startEdge, c.follow, c.start, c.end, c.pressEdge, 4410, 4410, &in, &out);
        EXPECT_EQ(in, c.in) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// Windows in whole ticks here (grain 1): origin 1000, window 1500 to 4000, contents ending at 3000.
TEST(ClipsCropFades, ContentMovesKeepTheWindowOnTheContents) {
    const CropWindowTicks at{1000, 1500, 4000};
    struct SlipCase {
        const char* what;
        LONGLONG amount;
        BOOL allowed;
        LONGLONG origin;
    };
    // A slip of 500 puts the origin at 1500, just on the window's start. Going left by 1499, the
    // contents end at 1501, one tick inside the window; by 1500 they end on its start and the slip
    // is refused, the origin staying at 1000.
    const SlipCase slips[] = {
        {"right up to the window's start", 500, TRUE, 1500},
        {"right past it: the contents would begin inside", 501, FALSE, 1000},
        {"left while the contents still reach into the window", -1499, TRUE, -499},
        {"left until they end at the window's start", -1500, FALSE, 1000},
    };
    for (const SlipCase& c : slips) {
        CropWindowTicks out = at;
        EXPECT_EQ(CropSlipWindow(at, 3000, c.amount, &out), c.allowed) << c.what;
        EXPECT_EQ(out.origin, c.origin) << c.what;
        EXPECT_EQ(out.start, 1500) << c.what;
        EXPECT_EQ(out.end, 4000) << c.what;
    }
    struct EdgeCase {
        const char* what;
        BOOL startEdge;
        LONGLONG edge, grain;
        CropWindowTicks want;
    };
    // The origin moves by as much as the edge does after the edge is stopped at the opposite one:
    // an end dragged to 1000 stops at 1500, a move of -2500, so the origin becomes -1500. With
    // grain 100, the end's move of -551 becomes -600 and the origin 400, while the edge stays at
    // 3449.
    const EdgeCase edges[] = {
        {"end left: the contents go with it", FALSE, 3500, 1, {500, 1500, 3500}},
        {"end right", FALSE, 4200, 1, {1200, 1500, 4200}},
        {"end dragged before the start stops there", FALSE, 1000, 1, {-1500, 1500, 1500}},
        {"start right: the end stays", TRUE, 1700, 1, {1200, 1700, 4000}},
        {"start left", TRUE, 900, 1, {400, 900, 4000}},
        {"start dragged past the end stops there", TRUE, 5000, 1, {3500, 4000, 4000}},
        {"the move rounds to the grain, the edge does not", FALSE, 3449, 100, {400, 1500, 3449}},
        {"back where it was", TRUE, 1500, 1, at},
    };
    for (const EdgeCase& c : edges)
        EXPECT_TRUE(CropMoveEdgeWithContents(c.startEdge, at, c.edge, c.grain) == c.want) << c.what;
}

// A window of samples [start, end) with its fades, its edges already on the 100-ns grid.
CrossfadeSpan Span(LONGLONG start, LONGLONG end, LONG in = 0, LONG out = 0) {
    CrossfadeSpan s;
    // The rounded edges are separate fields so that a case can set them apart from the sample
    // positions.
    s.start = s.roundedStart = start;
    s.end = s.roundedEnd = end;
    s.length = end - start;
    s.fadeIn = in;
    s.fadeOut = out;
    return s;
}

// The crossfade an edited clip gets with a clip of its track, figured by hand.
TEST(ClipsCropFades, AnEditedClipCrossfadesOnlyWhereItPartlyOverlaps) {
    struct Case {
        const char* what;
        CrossfadeSpan edited, other;
        // 0 lets either end of the edited clip take the crossfade, 1 its start alone, 2 its end
        // alone.
        int sideMode;
        // 1 is a crossfade at the edited clip's start, 2 one at its end, 0 none.
        int kind;
        // These tell which side meets the other clip, and stay set when the side mode turns the
        // crossfade down and kind is 0.
        BOOL left, right;
        CrossfadeFades want;
    };
    CrossfadeSpan rounded = Span(900, 2000);
    // The overlap becomes 1000 - 901 = 99, where the unrounded start would give 100.
    rounded.roundedStart = 901;
    const Case cases[] = {
        {"starts 100 samples before the earlier clip ends", Span(900, 2000), Span(0, 1000), 0, 1, TRUE, FALSE,
         {100, 0, 0, 100}},
        {"the earlier clip's 800-sample fade-in gives way to a 300-sample overlap", Span(700, 2000), Span(0, 1000, 800),
         0, 1, TRUE, FALSE, {300, 0, 700, 300}},
        {"the edited clip's own fade-out is cut beside the overlap", Span(700, 1200, 0, 400), Span(0, 1000), 0, 1, TRUE,
         FALSE, {300, 200, 0, 300}},
        {"the overlap is measured on the 100-ns grid", rounded, Span(0, 1000), 0, 1, TRUE, FALSE, {99, 0, 0, 99}},
        {"ends 100 samples after a later clip starts", Span(0, 1000, 950), Span(900, 2000, 0, 50), 0, 2, FALSE, TRUE,
         {900, 100, 100, 50}},
        {"the later clip's fade-out is cut beside the overlap", Span(0, 1000), Span(900, 1050, 0, 100), 0, 2, FALSE,
         TRUE, {0, 100, 100, 50}},
        {"wholly inside the other", Span(200, 800), Span(0, 1000), 0, 0, FALSE, FALSE, {}},
        {"wholly over the other", Span(0, 1000), Span(200, 800), 0, 0, FALSE, FALSE, {}},
        {"equal starts", Span(0, 2000), Span(0, 1000), 0, 0, FALSE, FALSE, {}},
        {"equal ends", Span(500, 1000), Span(0, 1000), 0, 0, FALSE, FALSE, {}},
        {"the clips only meet", Span(1000, 2000), Span(0, 1000), 0, 0, FALSE, FALSE, {}},
        {"side mode 1 takes the edited clip's start", Span(900, 2000), Span(0, 1000), 1, 1, TRUE, FALSE,
         {100, 0, 0, 100}},
        {"side mode 1 passes over its end, still met", Span(0, 1000), Span(900, 2000), 1, 0, FALSE, TRUE, {}},
        {"side mode 2 takes the edited clip's end", Span(0, 1000), Span(900, 2000), 2, 2, FALSE, TRUE,
         {0, 100, 100, 0}},
        {"side mode 2 passes over its start, still met", Span(900, 2000), Span(0, 1000), 2, 0, TRUE, FALSE, {}},
    };
    for (const Case& c : cases) {
        BOOL left = FALSE, right = FALSE;
        CrossfadeFades got;
        EXPECT_EQ(PlanCrossfade(c.edited, c.other, c.sideMode, &left, &right, &got), c.kind) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.right) << c.what;
        // Without a crossfade the fades are not part of what is checked, so the empty want of
        // those rows is a mere filler.
        if (c.kind == 0) continue;
        EXPECT_EQ(got.editedIn, c.want.editedIn) << c.what;
        EXPECT_EQ(got.editedOut, c.want.editedOut) << c.what;
        EXPECT_EQ(got.otherIn, c.want.otherIn) << c.what;
        EXPECT_EQ(got.otherOut, c.want.otherOut) << c.what;
    }
}

}  // namespace clipscropfades
