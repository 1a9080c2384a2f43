// The program's engine documents get the project graph: the automation server's document, the
// hardware renderer and an output bus per device over the virtual devices, a track bus per audio
// track playing to the main output bus (the first port's), the tracks' streams as the graph's
// audio source, and the graph going with the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioBridge.h"
#include "model/ProjMetrics.h"
#include "model/SeqAudioLink.h"
#include "model/Strip.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/documents/ProjectFileParts.h"
#include "model/engine/SynthHostContext.h"
#include "projectfiles/ProjectOpen.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/StreamLoopRemix.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "foundation/props/FaderTaper.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelClips.h"
#include "audio/graph/topology/BusRouting.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/Onsets.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

using namespace envelopetest;
using clipstest::BounceOffline;
using clipstest::PlayOnDevice;
using clipstest::ResidueAgainst;

// The volume and pan parameter types of the track buses.
const GUID kVolumeType = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kPanType = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// sox's RMS level of one side of a file, dB (minus infinity for silence).
double RmsDb(const std::string& path, int side) {
    const std::string stats = talvotest::ToolOutput("sox " + path + " -n remix " + std::to_string(side) + " stats 2>&1");
    const size_t at = stats.find("RMS lev dB");
    if (at == std::string::npos) return std::nan("");
    const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
    return value.find("inf") != std::string::npos ? -INFINITY : std::atof(value.c_str());
}

std::string Gain(double g) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", g);
    return text;
}

// The audio source the graph makes, answering as the streams' output source too.
class OutputSource final : public ITopologySource, public IRenderOutputSource {
public:
    explicit OutputSource(bool* gone) : m_gone(gone) {}
    ~OutputSource() override { *m_gone = true; }
    CAudioProcessor* Processor() override { return &node; }
    LONG GetNodeId() override { return id; }
    void SetNodeId(LONG value) override { id = value; }
    HRESULT GetTrackStreamId(LONG, LONG*) override { return E_INVALIDARG; }
    HRESULT SetPosition(LONGLONG) override { return S_OK; }
    LONGLONG GetPosition() override { return 0; }
    LONG GetLead() override { return 0; }
    LONG GetPlayState() override { return 0; }
    HRESULT ReleaseHeldSamples() override { return S_OK; }
    void ResyncReadAhead() override {}
    void SetOfflinePass(BOOL) override {}
    BOOL IsReadAheadRelocating() override { return FALSE; }

    BOOL IsActive() override { return FALSE; }
    HRESULT RunDiskService() override { return S_OK; }
    LONG GetBitsPerSample() override { return 16; }
    LONG GetSampleRate() override { return 44100; }
    LONG GetStreamCount() override { return 0; }
    HRESULT StartStreams() override { return S_OK; }
    HRESULT SetStreamsScrubMode(LONG) override { return S_OK; }
    BOOL IsScrubbing() override { return FALSE; }
    LONG GetStartPosition() override { return 0; }
    LONG GetCurrentPosition() override { return 0; }
    void SetResumePosition(LONG) override {}
    HRESULT Reprime() override { return S_OK; }
    DWORD WaitReady(DWORD) override { return 0; }
    HRESULT AttachDocument(CAudDocument*) override { return S_OK; }
    HRESULT SetCountIn(BOOL, LONG, LONG, ICountInCallback*) override { return S_OK; }
    BOOL IsCountInDone() override { return TRUE; }

    topotest::SourceNode node;
    LONG id = -1;

private:
    bool* m_gone;
};

class OutputSources final : public ITopologySourceFactory {
public:
    HRESULT CreateAudioSource(CTopologyManager*, ITopologySource** out) override {
        gone = false;
        last = new OutputSource(&gone);
        *out = last;
        return S_OK;
    }
    OutputSource* last = nullptr;  // owned by the graph
    bool gone = false;
};

// Two stereo test tones of the length (seconds, as sox reads it) at a and b.
bool MakeTones(const std::string& a, const std::string& b, const std::string& seconds) {
    return talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + a + " synth " + seconds + " sine 440 sine 660 gain -6") &&
           talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + b + " synth " + seconds + " sine 1000 sine 250 gain -9");
}

// The program's engine opened over the parts, and a new project of it.
struct Session {
    Session(const AppAudioParts& parts, ITrackLink* link)
        : audio(TheWaveDevSet(), parts), engine(&audio), services{.engineObjects = &engine, .trackLink = link} {
        opened = audio.Open(kDriverModeMME, nullptr, nullptr);
        if (opened == kAudioOpenOk) project = CSeq::CreateProject(services, nullptr, TRUE, 0);
    }
    ~Session() {
        if (project) CSeq::Close(project);
        audio.Close();
    }
    // The project's engine document; null without one.
    CAudDocument* Document() { return CProjectEngineObjects::EngineDocument(project->GetAudioDocument()); }
    CProjectGraph* Graph() { return Document() ? static_cast<CProjectGraph*>(Document()->GetGraph()) : nullptr; }
    HRESULT Close() {
        HRESULT hr = CSeq::Close(project);
        project = nullptr;
        return hr;
    }

    CAppAudioEngine audio;
    CProjectEngineObjects engine;
    const ProjectServices services;
    int opened = -1;
    CSeq* project = nullptr;
};

class AppProjectGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    }
    void TearDown() override {
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    AppAudioParts Parts(IBusEffectsBinFactory* bins, ITopologySourceFactory* sources) {
        AppAudioParts parts;
        parts.effectsBins = bins;
        parts.sources = sources;
        parts.audIniPath = ini.c_str();
        return parts;
    }

    // A new track of the session holding the whole file as a clip made a loop (loop mode), in a
    // project at the file's own 120 BPM, so that it plays at its own speed.
    static void LoopModeTrack(clipstest::ModelSession& s, const std::string& file, LONG* track) {
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        TempoEntry tempo;
        MakeTempoEntry(&tempo, 0, 12000);
        ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, tempo));
        ASSERT_NE(s.Source(), nullptr);
        *track = s.NewAudioTrack();
        CStream* clip = s.Import(*track, file, 0);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->GetLoopRemix()->EnableLoopMode(120.0), 1);
    }

    talvotest::TempDir dir;
    std::u16string ini;
    CProjectTrackLink link;
    topotest::Resources resources;  // the main output's name
};

TEST_F(AppProjectGraph, TwoAudioTracksGetTwoTrackBusesPlayingToTheMainOutputAndTheGraphGoesWithTheProject) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    bustest::Bins bins;
    OutputSources sources;
    Session s(Parts(&bins, &sources), &link);
    ASSERT_EQ(s.opened, kAudioOpenOk);
    CSeq* project = s.project;
    ASSERT_NE(project, nullptr);
    CProjectGraph* graph = s.Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    ASSERT_NE(m.HardwareRenderer(), nullptr);
    // The main output and one bus for the one virtual output, named after the device.
    ASSERT_EQ(m.Graph().lists[2].size(), 2u);
    CString name;
    ASSERT_EQ(m.GetBusName(m.Graph().lists[2][1], &name), S_OK);
    EXPECT_NE(std::u16string(name.GetString()).find(u"Virtual Out"), std::u16string::npos);
    ASSERT_NE(sources.last, nullptr);
    EXPECT_EQ(graph->GetOutputSource(), static_cast<IRenderOutputSource*>(sources.last));

    // New tracks take ids the graph's own nodes do not have, as the project hands them out.
    LONG ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.engine.GetTopologyManager(project->GetAudioDocument())->AllocateTrackId(&ids[i], TRUE), S_OK);
        EXPECT_EQ(m.BusObject(ids[i]), nullptr);
        ASSERT_NE(CTrack::Create(project, ids[i], i < 2 ? -1 : 0, 0), nullptr);  // the third is a MIDI track
    }
    // The main output bus is the one that feeds the first port, not the placeholder's.
    const LONG main = m.Graph().lists[2][1];
    ASSERT_EQ(m.Graph().lists[1].size(), 2u);
    for (LONG id : {ids[0], ids[1]}) {
        CAudioBus* bus = m.BusObject(id);
        ASSERT_NE(bus, nullptr) << id;
        EXPECT_EQ(bus->GetBusKind(), 1);
        LONG peer = -1, stream = -1;
        ASSERT_EQ(m.GetConnection(id, bus->Outputs()[0].streamId, &peer, &stream), S_OK);
        EXPECT_EQ(peer, main);
    }
    EXPECT_EQ(m.BusObject(ids[2]), nullptr);
    CAudDocument* doc = s.Document();
    EXPECT_EQ(doc->FindTrack(ids[2]), nullptr);

    // The rebuild learns the tracks from the project.
    TopologyTrackState state;
    ASSERT_EQ(s.audio.TrackStates()->GetTrackState(doc, ids[0], &state), S_OK);
    EXPECT_FALSE(state.midi);
    ASSERT_EQ(s.audio.TrackStates()->GetTrackState(doc, ids[2], &state), S_OK);
    EXPECT_TRUE(state.midi);
    EXPECT_EQ(s.audio.TrackStates()->GetTrackState(doc, 999, &state), S_FALSE);
    EXPECT_EQ(graph->PrepareGraph(0, 1, 0, 0), S_OK);

    // Closing the project lets the graph and its source go (AddressSanitizer sees the rest).
    EXPECT_EQ(s.Close(), S_OK);
    EXPECT_EQ(s.engine.LiveDocuments(), 0);
    EXPECT_TRUE(sources.gone);
    EXPECT_EQ(s.audio.TrackStates()->GetTrackState(doc, ids[0], &state), S_FALSE);
}

