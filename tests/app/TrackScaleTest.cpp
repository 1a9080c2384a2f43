// The track scale's arithmetic: zoom drag steps, level offsets and the percent label step.
#include <gtest/gtest.h>

#include "app/views/strips/TVStateManager.h"
#include "app/views/track/panes/TrackScale.h"

namespace {

StripState State(int height, double zoom) {
    StripState s;
    s.height = height;
    s.zoom = zoom;
    return s;
}

TEST(TrackScale, AZoomDragStepsBySizeWithinTheZonesLimitsAndSnaps) {
    struct Case {
        double from;
        int dy, zone;
        double to;
    };
    const Case cases[] = {
        {1.0, 40, CTrackScale::kZoneMidi, 2.0},      // 1 + 40 x 2.5 %
        {2.0, 2, CTrackScale::kZoneMidi, 2.0},       // 2.1 lies within 15 % of 2: kept at 2
        {2.0, 8, CTrackScale::kZoneMidi, 2.4},       // out of the snap
        {1.0, -20, CTrackScale::kZoneMidi, 1.0},     // MIDI not below 1
        {1.0, -20, CTrackScale::kZoneAudio, 0.5},    // audio down to 0.5
        {0.25, -20, CTrackScale::kZoneBus, 0.25},    // and not below 0.25
        {80.0, 40, CTrackScale::kZoneAudio, 96.0},   // nothing above 96
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CTrackScale::ZoomStep(c.from, 100, 100 - c.dy, c.zone), c.to) << c.from << " by " << c.dy;
}

TEST(TrackScale, LevelsLieAtTheLanesHalfHeightTimesTheScale) {
    // 0 dB and 100 % at half a lane, times the content scale; -6 dB at about half of that.
    EXPECT_EQ(CTrackScale::ValueToPixels(0, CTrackScale::kDecibels, State(90, 2.0), 2), 45);
    EXPECT_EQ(CTrackScale::ValueToPixels(100, CTrackScale::kPercent, State(90, 1.0), 1), 45);
    EXPECT_EQ(CTrackScale::ValueToPixels(-6, CTrackScale::kDecibels, State(90, 1.0), 1), 23);
    EXPECT_EQ(CTrackScale::ValueToPixels(3, CTrackScale::kZoomFactor, State(90, 1.0), 1), 45);
}

TEST(TrackScale, ThePercentStepSearchEndsOnAStripOfNoHeight) {
    EXPECT_EQ(CTrackScale::PercentStep(State(200, 1.0), 1), 10);
    // 15 % is the first step of at least 9 pixels at this height: the step is 20.
    EXPECT_EQ(CTrackScale::PercentStep(State(120, 1.0), 1), 20);
    // A damaged layout's strip of no height: the search ends at the label range, no labels.
    EXPECT_EQ(CTrackScale::PercentStep(State(0, 1.0), 1), 400);
    EXPECT_EQ(CTrackScale::PercentStep(State(-5, 1.0), 1), 400);
}

}  // namespace
