// After warm-up a linker's buffers on a 5.1 bus allocate nothing: the engine's sample is split by
// speaker into pooled samples for the instances and joined again. Its own program, because it
// counts allocations through the replaced operator new and delete.
#include <gtest/gtest.h>

#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/support/CountingAllocator.h"

namespace {

class LinkerRealTime : public ::testing::TestWithParam<WORD> {};

TEST_P(LinkerRealTime, SurroundBuffersAllocateNothingAfterWarmUp) {
    const CMixWidth width(GetParam());
    linkrig::SurroundRig s(&width);
    ASSERT_EQ(s.Install(17, kParamGainFilterClass, 2, 441), S_OK);
    // One instance disabled, so that the road past its plug-in is taken too.
    s.l.props->SetInstanceDisabled(3, 1);
    IMediaSample* source = s.Six(441, [](DWORD n, DWORD i) { return double(n + 1) * 0.01 + double(i % 7) * 0.001; });
    ASSERT_NE(source, nullptr);
    constexpr int kWarmUp = 20, kBuffers = 2000;
    long before = 0;
    for (int i = 0; i < kWarmUp + kBuffers; ++i) {
        if (i == kWarmUp) {
            talvotest::ResetCounts();
            before = talvotest::CountedAllocations();
            talvotest::CountAllocationsOnThisThread(true);
        }
        source->SetActualDataLength(LONG(441 * 2 * MixSampleBytes(&width)));
        ASSERT_EQ(s.rig.capsule.ProcessInput(0, source), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(s.rig.capsule.ProcessOutput(0, &out), S_OK);
        out->Release();
    }
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(talvotest::CountedAllocations() - before, 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    source->Release();
    s.rig.capsule.Stop();
}

INSTANTIATE_TEST_SUITE_P(Widths, LinkerRealTime, ::testing::Values(WORD(32), WORD(64)));

}  // namespace