// The program's own audio source: each audio track's stream feeds its bus, which plays to the
// port's output bus; the stream goes with the track, and the transport and the loop reach it.
TEST_F(AppProjectGraph, EachAudioTrackGetsAStreamOfTheTracksSourceFeedingItsBus) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    bustest::Bins bins;
    Session s(Parts(&bins, nullptr), &link);
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    CProjectGraph* graph = s.Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    auto* source = dynamic_cast<CTrackGraphSource*>(m.GetAudioSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(graph->TrackSource(), static_cast<IProjectTrackSource*>(source));
    ASSERT_NE(graph->GetOutputPull(), nullptr);

    LONG ids[2] = {};
    for (LONG& id : ids) {
        ASSERT_EQ(s.engine.GetTopologyManager(s.project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
        ASSERT_NE(CTrack::Create(s.project, id, -1, 0), nullptr);
    }
    for (LONG id : ids) {
        LONG stream = -1, peer = -1, input = -1;
        ASSERT_EQ(source->GetTrackStreamId(id, &stream), S_OK) << id;
        ASSERT_EQ(m.GetConnection(source->GetNodeId(), stream, &peer, &input), S_OK) << id;
        EXPECT_EQ(peer, id);
        EXPECT_EQ(input, m.BusObject(id)->Inputs()[0].streamId);
        EXPECT_NE(source->FindTrack(id), nullptr);
    }

    // The engine's buffer length reaches the graph: a rebuild sizes the streams for it.
    EXPECT_EQ(graph->PrepareGraph(1, 1, 0, 0), S_OK);
    EXPECT_EQ(graph->Pause(), S_OK);
    EXPECT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(source->GetPlayState(), 1);
    EXPECT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(source->GetPlayState(), 0);

    CAudDocument* doc = s.Document();
    EXPECT_EQ(doc->SetLoopRange(44100, 88200), S_OK);
    EXPECT_TRUE(source->IsLooping());
    EXPECT_EQ(doc->SetLoopRange(-1, -1), S_OK);
    EXPECT_FALSE(source->IsLooping());

    // A deleted track's stream goes, and nothing of it stays connected.
    const LONG sourceOutputs = LONG(source->Processor()->Outputs().size());
    EXPECT_TRUE(doc->DeleteTrack(ids[0]));
    LONG stream = -1;
    EXPECT_EQ(source->GetTrackStreamId(ids[0], &stream), E_INVALIDARG);
    EXPECT_EQ(source->FindTrack(ids[0]), nullptr);
    EXPECT_EQ(LONG(source->Processor()->Outputs().size()), sourceOutputs - 1);
    EXPECT_EQ(m.BusObject(ids[0]), nullptr);
    EXPECT_EQ(source->GetTrackStreamId(ids[1], &stream), S_OK);
    EXPECT_EQ(graph->PrepareGraph(1, 1, 0, 0), S_OK);
    EXPECT_EQ(s.Close(), S_OK);
}

// The program's engine plays a project: two audio tracks with clips of sox-made files, through
// the graph its documents get (the tracks' streams, the track buses with their empty effects
// chains, the port's output bus, the hardware renderer), pulled by the audio thread into the
// virtual output device. The capture is sox's mix of the clips at the tracks' gains.
TEST_F(AppProjectGraph, TwoAudioTracksPlayToTheDeviceAndBounceOfflineAsSoxMixesThem) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), ref = dir.file("ref.wav");
    const std::string out = dir.file("out.wav"), head = dir.file("head.wav");
    constexpr LONG kLength = 13230, kSecondAt = 4410, kTotal = kLength + kSecondAt;
    ASSERT_TRUE(MakeTones(a, b, "0.3"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + b + " " + dir.file("b-late.wav") + " pad " + std::to_string(kSecondAt) + "s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 0.8 " + a + " -v 0.5 " + dir.file("b-late.wav") + " -b 16 " + ref));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        tracktest::ClipFiles files(dir.file("cache"));
        Session s(Parts(nullptr, nullptr), &link);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CProjectGraph* graph = s.Graph();
        ASSERT_NE(graph, nullptr);
        auto* source = dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource());
        ASSERT_NE(source, nullptr);
        LONG ids[2] = {};
        for (LONG& id : ids) {
            ASSERT_EQ(s.engine.GetTopologyManager(s.project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
            ASSERT_NE(CTrack::Create(s.project, id, -1, 0), nullptr);
            ASSERT_NE(source->FindTrack(id), nullptr);
        }
        {
            CAudioSource::EditGuard guard(source->Source());
            aud::CAudTrack* first = source->FindTrack(ids[0]);
            aud::CAudTrack* second = source->FindTrack(ids[1]);
            first->SetGain(0.8f);
            second->SetGain(0.5f);
            first->PlaceClip(0, files.Clip(a, 0, kLength), nullptr, nullptr, FALSE);
            second->PlaceClip(kSecondAt, files.Clip(b, 0, kLength), nullptr, nullptr, FALSE);
        }
        // The read-ahead times its passes into the disk meter's record of the engine's devices
        // (the device clock here is virtual: the passes take no time by it).
        EXPECT_EQ(&source->Reader().ReadTimer(), &TheWaveDevSet().DiskReadTimer());
        ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kTotal));
        // The same project rendered offline, the devices standing (preparing them again starts
        // the virtual output's file anew: what it played is kept first).
        std::filesystem::copy_file(out, dir.file("played.wav"));
        ASSERT_NO_FATAL_FAILURE(BounceOffline(s.audio, kTotal, dir.file("bounce.wav")));
        EXPECT_EQ(source->Reader().GetUnderrunCount(), 0);
        {
            CAudioSource::EditGuard guard(source->Source());
            for (LONG id : ids) source->FindTrack(id)->RemoveAllClips();
        }
        EXPECT_EQ(s.Close(), S_OK);
    }
    // Within one 16-bit step (sox prints six decimals: one step reads 0.000031).
    EXPECT_LE(ResidueAgainst(ref, dir.file("played.wav"), head, kTotal), 1.0 / 32768 + 1e-6);
    EXPECT_LE(ResidueAgainst(ref, dir.file("bounce.wav"), dir.file("bounce-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// A fast bounce of many long clips outruns the disk thread: each pull reads ahead on the
// bouncing thread first, so no frame is missing (before, the bounce lost clip frames from the
// first read-ahead window's end on, and differed from sox by thousands of steps).
TEST_F(AppProjectGraph, ABounceOfSixteenLongClipsReadsAheadItselfAndEqualsSoxsMix) {
    TALVO_REQUIRE_COMMAND("sox");
    constexpr LONG kTracks = 16, kFrames = 10 * 44100;
    std::vector<std::string> clips;
    std::string inputs;
    for (LONG t = 0; t < kTracks; ++t) {
        clips.push_back(dir.file("t" + std::to_string(t) + ".wav"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + clips.back() + " synth 10 sine " +
                                           std::to_string(200 + 37 * t) + " sine " + std::to_string(300 + 41 * t) +
                                           " vol 0.03"));
        inputs += " -v 1 " + clips.back();
    }
    const std::string ref = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -m" + inputs + " -b 16 " + ref));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        tracktest::ClipFiles files(dir.file("cache"));
        Session s(Parts(nullptr, nullptr), &link);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        auto* source = dynamic_cast<CTrackGraphSource*>(s.Graph()->Manager().GetAudioSource());
        ASSERT_NE(source, nullptr);
        std::vector<LONG> ids(kTracks);
        for (LONG& id : ids) {
            ASSERT_EQ(s.engine.GetTopologyManager(s.project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
            ASSERT_NE(CTrack::Create(s.project, id, -1, 0), nullptr);
            ASSERT_NE(source->FindTrack(id), nullptr);
        }
        {
            CAudioSource::EditGuard guard(source->Source());
            for (LONG t = 0; t < kTracks; ++t)
                source->FindTrack(ids[size_t(t)])->PlaceClip(0, files.Clip(clips[size_t(t)], 0, kFrames), nullptr, nullptr, FALSE);
        }
        ASSERT_NO_FATAL_FAILURE(BounceOffline(s.audio, kFrames, dir.file("bounce.wav")));
        EXPECT_EQ(source->Reader().GetUnderrunCount(), 0);
        {
            CAudioSource::EditGuard guard(source->Source());
            for (LONG id : ids) source->FindTrack(id)->RemoveAllClips();
        }
        EXPECT_EQ(s.Close(), S_OK);
    }
    EXPECT_LE(ResidueAgainst(ref, dir.file("bounce.wav"), dir.file("bounce-head.wav"), kFrames), 1.0 / 32768 + 1e-6);
}

// With the program's own parts (its effects bins, the tracks' streams) an audio track gets its
// bus with an empty chain; the tracks' streams do not answer as the engine's output source (its
// disk service and queries are not theirs yet); without the automation server no engine document
// is made and the project keeps only its track order.
TEST_F(AppProjectGraph, WhatIsAbsentIsAnsweredNotPretended) {
    {
        RegisteredAutomationServer server;
        ASSERT_TRUE(server.registered);
        Session s(Parts(nullptr, nullptr), &link);
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CProjectGraph* graph = s.Graph();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->Manager().Graph().lists[2].size(), 2u);
        auto* tracks = dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource());
        EXPECT_NE(tracks, nullptr);
        EXPECT_EQ(graph->GetOutputSource(), static_cast<IRenderOutputSource*>(tracks));
        LONG id = 0;
        ASSERT_EQ(s.engine.GetTopologyManager(s.project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
        ASSERT_NE(CTrack::Create(s.project, id, -1, 0), nullptr);
        CAudioBus* bus = graph->Manager().BusObject(id);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->GetBusKind(), 1);
        ASSERT_NE(bus->GetFxChain(), nullptr);
        EXPECT_EQ(bus->GetFxChain()->GetCount(), 0);
        EXPECT_NE(s.Document()->FindTrack(id), nullptr);
        EXPECT_EQ(s.Close(), S_OK);
    }
    Session s(Parts(nullptr, nullptr), &link);
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    EXPECT_EQ(s.Document(), nullptr);
    ASSERT_NE(CTrack::Create(s.project, 0, -1, 0), nullptr);
    EXPECT_EQ(s.Close(), S_OK);
    EXPECT_EQ(s.engine.LiveDocuments(), 0);
}

// The project's sample rate goes through its document, not forced: a rate below 1 is refused and
// leaves the rate open; the first rate taken is the document's and its time server's from then
// on, so another is refused and the same one is taken again.
TEST_F(AppProjectGraph, TheProjectsSampleRateGoesThroughItsDocumentWhichKeepsTheRateItTook) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    Session s(Parts(nullptr, nullptr), &link);
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.Document(), nullptr);
    ASSERT_FALSE(s.Document()->IsRateLocked());
    const LONG before = s.Document()->GetSampleRate();
    const struct {
        LONG rate;
        BOOL taken;
        LONG after;  // the document's rate, and the time server's once one is taken
    } steps[] = {{0, FALSE, before}, {-48000, FALSE, before}, {48000, TRUE, 48000}, {44100, FALSE, 48000},
                 {48000, TRUE, 48000}};
    for (const auto& step : steps) {
        EXPECT_EQ(s.project->SetSampleRate(step.rate), step.taken) << step.rate;
        EXPECT_EQ(s.Document()->GetSampleRate(), step.after) << step.rate;
        if (s.Document()->IsRateLocked()) {
            EXPECT_EQ(s.project->GetTimeServer()->GetSampleRate(), step.after) << step.rate;
        }
    }
    EXPECT_TRUE(s.Document()->IsRateLocked());
    EXPECT_EQ(s.Close(), S_OK);
}

}  // namespace

