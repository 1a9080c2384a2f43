// The engine opened on the ASIO driver model: selection over a host of installed drivers, the
// pairs and the native format of a simulated driver, and a sox-made 24-bit WAV played through
// the render engine out of a driver's outputs and recorded back from its inputs, sample for
// sample: over a simulated driver, and over a JACK server of the test's own with our output
// ports joined to our input ports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/drivers/DeviceList.h"
#include "platform/com/ComPtr.h"
#include "platform/win/Sync.h"
#include "tests/audio/asio_engine/AsioEngineFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace asioengine;

TEST(AsioSelection, WithoutAHostTheModelIsAbsentAndWithOneItOffersEveryPair) {
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeASIO, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), nullptr);

    // 8 outputs and 2 inputs; a second driver with 3 outputs and no inputs offers one pair.
    AsioHost host(AsioDriverList({Simulated("Card", 2, 8, {48000, 96000}), Simulated("Odd", 0, 3, {48000})}));
    ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeASIO, nullptr, &host), S_OK);
    EXPECT_EQ(TheWaveDevSet().Driver().Model(), kDriverModelASIO);
    CWaveCore* core = TheWaveDevSet().Driver().Core();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(TheWaveDevSet().Driver().AsioCore(), core);
    EXPECT_EQ(core->GetDoneEvent(nullptr), nullptr);
    EXPECT_EQ(GetBufferDoneEvent(TheWaveDevSet()), nullptr);
    ASSERT_EQ(core->GetOutputCount(), 5);
    ASSERT_EQ(core->GetInputCount(), 1);
    DriverDeviceCaps caps;
    ASSERT_EQ(core->GetOutputCaps(3, &caps), 0u);
    EXPECT_EQ(caps.kind, 3);
    EXPECT_EQ(caps.flags, 0x20u);
    EXPECT_EQ(caps.driver1, u"Card");
    ASSERT_EQ(core->GetOutputCaps(4, &caps), 0u);
    EXPECT_EQ(caps.driver1, u"Odd");
    EXPECT_EQ(core->GetOutputCaps(5, &caps), 2u);
    EXPECT_EQ(core->GetInputCaps(1, &caps), 2u);

    // The native format of the first enabled output: the first rate of the settings' list the
    // driver takes (44100 is refused), 24 bits in 32, packing 1.
    talvotest::TempDir dir;
    CConfig config{nullptr};
    config.SetPath(devsettest::U16(dir.file("AUD.INI")).c_str());
    core->AttachConfig(&config);
    ASSERT_EQ(BuildDeviceList(config, TheWaveDevSet()), S_OK);
    config.Serialize(FALSE);
    CCoreAsio* asio = TheWaveDevSet().Driver().AsioCore();
    ASSERT_EQ(asio->LoadSelectedDriver(), S_OK);
    EXPECT_EQ(asio->LoadSelectedDriver(), E_FAIL);  // one driver at a time
    WAVEFORMATEX format{};
    LONG packing = -1;
    core->GetNativeFormat(&format, &packing);
    EXPECT_EQ(format.wBitsPerSample, 24);
    EXPECT_EQ(format.nBlockAlign, 8);
    EXPECT_EQ(packing, 1);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.nAvgBytesPerSec, 384000u);
    // The probe leaves no driver buffers behind.
    EXPECT_FALSE(TheWaveDevSet().Driver().AsioCore()->Streams().BuffersCreated());

    // Selecting again over the same host keeps the lists; releasing frees them.
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeASIO, &config, &host), S_OK);
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), core);
    ReleaseDriverCore(TheWaveDevSet());
    EXPECT_EQ(TheWaveDevSet().Driver().AsioCore(), nullptr);
    EXPECT_EQ(host.Current(), nullptr);
}

// Each device set makes an ASIO core of its own when it chooses the model (here two over one
// host, which only lists its drivers' pairs); the core's advise, which the driver side calls,
// wakes the set it was chosen into; another set's release, ASIO or MME, leaves it alone.
TEST(AsioSelection, EachSetKeepsItsOwnCore) {
    AsioHost host(AsioDriverList({Simulated("Card", 2, 8, {48000})}));
    CWaveDevSet first, second, mme;
    ASSERT_EQ(SelectDriverCore(first, kDriverModeASIO, nullptr, &host), S_OK);
    ASSERT_EQ(SelectDriverCore(second, kDriverModeASIO, nullptr, &host), S_OK);
    ASSERT_EQ(SelectDriverCore(mme, kDriverModeMME, nullptr, &host), S_OK);
    CCoreAsio* core = first.Driver().AsioCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core, first.AsioCoreSlot().get());
    EXPECT_NE(core, second.Driver().AsioCore());
    EXPECT_EQ(core->Set(), &first);
    EXPECT_EQ(mme.Driver().AsioCore(), nullptr);

    HANDLE firstWake = first.Driver().WakeEvent(), secondWake = second.Driver().WakeEvent();
    ASSERT_NE(firstWake, nullptr);
    ASSERT_NE(secondWake, nullptr);
    ResetEvent(firstWake);
    ResetEvent(secondWake);
    second.Driver().Core()->GetAdvise()->Resync();
    EXPECT_EQ(WaitForSingleObject(secondWake, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(firstWake, 0), WAIT_TIMEOUT);
    EXPECT_EQ(core->m_statistics.restartMark, 0);

    ReleaseDriverCore(second);
    ASSERT_EQ(first.Driver().AsioCore(), core);
    ReleaseDriverCore(mme);
    ASSERT_EQ(first.Driver().AsioCore(), core);
    EXPECT_EQ(core->GetOutputCount(), 4);
    EXPECT_EQ(core->GetInputCount(), 1);
    ReleaseDriverCore(first);
    EXPECT_EQ(first.Driver().AsioCore(), nullptr);
    EXPECT_EQ(first.AsioCoreSlot(), nullptr);
}

