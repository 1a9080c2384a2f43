// The engine opened over its real device set, audio thread and sample allocator with virtual wave
// devices: the open's result codes, a WAV played through the render engine's transport into a
// virtual output (checked with soxi and sox), and the mixer reading the engine samples' words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/files/EngineComposition.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/streams/AudMemAllocator.h"
#include "audio/streams/EngineSampleAllocator.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_join/JoinNeighbours.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace devsettest;
using namespace enginefakes;

std::string JoinRunTool(const std::string& command) { return talvotest::ToolOutput(command); }

// Standard error is merged in, so a shell's complaint about a missing command is searched too; it
// lacks the capitalised "SoX" of the version banner.
bool JoinHaveSox() { return JoinRunTool("sox --version 2>&1").find("SoX") != std::string::npos; }

// Reads raw 32-bit floats in the machine's own byte order. Leftover bytes short of a whole float
// are dropped, and a missing file gives an empty vector, which the caller's size check catches.
std::vector<float> JoinReadFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}


// Holds what an open engine is given pointers to: the path text, the fake graphs and the neighbour
// parts. They are members so that they outlast the device stacks, which are locals of the test
// bodies.
class EngineJoin : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        // The temporary stream closes at the end of this statement, so the settings file is
        // complete before an engine is opened on it.
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        // The device set is reached through a global accessor and outlives a single test, so its
        // settings are replaced before the next open.
        TheWaveDevSet().AudSettings() = CAudConfig(nullptr);
    }
    // Opens are counted and one close undoes one open, so the loop also clears up after a test
    // that left early on a failed ASSERT. The virtual devices go last, once no engine is open on
    // them.
    void TearDown() override {
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    // Opens the engine over a device stack playing output (null: nothing); devices: the wave
    // device the open hands out (one reference), when asked.
    int Open(CEngineDeviceStack& stack, IWaveDev** devices = nullptr) {
        EngineServices services;
        stack.FillServices(services);
        // The fakes are set after FillServices so that these are the graphs and parts the engine
        // gets, whatever the stack filled in.
        services.graphs = &graphs;
        services.parts = &parts;
        // Points into the fixture's own string, which therefore must not change while the engine
        // may read it.
        services.audIniPath = ini.c_str();
        gate.Into(services);
        return OpenAudioEngine(kDriverModeMME, nullptr, services, nullptr, devices);
    }

    // Ahead of the device stacks the tests make over it.
    talvotest::OpenerGate gate;
    talvotest::TempDir dir;
    std::u16string ini;
    FakeGraphs graphs;
    JoinNeighbours parts;
};

// Two separate scopes, so the first device stack is destroyed before the second one is built over
// the same device set.
TEST_F(EngineJoin, OpensWithVirtualDevicesAndAnswersNoDeviceWithout) {
    {
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(TwoWaySetup(dir.file("out.wav"))));
        // Starts as a failure, so the S_OK check proves that the constructor reported a result.
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(TheWaveDevSet(), nullptr, &hr, nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        IWaveDev* dev = nullptr;
        EXPECT_EQ(Open(stack, &dev), kAudioOpenOk);
        EXPECT_EQ(parts.allocators, 1);  // the render engine's Open took the real allocator
        EXPECT_EQ(TheWaveDevSet().GetOutputDeviceCount(), 1);
        // The open ties the shared device set to this stack's host and thread; the checks after
        // the close expect the host to be gone again.
        EXPECT_EQ(TheWaveDevSet().Host(), static_cast<IWaveDevSetHost*>(&stack.Hosts()));
        EXPECT_EQ(TheWaveDevSet().AudioThread(), stack.Thread());
        ASSERT_NE(dev, nullptr);
        // The open handed out one reference, which is given back before the engine closes.
        dev->Release();
        CloseAudioEngine();
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        // Closing lets the set go again.
        EXPECT_EQ(TheWaveDevSet().Host(), nullptr);
        EXPECT_EQ(TheWaveDevSet().GetOutputDeviceCount(), 0);
    }
    {
        // A setup left at its defaults offers no output, which has to be reported as its own
        // result code and not as a success.
        TalvoWaveSetup none;
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(none));
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(TheWaveDevSet(), nullptr, &hr, nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        IWaveDev* dev = reinterpret_cast<IWaveDev*>(&stack);  // overwritten by the open
        EXPECT_EQ(Open(stack, &dev), kAudioOpenNoDevice);
        EXPECT_EQ(dev, nullptr);
        // The open that found no device is followed by a close as well, and the count must read 0
        // afterwards.
        CloseAudioEngine();
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
    }
}