#include "app/documents/ProjectFileParts.h"
#include "audio/clips/ClipComposition.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/Stream.h"

namespace {

// The topology configuration of a native body carries the project graph's topology: written
// from one project's graph and read into another's, the track buses come back with their routes.
TEST_F(AppProjectGraph, TheTopologyConfigurationCarriesTheGraphIntoAnotherProject) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    bustest::Bins bins;
    OutputSources sources;
    Session s(Parts(&bins, &sources), &link);
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    LONG ids[2] = {};
    for (LONG& id : ids) {
        ASSERT_EQ(s.engine.GetTopologyManager(s.project->GetAudioDocument())->AllocateTrackId(&id, TRUE), S_OK);
        ASSERT_NE(CTrack::Create(s.project, id, -1, 0), nullptr);
    }
    // Where each track plays in the first project.
    LONG routes[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        CTopologyManager& first = s.Graph()->Manager();
        CAudioBus* bus = first.BusObject(ids[i]);
        ASSERT_NE(bus, nullptr) << ids[i];
        LONG at = -1;
        ASSERT_EQ(first.GetConnection(ids[i], bus->Outputs()[0].streamId, &routes[i], &at), S_OK) << ids[i];
    }
    ASSERT_NE(s.audio.FileRefs(), nullptr);
    CClipComposition clips(*s.audio.FileRefs(), nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    {
        CProjectFileParts parts(clips, &CProjectEngineObjects::EngineDocument);
        IPersistStreamInit* config = parts.GetChild(s.project, SeqFileChild::TopoConfig, 0);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->Save(stream, TRUE), S_OK);
        parts.ReleaseChild(SeqFileChild::TopoConfig, config);
    }
    EXPECT_EQ(s.Close(), S_OK);

    s.project = CSeq::CreateProject(s.services, nullptr, TRUE, 0);
    ASSERT_NE(s.project, nullptr);
    CProjectGraph* graph = s.Graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->Manager().BusObject(ids[0]), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A file's load starts from fresh metrics and reads its own before this part; the process
    // keeps the last project's (another test's save leaves a legacy bus count behind).
    GetLastProjMetrics().Reset();
    {
        CProjectFileParts parts(clips, &CProjectEngineObjects::EngineDocument);
        IPersistStreamInit* config = parts.GetChild(s.project, SeqFileChild::TopoConfig, 0);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->Load(stream), S_OK);
        parts.ReleaseChild(SeqFileChild::TopoConfig, config);
    }
    stream->Release();
    CTopologyManager& m = graph->Manager();
    for (int i = 0; i < 2; ++i) {
        CAudioBus* bus = m.BusObject(ids[i]);
        ASSERT_NE(bus, nullptr) << ids[i];
        LONG peer = -1, at = -1;
        ASSERT_EQ(m.GetConnection(ids[i], bus->Outputs()[0].streamId, &peer, &at), S_OK) << ids[i];
        EXPECT_NE(routes[i], -1);
        EXPECT_EQ(peer, routes[i]) << ids[i];
    }
}

// A project of the program's own parts has its per-project host and a soft-synth host context,
// which has no graph node to suspend or resume yet and says so.
TEST_F(AppProjectGraph, AProjectOfTheProgramsPartsHasAHostAndASoftSynthContext) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    bustest::Bins bins;
    OutputSources sources;
    CAppAudioEngine audio(TheWaveDevSet(), Parts(&bins, &sources));
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    {
        ASSERT_NE(audio.FileRefs(), nullptr);
        CClipComposition clips(*audio.FileRefs(), nullptr);
        CProjectFileParts parts(clips, &CProjectEngineObjects::EngineDocument);
        CProjectEngineObjects engine(&audio);
        CProjectHostParts host;
        CProjectStripLink strips;
        ProjectServices services;
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.hostParts = &host;
        services.stripLink = &strips;
        services.fileParts = &parts;
        services.audioEvents = &clips.Events();
        services.projectFiles = GetProjectFileFormats();

        CSeq* project = CSeq::CreateProject(services, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        EXPECT_NE(project->GetPerProjectHost(), nullptr);
        ASSERT_NE(project->GetSynthContext(), nullptr);
        EXPECT_EQ(project->GetSynthContext()->ResumeProcessing(TRUE), E_NOTIMPL);
        EXPECT_EQ(project->GetSynthContext()->GetNodeId(), -1);
        EXPECT_EQ(CSeq::Close(project), S_OK);
    }
    audio.Close();
}

