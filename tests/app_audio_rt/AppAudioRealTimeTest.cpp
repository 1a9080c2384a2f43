// The program's audio engine playing a project's engine document through the render engine, the
// device set and the audio thread into a virtual device for 10 s of virtual time: after warm-up
// the audio thread allocates nothing and opens or writes no file, also in the engine root's calls
// it makes (render permission, document, stop requests). Its own program, because it links the
// counting allocator (counting only on the audio thread).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <thread>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/WaveCore.h"
#include "model/Seq.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

// The graph output as the audio thread pulls it: the pull marks the thread that makes it.
class AppRtMarkingOutput final : public IAudioOutputPull {
public:
    explicit AppRtMarkingOutput(IAudioOutputPull& inner) : m_inner(inner) {}
    BOOL HasEnded() override {
        talvotest::CountAllocationsOnThisThread(true);
        return m_inner.HasEnded();
    }
    HRESULT Deliver() override {
        talvotest::CountAllocationsOnThisThread(true);
        return m_inner.Deliver();
    }
    BOOL HasStreamsToFeed() override { return m_inner.HasStreamsToFeed(); }

private:
    IAudioOutputPull& m_inner;
};

TEST(AppAudioRealTime, TheCountersSeeCallsOnTheMarkedThread) {
    talvotest::ResetCounts();
    std::thread t([] {
        talvotest::CountAllocationsOnThisThread(true);
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        ::operator delete(::operator new(16));  // an explicit call, never elided
        talvotest::CountAllocationsOnThisThread(false);
    });
    t.join();
    EXPECT_GE(talvotest::CountedFileCalls(), 1);
    EXPECT_GE(talvotest::CountedAllocations(), 1);
}

TEST(AppAudioRealTime, AProjectStreamsTenSecondsWithoutAllocatingOrTouchingFiles) {
    talvotest::PauseCounting(true);  // the audio thread marks itself; counted once warm
    talvotest::TempDir dir;
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=10\n[Aud]\nDataDir=" << dir.file("data") << "\nPictureDir=" << dir.file("pictures")
                                          << "\n";
    const std::u16string ini = TalvoWidePath(dir.file("AUD.INI"));
    TalvoClockUseVirtual(true);
    TalvoClockSet(1000000);
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    std::vector<float> pcm(size_t(44100) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
    devsettest::PcmGraph graph(pcm, 2, true);
    AppRtMarkingOutput output(graph);
    enginefakes::FakeGraphs graphs;
    RegisteredAutomationServer automation;  // the engine document's automation
    ASSERT_TRUE(automation.registered);
    {
        AppAudioParts parts;
        parts.output = &output;
        parts.graphs = &graphs;
        parts.audIniPath = ini.c_str();
        CAppAudioEngine audio(parts);
        CProjectEngineObjects engine(&audio);
        const ProjectServices projectServices{.engineObjects = &engine};
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        ASSERT_NE(CProjectEngineObjects::EngineDocument(project->GetAudioDocument()), nullptr);
        CRenderEngine* render = GetRenderEngineObject();
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        // Warm-up: a second of virtual time.
        for (int t = 0; t < 1000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        const LONG pullsBefore = graph.pulls.load();
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        for (int t = 0; t < 10000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        talvotest::PauseCounting(true);
        // It really streamed (under the sanitizers it may fall behind the virtual clock, which
        // only costs buffers).
        EXPECT_GT(graph.pulls.load() - pullsBefore, 20);
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_EQ(audio.Devices()->Hosts().EndedCount(), 0);
        EXPECT_FALSE(audio.OnIdle());  // nothing asked for a stop
        EXPECT_EQ(render->SetState(CRenderEngine::kStopped), S_OK);
        EXPECT_EQ(CSeq::Close(project), S_OK);
        audio.Close();
    }
    TalvoMmWaitIdle();
    TalvoWaveResetVirtualDevices();
    TalvoClockUseVirtual(false);
}

}  // namespace
