// The editors' ruler turning its page as the now time moves: worked by hand over a view of 9000
// ticks (a tenth is 900) and a tiny one. Playing, the page turns a tenth of the width before the
// right edge; stopped, only past the edge.
#include <gtest/gtest.h>

#include "app/views/ruler/TimeRulerView.h"

namespace {

TEST(TimeRulerPageTurn, TheNowTimeTurnsThePageOnlyNearTheRightEdgeOrOutsideTheView) {
    struct Case {
        LONG origin, visible, now, playing, stopped;
    } cases[] = {
        {0, 9000, 0, 0, 0},              // at the left edge: stays
        {0, 9000, 8099, 0, 0},           // just inside the margin
        {0, 9000, 8100, 7200, 0},        // at the margin: playing, now a tenth from the left
        {0, 9000, 8999, 8099, 0},        // the last tick shown
        {0, 9000, 9000, 8100, 8100},     // past the edge: both
        {0, 9000, 20000, 19100, 19100},  // far right
        {1000, 9000, 999, 99, 99},       // just left of the view
        {1000, 9000, 500, 0, 0},         // never before 0
        {5000, 9000, 13099, 5000, 5000},
        {0, 5, 4, 3, 0},                 // a tenth of 5 rounds to 1
        {0, 4, 3, 0, 0},                 // and of 4 to 0: the right edge is the limit
        {0, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageTurnOrigin(c.origin, c.visible, c.now, TRUE), c.playing) << c.origin << " " << c.visible << " " << c.now;
        EXPECT_EQ(PageTurnOrigin(c.origin, c.visible, c.now, FALSE), c.stopped) << c.origin << " " << c.visible << " " << c.now;
    }
}

}  // namespace
