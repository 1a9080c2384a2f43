// The peak tap fed with mix buffers (floats or doubles, full scale 1.0), as a track's stream hands
// them on: each hundredth of a second of the rate becomes one frame of the largest level per
// channel, a mono buffer feeding both sides of a stereo tap and a stereo buffer a mono tap with
// its louder side; nothing is taken before the start or after the stop.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/record/RecordPeakTap.h"

namespace {

struct Case {
    const char* name;
    LONG tapChannels, bufferChannels;
    bool doubles;
    // Frame 0 of the buffer (441 sample frames at 44.1 kHz): one sample of this level per
    // channel, the rest silence; frame 1 silent.
    float left, right;
    float wantLeft, wantRight;  // wantRight unused for a mono tap
};

TEST(PeakTapMixFeed, EachFrameTakesTheLargestLevelOfItsChannelsAsTheTapHasThem) {
    const Case cases[] = {
        {"stereo floats", 2, 2, false, -0.5f, 0.25f, 0.5f, 0.25f},
        {"stereo doubles", 2, 2, true, 0.75f, -0.125f, 0.75f, 0.125f},
        {"mono into stereo", 2, 1, false, -0.6f, 0.0f, 0.6f, 0.6f},
        {"stereo into mono", 1, 2, false, 0.2f, -0.9f, 0.9f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordPeakTap* tap = new CRecordPeakTap(c.tapChannels, 44100);
        std::vector<float> f(size_t(2 * 441 * c.bufferChannels), 0.0f);
        std::vector<double> d(f.size(), 0.0);
        const size_t at = 100 * size_t(c.bufferChannels);  // a sample inside frame 0
        f[at] = c.left;
        d[at] = c.left;
        if (c.bufferChannels == 2) {
            f[at + 1] = c.right;
            d[at + 1] = c.right;
        }
        const auto feed = [&] {
            if (c.doubles) tap->FeedMix(d.data(), 882, c.bufferChannels);
            else tap->FeedMix(f.data(), 882, c.bufferChannels);
        };
        feed();  // not started: taken by nobody
        LONGLONG first = -1;
        ASSERT_EQ(tap->Start(-1, -1, &first), S_OK);
        EXPECT_EQ(first, 0);
        feed();
        LONGLONG end = -1;
        ASSERT_EQ(tap->Stop(&end), S_OK);
        EXPECT_EQ(end, 2);
        feed();  // stopped: nothing more
        float peaks[4] = {-1, -1, -1, -1};
        LONG read = 0;
        ASSERT_EQ(tap->GetPeaks(0, 4, peaks, &read), S_OK);
        ASSERT_EQ(read, 2);
        EXPECT_FLOAT_EQ(peaks[0], c.wantLeft);
        if (c.tapChannels == 2) {
            EXPECT_FLOAT_EQ(peaks[1], c.wantRight);
            EXPECT_FLOAT_EQ(peaks[2], 0.0f);
            EXPECT_FLOAT_EQ(peaks[3], 0.0f);
        } else {
            EXPECT_FLOAT_EQ(peaks[1], 0.0f);
        }
        tap->Release();
    }
}

}  // namespace