// Clips made and edited through the model reach the tracks' streams and play: imported WAV files
// on two audio tracks, one clip moved, one trimmed, one muted, one deleted, clip gains set,
// against sox's mix of the same; a deleted track takes its clips out of the engine.
TEST_F(AppProjectGraph, ClipsMadeAndEditedInTheModelPlayAsSoxMixesThem) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), c = dir.file("c.wav"), ref = dir.file("ref.wav");
    constexpr LONG kLength = 13230, kMovedTo = 2205, kSecondAt = 4410, kTrim = 441, kTotal = kSecondAt + kLength;
    ASSERT_TRUE(MakeTones(a, b, "0.3"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + c + " synth 0.3 square 100 gain -3"));
    // a moved to kMovedTo at 0.8; b at kSecondAt with its first kTrim frames trimmed away, at 0.5.
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + dir.file("a-late.wav") + " pad " + std::to_string(kMovedTo) + "s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + b + " " + dir.file("b-late.wav") + " trim " + std::to_string(kTrim) +
                                       "s pad " + std::to_string(kSecondAt + kTrim) + "s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 0.8 " + dir.file("a-late.wav") + " -v 0.5 " +
                                       dir.file("b-late.wav") + " -b 16 " + ref));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(dynamic_cast<CProjectAudioBridge*>(s.project->GetAudioBridge()), nullptr);
        const LONG first = s.NewAudioTrack(), second = s.NewAudioTrack();
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);

        CStream* clipA = s.Import(first, a, 0);
        CStream* muted = s.Import(first, c, 0);
        CStream* deleted = s.Import(second, c, 0);
        CStream* clipB = s.Import(second, b, kSecondAt);
        ASSERT_TRUE(clipA && muted && deleted && clipB);
        EXPECT_EQ(source->FindTrack(first)->Clips().GetCount(), 2);
        EXPECT_EQ(source->FindTrack(second)->Clips().GetCount(), 2);

        // The edits, each through the model.
        ASSERT_EQ(clipA->MoveAbsStartTo(clipstest::SampleTime(s.project, kMovedTo)), S_OK);
        ASSERT_EQ(clipB->SetAbsoluteContentStart(clipstest::SampleTime(s.project, kSecondAt + kTrim)), S_OK);
        clipstest::SetClipGain(clipA, 0.8f);
        clipstest::SetClipGain(clipB, 0.5f);
        clipstest::SetClipMuted(muted, TRUE);
        CStream::Destroy(deleted);

        const aud::CAudTrack* one = source->FindTrack(first);
        const aud::CAudTrack* two = source->FindTrack(second);
        ASSERT_EQ(one->Clips().GetCount(), 2);
        ASSERT_EQ(two->Clips().GetCount(), 1);
        EXPECT_EQ(two->Clips().At(0).playStart, kSecondAt + kTrim);
        EXPECT_EQ(two->Clips().At(0).playEnd, kSecondAt + kLength);
        bool movedFound = false;
        for (LONG i = 0; i < one->Clips().GetCount(); ++i)
            movedFound = movedFound || one->Clips().At(i).event.GetStart() == kMovedTo;
        EXPECT_TRUE(movedFound);

        ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kTotal));

        // A deleted track's clips leave the engine with it.
        CTrack* track = nullptr;
        ASSERT_EQ(s.project->GetTrackById(second, &track), S_OK);
        CTrack::Detach(track);  // deletes it
        EXPECT_EQ(source->FindTrack(second), nullptr);
        EXPECT_EQ(s.Document()->FindTrack(second), nullptr);
    }
    // Within one 16-bit step (sox prints six decimals: one step reads 0.000031).
    EXPECT_LE(ResidueAgainst(ref, dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// A track muted by the transport through the model reaches its engine track through the engine
// link and is not heard; solo reaches every engine track, and an exchange of two tracks keeps each
// engine track's own mute and solo.
TEST_F(AppProjectGraph, ATrackMutedThroughTheModelIsSilentInTheEngineAndSoloReachesItsEngineTrack) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), ref = dir.file("ref.wav");
    constexpr LONG kLength = 13230;
    ASSERT_TRUE(MakeTones(a, b, "0.3"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D " + a + " -b 16 " + ref));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG first = s.NewAudioTrack(), second = s.NewAudioTrack();
        ASSERT_TRUE(s.Import(first, a, 0) && s.Import(second, b, 0));
        CTrack* muted = nullptr;
        ASSERT_EQ(s.project->GetTrackById(second, &muted), S_OK);
        ASSERT_EQ(muted->GetStrip().SetMuteState(CStrip::kMuteTransport, 0), S_OK);
        EXPECT_EQ(source->FindTrack(second)->GetMute(), 1u);
        EXPECT_EQ(source->FindTrack(first)->GetMute(), 0u);
        ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kLength));

        // An explicit mute is the mixer's, not the engine track's.
        ASSERT_EQ(muted->GetStrip().SetMuteState(CStrip::kMuteExplicit, CStrip::kMuteTransport), S_OK);
        EXPECT_EQ(source->FindTrack(second)->GetMute(), 0u);
        ASSERT_EQ(muted->GetStrip().SetMuteState(CStrip::kMuteTransport, CStrip::kMuteExplicit), S_OK);
        muted->GetStrip().SetSolo(TRUE);
        EXPECT_TRUE(source->FindTrack(second)->GetSolo());
        EXPECT_FALSE(source->FindTrack(first)->GetSolo());
        CTrack* other = nullptr;
        ASSERT_EQ(s.project->GetTrackById(first, &other), S_OK);
        auto* bridge = dynamic_cast<CProjectAudioBridge*>(s.project->GetAudioBridge());
        ASSERT_NE(bridge, nullptr);
        source->FindTrack(first)->SetGain(0.25f);
        bridge->SwapEngineTracks(other, muted);
        EXPECT_EQ(source->FindTrack(second)->GetGain(), 0.25f);
        EXPECT_EQ(source->FindTrack(second)->GetMute(), 1u);
        EXPECT_TRUE(source->FindTrack(second)->GetSolo());
        EXPECT_EQ(source->FindTrack(first)->GetMute(), 0u);
        EXPECT_FALSE(source->FindTrack(first)->GetSolo());
        // The engine link lets the project's document go from the render engine and makes it
        // the one it plays again.
        CRenderEngine* render = CRenderEngineRef(s.audio.RenderGate()).get();
        ASSERT_NE(render, nullptr);
        CAudDocument* playing = nullptr;
        EXPECT_EQ(bridge->Link().DeactivateDocument(), S_OK);
        EXPECT_EQ(s.engine.GetEngineSeq(), nullptr);
        EXPECT_EQ(render->GetDocument(&playing), S_FALSE);
        EXPECT_EQ(bridge->Link().ActivateDocument(1), S_OK);
        EXPECT_EQ(s.engine.GetEngineSeq(), s.project);
        EXPECT_EQ(render->GetDocument(&playing), S_OK);
        EXPECT_EQ(playing, s.Document());
    }
    // Only the first track is heard: within one 16-bit step of its file.
    EXPECT_LE(ResidueAgainst(ref, dir.file("out.wav"), dir.file("head.wav"), kLength), 1.0 / 32768 + 1e-6);
}

// The largest sample of the capture within [from, to) frames, as sox's stats reads it.
double MaxLevelOf(const std::string& capture, LONG from, LONG to) {
    const std::string stats = talvotest::ToolOutput("sox " + capture + " -n trim " + std::to_string(from) + "s " +
                                                    std::to_string(to - from) + "s stats 2>&1");
    const size_t at = stats.find("Max level");
    EXPECT_NE(at, std::string::npos) << stats;
    return at == std::string::npos ? -1.0 : std::atof(stats.c_str() + at + 9);
}

// A clip's gain set through the model while the device plays reaches the engine by itself: what
// is heard after the edit has that gain.
TEST_F(AppProjectGraph, AClipGainSetInTheModelWhilePlayingIsHeard) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav");
    constexpr LONG kLength = 66150, kEditAt = 11025, kHeardBy = 44100;
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + a + " synth 1.5 sine 440 sine 660 gain -6"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG id = s.NewAudioTrack();
        ASSERT_GE(id, 0);
        CStream* clip = s.Import(id, a, 0);
        ASSERT_NE(clip, nullptr);
        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        // The device stands still while the edit is made, however long a busy machine takes.
        clipstest::VirtualDeviceClock clock;
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        ASSERT_NO_FATAL_FAILURE(clipstest::StepDeviceTo(*source, kEditAt));
        clipstest::SetClipGain(clip, 0.0f);
        ASSERT_NO_FATAL_FAILURE(clipstest::StepDeviceTo(*source, kLength));
        EXPECT_GE(TheWaveDevSet().GetPosition(), kLength);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
    }
    EXPECT_GT(MaxLevelOf(dir.file("out.wav"), 0, kEditAt / 2), 0.4);
    EXPECT_EQ(MaxLevelOf(dir.file("out.wav"), kHeardBy, kLength), 0.0);
}

