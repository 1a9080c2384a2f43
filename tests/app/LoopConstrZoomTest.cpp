// The loop construction view's horizontal scale and layout figures, worked by hand: samples to
// pixels and back at the zoom limits, spans capped at 16-bit coordinates, the zoom steps stopping
// at their limits, the ruler's label steps, the scroll steps of a pane, and where the pane sits for
// two sizes of scroll bar.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/loopcon/LCVZoomInfo.h"

namespace {

TEST(LoopConstrZoom, SamplesAndPixelsAsATable) {
    const struct {
        float zoom;
        LONG origin, total;
        LONG sample, pixel;
    } cases[] = {
        {400.0f, 0, 176400, 22050, 55},         // 55.125 rounds down
        {400.0f, 0, 176400, 22250, 56},         // 55.625 rounds up
        {400.0f, 4000, 176400, 22050, 45},      // 55 - 10 at an origin of 10 pixels
        {400.0f, 4000, 176400, 2000, -5},       // left of the origin
        {400.0f, 4000, 176400, -2000, -15},     // before the clip
        {1.0f, 0, 20000000, 10000000, 32767},   // capped at 16 bits
        {0.03125f, 0, 1000, 3, 96},             // 32 pixels a sample
        {100000.0f, 0, 2000000000, 1000000000, 10000},
    };
    for (const auto& c : cases) {
        CLCVZoomInfo z(c.zoom);
        z.SetTotal(c.total);
        z.Sync(100000);
        z.Sync(200);
        z.SetOrigin(c.origin);
        ASSERT_EQ(z.GetOrigin(), c.origin) << c.zoom;
        EXPECT_EQ(z.SampleToPixel(c.sample), c.pixel) << c.zoom << " " << c.sample;
        if (std::abs(c.pixel) < 32767) {
            EXPECT_NEAR(z.PixelToSample(int(c.pixel)), c.sample, c.zoom / 2 + 1) << c.zoom << " " << c.pixel;
        }
    }
    CLCVZoomInfo z(400.0f);
    // A fixed-point position through its ticks per sample: 62,914,560 units a quarter at 22,050
    // samples a quarter.
    EXPECT_EQ(z.PositionToPixel(2LL * 62914560, 62914560.0 / 22050), 110);
    EXPECT_EQ(z.PositionToPixel(62914560, 0.0), 0) << "a scale of 0 divides nothing";
}

TEST(LoopConstrZoom, ZoomStepsStopAtTheirLimits) {
    CLCVZoomInfo z(0.05f);
    EXPECT_TRUE(z.ZoomIn(2.0f));
    EXPECT_FLOAT_EQ(z.GetZoom(), 0.03125f);
    EXPECT_FALSE(z.ZoomIn(2.0f));
    EXPECT_FLOAT_EQ(z.GetZoom(), 0.03125f);
    CLCVZoomInfo out(60000.0f);
    EXPECT_TRUE(out.ZoomOut(2.0f));
    EXPECT_FLOAT_EQ(out.GetZoom(), 100000.0f);
    EXPECT_FALSE(out.ZoomOut(2.0f));
    // Values outside the limits, or not numbers, keep the zoom.
    for (float bad : {0.0f, 0.03f, 100001.0f, NAN, INFINITY, -1.0f}) {
        CLCVZoomInfo k(400.0f);
        EXPECT_TRUE(k.SetZoom(bad));
        EXPECT_FLOAT_EQ(k.GetZoom(), 400.0f) << bad;
    }
    CLCVZoomInfo k(400.0f);
    k.SetZoom(0.03125f);
    EXPECT_FLOAT_EQ(k.GetZoom(), 0.03125f);
    k.SetZoom(100000.0f);
    EXPECT_FLOAT_EQ(k.GetZoom(), 100000.0f);
}

TEST(LoopConstrZoom, LabelStepsAsATable) {
    const struct {
        float zoom;
        LONG major, minor;
    } cases[] = {{0.1f, 10, 1}, {0.03125f, 10, 1}, {0.25f, 100, 10}, {1.0f, 100, 10}, {2.0f, 1000, 100},
                 {400.0f, 100000, 10000}, {100000.0f, 10000000, 1000000}};
    for (const auto& c : cases) {
        LONG major = 0, minor = 0;
        CLCVZoomInfo(c.zoom).GetLabelSteps(&major, &minor);
        EXPECT_EQ(major, c.major) << c.zoom;
        EXPECT_EQ(minor, c.minor) << c.zoom;
    }
}

TEST(LoopConstrZoom, ScrollStepsFollowThePane) {
    CLCVZoomInfo z(400.0f);
    z.SetTotal(176400);  // 441 pixels
    z.Sync(230);         // 200 pixels shown: 80,000 samples
    EXPECT_TRUE(z.IsScrollEnabled());
    EXPECT_EQ(z.GetPageStep(), 40000);
    EXPECT_EQ(z.GetLineStep(), 5000);
    EXPECT_EQ(z.GetMaxOrigin(), 96400);
    z.SetOrigin(200000);
    EXPECT_EQ(z.GetOrigin(), 96400) << "clamped to the last page";
    z.SetOrigin(-5);
    EXPECT_EQ(z.GetOrigin(), 0);
    z.SetOrigin(50000);
    z.Sync(600);  // all of it fits
    EXPECT_FALSE(z.IsScrollEnabled());
    EXPECT_EQ(z.GetOrigin(), 0);
    z.SetOrigin(50000);
    EXPECT_EQ(z.GetOrigin(), 0);
    z.Sync(30);  // too narrow to scroll
    EXPECT_FALSE(z.IsScrollEnabled());
    EXPECT_EQ(z.GetOrigin(), 0);
}

TEST(LoopConstrZoom, ThePaneSitsBesideTheRulersForEachScrollBarSize) {
    const struct {
        int metric;
        int button, row, rulerWidth, band, rulerHeight;
    } cases[] = {{17, 18, 18, 29, 14, 33}, {20, 20, 20, 33, 16, 37}, {0, 18, 18, 29, 14, 33}};
    for (const auto& c : cases) {
        const LoopViewMetrics m = ComputeLoopViewMetrics(c.metric, c.metric);
        EXPECT_EQ(m.buttonWidth, c.button) << c.metric;
        EXPECT_EQ(m.rowHeight, c.row) << c.metric;
        EXPECT_EQ(m.rulerWidth, c.rulerWidth) << c.metric;
        EXPECT_EQ(m.bandHeight, c.band) << c.metric;
        EXPECT_EQ(m.rulerHeight, c.rulerHeight) << c.metric;
    }
}

}  // namespace

