// The engine facade through an opened engine: its faces, the rate and depth rules, the settings'
// bit depth, the punch range while streaming and the null out-pointers.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "EngineRootFakes.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "platform/win/NativePath.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/TempDir.h"

using namespace enginefakes;

namespace {

// The file references as the facade's start asks them to reopen their files.
struct FacadeFileRefs final : IEngineFileRefs {
    HRESULT ReopenAll() override {
        ++reopens;
        return result;
    }
    int reopens = 0;
    HRESULT result = S_OK;
};

class EngineFacade : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        {
            std::ofstream f(dir.file("AUD.INI"));
            f << "[Aud]\nDataDir=" << dir.path() << "\nPictureDir=" << dir.path() << "\n"
              << "[Wave]\nBitsPerSample=24\n";
        }
        services.audSettings = &settings;
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        services.fileRefs = &fileRefs;
        services.audIniPath = ini.c_str();
        gate.Into(services);
        ASSERT_EQ(OpenAudioEngine(32, nullptr, services, &config, &dev), kAudioOpenOk);
        ASSERT_NE(config, nullptr);
        ASSERT_NE(dev, nullptr);
    }
    void MakeCurrentDocument() {
        AudDocumentLinks links;
        links.renderEngine = gate.Render();
        document = CAudDocument::Create(services, links, nullptr, 44100, 0);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(gate.Render()->SetDocument(document), S_OK);
    }
    void TearDown() override {
        delete document;
        if (config) config->Release();
        if (dev) dev->Release();
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
    }

    talvotest::OpenerGate gate;
    talvotest::TempDir dir;
    std::u16string ini;
    FakeDeviceSet devices;
    FakeGraphs graphs;
    FakeNeighbours parts;
    FacadeFileRefs fileRefs;
    CAudConfig settings{nullptr};
    EngineServices services;
    IAudConfig* config = nullptr;  // the open engine's settings, one reference
    IWaveDev* dev = nullptr;  // likewise
    CAudDocument* document = nullptr;
};

}  // namespace

