// The engine opened on the ASIO driver model: selection over a host of installed drivers, the
// pairs and the native format of a simulated driver, and a sox-made 24-bit WAV played through
// the render engine out of a driver's outputs and recorded back from its inputs, sample for
// sample: over a simulated driver, and over a JACK server of the test's own with our output
// ports joined to our input ports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/engine/AudDocument.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/streams/EngineSampleAllocator.h"
#include "platform/asio/JackAsio.h"
#include "platform/win/NativePath.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_join/JoinNeighbours.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using namespace talvo::asio;
using namespace enginefakes;

std::string Tool(const std::string& command) { return talvotest::ToolOutput(command); }
bool HaveSox() { return Tool("sox --version 2>&1").find("SoX") != std::string::npos; }

InstalledDriver Simulated(const std::string& name, int32_t inputs, int32_t outputs, std::vector<double> rates) {
    InstalledDriver d;
    d.name = name;
    d.simulated.name = name;
    d.simulated.inputs = inputs;
    d.simulated.outputs = outputs;
    d.simulated.type = SampleType::Int32LSB24;
    d.simulated.rates = std::move(rates);
    d.simulated.rate = 48000;
    return d;
}

InstalledDriver Jack() {
    InstalledDriver d;
    d.name = kJackDriverName;
    d.jack = true;
    return d;
}

TEST(AsioSelection, WithoutAHostTheModelIsAbsentAndWithOneItOffersEveryPair) {
    EXPECT_EQ(SelectDriverCore(kDriverModeASIO, nullptr), E_FAIL);
    EXPECT_EQ(GetCurrentWaveCore(), nullptr);

    // 8 outputs and 2 inputs; a second driver with 3 outputs and no inputs offers one pair.
    AsioHost host(AsioDriverList({Simulated("Card", 2, 8, {48000, 96000}), Simulated("Odd", 0, 3, {48000})}));
    ASSERT_EQ(SelectDriverCore(kDriverModeASIO, &host), S_OK);
    EXPECT_EQ(GetDriverModelIndex(), kDriverModelASIO);
    CWaveCore* core = GetCurrentWaveCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(GetCurrentAsioCore(), core);
    EXPECT_EQ(core->GetDoneEvent(nullptr), nullptr);
    EXPECT_EQ(GetBufferDoneEvent(), nullptr);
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
    SetConfigObject(&config);
    ASSERT_EQ(BuildDeviceList(config), S_OK);
    config.Serialize(FALSE);
    CCoreAsio* asio = GetCurrentAsioCore();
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
    EXPECT_FALSE(GetCurrentAsioCore()->Streams().BuffersCreated());

    // Selecting again over the same host keeps the lists; releasing frees them.
    EXPECT_EQ(SelectDriverCore(kDriverModeASIO, &host), S_OK);
    EXPECT_EQ(GetCurrentWaveCore(), core);
    SetConfigObject(nullptr);
    ReleaseDriverCore();
    EXPECT_EQ(GetCurrentAsioCore(), nullptr);
    EXPECT_EQ(host.Current(), nullptr);
}

// The graph's output plays PCM; each cycle it also keeps what the main input brought back (the
// input buffers the buffer switch filled since the last cycle).
class LoopGraph final : public IAudioOutputPull {
public:
    LoopGraph(std::vector<float> pcm, size_t keepFrames) : m_play(std::move(pcm), 2) { m_kept.reserve(2 * keepFrames); }
    BOOL HasEnded() override { return m_play.HasEnded(); }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT Deliver() override {
        CWaveDevSet& set = TheWaveDevSet();
        if (CWaveInDev* in = set.m_mainInput)
            if (DriverStreamHandle* h = in->m_handle) {
                const LONG words = 2 * set.m_bufferFrames;
                for (; m_taken < h->totalFinished; ++m_taken) {
                    const auto* data = reinterpret_cast<const int32_t*>(h->dataPointers[m_taken % h->bufferCount]);
                    if (m_kept.size() + size_t(words) <= m_kept.capacity()) m_kept.insert(m_kept.end(), data, data + words);
                }
            }
        return m_play.Deliver();
    }
    const std::vector<int32_t>& Kept() const { return m_kept; }

private:
    devsettest::PcmGraph m_play;
    std::vector<int32_t> m_kept;
    LONG m_taken = 0;
};


constexpr size_t kGap = 2048;   // silent frames between the impulse and the WAV
constexpr size_t kTail = 8192;  // silence after it, so the loop's delay is recorded too

class AsioEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\nLatencyMsec=5\n"
                                              "[Aud]\nDataDir=" << dir.file("data") << "\n";
        TheAudConfig().m_dataDir[0] = 0;
        TheAudConfig().m_pictureDir[0] = 0;
    }
    void TearDown() override {
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
    }

    // A 24-bit stereo WAV made by sox; the PCM played is an impulse, a gap, the WAV and a tail.
    bool MakeSource(std::vector<float>* pcm) {
        source = dir.file("in.wav");
        const std::string raw = dir.file("in.f32");
        Tool("sox -n -r 48000 -c 2 -b 24 " + source + " synth 0.5 sine 440 sine 661 gain -2 2>&1");
        Tool("sox " + source + " -t f32 " + raw + " 2>&1");
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() != 24000u * 2 * 4) return false;
        pcm->assign(2 * (1 + kGap), 0.0f);
        (*pcm)[0] = (*pcm)[1] = 0.5f;
        const size_t at = pcm->size();
        pcm->resize(at + bytes.size() / 4 + 2 * kTail, 0.0f);
        std::memcpy(pcm->data() + at, bytes.data(), bytes.size());
        return true;
    }

    // Opens the engine in ASIO mode over the host, plays until the source ends and closes.
    // 'started' runs once the devices stream (to join ports).
    template <class Started>
    void PlayAndRecord(AsioHost& host, LoopGraph& graph, LONG wantFrames, Started started) {
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(&graph, &hr, &host);
        ASSERT_EQ(hr, S_OK);
        // The engine closes before the stack goes, also when a check below fails.
        struct CloseFirst {
            ~CloseFirst() {
                while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
            }
        } closeFirst;
        EngineServices services;
        stack.FillServices(services);
        services.graphs = &graphs;
        services.parts = &parts;
        services.audIniPath = ini.c_str();
        ASSERT_EQ(OpenAudioEngine(kDriverModeASIO, nullptr, services), kAudioOpenOk);
        EXPECT_EQ(GetDriverModelIndex(), kDriverModelASIO);
        CWaveDevSet& set = TheWaveDevSet();
        EXPECT_EQ(set.m_sampleRate, 48000);
        CRenderEngine* render = GetRenderEngineObject();
        ASSERT_NE(render, nullptr);
        AudDocumentLinks links;
        links.renderEngine = render;
        CAudDocument* document =
            CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, &parts}), links, nullptr, 48000, 0);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(render->SetDocument(document), S_OK);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        EXPECT_EQ(set.m_state.load(), CWaveDevSet::kRunning);
        EXPECT_EQ(set.m_bufferFrames, wantFrames);
        ASSERT_NE(set.m_mainOutput, nullptr);
        ASSERT_NE(set.m_mainInput, nullptr);
        started();
        EXPECT_TRUE(talvotest::WaitUntil([&] { return stack.Hosts().EndedCount() > 0; }, 30));
        EXPECT_EQ(render->StopAll(), S_OK);
        EXPECT_EQ(set.m_state.load(), CWaveDevSet::kStopped);
        EXPECT_EQ(render->SetDocument(nullptr), S_OK);
        delete document;
        CloseAudioEngine();
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        EXPECT_EQ(host.Current(), nullptr);
    }

    // The recording, from the impulse's arrival on, written as 24-bit samples and compared with
    // the source's with cmp.
    void ExpectRecordingEqualsSource(const std::vector<int32_t>& kept) {
        size_t first = 0;
        while (first < kept.size() && kept[first] == 0) first += 2;
        ASSERT_LT(first, kept.size()) << "nothing came back";
        EXPECT_EQ(kept[first], 4194304);  // the impulse: 0.5 at 24 bits
        EXPECT_EQ(kept[first + 1], 4194304);
        const size_t from = first + 2 * (1 + kGap);
        ASSERT_GE(kept.size(), from + 24000u * 2) << "the recording ends early";
        const std::string raw = dir.file("rec.s32"), rec = dir.file("rec.s24"), src = dir.file("src.s24");
        {
            std::ofstream out(raw, std::ios::binary);
            for (size_t i = from; i < from + 24000u * 2; ++i) {
                const int32_t word = int32_t(uint32_t(kept[i]) << 8);
                out.write(reinterpret_cast<const char*>(&word), 4);
            }
        }
        Tool("sox -t s32 -r 48000 -c 2 " + raw + " -t s24 " + rec + " 2>&1");
        Tool("sox " + source + " -t s24 " + src + " 2>&1");
        EXPECT_EQ(Tool("cmp " + src + " " + rec + " 2>&1 && echo same"), "same\n");
    }

    talvotest::TempDir dir;
    std::u16string ini;
    std::string source;
    FakeGraphs graphs;
    JoinNeighbours parts;
};

TEST_F(AsioEngine, ASimulatedDriverPlaysAWavBackSampleForSample) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    std::vector<float> pcm;
    ASSERT_TRUE(MakeSource(&pcm));
    const size_t frames = pcm.size() / 2;
    LoopGraph graph(std::move(pcm), frames + 8192);
    InstalledDriver card = Simulated("Card", 2, 2, {48000});
    card.simulated.minimum = card.simulated.maximum = card.simulated.preferred = 256;
    AsioHost host(AsioDriverList({card}));
    PlayAndRecord(host, graph, 256, [] {});
    ExpectRecordingEqualsSource(graph.Kept());
}

// Our output ports joined to our input ports once the devices stream.
void JoinOurPorts(AsioHost& host) {
    auto* jack = dynamic_cast<JackAsioDriver*>(host.Current());
    ASSERT_NE(jack, nullptr);
    ASSERT_NE(jack->Client(), nullptr);
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(jack->Client()->Connect(jack->PortName(c, false), jack->PortName(c, true)));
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
    AsioHost host(AsioDriverList({Jack()}));
    PlayAndRecord(host, graph, 256, [&] { JoinOurPorts(host); });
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
    PlayAndRecord(host, graph, 256, [&] { JoinOurPorts(host); });
    ExpectRecordingEqualsSource(graph.Kept());
}

}  // namespace