TEST_F(AppProjectGraph, ATrackMovedToAnotherProjectTakesItsClipsIntoThatProjectsEngine) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), ref = dir.file("ref.wav");
    constexpr LONG kLength = 8820, kSecondAt = 4410, kMovedTo = 6615, kTotal = kMovedTo + kLength;
    ASSERT_TRUE(MakeTones(a, b, "0.2"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + b + " " + dir.file("b-late.wav") + " pad " + std::to_string(kMovedTo) + "s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 1 " + a + " -v 1 " + dir.file("b-late.wav") + " -b 16 " + ref));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        const LONG id = s.NewAudioTrack();
        ASSERT_GE(id, 0);
        ASSERT_NE(s.Import(id, a, 0), nullptr);
        CStream* second = s.Import(id, b, kSecondAt);
        ASSERT_NE(second, nullptr);
        CTrackGraphSource* from = s.Source();
        ASSERT_NE(from, nullptr);
        ASSERT_EQ(from->FindTrack(id)->Clips().GetCount(), 2);

        CSeq* other = CSeq::CreateProject(s.services, nullptr, TRUE, 0);
        ASSERT_NE(other, nullptr);
        CTrackGraphSource* to = clipstest::SourceOf(other);
        ASSERT_NE(to, nullptr);
        ASSERT_NE(to, from);
        CTrack* track = nullptr;
        ASSERT_EQ(s.project->GetTrackById(id, &track), S_OK);
        track->MoveToProject(other);

        // The old engine document lets the track go; the new one plays its clips.
        EXPECT_EQ(from->FindTrack(id), nullptr);
        EXPECT_EQ(s.Document()->FindTrack(id), nullptr);
        CAudDocument* otherDocument = CProjectEngineObjects::EngineDocument(other->GetAudioDocument());
        ASSERT_NE(otherDocument, nullptr);
        EXPECT_NE(otherDocument->FindTrack(id), nullptr);
        ASSERT_NE(to->FindTrack(id), nullptr);
        EXPECT_EQ(to->FindTrack(id)->Clips().GetCount(), 2);

        // Edits after the move reach the new engine, not the old one.
        ASSERT_EQ(second->MoveAbsStartTo(clipstest::SampleTime(other, kMovedTo)), S_OK);
        bool moved = false;
        for (LONG i = 0; i < to->FindTrack(id)->Clips().GetCount(); ++i)
            moved = moved || to->FindTrack(id)->Clips().At(i).event.GetStart() == kMovedTo;
        EXPECT_TRUE(moved);

        s.engine.SetEngineSeq(other);
        ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *to, kTotal));
        s.engine.SetEngineSeq(nullptr);
        EXPECT_EQ(CSeq::Close(other), S_OK);
    }
    EXPECT_LE(ResidueAgainst(ref, dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// The render engine drives the tracks' streams through their output-source face: they answer
// for the document the engine attached, run while the graph runs, and report where they play.
// The engine's dezipper and meter settings reach the graph's mixers and its hardware renderer.
TEST_F(AppProjectGraph, TheTracksStreamsAreTheRenderEnginesOutputSourceAndTheGraphTakesTheMixerSettings) {
    TALVO_REQUIRE_COMMAND("sox");
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=50\nMixDezipperUsec=120\nGapDezipperUsec=900\n"
                                          "MeterFrameSizeMS=25\n[Aud]\nDataDir=" << dir.file("data") << "\n";
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_TRUE(MakeTones(a, b, "1"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    clipstest::ModelSession s(Parts(nullptr, nullptr));
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    const LONG first = s.NewAudioTrack(), second = s.NewAudioTrack();
    ASSERT_GE(second, 0);
    ASSERT_NE(s.Import(first, a, 0), nullptr);
    ASSERT_NE(s.Import(second, b, 0), nullptr);
    CTrackGraphSource* source = s.Source();
    ASSERT_NE(source, nullptr);
    auto* graph = static_cast<CProjectGraph*>(s.Document()->GetGraph());
    ASSERT_EQ(graph->GetOutputSource(), static_cast<IRenderOutputSource*>(source));
    EXPECT_EQ(source->GetStreamCount(), 2);
    EXPECT_EQ(source->GetSampleRate(), 44100);

    ASSERT_FALSE(graph->Manager().Graph().buses.empty());
    for (auto& [id, bus] : graph->Manager().Graph().buses) {
        ASSERT_NE(bus->Mixer(), nullptr) << id;
        EXPECT_EQ(bus->Mixer()->Services().mixDezipperUsec, 120) << id;
        EXPECT_EQ(bus->Mixer()->Services().gapDezipperUsec, 900) << id;
        EXPECT_EQ(bus->Mixer()->Services().meterFrameSizeMs, 25) << id;
    }
    ASSERT_NE(graph->Manager().HardwareRenderer(), nullptr);
    EXPECT_EQ(graph->Manager().HardwareRenderer()->GetMeterFrameSizeMs(), 25);

    // Only its own graph's document is taken.
    CSeq* other = CSeq::CreateProject(s.services, nullptr, TRUE, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(source->AttachDocument(CProjectEngineObjects::EngineDocument(other->GetAudioDocument())), E_UNEXPECTED);
    EXPECT_EQ(source->AttachDocument(nullptr), E_UNEXPECTED);
    EXPECT_EQ(CSeq::Close(other), S_OK);
    s.engine.SetEngineSeq(s.project);
    EXPECT_EQ(source->GetDocument(), s.Document());

    IWaveDev* dev = s.audio.WaveDev();
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(source->IsActive());
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    EXPECT_EQ(source->GetStreamMode(), 1);  // the facade's start streams clips
    EXPECT_EQ(source->GetStartPosition(), 0);
    EXPECT_EQ(source->WaitReady(0), DWORD(WAIT_OBJECT_0));
    ASSERT_EQ(dev->RunDevices(), S_OK);
    EXPECT_TRUE(source->IsActive());
    for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < 22050; ++i) Sleep(2);
    const LONG played = source->GetCurrentPosition();
    EXPECT_GE(played, 22050);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    EXPECT_FALSE(source->IsActive());
    EXPECT_GE(source->GetCurrentPosition(), played);
    s.engine.SetEngineSeq(nullptr);
}

}  // namespace

namespace {

// A project with nothing to play (no audio track, or tracks without clips) still streams: every
// device buffer is queued each cycle, so the transport position runs with the device clock and
// the capture is silence as long as what was played.
TEST_F(AppProjectGraph, AProjectWithNothingToPlayStreamsSilenceAndThePositionRuns) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    struct Case {
        const char* name;
        int tracks;
    };
    for (const Case c : {Case{"no audio track", 0}, Case{"two audio tracks without clips", 2}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.wav");
        std::filesystem::remove(out);
        RegisteredAutomationServer server;
        ASSERT_TRUE(server.registered);
        LONGLONG first = 0, later = 0, last = 0, buffer = 0;
        {
            clipstest::ModelSession s(Parts(nullptr, nullptr));
            ASSERT_EQ(s.opened, kAudioOpenOk);
            ASSERT_NE(s.project, nullptr);
            for (int t = 0; t < c.tracks; ++t) ASSERT_GE(s.NewAudioTrack(), 0);
            IWaveDev* dev = s.audio.WaveDev();
            ASSERT_NE(dev, nullptr);
            ASSERT_EQ(dev->Start(0, TRUE), S_OK);
            ASSERT_EQ(dev->RunDevices(), S_OK);
            // Bounded waits: 10 s at most each.
            for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < 11025; ++i) Sleep(2);
            ASSERT_EQ(dev->GetPosition(&first), S_OK);
            for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < first + 11025; ++i) Sleep(2);
            ASSERT_EQ(dev->GetPosition(&later), S_OK);
            buffer = TheWaveDevSet().m_bufferFrames;
            ASSERT_EQ(dev->GetPosition(&last), S_OK);
            EXPECT_EQ(dev->Stop(TRUE), S_OK);
        }
        EXPECT_GE(first, 11025);
        EXPECT_GE(later, first + 11025) << "the position follows the device clock";
        // The device played up to where it stood when stopped, and all of it is silent.
        const LONGLONG captured = std::atoll(talvotest::ToolOutput("soxi -s " + out + " 2>&1").c_str());
        EXPECT_GE(captured, last);
        EXPECT_LE(captured, last + 4 * buffer);
        const std::string stats = talvotest::ToolOutput("sox " + out + " -n stats 2>&1");
        const size_t at = stats.find("Max level");
        ASSERT_NE(at, std::string::npos) << stats;
        EXPECT_EQ(std::atof(stats.c_str() + at + 9), 0.0) << stats;
    }
}

// Appends a loop record chunk, laid out by hand: flags, root note, two unused fields, beats,
// meter and tempo, to a WAV made by sox, and mends the RIFF size.
bool AppendLoopChunk(const std::string& path, uint16_t root, uint32_t beats, float tempo, uint32_t flags = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (bytes.size() < 44) return false;
    auto put = [&bytes](const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n); };
    const uint32_t size = 24, zero = 0;
    const uint16_t none = 0, meter = 4;
    put("acid", 4);
    put(&size, 4);
    put(&flags, 4);
    put(&root, 2);
    put(&none, 2);
    put(&zero, 4);
    put(&beats, 4);
    put(&meter, 2);
    put(&meter, 2);
    put(&tempo, 4);
    const uint32_t riff = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riff, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// A 4-beat loop of 2 s with a loop record (sox's 16 bursts a sixteenth apart, the first louder),
// on an audio track of a project at 120 and at 60 BPM, made a beat loop through the model's clip
// loop settings: the track plays it on a loop stream in the project's tempo. On the device a
// cycle lasts 2 s and 4 s (each cycle is the next, sample for sample, and not the one half a
// cycle on), and aubioonset finds the 16 slice onsets of each cycle 125 ms and 250 ms apart.
TEST_F(AppProjectGraph, ALoopClipOfTheModelPlaysOnALoopStreamInTheProjectsTempo) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("aubioonset");
    const std::string loop = dir.file("loop.wav");
    // Each slot 5512 frames: 16 frames of silence, a 2000-frame burst, silence; 8 frames at the end.
    const std::string burst = " synth 2000s sine 1000 fade q 0 0 1990s pad 16s 3496s";
    ASSERT_TRUE(talvotest::CheckPasses("sox -r 44100 -c 2 -n -b 16 " + dir.file("loud.wav") + burst + " gain -3"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -r 44100 -c 2 -n -b 16 " + dir.file("soft.wav") + burst + " gain -7"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("soft.wav") + " " + dir.file("rest.wav") + " repeat 14"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("loud.wav") + " " + dir.file("rest.wav") + " " + loop + " pad 0 8s"));
    ASSERT_EQ(talvotest::ToolOutput("soxi -s " + loop), "88200\n");
    ASSERT_TRUE(AppendLoopChunk(loop, 60, 4, 120.0f));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    for (LONG bpm : {120, 60}) {
        SCOPED_TRACE(bpm);
        const LONG cycle = 2 * 44100 * 120 / bpm;
        {
            clipstest::ModelSession s(Parts(nullptr, nullptr));
            ASSERT_EQ(s.opened, kAudioOpenOk);
            ASSERT_NE(s.project, nullptr);
            TempoEntry tempo;
            MakeTempoEntry(&tempo, 0, bpm * 100);
            ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, tempo));
            CTrackGraphSource* source = s.Source();
            ASSERT_NE(source, nullptr);
            const LONG track = s.NewAudioTrack();
            ASSERT_GE(track, 0);
            CStream* clip = s.Import(track, loop, 0);
            ASSERT_NE(clip, nullptr);
            // A clip that does not loop plays on the track's clip list.
            EXPECT_EQ(source->FindTrackLoop(track), nullptr);
            EXPECT_EQ(source->FindTrack(track)->Clips().GetCount(), 1);
            ASSERT_EQ(clip->GetLoopRemix()->EnableBeatMode(4), 1);
            const CLoopRemixStream* stream = source->FindTrackLoop(track);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(source->FindTrack(track)->Clips().GetCount(), 0);
            EXPECT_EQ(stream->GetSlices().size(), 16u);
            ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, 2 * cycle));
        }
        const std::string out = dir.file("out.wav"), two = dir.file("two" + std::to_string(bpm) + ".wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + two + " trim 0 " + std::to_string(2 * cycle) + "s"));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + dir.file("a.wav") + " trim 0 " + std::to_string(cycle) + "s"));
        for (const auto& [from, equal] : {std::pair{cycle, true}, std::pair{cycle / 2, false}}) {
            const std::string b = dir.file("b.wav");
            ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + b + " trim " + std::to_string(from) + "s " +
                                               std::to_string(cycle) + "s"));
            const double residue = ResidueAgainst(dir.file("a.wav"), b, dir.file("head.wav"), cycle);
            if (equal) {
                EXPECT_EQ(residue, 0.0) << "a cycle lasts " << cycle << " frames";
            } else {
                EXPECT_GT(residue, 0.1) << "half a cycle on is another place of the loop";
            }
        }
        ASSERT_NO_FATAL_FAILURE(talvotest::ExpectOnsetsApart(two, 32, 0.125 * 120.0 / double(bpm)));
    }
}