TEST_F(AsioEngine, ASimulatedDriverPlaysAWavBackSampleForSample) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    std::vector<float> pcm;
    ASSERT_TRUE(MakeSource(&pcm));
    const size_t frames = pcm.size() / 2;
    LoopGraph graph(std::move(pcm), frames + 8192);
    InstalledDriver card = Simulated("Card", 2, 2, {48000});
    card.simulated.minimum = card.simulated.maximum = card.simulated.preferred = 256;
    AsioHost host(AsioDriverList({card}));
    // Streaming as the views and the graph's edit guard see it: the driver's switch runs it.
    PlayAndRecord(host, graph, 256, [this] { EXPECT_EQ(gate.Render()->IsStreamIdle(), 0); });
    ExpectRecordingEqualsSource(graph.Kept());
}

TEST_F(AsioEngine, TheControlPanelReleasesTheDriverAndTheNextReleaseLoadsItAgain) {
    AsioHost host(AsioDriverList({Simulated("Card", 2, 2, {48000})}));
    HRESULT hr = E_FAIL;
    CEngineDeviceStack stack(TheWaveDevSet(), nullptr, &hr, &host, gate.get());
    ASSERT_EQ(hr, S_OK);
    EngineCloser closer;
    ComPtr<IAudConfig> settings;
    ASSERT_EQ(OpenEngine(stack, &settings), kAudioOpenOk);
    ASSERT_TRUE(settings);
    CCoreAsio* asio = TheWaveDevSet().Driver().AsioCore();
    ASSERT_NE(asio, nullptr);
    EXPECT_TRUE(asio->DriverLoaded());
    AsioDriver* before = host.Current();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(settings->ShowControlPanel(nullptr), S_OK);
    EXPECT_TRUE(asio->Streams().ReleasePending());
    EXPECT_TRUE(asio->DriverLoaded());
    EXPECT_TRUE(asio->Streams().BuffersCreated()) << "the probe's buffers stay while the panel is open";
    EXPECT_EQ(TheWaveDevSet().ReleaseDriver(), S_OK);
    EXPECT_FALSE(asio->Streams().ReleasePending());
    EXPECT_FALSE(asio->Streams().BuffersCreated());
    EXPECT_TRUE(asio->DriverLoaded());
    EXPECT_NE(host.Current(), nullptr);
    settings.Reset();  // given back before the close, which takes the root down
    CloseAudioEngine();
    EXPECT_EQ(host.Current(), nullptr);
}

TEST_F(AsioEngine, DisablingAnOutputSilencesItsDriverBuffers) {
    AsioHost host(AsioDriverList({Simulated("Card", 2, 4, {48000})}));
    HRESULT hr = E_FAIL;
    CEngineDeviceStack stack(TheWaveDevSet(), nullptr, &hr, &host, gate.get());
    ASSERT_EQ(hr, S_OK);
    EngineCloser closer;
    ASSERT_EQ(OpenEngine(stack), kAudioOpenOk);
    CWaveDevSet& set = TheWaveDevSet();
    ASSERT_EQ(set.GetOutputDeviceCount(), 2);
    CAudDocument* document = AttachDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(set.Prepare(FALSE), S_OK);  // pairs open, driver buffers made, driver not started
    CAsioStreams& streams = TheWaveDevSet().Driver().AsioCore()->Streams();
    EXPECT_EQ(set.m_openOutputCount, 2);
    EXPECT_EQ(set.m_openInputCount, 1);
    ASSERT_EQ(streams.BufferInfoCount(), 6);
    const size_t bytes = size_t(set.m_bufferFrames) * 4;  // 24 bits in 32, one channel
    const auto filled = [&](LONG record) {
        size_t nonZero = 0;
        for (void* half : streams.BufferInfo(record).buffers)
            for (size_t b = 0; b < bytes; ++b) nonZero += static_cast<const BYTE*>(half)[b] != 0;
        return nonZero;
    };
    for (LONG r = 0; r < 6; ++r)
        for (void* half : streams.BufferInfo(r).buffers) std::memset(half, 0x5A, bytes);
    // Records: input pair, output pair 1/2, output pair 3/4; the second output goes silent.
    EXPECT_EQ(set.EnableOutput(1, FALSE), S_OK);
    EXPECT_EQ(filled(4) + filled(5), 0u);
    EXPECT_EQ(filled(2), 2 * bytes);
    EXPECT_EQ(set.EnableOutput(1, TRUE), S_OK);
    EXPECT_EQ(set.Stop(), S_OK);
    EXPECT_EQ(gate.Render()->SetDocument(nullptr), S_OK);
    delete document;
    CloseAudioEngine();
}

