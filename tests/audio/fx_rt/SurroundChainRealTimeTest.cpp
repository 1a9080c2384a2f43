// A six-channel chain whose stereo plug-in runs inside the surround linker, beside one that takes
// the six channels whole: after the first buffers, processing allocates
// nothing and touches no file, at both engine widths. Its own program, because it counts
// allocations through the replaced operator new.
#include <gtest/gtest.h>

#include "tests/audio/fx/SurroundBinRig.h"
#include "tests/support/CountingAllocator.h"

namespace {

TEST(SurroundChainRealTime, ALinkedChainProcessesWithoutAllocating) {
    for (const WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        surroundbin::SurroundBin s(surroundbin::kFiveOne, 6, &width);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
        ASSERT_TRUE(s.b.bin.GetPlugInNode(0)->IsLinked());
        ASSERT_FALSE(s.b.bin.GetPlugInNode(1)->IsLinked());
        int failures = 0;
        talvotest::ResetCounts();
        for (int i = 0; i < 60; ++i) {
            // The sample is made before counting: the allocator's own work is the caller's.
            IMediaSample* in = s.Wide();
            ASSERT_NE(in, nullptr);
            if (i >= 10) talvotest::CountAllocationsOnThisThread(true);
            if (FAILED(s.b.bin.Processor()->ProcessInput(0, in))) ++failures;
            IMediaSample* out = nullptr;
            if (s.b.bin.Processor()->ProcessOutput(0, &out) != S_OK || !out) ++failures;
            if (out) out->Release();
            talvotest::CountAllocationsOnThisThread(false);
            in->Release();
        }
        EXPECT_EQ(failures, 0) << bits;
        EXPECT_EQ(talvotest::CountedAllocations(), 0) << bits;
        EXPECT_EQ(talvotest::CountedFileCalls(), 0) << bits;
    }
}

}  // namespace