// Two loop tracks of 0.25 s tones on loop streams, the second muted by the transport through the
// model: the engine link's mute reaches its loop stream, which is silent and takes no share of
// the level, so the first plays at its full level alone. Unmuted, both play at sqrt(1 / 2), as
// sox mixes them.
TEST_F(AppProjectGraph, ALoopTrackMutedByTheTransportIsSilentAndUnmutedItPlays) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    constexpr LONG kCycle = 11025, kTotal = 2 * kCycle;
    ASSERT_TRUE(MakeTones(a, b, "0.25"));
    ASSERT_EQ(talvotest::ToolOutput("soxi -s " + a), std::to_string(kCycle) + "\n");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + dir.file("alone.wav") + " repeat 1"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 0.70710678 " + a + " -v 0.70710678 " + b + " -b 16 " +
                                       dir.file("both.wav") + " repeat 1"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "unmuted");
        {
            clipstest::ModelSession s(Parts(nullptr, nullptr));
            ASSERT_EQ(s.opened, kAudioOpenOk);
            ASSERT_NE(s.project, nullptr);
            CTrackGraphSource* source = s.Source();
            ASSERT_NE(source, nullptr);
            const LONG first = s.NewAudioTrack(), second = s.NewAudioTrack();
            CStream* one = s.Import(first, a, 0);
            CStream* two = s.Import(second, b, 0);
            ASSERT_TRUE(one && two);
            ASSERT_EQ(one->GetLoopRemix()->EnableLoopMode(120.0), 1);
            ASSERT_EQ(two->GetLoopRemix()->EnableLoopMode(120.0), 1);
            ASSERT_NE(source->FindTrackLoop(first), nullptr);
            ASSERT_NE(source->FindTrackLoop(second), nullptr);
            CTrack* track = nullptr;
            ASSERT_EQ(s.project->GetTrackById(second, &track), S_OK);
            ASSERT_EQ(track->GetStrip().SetMuteState(CStrip::kMuteTransport, 0), S_OK);
            if (!muted) {
                ASSERT_EQ(track->GetStrip().SetMuteState(0, CStrip::kMuteTransport), S_OK);
            }
            EXPECT_EQ(source->FindTrack(second)->GetMute(), muted ? 1u : 0u);
            ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kTotal));
            EXPECT_EQ(source->Source().GetSoundingLoopCount(), muted ? 1 : 2);
        }
        const std::string ref = dir.file(muted ? "alone.wav" : "both.wav");
        EXPECT_LE(ResidueAgainst(ref, dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
}

// A loop track with a time offset: its loop starts that many frames later on the timeline (silent
// before), or, moved earlier, is already that far into its first repetition at the start, sample
// for sample as sox pads or trims the repeated tone. The loop is two beats at 120 BPM; half a beat
// is 11025 frames; the tone sweeps, so every phase of the loop is another sample.
TEST_F(AppProjectGraph, ALoopTrackPlaysMovedByItsTimeOffset) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = dir.file("sweep.wav");
    constexpr LONG kCycle = 44100, kShift = 11025, kTotal = 2 * kCycle;
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth 1 sine 200-2000 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + dir.file("repeated.wav") + " repeat 3"));
    // Each reference as long as what is compared.
    const std::string frames = std::to_string(kTotal) + "s";
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("repeated.wav") + " " + dir.file("later.wav") + " pad " +
                                       std::to_string(kShift) + "s trim 0s " + frames));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("repeated.wav") + " " + dir.file("earlier.wav") + " trim " +
                                       std::to_string(kShift) + "s " + frames));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("repeated.wav") + " " + dir.file("still.wav") + " trim 0s " + frames));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    const struct {
        int halfBeats;
        const char* ref;
    } cases[] = {{1, "later.wav"}, {-1, "earlier.wav"}, {0, "still.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        {
            clipstest::ModelSession s(Parts(nullptr, nullptr));
            LONG id = -1;
            ASSERT_NO_FATAL_FAILURE(LoopModeTrack(s, tone, &id));
            CTrackGraphSource* source = s.Source();
            ASSERT_NE(source->FindTrackLoop(id), nullptr);
            CTrack* track = nullptr;
            ASSERT_EQ(s.project->GetTrackById(id, &track), S_OK);
            const LONG ticks = c.halfBeats * s.project->GetTimebase() / 2;
            track->GetStrip().SetTimeOffset(&ticks);
            EXPECT_EQ(source->FindTrack(id)->GetTimeOffsetFrames(), c.halfBeats * kShift);
            ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kTotal));
        }
        EXPECT_LE(ResidueAgainst(dir.file(c.ref), dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
}

// A 0.5 s tone (one beat at the project's 120 BPM) whose loop record marks it a one-shot, made a loop through the model's clip loop
// settings: its loop track plays it once from the start and is silent after it, as sox pads it;
// the same tone without the mark repeats. The finished one-shot is let go at the next edit, on
// this thread.
TEST_F(AppProjectGraph, AOneShotLoopFilePlaysOnceWhereALoopRepeats) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    constexpr LONG kCycle = 22050, kTotal = 3 * kCycle;
    ASSERT_TRUE(MakeTones(a, b, "0.5"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + dir.file("once.wav") + " pad 0 " + std::to_string(2 * kCycle) + "s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + dir.file("thrice.wav") + " repeat 2"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    struct Case {
        const char* name;
        uint32_t flags;
        const char* ref;
    };
    for (const Case c : {Case{"one-shot", 1, "once.wav"}, Case{"loop", 0, "thrice.wav"}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string("tone") + std::to_string(c.flags) + ".wav");
        std::filesystem::copy_file(a, file, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(AppendLoopChunk(file, 60, 1, 120.0f, c.flags));
        {
            clipstest::ModelSession s(Parts(nullptr, nullptr));
            LONG track = -1;
            ASSERT_NO_FATAL_FAILURE(LoopModeTrack(s, file, &track));
            CTrackGraphSource* source = s.Source();
            CLoopRemixStream* loop = source->FindTrackLoop(track);
            ASSERT_NE(loop, nullptr);
            ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, kTotal));
            EXPECT_EQ(loop->IsFinished(), c.flags == 1);
            { CAudioSource::EditGuard edit(source->Source()); }
            EXPECT_EQ(loop->HasContent(), c.flags != 1) << "a finished one-shot is let go at the next edit";
        }
        EXPECT_LE(ResidueAgainst(dir.file(c.ref), dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
}

// A one-shot loop track whose other clip is edited while the one-shot plays and after it ended
// (each edit rebuilds the track's loop from the model): it plays once from the start, sample for
// sample as sox pads it, and stays silent after its end; nothing triggers it again.
TEST_F(AppProjectGraph, EditsBesideAOneShotLeaveItsPlayStateAlone) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), file = dir.file("shot.wav");
    constexpr LONG kCycle = 22050, kTotal = 3 * kCycle;
    ASSERT_TRUE(MakeTones(a, b, "0.5"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + dir.file("once.wav") + " pad 0 " + std::to_string(2 * kCycle) + "s"));
    std::filesystem::copy_file(a, file, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(AppendLoopChunk(file, 60, 1, 120.0f, 1));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        LONG track = -1;
        ASSERT_NO_FATAL_FAILURE(LoopModeTrack(s, file, &track));
        CTrackGraphSource* source = s.Source();
        // Another clip of the track, no loop: a loop track plays only its loop.
        CStream* other = s.Import(track, b, kCycle);
        ASSERT_NE(other, nullptr);
        CLoopRemixStream* loop = source->FindTrackLoop(track);
        ASSERT_NE(loop, nullptr);
        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        auto until = [](LONG frames) {
            for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < frames; ++i) Sleep(2);
        };
        const float gains[] = {0.5f, 0.25f, 0.125f};
        const LONG at[] = {kCycle / 3, 2 * kCycle / 3, 3 * kCycle / 2};  // two while it plays, one after its end
        for (int e = 0; e < 3; ++e) {
            until(at[e]);
            clipstest::SetClipGain(other, gains[e]);
            EXPECT_EQ(source->FindTrackLoop(track), loop);
        }
        until(kTotal + TheWaveDevSet().m_bufferFrames);
        EXPECT_GE(TheWaveDevSet().GetPosition(), kTotal);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
        EXPECT_EQ(source->GetDroppedBuffers(), 0);
        EXPECT_TRUE(loop->IsFinished() || !loop->HasContent());
    }
    EXPECT_LE(ResidueAgainst(dir.file("once.wav"), dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// The project's tempo map edited again and again on this thread while a beat loop streams on
// the audio thread and its workers: the loop streams read a copy of the map swapped in at each
// edit, never the map being edited (the thread sanitizer watches), and after the last edit the
// loop follows it: the slices' onsets of a whole cycle fall 250 ms apart at 60 BPM.
TEST_F(AppProjectGraph, TempoEditsWhileALoopStreamsReachItThroughACopyOfTheMap) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("aubioonset");
    const std::string loop = dir.file("loop.wav");
    const std::string burst = " synth 2000s sine 1000 fade q 0 0 1990s pad 16s 3496s";
    ASSERT_TRUE(talvotest::CheckPasses("sox -r 44100 -c 2 -n -b 16 " + dir.file("soft.wav") + burst + " gain -7"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("soft.wav") + " " + loop + " repeat 15 pad 0 8s"));
    ASSERT_EQ(talvotest::ToolOutput("soxi -s " + loop), "88200\n");
    ASSERT_TRUE(AppendLoopChunk(loop, 60, 4, 120.0f));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    const LONG cycle = 4 * 44100;  // at 60 BPM
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG track = s.NewAudioTrack();
        CStream* clip = s.Import(track, loop, 0);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->GetLoopRemix()->EnableBeatMode(4), 1);
        ASSERT_NE(source->FindTrackLoop(track), nullptr);
        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        // Edits with several entries, so the map's array is made again each time.
        for (int i = 0; i < 200; ++i) {
            TempoEntry first, later;
            MakeTempoEntry(&first, 0, i % 2 ? 6000 : 12000);
            MakeTempoEntry(&later, 960 * (1 + i % 7), 9000);
            ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, first));
            ASSERT_TRUE(s.project->GetTempoMap()->SetTempoEntry(s.project, later, nullptr));
        }
        TempoEntry tempo;
        MakeTempoEntry(&tempo, 0, 6000);
        ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, tempo));
        // After the last edit, a whole cycle at 60 BPM: the first one starting a second past the
        // position, as what the device had queued and the loop had rendered before the edit plays
        // out first. (The next cycle's start could lie in that, still at the edits' 90 BPM.)
        const LONG from = TheWaveDevSet().GetPosition();
        const LONG start = ((from + 44100) / cycle + 1) * cycle;
        for (int i = 0; i < 10000 && TheWaveDevSet().GetPosition() < start + cycle; ++i) Sleep(2);
        EXPECT_GE(TheWaveDevSet().GetPosition(), start + cycle);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
        EXPECT_EQ(source->GetDroppedBuffers(), 0);
        const std::string out = dir.file("out.wav"), one = dir.file("one.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + one + " trim " + std::to_string(start) + "s " +
                                           std::to_string(cycle) + "s"));
        ASSERT_NO_FATAL_FAILURE(talvotest::ExpectOnsetsApart(one, 16, 0.25));
    }
}

