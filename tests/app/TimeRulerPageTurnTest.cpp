// The editors' ruler turning its page as the now time moves: worked by hand over a view of 9000
// ticks (a tenth is 900) and a tiny one. Playing, the page turns a tenth of the width before the
// right edge; stopped, only past the edge. A loop that plays, its end in the view, holds the page
// to the right edge until the now time passes its end.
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

TEST(TimeRulerPageTurn, APlayingLoopsEndInTheViewHoldsThePageToTheRightEdge) {
    struct Case {
        LONG origin, now, loopEnd, playing;
    } cases[] = {
        {0, 8100, 8800, 0},       // in the margin before the loop's end: held
        {0, 8800, 8800, 0},       // at the end itself
        {0, 8999, 8999, 0},       // the end at the last tick shown
        {0, 8850, 8800, 7950},    // past the end (a loop that did not go back): turns
        {0, 9000, 8800, 8100},    // past the edge: turns as ever
        {0, 8100, 9000, 7200},    // the end just right of the view: no hold
        {0, 8100, 12000, 7200},   // far right of it
        {10000, 18200, 5000, 17300},  // the end left of the view
        {1000, 999, 5000, 99},    // the now time left of the view: turns back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageTurnOrigin(c.origin, 9000, c.now, TRUE, c.loopEnd), c.playing)
            << c.origin << " " << c.now << " " << c.loopEnd;
        // Stopped, the edge is the limit with or without a loop.
        EXPECT_EQ(PageTurnOrigin(c.origin, 9000, c.now, FALSE, c.loopEnd), PageTurnOrigin(c.origin, 9000, c.now, FALSE));
    }
}

}  // namespace
