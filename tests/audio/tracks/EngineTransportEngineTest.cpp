// The transport over an opened engine (its device set, graphs and recorder stand-ins): a start
// leaves the engine streaming with its devices running, a seek moves the recorder's position, the
// record range and passes reach the recorder, a stop stops the graph; closed, it does nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/streams/tracks/EngineTransport.h"
#include "platform/win/NativePath.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/TempDir.h"

namespace {

// The engine's faces as its open handed them to the opener; looping from the test.
struct OpenedEngineHost final : ITransportHost {
    BOOL looping = FALSE;
    LONG loopStart = -1, loopEnd = -1;
    IWaveDev* dev = nullptr;  // one reference, given back before the close
    IWaveDev* GetWaveDev() override { return dev; }
    IScrub* GetScrub() override { return ScrubOf(dev); }
    void Release() {
        if (dev) dev->Release();
        dev = nullptr;
    }
    BOOL HasAudioDocument() override { return TRUE; }
    BOOL GetLoop(LONG* s, LONG* e) override {
        *s = loopStart;
        *e = loopEnd;
        return looping;
    }
    DWORD GetMilliseconds() override { return 0; }
};

// The video player's calls in order.
struct VideoCalls final : IVideoPlayer {
    std::vector<std::string> calls;
    HRESULT Run() override { return Note("Run"); }
    HRESULT Stop() override { return Note("Stop"); }
    HRESULT Seek(LONGLONG p, const GUID&) override { return Note("Seek " + std::to_string(p)); }
    HRESULT ScrubTo(LONG p) override { return Note("ScrubTo " + std::to_string(p)); }
    HRESULT Update(void*, void*) override { return Note("Update"); }
    HRESULT Note(const std::string& c) {
        calls.push_back(c);
        return S_OK;
    }
};

class TransportOverEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        {
            std::ofstream f(dir.file("AUD.INI"));
            f << "[Aud]\nDataDir=" << dir.path() << "\nPictureDir=" << dir.path() << "\n";
        }
        services.audSettings = &settings;
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        services.audIniPath = ini.c_str();
        gate.Into(services);
        ASSERT_EQ(OpenAudioEngine(32, nullptr, services, nullptr, &host.dev), kAudioOpenOk);
        ASSERT_NE(host.dev, nullptr);
        AudDocumentLinks links;
        links.renderEngine = gate.Render();
        document = CAudDocument::Create(services, links, nullptr, 44100, 0);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(gate.Render()->SetDocument(document), S_OK);
        graphs.made[0]->source.active = TRUE;
    }
    void TearDown() override {
        if (host.dev) host.dev->Stop(TRUE);
        host.Release();
        delete document;
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
    }

    talvotest::OpenerGate gate;
    talvotest::TempDir dir;
    std::u16string ini;
    enginefakes::FakeDeviceSet devices;
    enginefakes::FakeGraphs graphs;
    enginefakes::FakeNeighbours parts;
    CAudConfig settings{nullptr};
    EngineServices services;
    CAudDocument* document = nullptr;
    OpenedEngineHost host;
    VideoCalls video;
    CEngineTransport transport{host, video};
};

TEST_F(TransportOverEngine, StartSeekRecordAndStopReachTheEngine) {
    // A seek first: past the loop end it lands on the loop start, for the engine and the video.
    host.looping = TRUE;
    host.loopStart = 1000;
    host.loopEnd = 5000;
    EXPECT_TRUE(transport.SeekEngineAndVideo(9000));
    EXPECT_EQ(parts.recorder.now, 1000);
    EXPECT_TRUE(transport.SetEngineRecordRange(2000, 4000));
    EXPECT_EQ(parts.recorder.punchStart, 2000);
    EXPECT_EQ(parts.recorder.punchEnd, 4000);

    transport.RequestEngineStart();
    ASSERT_TRUE(transport.StartEngineAndVideo(TRUE, FALSE));
    EXPECT_FALSE(transport.IsEngineStartPending());
    EXPECT_TRUE(host.dev->IsStreaming());
    EXPECT_TRUE(gate.Render()->IsStarted());
    EXPECT_EQ(devices.state.load(), 2);
    // The record range cannot change while streaming; the passes go to the recorder.
    EXPECT_FALSE(transport.SetEngineRecordRange(10, 20));
    EXPECT_EQ(parts.recorder.punchStart, 2000);
    EXPECT_TRUE(transport.BeginEngineRecordPass());
    EXPECT_TRUE(transport.EndEngineRecordPass());
    EXPECT_GE(parts.recorder.punchIns, 1);
    EXPECT_GE(parts.recorder.punchOuts, 1);

    EXPECT_TRUE(transport.StopEngineAndVideo());
    EXPECT_FALSE(gate.Render()->IsStarted());
    EXPECT_EQ(video.calls, (std::vector<std::string>{"Seek 1000", "Run", "Stop"}));

    // With the engine closed nothing reaches it and the record calls succeed.
    host.dev->Stop(TRUE);
    host.Release();
    delete document;
    document = nullptr;
    while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
    EXPECT_EQ(GetAudioEngineOpenCount(), 0);
    EXPECT_TRUE(transport.SetEngineRecordRange(1, 2));
    EXPECT_TRUE(transport.BeginEngineRecordPass());
    EXPECT_FALSE(transport.ScrubEngineAndVideo(10));
    EXPECT_EQ(transport.GetAudInputCount(), 0);
    transport.RequestEngineStart();
    EXPECT_TRUE(transport.StartEngineAndVideo(FALSE, FALSE));
    EXPECT_FALSE(transport.IsEngineStartPending());
}

}  // namespace
