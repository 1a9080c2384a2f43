// The real-time paths of the streams library on one thread after warm-up: sample hand-out (poly
// samples included), pending zero fills, chain release, resampling and dithering allocate nothing
// and take no lock, and a sample's last release parks its allocator without a lock. Its own program,
// because it replaces operator new and delete and the spin lock (counting only on the thread that
// asks for it) and watches malloc through the task allocator it hands in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/streams/AudMemAllocator.h"
#include "audio/streams/AudResampler.h"
#include "audio/streams/Dither.h"
#include "foundation/SpinLock.h"
#include "tests/support/FailingTaskAllocator.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingWaits.h"
#include "tests/support/DebugText.h"

namespace {

// A fresh allocator from an empty pool, committed with buffers of the size; null on a failure.
CAudMemAllocator* CommittedAllocator(LONG buffers, LONG size) {
    DrainAllocatorPool();
    CAudMemAllocator* alloc = nullptr;
    if (FAILED(GetPooledAllocator(&alloc, u"RenderEngine")) || !alloc) return nullptr;
    ALLOCATOR_PROPERTIES req{buffers, size, 16, 0}, actual{};
    if (FAILED(alloc->SetClientProperties(&GUID_NULL, &req, &actual)) || FAILED(alloc->CommitBuffers())) {
        alloc->Release();
        return nullptr;
    }
    return alloc;
}

// What body allocated and waited for (blocking calls and spin locks), run on this thread.
struct ThreadCounts {
    long allocations = -1, blocking = -1;
};
template <class F>
ThreadCounts CountedHere(F&& body) {
    talvotest::ResetCounts();
    talvotest::ResetBlockingCounts();
    talvotest::CountAllocationsOnThisThread(true);
    body();
    talvotest::CountAllocationsOnThisThread(false);
    return {talvotest::CountedAllocations(), talvotest::CountedBlockingCalls() + talvotest::CountedSpinLocks()};
}

void ExpectNoAllocationNorWait(const ThreadCounts& counts) {
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.blocking, 0) << talvotest::FirstBlockingCall();
}

TEST(StreamsRealTime, RenderThreadAllocatesNothingAfterWarmUp) {
    CAudMemAllocator* alloc = CommittedAllocator(8, 4096);
    ASSERT_NE(alloc, nullptr);

    talvotest::FailingTaskAllocator taskAllocator;
    CAudResampler resampler(&taskAllocator);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * 44100;
    // Made for the block size: not even the first pass grows a buffer.
    ASSERT_EQ(S_OK, resampler.Init(&f, 48000, 512));
    const int mallocAfterInit = taskAllocator.Allocations();
    AudDitherState dither(4), recordDither(2);
    std::vector<int16_t> pcm(2 * 512, 1200);
    std::vector<float> mix(2 * 512, 0.25f);
    std::vector<int32_t> recorded(2 * 512, 1 << 20);  // as the recorder dithers a device's integers

    long failures = 0;
    long counted = 0, spins = -1, blocking = -1;
    int resamplerAllocations = 0;
    std::thread render([&]() {
        auto cycle = [&]() {
            const long spinsBefore = talvotest::CountedSpinLocks();
            const long blockingBefore = talvotest::CountedBlockingCalls();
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
            DitherIntBuffer(&recordDither, recorded.data(), int(recorded.size()), 16, 2, 44100);
            spins += talvotest::CountedSpinLocks() - spinsBefore;
            blocking += talvotest::CountedBlockingCalls() - blockingBefore;
            CLockedMemBuf::TouchLockedBuffers();
        };
        for (int k = 0; k < 50; ++k) cycle();  // warm-up: buffers grow, first touches
        talvotest::ResetCounts();
        talvotest::ResetBlockingCounts();
        spins = blocking = 0;
        talvotest::CountAllocationsOnThisThread(true);
        for (int k = 0; k < 2000; ++k) cycle();
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedAllocations();
        resamplerAllocations = taskAllocator.Allocations() - mallocAfterInit;
    });
    render.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0);
    // The free list is no lock an editing thread (a property change, a decommit) can hold.
    EXPECT_EQ(spins, 0);
    EXPECT_EQ(blocking, 0) << talvotest::FirstBlockingCall();
    EXPECT_EQ(resamplerAllocations, 0);
    EXPECT_EQ(alloc->GetOverflowCount(), 0);
    EXPECT_EQ(alloc->GetInUseCount(), 0);
    alloc->DecommitBuffers();
    alloc->Release();
    DrainAllocatorPool();
}