// A clip edit on a loop track (its source tempo, its place on the timeline) rebuilds the track's loop
// from the model, which keeps the frames it read: the loop stream's resident frames stay where
// they were. Another file in the clip is read.
TEST_F(AppProjectGraph, AClipEditOnALoopTrackKeepsTheFramesItsLoopRead) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_TRUE(MakeTones(a, b, "0.25"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    clipstest::ModelSession s(Parts(nullptr, nullptr));
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    CTrackGraphSource* source = s.Source();
    ASSERT_NE(source, nullptr);
    const LONG track = s.NewAudioTrack();
    CStream* clip = s.Import(track, a, 0);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetLoopRemix()->EnableLoopMode(120.0), 1);
    const CLoopRemixStream* loop = source->FindTrackLoop(track);
    ASSERT_NE(loop, nullptr);
    const float* frames = loop->GetResidentFrames();
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(clip->GetLoopRemix()->SetSourceTempo(100.0), 1);
    clip->SetStart(clipstest::SampleTime(s.project, 4410));
    ASSERT_EQ(source->FindTrackLoop(track), loop);
    EXPECT_EQ(loop->GetResidentFrames(), frames);
    // A second track's loop of the other file is read, and the first keeps its frames.
    const LONG other = s.NewAudioTrack();
    CStream* second = s.Import(other, b, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetLoopRemix()->EnableLoopMode(120.0), 1);
    ASSERT_NE(source->FindTrackLoop(other), nullptr);
    EXPECT_NE(source->FindTrackLoop(other)->GetResidentFrames(), frames);
    EXPECT_EQ(loop->GetResidentFrames(), frames);
}

// The median pitch aubiopitch hears in [from, from + frames) of a WAV (Hz; 0 when none).
double MedianPitchOf(const std::string& wav, const std::string& part, LONG from, LONG frames) {
    if (!talvotest::CheckPasses("sox " + wav + " " + part + " trim " + std::to_string(from) + "s " +
                                std::to_string(frames) + "s"))
        return 0.0;
    std::istringstream lines(talvotest::ToolOutput("aubiopitch -i " + part));
    std::vector<double> hz;
    for (double t, f; lines >> t >> f;)
        if (f > 0.0) hz.push_back(f);
    if (hz.empty()) return 0.0;
    std::sort(hz.begin(), hz.end());
    return hz[hz.size() / 2];
}

// A pitch-following loop of A 440 (its loop record's root note A) on a loop track of a project at
// 120 BPM whose key is C (the marker map's default for no sharps or flats): it sounds a minor
// third up. A marker with the pitch A at beat 3 (1 s), put in while the loop track exists, moves
// it back to 440 Hz from there on (aubiopitch, within 1 %).
TEST_F(AppProjectGraph, APitchFollowingLoopMovesToTheKeyTheMarkersGive) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("aubiopitch");
    const std::string loop = dir.file("a440.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -r 44100 -c 2 -n -b 16 " + loop + " synth 1 sine 440 gain -6"));
    ASSERT_TRUE(AppendLoopChunk(loop, 69, 2, 120.0f, 2));  // the root note is valid: the loop follows the key
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        TempoEntry tempo;
        MakeTempoEntry(&tempo, 0, 12000);
        ASSERT_TRUE(s.project->GetTempoMap()->ResetToEntry(s.project, tempo));
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        const LONG track = s.NewAudioTrack();
        CStream* clip = s.Import(track, loop, 0);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->GetLoopRemix()->EnableLoopMode(120.0), 1);
        ASSERT_NE(source->FindTrackLoop(track), nullptr);
        CMarkerMap* markers = s.project->GetMarkerMap();
        ASSERT_EQ(markers->GetDefaultPitch(), 3);
        MarkerEntry at;
        at.time = 2LL * 960 * 65536;
        at.pitch = 0;
        ASSERT_TRUE(markers->InsertMarker(at));
        ASSERT_NO_FATAL_FAILURE(PlayOnDevice(s.audio, *source, 2 * 44100));
    }
    const std::string out = dir.file("out.wav");
    EXPECT_NEAR(MedianPitchOf(out, dir.file("c.wav"), 4410, 35280), 440.0 * std::pow(2.0, 3.0 / 12.0), 5.2);
    EXPECT_NEAR(MedianPitchOf(out, dir.file("a.wav"), 48510, 35280), 440.0, 4.4);
}

}  // namespace

