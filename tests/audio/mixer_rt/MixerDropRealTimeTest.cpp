// Delay compensation giving back a delay while the mixer plays: an editing thread owes frames of
// one input back, the render thread drops them at the end of its mixes. After warm-up the render
// thread allocates nothing and touches no file, and every buffer of the other input is mixed
// exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/graph/mixer/Mixer.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"
#include "tests/support/CountingAllocator.h"

namespace {

TEST(MixerDropRealTime, OwedFramesAreDroppedOnTheRenderThreadWithoutAllocating) {
    constexpr int kRounds = 4000, kDelayBuffers = 40, kWarmUp = 50;
    constexpr DWORD kFrames = 64;
    mixtest::Engine engine(1024, kFrames * 8);
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    ASSERT_EQ(S_OK, CMixer::CreateMixer(&mixer, &host, services));
    for (int i = 0; i < 2; ++i) {
        mixer->AddInputStream(nullptr);
        mixer->EnableInputStream(i, TRUE);
    }
    // The delay a compensation queued on input 1: buffers of silence ahead of its audio.
    std::vector<float> silence(kFrames * 2, 0.0f);
    for (int i = 0; i < kDelayBuffers; ++i) {
        IMediaSample* s = mixtest::MakeFloatSample(engine, silence.data(), kFrames, 2);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(S_OK, mixer->ProcessInput(1, s));
        s->Release();
    }

    std::atomic<bool> warm{false}, stop{false};
    std::atomic<int> refused{0};
    auto producer = [&](int input, float value) {
        std::vector<float> data(kFrames * 2, value);
        for (int r = 0; r < kRounds && !stop.load();) {
            if (mixer->InputPin(input)->QueueCount() > 200) {
                std::this_thread::yield();
                continue;
            }
            IMediaSample* s = mixtest::MakeFloatSample(engine, data.data(), kFrames, 2);
            if (!s) {
                std::this_thread::yield();
                continue;
            }
            if (mixer->ProcessInput(input, s) == S_OK)
                ++r;
            else
                ++refused;
            s->Release();
        }
    };
    // The plug-in bypassed bit by bit: each step owes one buffer back. Steps are paced by the
    // render's progress, one every kStep outputs, and the render waits for a step that is late, so
    // every step lands while the mixer plays however the threads are scheduled.
    constexpr int kStep = 50;
    std::atomic<int> requested{0}, mixed{0};
    std::thread editor([&] {
        for (int i = 0; i < kDelayBuffers; ++i) {
            while (mixed.load() < kWarmUp + i * kStep && !stop.load()) std::this_thread::yield();
            if (stop.load()) break;
            mixer->InputPin(1)->RequestDrop(kFrames);
            ++requested;
        }
    });
    std::thread a(producer, 0, 0.25f), b(producer, 1, 0.5f);

    long allocations = -1, fileCalls = -1;
    int outputs = 0, early = 0, wrong = 0;
    std::thread render([&] {
        long before = 0, filesBefore = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (outputs < kRounds && std::chrono::steady_clock::now() < deadline) {
            if (outputs == kWarmUp && !warm.load()) {
                before = talvotest::CountedAllocations();
                filesBefore = talvotest::CountedFileCalls();
                talvotest::CountAllocationsOnThisThread(true);
                warm.store(true);
            }
            const int due = requested.load();
            if (due < kDelayBuffers && outputs > kWarmUp + due * kStep) {
                std::this_thread::yield();
                continue;
            }
            IMediaSample* out = nullptr;
            if (mixer->ProcessOutput(0, &out) != S_OK) {
                std::this_thread::yield();
                continue;
            }
            BYTE* p = nullptr;
            out->GetPointer(&p);
            const float first = *reinterpret_cast<const float*>(p);
            if (first == 0.25f)
                ++early;  // input 1 still behind its delay
            else if (first != 0.75f)
                ++wrong;
            out->Release();
            mixed.store(++outputs);
        }
        talvotest::CountAllocationsOnThisThread(false);
        allocations = talvotest::CountedAllocations() - before;
        fileCalls = talvotest::CountedFileCalls() - filesBefore;
    });
    render.join();
    stop.store(true);
    a.join();
    b.join();
    editor.join();

    EXPECT_EQ(kRounds, outputs);  // every buffer of input 0 mixed once
    EXPECT_EQ(kDelayBuffers, requested.load());
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0, fileCalls);
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(0, refused.load());
    // Every owed buffer went: none is owed and input 1 has nothing left over.
    EXPECT_EQ(0u, mixer->InputPin(1)->OwedDropFrames());
    EXPECT_EQ(0, mixer->InputPin(0)->QueueCount());
    EXPECT_EQ(0, mixer->InputPin(1)->QueueCount());
    EXPECT_LE(early, kDelayBuffers);
    delete mixer;
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

}  // namespace
