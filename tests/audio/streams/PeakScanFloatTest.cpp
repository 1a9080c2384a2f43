// The float peak kernels: per-channel countdowns, partial peaks carried in the pair, and requests
// of another sample size left alone.
#include "audio/streams/PeakScanFloat.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PeakScanFloat, StereoPairsAndPartialPeaksAcrossCalls) {
    // Five frames into two peaks: frames 0-2 and 3-4 (countdown 5, step 2).
    const float src[10] = {0.1f, -0.1f, 0.5f, 0.2f, -0.3f, 0.9f, 0.4f, -0.8f, 0.0f, 0.3f};
    const float big = 3.4028235e38f;
    std::vector<float> pairs = {big, big, -big, -big, 7, 7, 7, 7, 7, 7, 7, 7};
    PeakRequest r{};
    r.blockLength = 5;
    r.step = 2;
    r.countdown[0] = r.countdown[1] = 5;
    r.bytesPerSample = 4;
    r.source = src;
    r.sampleCount = 2;
    r.destination = pairs.data();
    ScanPeaksStereo(&r);
    r.source = src + 4;
    r.sampleCount = 3;
    ScanPeaksStereo(&r);
    const std::vector<float> expected = {-0.3f, -0.1f, 0.5f, 0.9f, 0.0f, -0.8f, 0.4f, 0.3f, big, big, -big, -big};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(r.destination, pairs.data() + 8);

    std::vector<float> mono = {big, -big, 7, 7, 7, 7};
    PeakRequest m{};
    m.blockLength = 3;
    m.step = 2;
    m.countdown[0] = 3;
    m.bytesPerSample = 4;
    m.source = src;
    m.sampleCount = 3;
    m.destination = mono.data();
    ScanPeaksMono(&m);
    EXPECT_EQ(mono, (std::vector<float>{-0.1f, 0.1f, 0.5f, 0.5f, big, -big}));

    std::vector<float> untouched = {1, 2, 3, 4};
    PeakRequest w = m;
    w.bytesPerSample = 2;
    w.destination = untouched.data();
    ScanPeaksMono(&w);
    EXPECT_EQ(untouched, (std::vector<float>{1, 2, 3, 4}));
}
