// The mixing kernels on an audio thread: after warm-up, every kernel shape through
// MixParams::Mix (with and without a temporary buffer), the dezipper split, the block kernels and
// the silence fills allocate nothing. Its own program, because it counts allocations through
// replaced operator new and delete (tests/support/CountingAllocator).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/Silence.h"
#include "tests/support/RealTimeCounts.h"

namespace {

constexpr DWORD kFrames = 1500;  // more than one piece of the conversion without a temporary

// One buffer of every kind the mixer hands in, allocated before the audio thread starts.
struct MixBuffers {
    std::vector<double> source = std::vector<double>(kFrames * 2 + 8, 0.25);
    std::vector<double> destination = std::vector<double>(kFrames * 2 + 8, 0.0);
    std::vector<double> temporary = std::vector<double>(kFrames * 2 + 8, 0.0);
    // Engines whose silence guards the fills use, set before the audio thread runs.
    CMixWidth noise, constant;
    MixBuffers() {
        noise.Silence().Set(4, 200);
        constant.Silence().Set(2, 300);
    }
};

// Every width, channel pair, store/add, constant/ramp at both mix widths, with and without the
// temporary buffer, the dezipper split before each; returns how many records ran.
int MixEveryShape(MixBuffers& b) {
    int runs = 0;
    for (int mixBits : {32, 64})
        for (DWORD width : {2u, 3u, 4u, 8u})
            for (DWORD srcCh : {1u, 2u})
                for (DWORD dstCh : {1u, 2u})
                    for (BOOL accumulate : {FALSE, TRUE})
                        for (bool ramp : {false, true})
                            for (bool temporary : {false, true}) {
                                MixParams p = {};
                                p.destination = b.destination.data();
                                p.source = b.source.data();
                                p.frameCount = kFrames;
                                p.leftGain = 0.5;
                                p.rightGain = 0.25;
                                if (ramp) p.leftIncrement = 1e-5, p.rightIncrementStep = 1e-9;
                                p.sourceSampleWidth = width;
                                p.sourceChannels = srcCh;
                                p.destinationChannels = dstCh;
                                MixParams head;
                                if (p.SplitRamp(&head, 50, 0.0, 0.0, 44100) > 0) head.Mix(accumulate, nullptr, mixBits);
                                p.Mix(accumulate, temporary ? b.temporary.data() : nullptr, mixBits);
                                ++runs;
                            }
    return runs;
}

void BlockAndSilence(MixBuffers& b) {
    float* f = reinterpret_cast<float*>(b.destination.data());
    const float* s = reinterpret_cast<const float*>(b.source.data());
    ScaleFloatSse(f, s, 0.5f, int(kFrames));
    AddPanMonoToStereoFloatSse(f, s, 0.5f, 0.25f, int(kFrames));
    AddScaledStereoDoubleSse2(b.destination.data(), b.source.data(), 0.5, 0.25, int(kFrames));
    FillPair(f, 1u, 2u, int(kFrames));
    FillPairDouble(b.destination.data(), 0.0, 1e-30, int(kFrames));
    // Aligned and 4 or 8 bytes off: both bodies of the fill dispatchers.
    const CMixWidth* engines[] = {&b.noise, &b.constant, nullptr};
    for (const CMixWidth* engine : engines)
        for (int bits : {32, 64}) {
            FillSilenceBuffer(engine, b.destination.data(), int(kFrames * 8), bits);
            FillSilenceBuffer(engine, reinterpret_cast<BYTE*>(b.destination.data()) + bits / 8, int(kFrames * 8), bits);
        }
}

TEST(MixRealTime, AudioThreadAllocatesNothingAfterWarmUp) {
    MixBuffers buffers;
    talvotest::RealTimeCounts counted;
    int runs = 0;
    std::thread audio([&] {
        MixEveryShape(buffers);  // warm-up: first-use statics (processor record, settings)
        BlockAndSilence(buffers);
        talvotest::ResetRealTimeCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int round = 0; round < 3; ++round) {
            runs += MixEveryShape(buffers);
            BlockAndSilence(buffers);
        }
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedSoFar();
    });
    audio.join();
    EXPECT_EQ(runs, 3 * 2 * 4 * 2 * 2 * 2 * 2 * 2);
    EXPECT_EQ(counted, talvotest::RealTimeCounts{}) << "on the audio thread after warm-up: " << counted;
}

// The counter itself works: an allocation on the counting thread is seen.
TEST(MixRealTime, CounterSeesAnAllocation) {
    long before = talvotest::CountedAllocations();
    std::thread t([] {
        talvotest::CountAllocationsOnThisThread(true);
        auto* v = new std::vector<int>(16);
        delete v;
        talvotest::CountAllocationsOnThisThread(false);
    });
    t.join();
    EXPECT_GT(talvotest::CountedAllocations(), before);
}

}  // namespace
