// After warm-up a capsule's buffers allocate nothing: the engine's sample goes to the plug-in,
// which writes into a pooled engine sample, and back, on the common road, on the road of a
// plug-in of the other width and on that of a plug-in with its own allocator. Its own program,
// because it counts allocations through the replaced operator new and delete.
#include <gtest/gtest.h>

#include "tests/audio/dxgraph/CapsuleRig.h"
#include "tests/support/CountingAllocator.h"

namespace {

struct RtCase {
    const char* name;
    const CLSID* plugIn;
};

class CapsuleRealTime : public ::testing::TestWithParam<RtCase> {};

TEST_P(CapsuleRealTime, BuffersAllocateNothingAfterWarmUp) {
    dxrig::Rig rig;
    ASSERT_EQ(rig.Install(*GetParam().plugIn), S_OK);
    const std::vector<double> in = dxrig::Ramp(441 * 2);
    IMediaSample* source = rig.MakeSample(in);
    ASSERT_NE(source, nullptr);
    constexpr int kWarmUp = 20, kBuffers = 2000;
    long before = 0;
    for (int i = 0; i < kWarmUp + kBuffers; ++i) {
        if (i == kWarmUp) {
            talvotest::ResetCounts();
            before = talvotest::CountedAllocations();
            talvotest::CountAllocationsOnThisThread(true);
        }
        source->SetActualDataLength(LONG(in.size() * MixSampleBytes(rig.width)));
        ASSERT_EQ(rig.capsule.ProcessInput(0, source), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
        out->Release();
    }
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(talvotest::CountedAllocations() - before, 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    source->Release();
}

INSTANTIATE_TEST_SUITE_P(Roads, CapsuleRealTime,
                         ::testing::Values(RtCase{"Common", &kGainFilterClass}, RtCase{"OtherWidth", &kGain64FilterClass},
                                           RtCase{"OwnAllocator", &kOwnAllocatorFilterClass}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
