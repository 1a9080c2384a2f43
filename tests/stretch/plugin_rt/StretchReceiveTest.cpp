// After Start the plug-in's streaming calls allocate nothing and touch no file or log: every
// buffer it needs is made when it starts (the high-quality engine and the splice and
// pitch-synchronous algorithms; SoundTouch's own queues are the library's).
#include <gtest/gtest.h>

#include "tests/stretch/plugin/StretchTestSupport.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"

using namespace stretchtest;

TEST(StretchReceive, StreamingAllocatesNothingAfterStart) {
    const std::vector<float> in = Sine(330, 2.0, 44100, 1);
    AM_MEDIA_TYPE type = FloatType(1);
    const struct {
        LONG algorithm;
        double ratio, pitch;
    } cases[] = {{0, 1.3, 0}, {0, 1.0, -5}, {0, 0.8, 4}, {1, 1.0, 3}, {3, 1.4, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        Made m;
        MakeStretch(&m);
        m.stretch->put_AlgorithmSet(c.algorithm == 3 ? 3 : 2);
        ASSERT_EQ(m.stretch->put_TimeRatio(c.ratio), S_OK);
        ASSERT_EQ(m.stretch->put_PitchShift(c.pitch), S_OK);
        ASSERT_EQ(m.stretch->put_Algorithm(c.algorithm), S_OK);
        stretchgraph::RunOptions options;
        options.reserveBytes = in.size() * 4 * 3;
        options.aroundPush = [](bool start) {
            if (start) {
                talvotest::ResetCounts();
                talvotest::ResetMallocAndLogCounts();
            }
            talvotest::CountAllocationsOnThisThread(start);
        };
        std::vector<uint8_t> out;
        ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(in), 4096 * 4, &out, options), S_OK);
        EXPECT_GT(out.size(), 0u);
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedMallocs(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_EQ(talvotest::CountedLogWrites(), 0);
    }
    FreeMediaType(type);
}
