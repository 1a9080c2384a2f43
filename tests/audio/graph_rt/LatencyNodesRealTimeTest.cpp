// The buffer matcher and the delay compensator on a render thread, fed from another thread:
// after warm-up, requesting, re-cutting and delivering delay audio allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/graph/latency/BufferMatcher.h"
#include "audio/graph/latency/DelayCompensator.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"
#include "tests/support/CountingAllocator.h"

namespace {

// Two threads share one buffer pool: one pushes buffers of uneven length into the matcher, and the
// other requests fixed blocks from it and then pulls from the compensator. A constant latency
// gives the compensator a known amount of silence to make up, ahead of a plugin that produces
// nothing. Allocations are counted on the pulling thread alone. At the end the counter must not
// have moved and the pool must have all its buffers back.
class ConstantLatency final : public IPluginLatencyMeter {
public:
    HRESULT MeasurePluginLatency(IAudioProcessor*, DWORD* frames) override {
        *frames = 20000;
        return S_OK;
    }
};

class SilentPlugin final : public CAudioProcessor {
public:
    SilentPlugin() {
        LONG id = 0;
        AddInputStream(&id);
        AddOutputStream(&id);
    }
    HRESULT GetStreamProperty(LONG, DWORD* bits) override {
        *bits = 32;
        return S_OK;
    }
    HRESULT ProcessInput(LONG, IMediaSample*) override { return S_OK; }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        *out = nullptr;
        return S_FALSE;
    }
};

}  // namespace

TEST(LatencyNodesRealTime, RenderThreadAllocatesNothing) {
    mixtest::Engine engine(512, 16384);
    CBufferMatcher* matcher = nullptr;
    ASSERT_EQ(CreateBufferMatcher(&engine, &matcher), S_OK);
    std::unique_ptr<CBufferMatcher> owned(matcher);
    ConstantLatency latency;
    SilentPlugin plugin;
    CDelayCompensator compensator(DelayCompensatorServices{&engine, &latency, 1024});
    ASSERT_EQ(compensator.BindPlugin(&plugin, FALSE), S_OK);

    constexpr int kBuffers = 4000, kWarmUp = 50;
    // Tells the feeding thread to stop; it is read once per round.
    std::atomic<bool> done{false};
    std::thread chain([&] {
        for (LONG n = 0; !done.load(); ++n) {
            IMediaSample* s = nullptr;
            // Leaves the render side buffers of its own.
            if (engine.pool.Free() < 256 || FAILED(engine.pool.Take(1, &s))) {
                std::this_thread::yield();
                continue;
            }
            // Lengths run from 37 frames (296 bytes) to at most 936 (7488 bytes), within the
            // pool's buffers: n = 0 gives 37 frames, n = 1 gives 168. Uneven lengths make the
            // matcher cut and join.
            s->SetActualDataLength(8 * (37 + (n * 131) % 900));
            if (matcher->ProcessInput(0, s) != S_OK) std::this_thread::yield();
            // Drops this thread's own reference, whether or not the matcher accepted the sample.
            s->Release();
        }
    });
    // Stays -1 if an ASSERT leaves the render thread early, so the comparison with 0 then fails
    // too.
    long allocations = -1;
    std::thread render([&] {
        long before = 0;
        for (int i = 0; i < kBuffers; ++i) {
            if (i == kWarmUp) {
                before = talvotest::CountedAllocations();
                talvotest::CountAllocationsOnThisThread(true);
            }
            // Every seventh request passes 1 instead of 2, but the block asked for, and so the
            // length checked below, stays 2048 bytes.
            EXPECT_EQ(matcher->PushRequest(LONGLONG(i) * 256, 256 * 8, i % 7 == 0 ? 1 : 2), S_OK);
            IMediaSample* out = nullptr;
            while (matcher->ProcessOutput(0, &out) == S_FALSE) std::this_thread::yield();
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->GetActualDataLength(), 256 * 8);
            out->Release();
            // The compensator owes 20000 frames of silence in 1024-frame buffers, then passes on.
            if (compensator.ProcessOutput(0, &out) == S_OK) out->Release();
        }
        talvotest::CountAllocationsOnThisThread(false);
        allocations = talvotest::CountedAllocations() - before;
    });
    // The render thread is joined before the flag is set: it waits for input in its loop, and
    // would never end if the feeder stopped first.
    render.join();
    done.store(true);
    chain.join();
    EXPECT_EQ(allocations, 0);
    // 20000 frames in blocks of 1024 take 20 buffers, far fewer than the 4000 rounds.
    EXPECT_EQ(compensator.RemainingBytes(), 0u);
    // The matcher may still hold buffers, so it is stopped and destroyed before the pool is
    // counted.
    matcher->Stop();
    owned.reset();
    EXPECT_EQ(engine.pool.Free(), engine.pool.Size());
}