// A track's volume and pan envelopes in the program's automation document move what is heard on
// the virtual device: the track bus's parameters are connections of the document, the main
// output's mixer plays them through its collection, and the level follows the envelope.
// Volume held at unity, a jump down at 0.1 s, a straight fader move from 0.2 s to 0.3 s, held
// from there; the pan jumps hard left at 0.4 s.
TEST_F(AppProjectGraph, AVolumeAndPanEnvelopeOnATrackShapeWhatTheDevicePlays) {
    TALVO_REQUIRE_COMMAND("sox");
    constexpr LONG kJump = 4410, kRampFrom = 8820, kRampTo = 13230, kPanAt = 17640, kTotal = 22050, kSettled = 512;
    const float low = 0.55f, rampEnd = 0.7f;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth 0.5 sine 440 sine 660 gain -6"));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts(nullptr, nullptr));
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        auto* graph = dynamic_cast<CProjectGraph*>(s.Document()->GetGraph());
        ASSERT_NE(graph, nullptr);
        const LONG track = s.NewAudioTrack();
        ASSERT_GE(track, 0);
        ASSERT_NE(s.Import(track, tone, 0), nullptr);

        GUID type{};
        IParamConnectionGroup* volume = OutputGroupOf(*graph, track, 0, &type);
        ASSERT_NE(volume, nullptr) << "the track bus has no volume group in the automation document";
        EXPECT_EQ(type, kVolumeType);
        IParamConnectionGroup* pan = OutputGroupOf(*graph, track, 1, &type);
        ASSERT_NE(pan, nullptr);
        EXPECT_EQ(type, kPanType);
        const float unity = 101.0f / 127.0f;
        EXPECT_EQ(GiveEnvelope(volume, {Jump(0, unity), Jump(kJump, low), Line(kRampFrom, kRampTo, low, rampEnd)}), S_OK);
        EXPECT_EQ(GiveEnvelope(pan, {Jump(0, 0.5f), Jump(kPanAt, 0.0f)}), S_OK);
        volume->Release();
        pan->Release();

        ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(s.audio, *source, kTotal));
    }

    // Each stretch against sox's cut of the tone at its gain, by sox's RMS of each side (a
    // hard-left balance keeps the left side and silences the right). The mixer smooths a jump over
    // its first frames: the stretches after a jump are measured from kSettled frames on.
    const double gLow = FaderPositionToGain(low), gEnd = FaderPositionToGain(rampEnd);
    const std::string out = dir.file("out.wav");
    struct Stretch {
        LONG from, to;
        std::string effects;
    };
    const Stretch stretches[] = {{0, kJump, "vol 1"},
                                 {kJump + kSettled, kRampFrom, "vol " + Gain(gLow)},
                                 {kRampTo, kPanAt, "vol " + Gain(gEnd)},
                                 {kPanAt + kSettled, kTotal, "vol " + Gain(gEnd) + " remix 1 0"}};
    for (const Stretch& st : stretches) {
        const std::string range = " trim " + std::to_string(st.from) + "s " + std::to_string(st.to - st.from) + "s ";
        const std::string ref = dir.file("ref.wav"), played = dir.file("played.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -D " + tone + " -b 16 " + ref + range + st.effects));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + played + range));
        for (int side = 1; side <= 2; ++side) {
            const double want = RmsDb(ref, side), got = RmsDb(played, side);
            if (std::isinf(want)) {
                EXPECT_TRUE(std::isinf(got)) << "frames " << st.from << " side " << side << ": " << got;
            } else {
                EXPECT_NEAR(want, got, 0.01) << "frames " << st.from << " side " << side;
            }
        }
    }

    // Frame by frame, by hand: the tone times the envelope's gain on each side, the fader move
    // a straight line between the gains of its two positions (one 16-bit step allowed, and one
    // more for the ramp's stepping).
    probewav::Wav played, source;
    ASSERT_TRUE(probewav::Read(out, &played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    ASSERT_GE(played.data.size(), size_t(kTotal) * 4);
    const auto sampleAt = [](const probewav::Wav& w, LONG frame, int channel) {
        int16_t v = 0;
        std::memcpy(&v, &w.data[(size_t(frame) * 2 + size_t(channel)) * 2], 2);
        return v / 32768.0;
    };
    const auto gainAt = [&](LONG f, int channel) {
        if (f < kJump) return 1.0;
        if (f < kRampFrom) return gLow;
        if (f < kRampTo) return gLow + (gEnd - gLow) * double(f - kRampFrom) / double(kRampTo - kRampFrom);
        return f >= kPanAt && channel == 1 ? 0.0 : gEnd;
    };
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG f = 0; f < kTotal; ++f) {
        if ((f >= kJump && f < kJump + kSettled) || (f >= kPanAt && f < kPanAt + kSettled)) continue;
        for (int c = 0; c < 2; ++c) {
            const double miss = std::abs(sampleAt(played, f, c) - sampleAt(source, f, c) * gainAt(f, c));
            if (miss > worst) {
                worst = miss;
                worstAt = f;
            }
        }
    }
    EXPECT_LT(worst, 2.0 / 32768) << "at frame " << worstAt;
}

// A send from a track bus to a new bus is made with the parameters of its new streams: the send's
// output gets volume and pan connections of the automation document, in groups of their own (not
// the track's main output's), and rebinding the bus leaves the same connections in the same
// groups. The audio source and unknown ids are refused; the hardware renderer binds its inputs
// again.
TEST_F(AppProjectGraph, ASendGetsTheParametersOfItsStreamsAndRebindingKeepsTheirGroups) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    clipstest::ModelSession s(Parts(nullptr, nullptr));
    ASSERT_EQ(s.opened, kAudioOpenOk);
    auto* graph = dynamic_cast<CProjectGraph*>(s.Document()->GetGraph());
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    const LONG track = s.NewAudioTrack();
    ASSERT_GE(track, 0);
    CAudioBus* bus = m.BusObject(track);
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->IsAutomationConnected());
    LONG output = -1, input = -1;
    ASSERT_EQ(S_OK, AddSend(&m, track, nullptr, 0, 0, &output, &input));

    auto groupsOf = [&](LONG stream) {
        std::vector<IUnknown*> groups;
        const BusConnectionList* list = bus->GetStreamConnections(stream);
        if (!list) return groups;
        for (const auto& c : list->connections) {
            IParamConnectionGroup* g = nullptr;
            auto* engine = c ? static_cast<IParamConnection*>(c->GetEngineConnection()) : nullptr;
            if (engine && engine->GetConnectionGroup(&g) == S_OK && g) {
                IUnknown* identity = nullptr;
                g->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
                groups.push_back(identity);
                identity->Release();
                g->Release();
            } else {
                groups.push_back(nullptr);
            }
        }
        return groups;
    };
    const std::vector<IUnknown*> send = groupsOf(output), main = groupsOf(bus->Outputs()[0].streamId);
    ASSERT_GE(send.size(), 2u) << "the send has no automation of its own";
    // Its per-stream parameters (level and pan) have groups of their own; the others share the
    // bus's.
    size_t own = 0;
    for (IUnknown* g : send) {
        EXPECT_NE(g, nullptr);
        EXPECT_EQ(std::count(send.begin(), send.end(), g), 1);
        if (std::count(main.begin(), main.end(), g) == 0) ++own;
    }
    EXPECT_GE(own, 2u);

    EXPECT_EQ(S_OK, m.RebindAutomation(track, TRUE));
    EXPECT_EQ(groupsOf(output), send);
    EXPECT_EQ(groupsOf(bus->Outputs()[0].streamId), main);
    EXPECT_EQ(S_OK, m.RebindBus(bus));
    EXPECT_EQ(E_FAIL, m.RebindBus(nullptr));

    struct Refused {
        LONG id;
        HRESULT hr;
    };
    LONG sourceId = -1;
    ASSERT_NE(m.GetAudioSource(), nullptr);
    sourceId = m.GetAudioSource()->GetNodeId();
    for (const Refused& r : {Refused{987654, E_INVALIDARG}, Refused{sourceId, E_INVALIDARG}})
        EXPECT_EQ(r.hr, m.RebindAutomation(r.id, TRUE)) << r.id;
    ASSERT_NE(m.HardwareRenderer(), nullptr);
    EXPECT_EQ(S_OK, m.RebindAutomation(LONG(m.HardwareRenderer()->GetRendererId()), TRUE));
}

#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/AudRefClock.h"
#include "tests/support/TestDeviceSet.h"

namespace {

// A track's meter in the program's engine meters what plays: the render engine hands it the
// engine reference clock, whose time follows the device; read against that time (frames heard
// by now), the meter shows the tone's peak while the device plays it (sox's gain -6: 0.5 a side).
TEST_F(AppProjectGraph, ATrackMeterMetersWhileTheEngineStreamsOnTheEngineReferenceClock) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_TRUE(MakeTones(a, b, "2"));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    clipstest::ModelSession s(Parts(nullptr, nullptr));
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    CTrackGraphSource* source = s.Source();
    ASSERT_NE(source, nullptr);
    const LONG track = s.NewAudioTrack();
    ASSERT_TRUE(s.Import(track, a, 0));
    auto* graph = s.Document() ? dynamic_cast<CProjectGraph*>(s.Document()->GetGraph()) : nullptr;
    ASSERT_NE(graph, nullptr);
    CTopologyManager& topology = graph->Manager();
    IVUMeter* meter = nullptr;
    ASSERT_EQ(S_OK, topology.CreateMeterClient(track, 0, &meter));
    meter->SetMode(kVUMeterPeak);
    meter->SetPeakBallistics(0, 1000);
    CVUMeterServer* meterServer = nullptr;
    ASSERT_EQ(S_OK, topology.GetMeterServer(track, 0, &meterServer));
    IReferenceClock* engineClock = nullptr;
    ASSERT_EQ(S_OK, GetEngineReferenceClock(&engineClock));
    EXPECT_EQ(meterServer->PeekClock(), engineClock) << "the meter keeps the engine's time";

    IWaveDev* dev = s.audio.WaveDev();
    ASSERT_NE(dev, nullptr);
    float loudest = -1e30f;
    REFERENCE_TIME clockAtEnd = 0;
    {
        clipstest::VirtualDeviceClock clock;
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        CWaveDevSet& set = TheWaveDevSet();
        for (LONGLONG until = set.m_bufferFrames; until <= 44100 && loudest < -7.0f; until += set.m_bufferFrames) {
            ASSERT_NO_FATAL_FAILURE(clipstest::StepDeviceTo(*source, until));
            MeterLevels levels[2] = {};
            if (meter->GetLevels(2, levels) == S_OK) loudest = std::max({loudest, levels[0].peak, levels[1].peak});
        }
        ASSERT_EQ(engineClock->GetTime(&clockAtEnd), S_OK);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
    }
    EXPECT_NEAR(loudest, -6.02f, 0.1f) << "the track meter metered nothing while the engine streamed";
    EXPECT_GT(clockAtEnd, 0) << "the engine clock follows the device";
    engineClock->Release();
    meter->Release();
}

}  // namespace