// A sample holding the last reference to its allocator parks the allocator in the pool when it is
// released, on the render thread. Neither that release nor any other sample's return takes a lock:
// not the allocator's free list, not the pool's, which an editing thread taking or draining may
// hold. The pool hands the same allocator back.
TEST(StreamsRealTime, ASamplesLastReleaseParksItsAllocatorWithoutALock) {
    CAudMemAllocator* alloc = CommittedAllocator(4, 1024);
    ASSERT_NE(alloc, nullptr);
    CAudMemAllocator* const parked = alloc;

    long failures = 0, returnSpins = -1, parkingSpins = -1, controlSpins = -1;
    LONG poolWhileHeld = -1;
    std::thread render([&]() {
        auto countedRelease = [](IMediaSample* s) {
            talvotest::ResetBlockingCounts();
            talvotest::CountAllocationsOnThisThread(true);
            s->Release();
            talvotest::CountAllocationsOnThisThread(false);
            return talvotest::CountedSpinLocks();
        };
        IMediaSample* first = nullptr;
        IMediaSample* last = nullptr;
        if (FAILED(alloc->GetBuffer(&first, nullptr, nullptr, 0)) || !first) ++failures;
        if (FAILED(alloc->GetBuffer(&last, nullptr, nullptr, 0)) || !last) ++failures;
        if (failures) return;
        {
            // The counter sees a spin lock taken on this thread.
            CSpinLock control;
            talvotest::ResetBlockingCounts();
            talvotest::CountAllocationsOnThisThread(true);
            control.Acquire();
            control.Release();
            talvotest::CountAllocationsOnThisThread(false);
            controlSpins = talvotest::CountedSpinLocks();
        }
        returnSpins = countedRelease(first);  // the allocator is still referenced
        alloc->Release();                      // now the sample holds the last reference
        alloc = nullptr;
        poolWhileHeld = GetAllocatorPoolCount();
        parkingSpins = countedRelease(last);
    });
    render.join();
    ASSERT_EQ(failures, 0);
    EXPECT_EQ(controlSpins, 1) << "the count is blind";
    EXPECT_EQ(returnSpins, 0) << "a sample's return took a lock";
    EXPECT_EQ(parkingSpins, 0) << "parking took a lock";
    EXPECT_EQ(poolWhileHeld, 0);
    EXPECT_EQ(GetAllocatorPoolCount(), 1);
    CAudMemAllocator* again = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&again, u"Again"));
    EXPECT_EQ(again, parked);
    EXPECT_EQ(GetAllocatorPoolCount(), 0);
    again->DecommitBuffers();
    again->Release();
    EXPECT_EQ(GetAllocatorPoolCount(), 1);
    DrainAllocatorPool();
    EXPECT_EQ(GetAllocatorPoolCount(), 0);
}

