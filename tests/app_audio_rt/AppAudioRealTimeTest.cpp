// The program's audio engine playing a project's engine document through the render engine, the
// device set and the audio thread into a virtual device for 10 s of virtual time: after warm-up
// the audio thread allocates nothing, opens or writes no file and makes no call that may wait
// (its own waits for its events between passes included), also in the engine root's calls it
// makes (render permission, document, stop requests). Its own program, because it links the
// counting allocator and the wait counters (counting only on the audio thread).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <new>
#include <thread>
#include <utility>
#include <memory>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioThread.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/Engine.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/AudMemAllocator.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "commands/edit/ClipEditActions.h"
#include "model/StreamLoopRemix.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/Seq.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/CountingWaits.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/TestDeviceSet.h"

namespace {

// Virtual time in 10 ms steps, giving the streaming threads a moment of real time after each.
// With thread: each step also waits (real time, bounded) until that audio thread, once it has
// begun, is two buffers ahead of the device again. The virtual clock runs many times faster than
// a device does, so an audio thread held up for a few milliseconds on a loaded machine would let
// the input ring run dry, and streaming ends as it must when that happens.
void AdvancePaced(int milliseconds, CAudioThread* thread = nullptr) {
    for (int t = 0; t < milliseconds; t += 10) {
        ASSERT_TRUE(TalvoMmAdvance(10));
        Sleep(1);
        const LONGLONG frames = TheWaveDevSet().m_bufferFrames;
        for (int i = 0; thread && i < 20000; ++i) {
            const LONGLONG rendered = LONGLONG(thread->GetRenderedCount()) * frames;
            if (rendered == 0 || rendered >= TheWaveDevSet().GetPosition() + 2 * frames) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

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
    talvotest::CountingPause counting;  // the audio thread marks itself; counted once warm
    talvotest::TempDir dir;
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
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
        CAppAudioEngine audio(TheWaveDevSet(), parts);
        CProjectEngineObjects engine(&audio);
        const ProjectServices projectServices{.engineObjects = &engine};
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        ASSERT_NE(CProjectEngineObjects::EngineDocument(project->GetAudioDocument()), nullptr);
        CRenderEngine* render = CRenderEngineRef(audio.RenderGate()).get();
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        // Warm-up: a second of virtual time.
        ASSERT_NO_FATAL_FAILURE(AdvancePaced(1000));
        const LONG pullsBefore = graph.pulls.load();
        talvotest::ResetCounts();
        talvotest::ResetMallocAndLogCounts();
        talvotest::ResetBlockingCounts();
        talvotest::PauseCounting(false);
        ASSERT_NO_FATAL_FAILURE(AdvancePaced(10000));
        talvotest::PauseCounting(true);
        // It really streamed (under the sanitizers it may fall behind the virtual clock, which
        // only costs buffers).
        EXPECT_GT(graph.pulls.load() - pullsBefore, 20);
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_EQ(talvotest::CountedMallocs(), 0);
        EXPECT_EQ(talvotest::CountedLogWrites(), 0);
        EXPECT_EQ(talvotest::CountedBlockingCalls(), 0) << talvotest::FirstBlockingCall();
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

// Two looping WAV files of a second (a.wav, b.wav), the settings, the virtual clock and devices,
// the resource library the graph names its output buses from and the automation server, for the
// tests that stream the program's own graph.
struct TrackRig {
    TrackRig() {
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=10\n[Aud]\nDataDir=" << dir.file("data")
                                           << "\nPictureDir=" << dir.file("pictures") << "\n";
        std::vector<float> pcm(size_t(44100) * 2);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000000);
        previous = AfxGetResourceHandle();
        resources = LoadLibraryW(u"ZIZIZU14.dll");
        if (resources) AfxSetResourceHandle(resources);
        ready = tracktest::WriteStereoWav(dir.file("a.wav"), pcm) && tracktest::WriteStereoWav(dir.file("b.wav"), pcm) &&
                TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))) && resources &&
                automation.registered;
    }
    ~TrackRig() {
        TalvoMmWaitIdle();
        TalvoWaveResetVirtualDevices();
        TalvoClockUseVirtual(false);
        AfxSetResourceHandle(previous);
        if (resources) FreeLibrary(resources);
    }
    talvotest::CountingPause counting;  // the audio thread marks itself; counted once warm
    talvotest::TempDir dir;
    const std::u16string ini = TalvoWidePath(dir.file("AUD.INI"));
    HMODULE resources = nullptr;
    HINSTANCE previous = nullptr;
    RegisteredAutomationServer automation;
    bool ready = false;
};