TEST_F(EngineFacade, OnlyTheTwoOtherFacesAreHandedOut) {
    void* out = nullptr;
    EXPECT_EQ(dev->QueryEngineInterface(IID_IWaveDev, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dev->QueryEngineInterface(IID_IScrub, &out), S_OK);
    void* again = nullptr;
    EXPECT_EQ(dev->QueryEngineInterface(IID_IScrub, &again), S_OK);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(again, out);  // one scrub face per engine
    EXPECT_EQ(dev->QueryEngineInterface(IID_IFxFactory, &out), S_OK);
    EXPECT_NE(out, nullptr);
    GUID g{};
    dev->GetEngineGuid(&g);
    EXPECT_EQ(g, GUID_AudioEngine);
    EXPECT_EQ(dev->ReservedQuery(42), 0);
    EXPECT_EQ(dev->NoOp(), S_OK);
}

TEST_F(EngineFacade, RateAndDepthRules) {
    struct {
        LONG value;
        BOOL rate, depth;
    } cases[] = {{99, FALSE, FALSE}, {100, TRUE, FALSE}, {16, FALSE, TRUE}, {32, FALSE, TRUE},
                 {33, FALSE, FALSE}, {500000, TRUE, FALSE}, {500001, FALSE, FALSE}, {15, FALSE, FALSE}};
    for (auto& c : cases) {
        EXPECT_EQ(dev->IsValidSampleRate(c.value), c.rate) << c.value;
        EXPECT_EQ(dev->IsValidBitDepth(c.value), c.depth) << c.value;
    }
}

TEST_F(EngineFacade, SetSampleRateTakesTheBitDepthFromTheSettings) {
    LONG bits = 0;
    config->GetBitsPerSample(&bits);
    EXPECT_EQ(dev->SetSampleRate(48000, 12345), S_OK);
    EXPECT_EQ(devices.formatRate, 48000);
    EXPECT_EQ(devices.formatBits, bits);
    EXPECT_EQ(dev->GetBitDepth(), bits);
}

TEST_F(EngineFacade, NullOutPointers) {
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(dev->GetPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);  // left unchanged
    EXPECT_EQ(dev->GetResyncValue(nullptr), E_POINTER);
    EXPECT_EQ(dev->GetCoreAdvise(nullptr), E_INVALIDARG);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    LONG resync = -1;
    EXPECT_EQ(dev->GetResyncValue(&resync), S_OK);
    EXPECT_EQ(resync, 0);  // no statistics block
    // Positions are 64-bit: a device past the 32-bit range keeps rising.
    devices.position = 0x100000010LL;
    LONGLONG position = 0;
    EXPECT_EQ(dev->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0x100000010LL);
}

TEST_F(EngineFacade, PunchRangesAreRefusedWhileStreaming) {
    ASSERT_NO_FATAL_FAILURE(MakeCurrentDocument());
    EXPECT_EQ(dev->SetPunchRange(10, 20), S_OK);
    EXPECT_EQ(parts.recorder.punchStart, 10);
    graphs.made[0]->source.active = TRUE;
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    EXPECT_TRUE(dev->IsStreaming());
    EXPECT_EQ(dev->SetPunchRange(30, 40), E_FAIL);
    EXPECT_EQ(dev->ClearPunchRange(), E_FAIL);
    EXPECT_EQ(parts.recorder.punchStart, 10);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
    EXPECT_EQ(dev->RunDevices(), S_OK);
    EXPECT_EQ(dev->Stop(FALSE), S_OK);  // not full: the devices run on
    EXPECT_EQ(devices.state.load(), 2);
    EXPECT_FALSE(gate.Render()->IsStarted());
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    EXPECT_EQ(devices.state.load(), 0);
    EXPECT_GE(devices.meterResets, 2);
    EXPECT_FALSE(dev->IsRecording());
    EXPECT_EQ(dev->RunDevices(), E_UNEXPECTED);
}

// A stop that is not full: with "FlushOnStop" the devices and the graph stop, the graph is
// prepared again and everything runs on from the top (the devices without recording); without it
// only the graph stops and the devices keep running. A full stop stops everything.
TEST_F(EngineFacade, AStopFlushesAndRestartsOnlyWithFlushOnStop) {
    ASSERT_NO_FATAL_FAILURE(MakeCurrentDocument());
    FakeGraph& graph = *graphs.made[0];
    graph.source.active = TRUE;
    for (LONG flush : {1, 0}) {
        ASSERT_EQ(config->SetFlushOnStop(flush), S_OK);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        const int prepares = graph.prepares, starts = graph.source.streamStarts, deviceStops = devices.stops;
        EXPECT_EQ(dev->Stop(FALSE), S_OK) << flush;
        LONG state = -1;
        gate.Render()->GetState(&state);
        EXPECT_EQ(devices.state.load(), 2) << flush;  // the devices run either way
        if (flush) {
            EXPECT_GT(devices.stops, deviceStops);
            EXPECT_EQ(graph.prepares, prepares + 1);
            EXPECT_EQ(graph.source.streamStarts, starts + 1);
            EXPECT_EQ(devices.lastPrepareInput, TRUE);
            EXPECT_EQ(devices.lastRunRecord, FALSE);
            EXPECT_EQ(state, CRenderEngine::kRunning);
        } else {
            EXPECT_EQ(devices.stops, deviceStops);
            EXPECT_EQ(graph.prepares, prepares);
            EXPECT_EQ(graph.source.streamStarts, starts);
        }
        EXPECT_FALSE(gate.Render()->IsStarted()) << flush;
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
        gate.Render()->GetState(&state);
        EXPECT_EQ(state, CRenderEngine::kStopped) << flush;
        EXPECT_EQ(devices.state.load(), 0) << flush;
    }
}

// The facade's stop and the render engine's own stops (a document switch, a full stop) from two
// threads at once: each takes the graph's lock before the transport's, so neither can hold one
// while waiting for the other (the thread sanitizer reports an inverted order even when the
// timing lets both through).
TEST_F(EngineFacade, FacadeStopsAndDocumentSwitchesFromTwoThreadsTakeTheLocksInOneOrder) {
    ASSERT_NO_FATAL_FAILURE(MakeCurrentDocument());
    CRenderEngine* render = gate.Render();
    ASSERT_NE(render, nullptr);
    constexpr int kRounds = 200;
    std::thread facade([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Without a current document at that moment these answer a failure: only the locks matter.
            (void)dev->Start(0, TRUE);
            (void)dev->Stop(i % 2 == 0);
        }
    });
    std::thread switcher([&] {
        for (int i = 0; i < kRounds; ++i) {
            (void)render->SetDocument(nullptr);
            (void)render->SetDocument(document);
            (void)render->StopAll();
            (void)render->SetState(CRenderEngine::kStopped);
        }
    });
    facade.join();
    switcher.join();
    ASSERT_EQ(render->SetDocument(document), S_OK);
    EXPECT_EQ(dev->Start(0, TRUE), S_OK);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    LONG state = -1;
    render->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kStopped);
    EXPECT_EQ(render->SetDocument(nullptr), S_OK);
}

// The start reopens the files of the record's references first; a file that cannot be opened
// again fails the start before anything streams.
TEST_F(EngineFacade, AStartReopensTheFileReferencesOfTheRecordFirst) {
    ASSERT_NO_FATAL_FAILURE(MakeCurrentDocument());
    graphs.made[0]->source.active = TRUE;
    fileRefs.result = AUDERR_FILE_103;
    EXPECT_EQ(dev->Start(0, TRUE), AUDERR_FILE_103);
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_FILE_103);
    EXPECT_EQ(fileRefs.reopens, 1);
    EXPECT_FALSE(dev->IsStreaming());
    EXPECT_FALSE(gate.Render()->IsStarted());
    fileRefs.result = S_OK;
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    EXPECT_EQ(fileRefs.reopens, 2);
    EXPECT_TRUE(dev->IsStreaming());
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
}

TEST(EngineEditCount, SettlingSetsTheFlagOnceAndTakesTheAmountOff) {
    TopologyEditState state;
    state.pending = 5;
    SettleEditCount(&state, 2);
    EXPECT_EQ(state.settled, 1);
    EXPECT_EQ(state.pending, 3);
    SettleEditCount(&state, 3);
    EXPECT_EQ(state.settled, 1);
    EXPECT_EQ(state.pending, 0);
    SettleEditCount(nullptr, 1);
}