// A sample released twice and an allocator released once more after its last reference, on the
// render thread: there each is only counted (no lock, no allocation, nothing written), and the
// editing thread writes them out when it next takes an allocator from the pool.
TEST(StreamsRealTime, OverReleasesOnTheRenderThreadAreReportedByTheEditingThread) {
    talvotest::DebugText debug;
    CAudMemAllocator* alloc = CommittedAllocator(2, 256);
    ASSERT_NE(alloc, nullptr);
    debug.Take();
    const LONG samplesBefore = GetAudOverReleaseCount(AudOverRelease::Sample);
    const LONG allocatorsBefore = GetAudOverReleaseCount(AudOverRelease::Allocator);
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    ThreadCounts counts;
    std::thread render([&]() {
        s->Release();
        alloc->Release();  // the last reference: parked in the pool
        counts = CountedHere([&]() {
            s->Release();
            s->Release();
            alloc->Release();  // once too often
        });
    });
    render.join();
    ExpectNoAllocationNorWait(counts);
    EXPECT_EQ(debug.Take(), "");
    EXPECT_EQ(GetAudOverReleaseCount(AudOverRelease::Sample), samplesBefore + 2);
    EXPECT_EQ(GetAudOverReleaseCount(AudOverRelease::Allocator), allocatorsBefore + 1);
    EXPECT_EQ(GetAllocatorPoolCount(), 1);  // parked once, nothing else changed

    CAudMemAllocator* again = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&again, u"Again"));
    EXPECT_EQ(again, alloc);
    EXPECT_EQ(debug.Take(),
              "CAudMemAllocator: released more often than referenced (1 time)\n"
              "CAudMediaSample: released more often than referenced (2 times)\n");
    EXPECT_EQ(ReportAudOverReleases(), 0);  // each is written once
    again->DecommitBuffers();
    again->Release();
    DrainAllocatorPool();
}

// A commit's samples all out on the render thread: the overflow samples the allowance lets out
// (128 with an allowance of 0) come without an allocation or a lock, the next hand-out is refused
// there without one, and the editing thread reports the refusal once.
TEST(StreamsRealTime, ARunDrySetHandsOutOverflowSamplesWithoutAllocating) {
    talvotest::DebugText debug;
    CAudMemAllocator* alloc = CommittedAllocator(2, 2048);
    ASSERT_NE(alloc, nullptr);
    debug.Take();
    const LONG refusedBefore = GetAudRefusedHandOutCount();
    ThreadCounts counts;
    long taken = 0, touched = 0;
    HRESULT refusal = S_OK;
    std::vector<IMediaSample*> out;
    out.reserve(256);
    std::thread render([&]() {
        counts = CountedHere([&]() {
            for (int round = 0; round < 2; ++round) {  // the second round takes the returned ones
                for (int k = 0; k < 2 + 128; ++k) {
                    IMediaSample* s = nullptr;
                    if (FAILED(alloc->GetBuffer(&s, nullptr, nullptr, 0)) || !s) break;
                    BYTE* p = nullptr;
                    s->GetPointer(&p);
                    if (p) {
                        p[0] = BYTE(k);
                        p[2047] = BYTE(k);
                        ++touched;
                    }
                    out.push_back(s);
                    ++taken;
                }
                IMediaSample* none = nullptr;
                refusal = alloc->GetBuffer(&none, nullptr, nullptr, 0);
                for (IMediaSample* s : out) s->Release();
                out.clear();
            }
        });
    });
    render.join();
    ExpectNoAllocationNorWait(counts);
    EXPECT_EQ(taken, 2 * 130);
    EXPECT_EQ(touched, 2 * 130);
    EXPECT_EQ(refusal, E_OUTOFMEMORY);
    EXPECT_EQ(alloc->GetOverflowCount(), 128);  // the returned overflow samples came back for the second round
    EXPECT_EQ(alloc->GetRefusedCount(), 2);
    EXPECT_EQ(GetAudRefusedHandOutCount(), refusedBefore + 2);
    EXPECT_EQ(alloc->GetInUseCount(), 0);
    EXPECT_EQ(debug.Take(), "");  // nothing written on the render thread
    EXPECT_EQ(ReportAudRefusedHandOuts(), 2);
    EXPECT_EQ(debug.Take(), "CAudMemAllocator: 2 hand-outs refused, every sample was out\n");
    EXPECT_EQ(ReportAudRefusedHandOuts(), 0);
    alloc->DecommitBuffers();
    alloc->Release();
    DrainAllocatorPool();
}

}  // namespace