// How many overflow samples the render engine's allocator has handed out (one of those its commit
// made, when its pool runs dry); -1 when there is no allocator.
LONG OverflowSamples(const CAppAudioEngine& audio) {
    CRenderEngine* render = CRenderEngineRef(audio.RenderGate()).get();
    IUnknown* face = nullptr;
    if (!render || FAILED(render->GetAllocator(&face)) || !face) return -1;
    auto* allocator = dynamic_cast<CAudMemAllocator*>(static_cast<IMemAllocator*>(face));
    const LONG count = allocator ? allocator->GetOverflowCount() : -1;
    face->Release();
    return count;
}

// Streams the device: a second of warm-up, then 10 s counted, everySecond(1 .. 10) called on
// this thread after each second. The audio thread allocates nothing, touches no file, makes no
// overflow sample and every stream's buffer reaches its bus.
template <class F>
void StreamCounted(AppRtMarkingGraphPull& output, CTrackGraphSource& source, CAppAudioEngine& audio, F everySecond) {
    output.Follow(audio);
    IWaveDev* dev = audio.WaveDev();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    CAudioThread* thread = audio.Devices()->Thread();
    ASSERT_NO_FATAL_FAILURE(AdvancePaced(1000, thread));
    const LONG pullsBefore = output.pulls.load();
    const LONG overflowBefore = OverflowSamples(audio);
    ASSERT_GE(overflowBefore, 0);
    talvotest::ResetCounts();
    talvotest::ResetMallocAndLogCounts();
    talvotest::ResetBlockingCounts();
    talvotest::PauseCounting(false);
    for (int second = 1; second <= 10; ++second) {
        ASSERT_NO_FATAL_FAILURE(AdvancePaced(1000, thread));
        ASSERT_NO_FATAL_FAILURE(everySecond(second));
    }
    talvotest::PauseCounting(true);
    EXPECT_EQ(OverflowSamples(audio), overflowBefore);
    EXPECT_GT(output.pulls.load() - pullsBefore, 20);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedLogWrites(), 0);
    EXPECT_EQ(talvotest::CountedBlockingCalls(), 0) << talvotest::FirstBlockingCall();
    EXPECT_EQ(source.GetDroppedBuffers(), 0);
    EXPECT_EQ(audio.Devices()->Hosts().EndedCount(), 0);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
}

// The track bus's volume and pan of the track moving all the time: envelopes of a hundred
// segments a second (straight moves, and jumps every tenth of a second).
void GiveMovingEnvelopes(CProjectGraph& graph, LONG trackId) {
    std::vector<MP_ENVELOPE_SEGMENT> volume, pan;
    for (LONG f = 0; f < 44100; f += 441) {
        const bool up = (f / 441) % 2 == 0;
        volume.push_back(envelopetest::Line(f, f + 441, up ? 0.3f : 0.8f, up ? 0.8f : 0.3f));
        pan.push_back(f % 4410 == 0 ? envelopetest::Jump(f, up ? 0.2f : 0.9f) : envelopetest::Line(f, f + 441, 0.2f, 0.9f));
    }
    for (auto [index, segments] : {std::pair{size_t(0), &volume}, std::pair{size_t(1), &pan}}) {
        IParamConnectionGroup* group = envelopetest::OutputGroupOf(graph, trackId, index);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(envelopetest::GiveEnvelope(group, *segments), S_OK);
        group->Release();
    }
}

