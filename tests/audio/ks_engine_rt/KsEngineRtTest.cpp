// The audio thread's cycle on the kernel-streaming model (packet waits, the device set's
// delivery, the copy into the shared pin's packets and their submission) makes no allocation
// and no file call once warm: five seconds of a WAV on two pairs of an 8-channel card,
// counted with the shared counting allocator.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "audio/engine/drivers/CoreKS.h"
#include "platform/ks/KsLayer.h"
#include "tests/audio/asio_engine/AsioEngineFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/KsFilters.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace asioengine;
namespace ks = talvo::ks;

void MarkThread() {
    thread_local bool marked = false;
    if (!marked) {
        talvotest::CountAllocationsOnThisThread(true);
        marked = true;
    }
}

// The looped WAV on the first pair, silence on the second: every pair sharing the pin hands in
// each buffer, as the graph's output buses do.
class TwoPairGraph final : public IAudioOutputPull {
public:
    TwoPairGraph(LoopGraph& first, CWaveDevSet& set) : m_first(first), m_set(set) {}
    BOOL HasEnded() override { return m_first.HasEnded(); }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT Deliver() override {
        // A partial delivery (S_FALSE) fills the first pair's buffer at the next one.
        const HRESULT hr = m_first.Deliver();
        if (hr != S_OK) return hr;
        const HRESULT second = m_set.DeliverOutput(1, CWaveDevSet::kSilence, 2);
        return FAILED(second) ? second : hr;
    }

private:
    LoopGraph& m_first;
    CWaveDevSet& m_set;
};

TEST_F(AsioEngine, KernelStreamingRendersWithoutAllocatingOrTouchingFiles) {
    TalvoWaveDevice out, in;
    out.name = in.name = u"Card";
    out.wavPath = dir.file("card.wav");
    TalvoWaveSetup setup;
    setup.outputs = {out};
    setup.inputs = {in};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    // The engine opens on a device set of the test's own over these filters.
    talvotest::GivenKsFilters filters(
        {ks::StandardFilter(u"Card", true, 0, 8), ks::StandardFilter(u"Card", false, 0, 8)});
    CWaveDevSet devices(&filters);
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=10\nDriverID=0\nWaveInID=-1\n[DriverMap.WDM]\nUseWaveOut1=1\n"
                                          "UseWaveOut2=1\nUseWaveOut3=0\nUseWaveOut4=0\nUseWaveIn1=0\nUseWaveIn2=0\n"
                                          "UseWaveIn3=0\nUseWaveIn4=0\n[Aud]\nDataDir="
                                       << dir.file("data") << "\n";
    // Ten seconds, not looped: a partial delivery at the loop's end would cost a buffer of the
    // audio thread's count each pass.
    std::vector<float> pcm(2 * 441000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(int(i % 100) - 50) / 128.0f;
    LoopGraph graph(std::move(pcm), 0, false, devices);
    graph.onDeliver = &MarkThread;
    TwoPairGraph pairs(graph, devices);
    long allocations = -1, files = -1;
    LONG pulls = 0;
    {
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(devices, &pairs, &hr, nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        EngineCloser closer;
        EngineServices services;
        stack.FillServices(services);
        services.graphs = &graphs;
        services.parts = &parts;
        services.audIniPath = ini.c_str();
        gate.Into(services);
        ASSERT_EQ(OpenAudioEngine(kDriverModeKS, nullptr, services), kAudioOpenOk);
        ASSERT_EQ(devices.m_outputCount, 2);
        CRenderEngine* render = gate.Render();
        CAudDocument* document = AttachDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        ASSERT_TRUE(talvotest::WaitUntil([&] { return graph.Pulls() > 20; }));  // warm
        talvotest::ResetCounts();
        const LONG before = graph.Pulls();
        // Five seconds of buffers, however long a loaded machine takes for them.
        EXPECT_TRUE(talvotest::WaitUntil([&] { return graph.Pulls() - before > 5 * 44100 / 8192; }, 60));
        talvotest::PauseCounting(true);
        allocations = talvotest::CountedAllocations();
        files = talvotest::CountedFileCalls();
        pulls = graph.Pulls() - before;
        EXPECT_EQ(render->StopAll(), S_OK);
        EXPECT_EQ(render->SetDocument(nullptr), S_OK);
        delete document;
        CloseAudioEngine();
    }
    TalvoWaveResetVirtualDevices();
    EXPECT_GT(pulls, 5 * 44100 / 8192) << "five seconds of buffers";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(files, 0);
}

}  // namespace
