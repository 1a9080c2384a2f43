// The engine opened on the ASIO driver model for the tests: installed drivers (simulated or
// JACK), a graph that plays PCM and keeps what the main input brings back, and a fixture that
// opens the engine over a host with a device stack, streams through the render engine and
// closes it again.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/asio/AsioHost.h"
#include "platform/asio/JackAsio.h"
#include "platform/win/NativePath.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_join/JoinNeighbours.h"
#include "tests/support/JackServer.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace asioengine {

using namespace talvo::asio;
using namespace enginefakes;


inline std::string Tool(const std::string& command) { return talvotest::ToolOutput(command); }
inline bool HaveSox() { return Tool("sox --version 2>&1").find("SoX") != std::string::npos; }

inline InstalledDriver Simulated(const std::string& name, int32_t inputs, int32_t outputs, std::vector<double> rates) {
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

inline InstalledDriver Jack() {
    InstalledDriver d;
    d.name = kJackDriverName;
    d.jack = true;
    return d;
}

// Closes the engine when it goes: declared after a device stack, the engine closes before the
// stack does, also when a check fails on the way.
struct EngineCloser {
    ~EngineCloser() {
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
    }
};

// The graph's output plays PCM; each cycle it also keeps what the main input brought back (the
// input buffers the buffer switch filled since the last cycle).
class LoopGraph final : public IAudioOutputPull {
public:
    // loop: the PCM plays again and again (nothing is kept then: keepFrames 0). set: the device
    // set it delivers into and reads the main input of, which outlives the graph.
    LoopGraph(std::vector<float> pcm, size_t keepFrames, bool loop = false, CWaveDevSet& set = TheWaveDevSet())
        : m_play(std::move(pcm), 2, loop, set), m_set(set) {
        m_kept.reserve(2 * keepFrames);
    }
    // Runs on the thread of every delivery, before it (a test marks that thread with it).
    void (*onDeliver)() = nullptr;
    LONG Pulls() const { return m_play.pulls.load(); }
    BOOL HasEnded() override { return m_play.HasEnded(); }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT Deliver() override {
        if (onDeliver) onDeliver();
        CWaveDevSet& set = m_set;
        if (CWaveInDev* in = set.m_mainInput)
            if (DriverStreamHandle* h = in->m_handle) {
                const LONG words = 2 * set.m_bufferFrames;
                for (; m_taken < h->totalFinished; ++m_taken) {
                    const auto* data = reinterpret_cast<const int32_t*>(h->dataPointers[m_taken % h->bufferCount]);
                    // Held, nothing was played: what comes in is not kept.
                    if (!m_play.held.load(std::memory_order_acquire) && m_kept.size() + size_t(words) <= m_kept.capacity())
                        m_kept.insert(m_kept.end(), data, data + words);
                }
            }
        return m_play.Deliver();
    }
    const std::vector<int32_t>& Kept() const { return m_kept; }
    void Hold(bool on) { m_play.held.store(on, std::memory_order_release); }

private:
    devsettest::PcmGraph m_play;
    CWaveDevSet& m_set;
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
        // The device set's settings start afresh: the folders come from the file, not an earlier test.
        TheWaveDevSet().AudSettings() = CAudConfig(nullptr);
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
    // The engine in ASIO mode over the stack's device set and audio thread; its settings object
    // in settings when given.
    int OpenEngine(CEngineDeviceStack& stack, IAudConfig** settings = nullptr) {
        EngineServices services;
        stack.FillServices(services);
        services.graphs = &graphs;
        services.parts = &parts;
        services.audIniPath = ini.c_str();
        gate.Into(services);
        return OpenAudioEngine(kDriverModeASIO, nullptr, services, settings);
    }

    // A new audio document made the render engine's current one (null on failure); the caller
    // detaches and deletes it.
    CAudDocument* AttachDocument() {
        CRenderEngine* render = gate.Render();
        if (!render) return nullptr;
        AudDocumentLinks links;
        links.renderEngine = render;
        CAudDocument* document =
            CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, &parts}), links, nullptr, 48000, 0);
        if (document && render->SetDocument(document) != S_OK) {
            delete document;
            return nullptr;
        }
        return document;
    }

    // untilEnd false: stops once 'started' returns.
    template <class Started>
    void PlayAndRecord(AsioHost& host, LoopGraph& graph, LONG wantFrames, Started started, bool untilEnd = true) {
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(TheWaveDevSet(), &graph, &hr, &host, gate.get());
        ASSERT_EQ(hr, S_OK);
        EngineCloser closeFirst;
        ASSERT_EQ(OpenEngine(stack), kAudioOpenOk);
        EXPECT_EQ(TheWaveDevSet().Driver().Model(), kDriverModelASIO);
        CWaveDevSet& set = TheWaveDevSet();
        EXPECT_EQ(set.m_sampleRate, 48000);
        CRenderEngine* render = gate.Render();
        ASSERT_NE(render, nullptr);
        CAudDocument* document = AttachDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        EXPECT_EQ(set.m_state.load(), CWaveDevSet::kRunning);
        EXPECT_EQ(set.m_bufferFrames, wantFrames);
        ASSERT_NE(set.m_mainOutput, nullptr);
        ASSERT_NE(set.m_mainInput, nullptr);
        started();
        if (untilEnd) {
            EXPECT_TRUE(talvotest::WaitUntil([&] { return stack.Hosts().EndedCount() > 0; }, 30));
        }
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

    // Ahead of the device stacks the tests make over it.
    talvotest::OpenerGate gate;
    talvotest::TempDir dir;
    std::u16string ini;
    std::string source;
    FakeGraphs graphs;
    JoinNeighbours parts;
};

// Our output ports joined to our input ports once the devices stream.
inline void JoinOurPorts(AsioHost& host) {
    auto* jack = dynamic_cast<JackAsioDriver*>(host.Current());
    ASSERT_NE(jack, nullptr);
    ASSERT_NE(jack->Client(), nullptr);
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(jack->Client()->Connect(jack->PortName(c, false), jack->PortName(c, true)));
}

}  // namespace asioengine