// Two opens with the same services share one engine state: the first close only lowers the count
// from 2 to 1 and the output device stays, and the second takes the devices and the meters' open
// flag away.
TEST_F(EngineJoin, TheProgramsCompositionOpensTwiceAndNeedsTwoCloses) {
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(TwoWaySetup(dir.file("out.wav"))));
    HRESULT hr = E_FAIL;
    CEngineComposition composition(TheWaveDevSet(), nullptr, AbsentWaveFileFactory(), &hr);
    ASSERT_EQ(hr, S_OK);
    const EngineServices services = composition.Services(nullptr, nullptr, ini.c_str());
    EXPECT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, services), kAudioOpenOk);
    EXPECT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, services), kAudioOpenOk);
    EXPECT_EQ(GetAudioEngineOpenCount(), 2);
    EXPECT_TRUE(composition.Devices().Meters().IsEngineOpen());
    CloseAudioEngine();
    EXPECT_EQ(GetAudioEngineOpenCount(), 1);
    EXPECT_EQ(TheWaveDevSet().GetOutputDeviceCount(), 1);
    CloseAudioEngine();
    EXPECT_EQ(GetAudioEngineOpenCount(), 0);
    EXPECT_FALSE(composition.Devices().Meters().IsEngineOpen());
    EXPECT_EQ(TheWaveDevSet().GetOutputDeviceCount(), 0);
}

TEST_F(EngineJoin, PlaysAWavThroughTheTransportToAVirtualOutput) {
    TALVO_REQUIRE_TOOL(JoinHaveSox(), "sox is not installed");
    std::string in = dir.file("in.wav"), raw = dir.file("in.f32"), out = dir.file("out.wav");
    // 0.4 s at 44100 Hz is 17640 frames. The channels carry different tones, 440 and 660 Hz, so
    // swapped channels would show up in the comparison at the end.
    JoinRunTool("sox -n -r 44100 -c 2 -b 16 " + in + " synth 0.4 sine 440 sine 660 gain -3 2>&1");
    JoinRunTool("sox " + in + " -t f32 " + raw + " 2>&1");
    std::vector<float> pcm = JoinReadFloats(raw);
    ASSERT_EQ(pcm.size(), size_t(17640) * 2);
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(TwoWaySetup(out)));
    // Declared outside the inner scope because the stack keeps playing from it until the engine is
    // closed.
    PcmGraph graph(pcm, 2);
    {
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(TheWaveDevSet(), &graph, &hr, nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(Open(stack), kAudioOpenOk);
        // LatencyMsec 50 at 44.1 kHz, 16-bit stereo: 20480-byte device buffers.
        EXPECT_EQ(TheWaveDevSet().m_bufferBytes, 20480);
        CRenderEngine* render = gate.Render();
        ASSERT_NE(render, nullptr);
        AudDocumentLinks links;
        links.renderEngine = render;
        CAudDocument* document = CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, &parts}),
                                                      links, nullptr, 44100, 0);
        ASSERT_NE(document, nullptr);
        // The document goes in before the state changes to running, so the transport has something
        // to play from the start.
        ASSERT_EQ(render->SetDocument(document), S_OK);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        EXPECT_EQ(TheWaveDevSet().m_state.load(), CWaveDevSet::kRunning);
        // The source ends and the queue drains: the audio thread ends streaming (event 3).
        for (int i = 0; i < 4000 && stack.Hosts().EndedCount() == 0; ++i) Sleep(2);
        EXPECT_EQ(stack.Hosts().EndedCount(), 1);
        EXPECT_EQ(render->TakeStopRequest(), 0);  // the stop the program takes in its idle time
        EXPECT_EQ(render->StopAll(), S_OK);
        // The render engine lets go of the document before it is deleted, so it is not left with a
        // dangling pointer when the engine closes.
        EXPECT_EQ(render->SetDocument(nullptr), S_OK);
        delete document;
        CloseAudioEngine();
        ASSERT_EQ(GetAudioEngineOpenCount(), 0);
    }
    EXPECT_EQ(JoinRunTool("soxi -s " + in + " 2>&1"), "17640\n");
    // An equal frame count shows that nothing was cut off at the end and no padding of the last
    // device buffer reached the file.
    EXPECT_EQ(JoinRunTool("soxi -s " + out + " 2>&1"), "17640\n");
    // Mixing the input at 1 with the output at -1 leaves their difference, so a faithful playback
    // comes out close to silence.
    std::string stats = JoinRunTool("sox -m -v 1 " + in + " -v -1 " + out + " -n stats 2>&1");
    size_t at = stats.find("Max level");
    ASSERT_NE(at, std::string::npos) << stats;
    // "Max level" is nine characters long, so atof starts at the first number after it. The limit
    // is one 16-bit step, about 0.0000305.
    EXPECT_LE(std::atof(stats.c_str() + at + 9), 1.0 / 32768 + 1e-9) << stats;
}