// The program's own graph: audio tracks looping clips of the rig's WAV files through their
// streams, buses with empty effects chains, the port's output bus and the hardware renderer, for
// 10 s of virtual time. The disk reads run on the reader's thread; the audio thread reads only
// memory. moving: the first track's volume and pan follow envelopes.
void StreamTrackProject(TrackRig& rig, std::initializer_list<const char*> names, bool moving) {
    ASSERT_TRUE(rig.ready);
    AppRtMarkingGraphPull output;
    tracktest::ClipFiles files(rig.dir.file("cache"));
    AppAudioParts parts;
    parts.output = &output;
    parts.audIniPath = rig.ini.c_str();
    CAppAudioEngine audio(TheWaveDevSet(), parts);
    CProjectEngineObjects engine(&audio);
    CProjectTrackLink link;
    const ProjectServices projectServices{.engineObjects = &engine, .trackLink = &link};
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    auto* graph = static_cast<CProjectGraph*>(doc->GetGraph());
    auto* source = dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource());
    ASSERT_NE(source, nullptr);
    LONG first = -1;
    for (const char* name : names) {
        LONG id = 0;
        ASSERT_EQ(engine.GetTopologyManager(project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
        ASSERT_NE(CTrack::Create(project, id, -1, 0), nullptr);
        if (first < 0) first = id;
        CAudioSource::EditGuard guard(source->Source());
        ASSERT_GE(source->FindTrack(id)->PlaceClip(0, files.Clip(rig.dir.file(name), 0, 44100), nullptr, nullptr, FALSE), 0);
    }
    if (moving) {
        ASSERT_NO_FATAL_FAILURE(GiveMovingEnvelopes(*graph, first));
    }
    ASSERT_EQ(doc->SetLoopRange(0, 44100), S_OK);
    ASSERT_NO_FATAL_FAILURE(StreamCounted(output, *source, audio, [](int) {}));
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
}

TEST(AppAudioRealTime, AProjectsAudioTracksStreamTenSecondsWithoutAllocatingOrTouchingFiles) {
    TrackRig rig;
    StreamTrackProject(rig, {"a.wav", "b.wav"}, false);
}

// Reading a track's moving envelopes on the audio thread allocates nothing and touches no file.
TEST(AppAudioRealTime, ATrackWithMovingVolumeAndPanEnvelopesStreamsWithoutAllocatingOnTheAudioThread) {
    TrackRig rig;
    StreamTrackProject(rig, {"a.wav"}, true);
}

// A project with an audio track but no clip: no track runs, and every cycle the renderer gives
// the devices their silent buffers itself. The audio thread still allocates nothing and touches
// no file, and the device's clock runs with the virtual one.
TEST(AppAudioRealTime, AProjectWithNothingToPlayStreamsSilenceWithoutAllocatingOnTheAudioThread) {
    TrackRig rig;
    ASSERT_TRUE(rig.ready);
    AppRtMarkingGraphPull output;
    {
        AppAudioParts parts;
        parts.output = &output;
        parts.audIniPath = rig.ini.c_str();
        clipstest::ModelSession s(parts);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        ASSERT_GE(s.NewAudioTrack(), 0);
        LONGLONG before = 0;
        ASSERT_NO_FATAL_FAILURE(StreamCounted(output, *source, s.audio, [&](int second) {
            const LONGLONG now = TheWaveDevSet().GetPosition();
            if (second > 1) {
                EXPECT_GT(now, before) << "second " << second;
            }
            before = now;
        }));
        EXPECT_GE(before, 44100 * 5) << "the position ran with the device clock";
    }
}

// A project's clips made through the model loop on two audio tracks while the editing thread
// moves one and changes the other's gain every second, and toggles the mute of a range of it by
// time: each edit swaps a new clip list (with the clip's mute envelope) into the track, and the
// audio thread still allocates nothing and touches no file.
TEST(AppAudioRealTime, ClipEditsWhileStreamingSwapWithoutAllocatingOnTheAudioThread) {
    TrackRig rig;
    ASSERT_TRUE(rig.ready);
    talvotest::TempDir& dir = rig.dir;
    const std::u16string& ini = rig.ini;
    AppRtMarkingGraphPull output;
    {
        AppAudioParts parts;
        parts.output = &output;
        parts.audIniPath = ini.c_str();
        clipstest::ModelSession s(parts);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG first = s.NewAudioTrack(), second = s.NewAudioTrack();
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        CStream* moving = s.Import(first, dir.file("a.wav"), 0);
        CStream* louder = s.Import(second, dir.file("b.wav"), 0);
        ASSERT_TRUE(moving && louder);
        ASSERT_EQ(s.Document()->SetLoopRange(0, 44100), S_OK);
        std::vector<std::unique_ptr<CCmdClipMuteByTime>> mutes;
        ASSERT_NO_FATAL_FAILURE(StreamCounted(output, *source, s.audio, [&](int second) {
            const LONG at = (second % 2) * 441;
            ASSERT_EQ(moving->MoveAbsStartTo(clipstest::SampleTime(s.project, at)), S_OK);
            clipstest::SetClipGain(louder, 0.5f + 0.05f * float(second));
            EXPECT_EQ(source->FindTrack(first)->Clips().At(0).event.GetStart(), at);
            CCmdClipMuteByTime* muting = CCmdClipMuteByTime::Create(
                nullptr, louder, clipstest::SampleTime(s.project, 11025).GetFixedTicks(),
                clipstest::SampleTime(s.project, 22050).GetFixedTicks(), 2);
            ASSERT_NE(muting, nullptr);
            mutes.emplace_back(muting);
            const CAudClipEntry& entry = source->FindTrack(louder->GetTrack()->GetId())->Clips().At(0);
            const ClipPlayEnvelopes* envelopes = entry.settings ? entry.settings->GetEnvelopes() : nullptr;
            EXPECT_EQ(envelopes != nullptr, second % 2 == 1) << second;
        }));
        // Later edits first: each was made on the envelope as the one before left it.
        while (!mutes.empty()) mutes.pop_back();
    }
}

// A clip made a beat loop through the model plays on its track's loop stream, sliced and re-timed
// through the project's tempo map at 90 BPM, beside a track of ordinary clips: 10 s of virtual
// time without an allocation or a file call on the audio thread.
TEST(AppAudioRealTime, ALoopTrackInTheProjectsTempoStreamsWithoutAllocatingOnTheAudioThread) {
    TrackRig rig;
    ASSERT_TRUE(rig.ready);
    talvotest::TempDir& dir = rig.dir;
    AppRtMarkingGraphPull output;
    {
        AppAudioParts parts;
        parts.output = &output;
        parts.audIniPath = rig.ini.c_str();
        clipstest::ModelSession s(parts);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        TempoEntry tempo;
        MakeTempoEntry(&tempo, 0, 9000);
        ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, tempo));
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG loop = s.NewAudioTrack(), plain = s.NewAudioTrack();
        ASSERT_GE(loop, 0);
        ASSERT_GE(plain, 0);
        CStream* beats = s.Import(loop, dir.file("a.wav"), 0);
        ASSERT_TRUE(beats && s.Import(plain, dir.file("b.wav"), 0));
        ASSERT_EQ(beats->GetLoopRemix()->EnableBeatMode(2), 1);
        ASSERT_NE(source->FindTrackLoop(loop), nullptr);
        EXPECT_EQ(source->FindTrackLoop(loop)->GetSlices().size(), 8u);
        ASSERT_EQ(s.Document()->SetLoopRange(0, 44100), S_OK);
        ASSERT_NO_FATAL_FAILURE(StreamCounted(output, *source, s.audio, [](int) {}));
    }
}

}  // namespace
