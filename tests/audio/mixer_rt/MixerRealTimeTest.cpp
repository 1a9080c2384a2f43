// The mixer on a render thread: after warm-up, ProcessInput and ProcessOutput allocate nothing
// (samples come from a preallocating pool) while inputs carry automation, meters have clients,
// a stereo input is panned into surround and a 6-channel input is folded down. Its own program,
// because it replaces operator new and delete (counting only on the thread that asks for it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"
#include "tests/support/RealTimeCounts.h"

namespace {

std::vector<AudParamDefinition> RtDefs(int n) { return std::vector<AudParamDefinition>(size_t(n), AudParamDefinition{}); }

// Results come back through counts because the ASSERT_ macros need a void function. If one of them
// returns early, counts keeps the caller's initial value and the test is already marked failed.
void RunCycles(DWORD outputChannels, talvotest::RealTimeCounts* counts) {
    metertest::CounterClock clock;
    mixtest::Engine engine(256, 256 * 8);
    engine.clock = &clock;
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    ASSERT_EQ(S_OK, CMixer::CreateMixer(&mixer, &host, services));
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    // The mixer gets the address of a local, so cfg has to outlive it; the mixer is deleted before
    // this function returns.
    mixer->SetSurroundConfig(&cfg);
    mixer->SetOutputStreamChannels(0, outputChannels);
    mixer->SetBufferSizeRange(64, 256);
    // With two output channels input 3 is the one to fold down; with six it matches, and inputs 0
    // to 2 are narrower than the output.
    const DWORD channels[4] = {2, 2, 1, 6};
    for (int i = 0; i < 4; ++i) {
        LONG id = 0;
        ASSERT_EQ(S_OK, mixer->AddInputStream(&id));
        mixer->SetInputStreamChannels(i, channels[i]);
        mixer->EnableInputStream(i, TRUE);
    }
    mixer->SetInputParamMode(0, 6, RtDefs(3));
    auto* p = static_cast<mixtest::ScriptedParams*>(mixer->InputPin(0)->m_params);
    p->recordCalls = false;
    p->Set(0, 1.0f);
    p->Set(1, 0.3f);
    p->Set(2, 0.0f);
    // Alternating steps keep the value moving: 0.5 at 100, 1.0 at 200, and so on to 0.5 at 39900.
    for (int k = 1; k < 400; ++k) p->Step(0, LONGLONG(k) * 100, k % 2 ? 0.5f : 1.0f);
    mixer->SetInputParamMode(1, 3, RtDefs(7));
    auto* q = static_cast<mixtest::ScriptedParams*>(mixer->InputPin(1)->m_params);
    q->recordCalls = false;
    q->Set(0, 0.8f);
    ASSERT_EQ(S_OK, mixer->Run());
    IVUMeter* clients[3] = {};
    ASSERT_EQ(S_OK, mixer->OutputPin()->m_meter->CreateMeter(&clients[0]));
    ASSERT_EQ(S_OK, mixer->InputPin(0)->m_meter->CreateMeter(&clients[1]));
    ASSERT_EQ(S_OK, mixer->InputPin(0)->m_postMeter->CreateMeter(&clients[2]));
    for (IVUMeter* c : clients) c->SetMode(kVUMeterPeak | kVUMeterRms);

    talvotest::RealTimeCounts counted;
    std::thread render([&] {
        // Allocated before counting starts and sized for the largest case, 256 frames of six
        // channels; smaller samples use its beginning.
        std::vector<float> data(256 * 6, 0.25f);
        constexpr int kCycles = 600, kWarmUp = 20;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            // Cycles 0 to 19 may allocate on first use; the remaining 580 are counted from zero.
            if (cycle == kWarmUp) {
                talvotest::ResetRealTimeCounts();
                talvotest::CountAllocationsOnThisThread(true);
            }
            // Lengths run 64, 256, 256, 64, ..., both ends of the range set above, so changes of
            // buffer size are counted too.
            const DWORD frames = cycle % 3 == 0 ? 64 : 256;
            for (int i = 0; i < 4; ++i) {
                IMediaSample* s = mixtest::MakeFloatSample(engine, data.data(), frames, channels[i]);
                // EXPECT, not ASSERT: a return from the lambda here would skip switching the
                // counter off and storing the result.
                EXPECT_NE(nullptr, s);
                if (!s) continue;
                EXPECT_EQ(S_OK, mixer->ProcessInput(i, s));
                s->Release();
            }
            IMediaSample* out = nullptr;
            EXPECT_EQ(S_OK, mixer->ProcessOutput(0, &out));
            if (out) out->Release();
            // The clock moves 256 per cycle even when the cycle mixed 64 frames.
            clock.SetSamples(LONGLONG(cycle) * 256, 44100);
        }
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedSoFar();
    });
    // The join makes counted, written by the render thread, readable here.
    render.join();
    for (IVUMeter* c : clients) c->Release();
    mixer->Stop();
    delete mixer;
    *counts = counted;
    // Checked after the mixer is gone, so a sample it still held or a missed Release shows as a
    // shortfall in free samples.
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

TEST(MixerRealTime, StereoOutputCyclesAllocateNothingAfterWarmUp) {
    talvotest::RealTimeCounts counts;
    RunCycles(2, &counts);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
}

TEST(MixerRealTime, SurroundOutputCyclesAllocateNothingAfterWarmUp) {
    talvotest::RealTimeCounts counts;
    RunCycles(6, &counts);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
}

}  // namespace