namespace {

// Rows of a pane 0..102 (100 rows inside its edges), worked by hand.
TEST(LoopConstrLanes, ValuesAndRowsAsATable) {
    using namespace looplanes;
    const double ceiling = std::pow(10.0, 0.6);
    // (1 / 10^0.6)^0.37 x 100 = 59.98: unity gain sits 60 rows up from row 101.
    const struct {
        double gain;
        int y;
    } gains[] = {{0.0, 101}, {1.0, 41}, {ceiling, 1}, {10.0, 1}, {-1.0, 101}};
    for (const auto& g : gains) EXPECT_EQ(GainToY(g.gain, 0, 102), g.y) << g.gain;
    EXPECT_EQ(YToGain(41, 0, 102), 1.0) << "the unity row snaps";
    EXPECT_NEAR(YToGain(1, 0, 102), ceiling, 1e-6);
    EXPECT_NEAR(YToGain(0, 0, 102), ceiling, 1e-6) << "a row above the lane is its top";
    EXPECT_EQ(YToGain(101, 0, 102), 0.0);
    EXPECT_NEAR(YToGain(51, 0, 102), ceiling * std::pow(0.5, 1 / 0.37), 1e-6);
    const struct {
        double pan;
        int y;
    } pans[] = {{0.5, 51}, {0.0, 1}, {1.0, 101}, {0.25, 26}};
    for (const auto& p : pans) EXPECT_EQ(PanToY(p.pan, 0, 102), p.y) << p.pan;
    EXPECT_EQ(YToPan(51, 0, 102), 0.5);
    EXPECT_EQ(YToPan(101, 0, 102), 1.0);
    EXPECT_EQ(YToPan(1, 0, 102), 0.0);
    const struct {
        int semitones, y;
    } pitches[] = {{24, 1}, {-24, 101}, {0, 51}, {12, 26}, {30, 1}};
    for (const auto& p : pitches) EXPECT_EQ(PitchToY(p.semitones, 0, 102), p.y) << p.semitones;
    EXPECT_EQ(YToPitch(1, 0, 102), 24);
    EXPECT_EQ(YToPitch(101, 0, 102), -24);
    EXPECT_EQ(YToPitch(51, 0, 102), 0);
    EXPECT_EQ(YToPitch(0, 0, 102), 24) << "row 0 is taken as row 1";
    EXPECT_EQ(YToPitch(26, 0, 102), 12);
}

}  // namespace
