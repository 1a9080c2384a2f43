// The stepped ramp of tempos a series inserts, worked by hand: tempo k of the ramp at
// (thru - from) x (tempo - begin) / (end - begin) + from, truncated; a ramp whose span is no
// whole number of steps stops at the last whole step before thru; an empty range or ramp gives
// the begin tempo alone at from; times that fall together keep one tempo.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/undo/TempoMarkerActions.h"

namespace {

using Points = std::vector<std::pair<LONG, LONG>>;  // (tick, tempo)

Points Series(LONG from, LONG thru, LONG begin, LONG end, LONG step) {
    Points out;
    for (const TempoEntry& e : TempoSeries(from, thru, begin, end, step)) out.emplace_back(e.tick, e.tempo);
    return out;
}

Points StepRamp(LONG from, LONG every, LONG begin, LONG step, int count) {
    Points out;
    for (int k = 0; k < count; ++k) out.emplace_back(from + k * every, begin + k * step);
    return out;
}

TEST(TempoSeries, RampsAsWorkedByHand) {
    struct Case {
        const char* what;
        LONG from, thru, begin, end, step;
        Points expected;
    };
    const Case cases[] = {
        // Two measures of 4/4 at 960: 7680 ticks over 20 steps, 384 apart, 120.00 at thru.
        {"100 to 120 by 1 over two measures", 0, 7680, 10000, 12000, 100, StepRamp(0, 384, 10000, 100, 21)},
        {"downwards", 3840, 7680, 12000, 10000, 500, StepRamp(3840, 960, 12000, -500, 5)},
        {"a negative step is its size", 3840, 7680, 10000, 12000, -500, StepRamp(3840, 960, 10000, 500, 5)},
        // 100 to 103 by 2: 100 and 102; 102 lies at 2/3 of the range, thru gets nothing.
        {"no whole number of steps", 0, 900, 10000, 10300, 200, Points{{0, 10000}, {600, 10200}}},
        {"an empty range", 960, 960, 10000, 12000, 100, Points{{960, 10000}}},
        {"an empty ramp", 960, 7680, 9000, 9000, 100, Points{{960, 9000}}},
        // Ten ticks for a ramp of 20 steps: two tempos a tick; the one at 10 is the end.
        {"times that fall together", 0, 10, 10000, 12000, 100,
         Points{{0, 10000}, {1, 10200}, {2, 10400}, {3, 10600}, {4, 10800}, {5, 11000}, {6, 11200}, {7, 11400},
                {8, 11600}, {9, 11800}, {10, 12000}}},
        // The product of a long range and a wide ramp needs 64 bits.
        {"a long range", 0, 0x7FFFFF00, 800, 100000, 49600, Points{{0, 800}, {0x3FFFFF80, 50400}, {0x7FFFFF00, 100000}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Series(c.from, c.thru, c.begin, c.end, c.step), c.expected) << c.what;
}

}  // namespace