// Holds one delivery of the driver's switch until released, and notes what that cycle saw of the
// main output's handle once it goes on.
class HeldDelivery final : public IAudioOutputPull {
public:
    explicit HeldDelivery(LoopGraph& graph) : m_graph(graph) {}
    BOOL HasEnded() override { return m_graph.HasEnded(); }
    BOOL HasStreamsToFeed() override { return m_graph.HasStreamsToFeed(); }
    HRESULT Deliver() override {
        const bool holding = hold.exchange(false);
        if (holding) {
            inside.store(true);
            while (!release.load()) std::this_thread::yield();
            if (CWaveOutDev* out = TheWaveDevSet().m_mainOutput)
                if (DriverStreamHandle* h = out->m_handle) requeueSeen.store(h->requeue);
        }
        const HRESULT hr = m_graph.Deliver();
        if (holding) left.store(true);
        return hr;
    }
    std::atomic<bool> hold{false}, inside{false}, release{false}, left{false};
    std::atomic<LONG> requeueSeen{-1};

private:
    LoopGraph& m_graph;
};

TEST_F(AsioEngine, AStopWaitsForTheSwitchesCycleBeforeTouchingTheHandlesItReads) {
    std::vector<float> pcm(2 * 48000, 0.25f);
    LoopGraph graph(std::move(pcm), 0, true);
    HeldDelivery held(graph);
    InstalledDriver card = Simulated("Card", 2, 2, {48000});
    card.simulated.minimum = card.simulated.maximum = card.simulated.preferred = 256;
    AsioHost host(AsioDriverList({card}));
    HRESULT hr = E_FAIL;
    CEngineDeviceStack stack(TheWaveDevSet(), &held, &hr, &host, gate.get());
    ASSERT_EQ(hr, S_OK);
    EngineCloser closer;
    ASSERT_EQ(OpenEngine(stack), kAudioOpenOk);
    CRenderEngine* render = gate.Render();
    ASSERT_NE(render, nullptr);
    CAudDocument* document = AttachDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return graph.Pulls() > 4; }, 10));
    held.hold.store(true);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return held.inside.load(); }, 10));
    // The stop starts while the cycle is inside its delivery; the cycle goes on once the stop has
    // shut the switch out and is left to wait for it.
    CAudioThread* audio = TheWaveDevSet().AudioThread();
    ASSERT_NE(audio, nullptr);
    std::thread releaser([&] {
        EXPECT_TRUE(talvotest::WaitUntil([&] { return !audio->IsAsioActive(); }, 10));
        held.release.store(true);
    });
    EXPECT_EQ(render->StopAll(), S_OK);
    const bool leftBeforeStopReturned = held.left.load();
    releaser.join();
    EXPECT_TRUE(leftBeforeStopReturned);
    // The cycle saw its output still requeueing: the stop cleared nothing under it.
    EXPECT_EQ(held.requeueSeen.load(), 1);
    EXPECT_EQ(TheWaveDevSet().m_state.load(), CWaveDevSet::kStopped);
    EXPECT_EQ(render->SetDocument(nullptr), S_OK);
    delete document;
    CloseAudioEngine();
}

TEST_F(AsioEngine, JackPlaysAWavOutOfOurPortsIntoOurInputsSampleForSample) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    std::vector<float> pcm;
    ASSERT_TRUE(MakeSource(&pcm));
    const size_t frames = pcm.size() / 2;
    LoopGraph graph(std::move(pcm), frames + 8192);
    graph.Hold(true);  // the source starts once our ports are joined
    AsioHost host(AsioDriverList({Jack()}));
    PlayAndRecord(host, graph, 256, [&] {
        JoinOurPorts(host);
        graph.Hold(false);
    });
    ExpectRecordingEqualsSource(graph.Kept());
}

TEST_F(AsioEngine, AJackServerStoppingMidStreamEndsStreamingAndTheEngineOpensOnANewOne) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    std::vector<float> pcm;
    ASSERT_TRUE(MakeSource(&pcm));
    const size_t frames = pcm.size() / 2;
    AsioHost host(AsioDriverList({Jack()}));
    {
        talvotest::JackServer server;
        ASSERT_TRUE(server.Start());
        LoopGraph graph(pcm, frames + 8192);
        // The driver's reset request tells the render engine the devices failed (event 3).
        PlayAndRecord(host, graph, 256, [&] { server.Stop(); });
    }
    talvotest::JackServer second;
    ASSERT_TRUE(second.Start());
    LoopGraph graph(std::move(pcm), frames + 8192);
    graph.Hold(true);
    PlayAndRecord(host, graph, 256, [&] {
        JoinOurPorts(host);
        graph.Hold(false);
    });
    ExpectRecordingEqualsSource(graph.Kept());
}

}  // namespace
