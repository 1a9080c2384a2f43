// The audio options' latency slider: positions to milliseconds and back, figures worked by hand.
#include <gtest/gtest.h>

#include "app/AudioOptions.h"

namespace {

TEST(AudioOptionsLatency, SliderPositionsMapToMillisecondsAndBack) {
    struct Case {
        LONG position, minimum, maximum, latency;
        bool exactBack;
    } cases[] = {
        {0, 10, 500, 10, true},     {50, 10, 500, 60, true},   {100, 10, 500, 110, true},
        {150, 10, 500, 305, true},  {200, 10, 500, 500, true}, {0, 2, 1000, 2, true},
        // 898 ms over 100 steps: a step back lands on the position below.
        {199, 2, 1000, 991, false},
        // A range narrower than the first half stops at its top.
        {120, 5, 80, 80, false},
        // The maximum exactly the minimum + 100: the upper half has no width; its start is the
        // maximum, and so is all of it.
        {100, 10, 110, 110, true},
        {150, 10, 110, 110, false},
        {200, 10, 110, 110, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatencyFromSliderPosition(c.position, c.minimum, c.maximum), c.latency)
            << c.position << " in " << c.minimum << ".." << c.maximum;
        if (c.exactBack) {
            EXPECT_EQ(SliderPositionFromLatency(c.latency, c.minimum, c.maximum), c.position) << c.latency;
        }
    }
    // Below the range the slider rests at its start; above it, at its end.
    EXPECT_EQ(SliderPositionFromLatency(3, 10, 500), 0);
    EXPECT_EQ(SliderPositionFromLatency(900, 10, 500), 200);
    EXPECT_EQ(SliderPositionFromLatency(991, 2, 1000), 198);
    // Past such a maximum the slider rests at the middle, which already means it.
    EXPECT_EQ(SliderPositionFromLatency(500, 10, 110), 100);
}

}  // namespace
