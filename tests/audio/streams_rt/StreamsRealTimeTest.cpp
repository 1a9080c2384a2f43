// The real-time paths of the streams library on one thread after warm-up: sample hand-out (poly
// samples included), pending zero fills, chain release, resampling and dithering allocate
// nothing. Its own program, because it replaces operator new and delete (counting only on the
// thread that asks for it) and watches malloc through the task allocator it hands in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/streams/AudMemAllocator.h"
#include "audio/streams/AudResampler.h"
#include "audio/streams/Dither.h"
#include "tests/support/FailingTaskAllocator.h"
#include "tests/support/CountingAllocator.h"

namespace {

TEST(StreamsRealTime, RenderThreadAllocatesNothingAfterWarmUp) {
    DrainAllocatorPool();
    CAudMemAllocator* alloc = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&alloc, u"RenderEngine"));
    ALLOCATOR_PROPERTIES req{8, 4096, 16, 0}, actual{};
    ASSERT_EQ(S_OK, alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    ASSERT_EQ(S_OK, alloc->CommitBuffers());

    talvotest::FailingTaskAllocator taskAllocator;
    CAudResampler resampler(&taskAllocator);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * 44100;
    ASSERT_EQ(S_OK, resampler.Init(&f, 48000));
    AudDitherState dither(4);
    std::vector<int16_t> pcm(2 * 512, 1200);
    std::vector<float> mix(2 * 512, 0.25f);

    long failures = 0;
    long counted = 0;
    int resamplerAllocations = 0;
    std::thread render([&]() {
        auto cycle = [&]() {
            IMediaSample* s = nullptr;
            if (FAILED(alloc->GetPolyBuffer(&s, nullptr, nullptr, 0, 3, "CMixer::allocOutputSample")) || !s) {
                ++failures;
                return;
            }
            IDeferZeroFill* defer = dynamic_cast<IDeferZeroFill*>(s);
            defer->SetZeroFillPending(TRUE);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            s->SetActualDataLength(2048);
            IMediaSample* one = nullptr;
            if (FAILED(alloc->GetBuffer(&one, nullptr, nullptr, 0))) ++failures;
            else one->Release();
            s->Release();
            DWORD got = 0;
            double* out = nullptr;
            if (FAILED(resampler.Process(512, pcm.data(), &got, &out))) ++failures;
            DitherFloatBuffer(&dither, mix.data(), int(mix.size()), 8, 2, 44100);
            CLockedMemBuf::TouchLockedBuffers();
        };
        for (int k = 0; k < 50; ++k) cycle();  // warm-up: buffers grow, first touches
        const int mallocBefore = taskAllocator.Allocations();
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int k = 0; k < 2000; ++k) cycle();
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedAllocations();
        resamplerAllocations = taskAllocator.Allocations() - mallocBefore;
    });
    render.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(resamplerAllocations, 0);
    EXPECT_EQ(alloc->GetOverflowCount(), 0);
    EXPECT_EQ(alloc->GetInUseCount(), 0);
    alloc->DecommitBuffers();
    alloc->Release();
    DrainAllocatorPool();
}

}  // namespace
