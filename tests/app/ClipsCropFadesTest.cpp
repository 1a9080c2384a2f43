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

}  // namespace clipscropfades
