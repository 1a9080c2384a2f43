// The fades a crop drag gives a clip, figured by hand for a window with 4410-sample fades.
#include <gtest/gtest.h>

#include "app/views/clips/ClipsCropTool.h"

namespace clipscropfades {

struct FadeCase {
    const char* what;
    BOOL startEdge, follow;
    LONGLONG start, end, pressEdge;
    LONG in, out;
};

TEST(ClipsCropFades, TheDraggedSideGivesWayAndNoFadeOutgrowsTheWindow) {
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

}  // namespace clipscropfades