TEST(EngineJoinSamples, TheMixerReadsAndWritesTheEngineSamplesWords) {
    IEngineSampleAllocator* allocator = nullptr;
    ASSERT_EQ(CEngineSampleAllocator::Create("RenderEngine", &allocator), S_OK);
    LONG granted = 0;
    ASSERT_EQ(allocator->SetProperties(4, 4096, 0, &granted), S_OK);
    EXPECT_GE(granted, 4096);
    // The buffers are taken only after the properties are set and the allocator is committed.
    ASSERT_EQ(allocator->Commit(), S_OK);
    IUnknown* face = nullptr;
    // The poly-buffer call is on another interface, reached in two steps: the allocator's face
    // first, then a query on that.
    ASSERT_EQ(allocator->QueryAllocator(&face), S_OK);
    IAudMemAllocator* own = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&own)), S_OK);
    IMediaSample* head = nullptr;
    // Asks for three samples at once and gets only the head; MixGatherBuffers then lists the whole
    // group from it.
    ASSERT_EQ(own->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, "mix"), S_OK);
    ASSERT_NE(head, nullptr);
    MixSampleBuffers buffers;
    MixGatherBuffers(head, &buffers);
    ASSERT_EQ(buffers.count, 3);
    EXPECT_EQ(MixGetMark(head), 0);  // 0 after allocation
    // Set through the head alone, yet the loop below expects to read 7 from all three samples.
    MixSetMark(head, 7);
    for (LONG i = 0; i < buffers.count; ++i) {
        IAudSampleWords* words = nullptr;
        ASSERT_EQ(buffers.samples[i]->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words)), S_OK);
        EXPECT_EQ(words->GetMark(), 7) << i;
        // An unsupported width is refused with an error code; 64 is accepted and read back.
        EXPECT_EQ(words->SetSampleBits(48), E_INVALIDARG);
        EXPECT_EQ(words->SetSampleBits(64), S_OK);
        EXPECT_EQ(words->GetSampleBits(), 64);
        // Balances the reference QueryInterface added in this round.
        words->Release();
    }
    // Deferred silence is written at the width just set: 64-bit zeros over the whole buffer.
    MixPrepareSilent(head);
    EXPECT_TRUE(MixIsSampleSilent(head));
    // Only the head is released; the entries listed in buffers get no release of their own here.
    head->Release();
    // A sample handed out again starts with mark 0.
    IMediaSample* again = nullptr;
    ASSERT_EQ(own->GetPolyBuffer(&again, nullptr, nullptr, 0, 1, "mix"), S_OK);
    EXPECT_EQ(MixGetMark(again), 0);
    again->Release();
    own->Release();
    face->Release();
    // Comes after the samples and both queried interfaces are given back, so no buffer is still
    // held when the memory is let go.
    allocator->Decommit();
    allocator->Release();
}

}  // namespace
