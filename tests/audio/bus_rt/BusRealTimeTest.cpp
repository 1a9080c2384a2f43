// A bus feeding the hardware renderer on a render thread: after warm-up nothing is allocated
// while the bus mixes two inputs with automation, copies its output for a send, mutes a send and
// the renderer distributes a 5.1 buffer with bass management. Its own program, because it replaces
// operator new and delete (counting only on the thread that asks for it).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/RealTimeCounts.h"

namespace busrt {

// Ports that only read what they are given: writing must not allocate either.
class SumPorts final : public IEngineOutputPorts {
public:
    // Three ports take the six mapped channels two by two, and each gets one write a cycle, which
    // is where the 500 * 3 expected at the end comes from.
    LONG GetOutputPortCount() override { return 3; }
    // Reading the first float touches the delivered buffer without copying it. A null sample still
    // counts as a write, so the total does not depend on what the buffer holds.
    HRESULT WriteOutputPort(LONG, IMediaSample* sample, DWORD) override {
        if (sample) {
            BYTE* p = nullptr;
            if (SUCCEEDED(sample->GetPointer(&p)) && p) sum += double(reinterpret_cast<float*>(p)[0]);
        }
        writes.fetch_add(1);
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG, BOOL) override { return S_OK; }
    double sum = 0;
    std::atomic<long> writes{0};
};

TEST(BusRealTime, BusIntoRendererAllocatesNothingAfterWarmUp) {
    bustest::Rig rig(512, 256 * 8);
    CAudioBus* raw = nullptr;
    ASSERT_EQ(S_OK, rig.Make(0, &raw));
    std::unique_ptr<CAudioBus> bus(raw);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(S_OK, bus->AddInputStream(nullptr));
        ASSERT_EQ(S_OK, bus->EnableInputStream(i, TRUE));
        ASSERT_EQ(S_OK, bus->Mixer()->SetInputParamMode(i, 6, std::vector<AudParamDefinition>(3, AudParamDefinition{})));
        // The unchecked cast relies on SetInputParamMode having just installed the rig's scripted
        // parameters for this input.
        auto* p = static_cast<mixtest::ScriptedParams*>(bus->Mixer()->InputPin(i)->m_params);
        // Recording is turned off here, and again for the mixer output below, so that the fake's
        // own bookkeeping stays out of the counts.
        p->recordCalls = false;
        p->Set(0, 0.8f);
        p->Set(1, 0.5f);
        p->Set(2, 0.0f);
        // Steps at times 100 to 29900 alternate between 0.5 (odd k) and 0.9 (even k), so the mixer
        // has value changes to follow.
        for (int k = 1; k < 300; ++k) p->Step(0, LONGLONG(k) * 100, k % 2 ? 0.5f : 0.9f);
    }
    for (int o = 1; o < 3; ++o) {
        ASSERT_EQ(S_OK, bus->AddOutputStream(nullptr));
        ASSERT_EQ(S_OK, bus->EnableOutputStream(o, TRUE));
    }
    bus->SetOutputPreFader(1, TRUE);
    bus->SetOutputMuted(2, TRUE);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    bustest::SetParam(bus->GetStreamConnections(bus->Outputs()[0].streamId)->connections.back().get(), 0.7);
    ASSERT_EQ(S_OK, bus->IsMuted());  // muted: the pre-fader send escapes
    // The input gain and pan the connection handed to the mixer output.
    ASSERT_NE(nullptr, bus->Mixer()->OutputPin()->m_params);
    static_cast<mixtest::ScriptedParams*>(bus->Mixer()->OutputPin()->m_params)->recordCalls = false;

    // Declared before the renderer that is given its address, so it is destroyed after it.
    SumPorts ports;
    CHwRenderer* r = nullptr;
    ASSERT_EQ(S_OK, CHwRenderer::Create(&r, &rig.engine, &ports));
    std::unique_ptr<CHwRenderer> renderer(r);
    renderer->SetSampleRate(44100);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = c + 1;
    cfg.m_bassManagement = TRUE;
    ASSERT_EQ(S_OK, renderer->SetSurroundConfig(&cfg));
    ASSERT_EQ(S_OK, renderer->AddInput(kHwSurround, nullptr));
    renderer->SetInputStreamChannels(4, 6);
    // Inputs 1 to 3 take the bus outputs 0 to 2, and input 4 takes the six-channel buffer.
    // Together they make the four inputs expected in each cycle.
    for (LONG i = 1; i <= 4; ++i) renderer->EnableInputStream(i, TRUE);
    ASSERT_EQ(S_OK, renderer->BindAutomation(&rig.doc, TRUE));
    ASSERT_TRUE(bustest::SetPortParams(*renderer, 1, 0.7, 0.7, 0.0, 0.0));
    renderer->SetExpectedInputs(4);
    ASSERT_EQ(S_OK, bus->Run());

    talvotest::RealTimeCounts counted;
    // Errors on the render thread are only counted, and checked after the join; an ASSERT in the
    // lambda would leave the lambda alone, not the test.
    std::atomic<int> failures{0};
    std::thread render([&] {
        // Both buffers are allocated before counting starts and freed after it stops, so neither
        // shows in the result.
        std::vector<float> stereo(256 * 2, 0.25f), six(256 * 6, 0.125f);
        constexpr int kCycles = 500, kWarmUp = 20;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            // Cycles 0 to 19 warm up with both buffer sizes (64 frames in cycle 0, 256 in cycle
            // 1). The remaining 480 cycles are counted.
            if (cycle == kWarmUp) {
                talvotest::ResetRealTimeCounts();
                talvotest::CountAllocationsOnThisThread(true);
            }
            const DWORD frames = cycle % 3 == 0 ? 64 : 256;
            renderer->BeginCycle();
            // Both inputs go in before any output is pulled, as the outputs are made from the mix
            // of the two.
            for (int i = 0; i < 2; ++i) {
                IMediaSample* s = mixtest::MakeFloatSample(rig.engine, stereo.data(), frames, 2);
                if (!s || bus->ProcessInput(i, s) != S_OK) ++failures;
                if (s) s->Release();
            }
            for (LONG o = 0; o < 3; ++o) {
                IMediaSample* out = nullptr;
                // A failed output is skipped, which leaves the renderer one input short for this
                // cycle.
                if (bus->ProcessOutput(o, &out) != S_OK || !out) {
                    ++failures;
                    continue;
                }
                if (renderer->ProcessInput(o + 1, out) != S_OK) ++failures;
                out->Release();
            }
            IMediaSample* s = mixtest::MakeFloatSample(rig.engine, six.data(), frames, 6);
            if (!s || renderer->ProcessInput(4, s) != S_OK) ++failures;
            if (s) s->Release();
        }
        // Counting stops before the totals are read. The main thread reads the copy only after the
        // join, so it needs no lock.
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedSoFar();
    });
    render.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(counted, talvotest::RealTimeCounts{}) << counted;
    EXPECT_EQ(500 * 3, ports.writes.load());
    // The renderer and the bus must let go of their samples before the pool is compared; a
    // reference still held would leave fewer free than the pool's size.
    renderer->Flush();
    bus->Stop();
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

}  // namespace busrt
