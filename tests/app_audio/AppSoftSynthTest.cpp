// A soft synth in a project of the program's own parts sounds at the virtual output device: the
// program's rack gives the built-in synth a node of the engine, an audio track whose input the
// model sets to the synth's output plays it into the project graph, and the messages of a
// General MIDI file reach the synth's port as the device plays (as the pump would send them).
// Its level matches fluidsynth's own render of the same file within 1 dB.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "midiplugins/host/DXiContext.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/GmReference.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/NullSeqCore.h"
#include "tests/support/ProbeWav.h"
#include "tests/app_audio/ModelClips.h"
#include "audio/graph/synth/OfflineSynthPump.h"
#include "midiplugins/synth/RackPumpPlugIns.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "tests/support/TestDeviceSet.h"

namespace {

const char* const kGmFile = "/usr/share/games/openttd/baseset/openmsx/coconut_run2.mid";
constexpr double kSeconds = 8.0;

DWORD Packed(const std::vector<BYTE>& m) {
    DWORD message = 0;
    for (size_t i = 0; i < m.size() && i < 3; ++i) message |= DWORD(m[i]) << (8 * i);
    return message;
}

// The program's engine open on the virtual devices, the built-in synth registered, and a project
// of the program's engine objects whose rack holds it (port on, output on) and whose audio track
// plays its output. ok is false (with a failure reported) when any of it could not be made.
struct SynthProject {
    explicit SynthProject(talvotest::TempDir& folder) : dir(folder) {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        EXPECT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
        EXPECT_TRUE(server.registered);
        auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
        EXPECT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                              &cookie));
        factory->Release();
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        audio = std::make_unique<CAppAudioEngine>(TheWaveDevSet(), parts);
        if (audio->Open(kDriverModeMME, nullptr, nullptr) != kAudioOpenOk) {
            ADD_FAILURE();
            return;
        }
        engine = std::make_unique<CProjectEngineObjects>(audio.get());
        services.engineObjects = engine.get();
        services.trackLink = &link;
        services.midiPlugIns = &plugIns;
        project = CSeq::CreateProject(services, nullptr, TRUE, 0);
        if (!project) {
            ADD_FAILURE();
            return;
        }
        engine->SetEngineSeq(project);
        rack = project->GetSynthRack();
        if (!rack) {
            ADD_FAILURE();
            return;
        }
        EXPECT_EQ(static_cast<ISynthRack*>(rack), project->GetServices().midiPlugIns->GetSynthRack(project));
        if (S_OK != rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE) ||
            S_OK != rack->SetPortEnabled(0, TRUE) || S_OK != rack->SetOutputFlag(0, 0, TRUE)) {
            ADD_FAILURE();
            return;
        }
        CAudDocument* document = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        if (!document) {
            ADD_FAILURE();
            return;
        }
        auto* graph = static_cast<CProjectGraph*>(document->GetGraph());
        auto* source = dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource());
        if (!source) {
            ADD_FAILURE();
            return;
        }
        LONG id = 0;
        EXPECT_EQ(S_OK, engine->GetTopologyManager(project->GetAudioDocument())->AllocateTrackId(&id, TRUE));
        CTrack* track = CTrack::Create(project, id, -1, 0);
        if (!track) {
            ADD_FAILURE();
            return;
        }
        track->GetStrip().SetInput(-2);
        if (!source->FindTrack(id)) {
            ADD_FAILURE();
            return;
        }
        EXPECT_EQ(-2, source->FindTrack(id)->GetInput());
        ok = true;
    }
    ~SynthProject() {
        if (project) {
            engine->SetEngineSeq(nullptr);
            EXPECT_EQ(S_OK, CSeq::Close(project));
        }
        engine.reset();
        if (audio) audio->Close();
        audio.reset();
        if (cookie) CoRevokeClassObject(cookie);
        TalvoWaveResetVirtualDevices();
    }
    talvotest::TempDir& dir;
    std::u16string ini;
    topotest::Resources resources;  // the main output's name
    RegisteredAutomationServer server;
    DWORD cookie = 0;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<CProjectEngineObjects> engine;
    CProjectTrackLink link;
    CMidiPlugInServices plugIns;
    ProjectServices services;
    CSeq* project = nullptr;
    CSynthRack* rack = nullptr;
    bool ok = false;
};

TEST(AppSoftSynth, TheBuiltInSynthOnAnAudioTrackSoundsAtTheDeviceAsFluidsynthRendersTheFile) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                           talvotest::HaveCommand("midicsv"),
                       "fluidsynth, sox and midicsv are needed");
    TALVO_REQUIRE_TOOL(std::ifstream(kGmFile).good(), "openttd-openmsx is not installed");
    std::string reason;
    const std::string soundFont = talvo::mm::FindGeneralMidiSoundFont(&reason);
    TALVO_REQUIRE_TOOL(!soundFont.empty(), reason);
    const std::vector<talvotest::TimedMessage> messages = talvotest::ReadWithMidicsv(kGmFile);
    ASSERT_GT(messages.size(), 100u);

    talvotest::TempDir dir;
    {
        SynthProject rig(dir);
        ASSERT_TRUE(rig.ok);
        // The messages due by the end of the next device buffer go to the synth's port.
        CMidiOutSoftware* port = rig.rack->GetMidiOutPort(0);
        IWaveDev* dev = rig.audio->WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        const LONG frames = LONG(kSeconds * 44100) + 4410;
        size_t next = 0;
        for (int i = 0; i < 20000 && TheWaveDevSet().GetPosition() < frames; ++i) {
            const double ahead = double(TheWaveDevSet().GetPosition() + TheWaveDevSet().m_bufferFrames) / 44.1;
            while (next < messages.size() && messages[next].ms < ahead) port->SendShortMsg(Packed(messages[next++].bytes));
            Sleep(1);
        }
        EXPECT_GE(TheWaveDevSet().GetPosition(), frames);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
    }

    const talvo::mm::FluidSynthSettings defaults;
    const std::string reference = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::FluidsynthRender(soundFont, kGmFile, reference, defaults.gain, defaults.reverb,
                                            defaults.chorus));
    const std::string seconds = std::to_string(kSeconds);
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + dir.file("ours.wav") + " trim 0 " + seconds));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + reference + " " + dir.file("theirs.wav") + " trim 0 " + seconds));
    const double ours = talvotest::SoxRmsDb(dir.file("ours.wav")), theirs = talvotest::SoxRmsDb(dir.file("theirs.wav"));
    EXPECT_GT(theirs, -60.0);
    EXPECT_NEAR(ours, theirs, 1.0);
}

// An edit of the project the program's engine streams, ending with a restart position (as the end
// of a hold sets one): the rack's synths' timeline moves by the distance from where the source
// stood to the restart position, the source goes there, and the devices, chosen as they were,
// are not marked for a restart.
TEST(AppSoftSynth, AStreamingEditWithARestartPositionMovesTheRacksTimelineAndKeepsTheDevices) {
    talvotest::TempDir dir;
    SynthProject rig(dir);
    ASSERT_TRUE(rig.ok);
    CAudDocument* document = CProjectEngineObjects::EngineDocument(rig.project->GetAudioDocument());
    auto* graph = static_cast<CProjectGraph*>(document->GetGraph());
    CTopologyManager& m = graph->Manager();
    IUnknown* host = rig.rack->GetHostContext();
    ASSERT_NE(host, nullptr);
    IDXiContext* face = nullptr;
    ASSERT_EQ(S_OK, host->QueryInterface(IID_IDXiContext, reinterpret_cast<void**>(&face)));
    auto* timeline = static_cast<CDXiContext*>(face);
    auto sampleZero = [timeline] {
        MfxTimeValue in{}, out{};
        in.format = MFX_TIME_SAMPLES;
        EXPECT_TRUE(timeline->MapToProjectTime(in, &out, nullptr, nullptr));
        return out.samples;
    };
    IWaveDev* dev = rig.audio->WaveDev();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < 8820; ++i) Sleep(1);
    ASSERT_TRUE(graph->IsStreamingTopology());
    const LONGLONG before = sampleZero();
    constexpr LONGLONG kRestart = 3 * 44100;
    {
        TopologyEditGuard guard(&m, kEditReposition);
        guard.SetRestartPosition(kRestart);
    }
    EXPECT_EQ(kRestart, graph->LastRestartPosition());
    const LONGLONG companion = graph->LastRestartCompanion();
    EXPECT_GT(companion, 0);
    EXPECT_LT(companion, kRestart);
    EXPECT_EQ(before + kRestart - companion, sampleZero());
    CRenderEngine* render = CRenderEngineRef(rig.audio->RenderGate()).get();
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->IsDeviceRestartMarked());
    // The streams went on from the restart position.
    auto* source = dynamic_cast<CTrackGraphSource*>(m.GetAudioSource());
    ASSERT_NE(source, nullptr);
    EXPECT_GE(source->GetCurrentPosition(), kRestart);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    face->Release();
}

// The bounce of the program's render engine with the sequencer's soft-synth pump: a MIDI track's
// notes on the synth's port reach the rack entry's queue ahead of the render, and the audio track
// on the synth's output carries them into the bounce where fluidsynth plays the same notes
// (a file made by csvmidi).
TEST(AppSoftSynth, AnOfflineBounceOfTheProgramsEngineSoundsTheProjectsNotesWhereFluidsynthDoes) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                           talvotest::HaveCommand("csvmidi"),
                       "fluidsynth, sox and csvmidi are needed");
    std::string reason;
    const std::string soundFont = talvo::mm::FindGeneralMidiSoundFont(&reason);
    TALVO_REQUIRE_TOOL(!soundFont.empty(), reason);
    constexpr LONG kFrames = 441000;
    talvotest::TempDir dir;
    LONG second = 0;
    {
        SynthProject rig(dir);
        ASSERT_TRUE(rig.ok);
        CTempoMap* tempo = rig.project->GetTempoMap();
        ASSERT_NE(tempo, nullptr);
        tempo->SamplesToTicks(&second, 44100, 44100);
        ASSERT_GT(second, 0);
        // Port 5 is the synth's in this numbering; the rack is the project's own.
        struct Ports final : IPumpPorts {
            HMIDIOUT GetHardwareOutput(CSeq*, LONG) override { return nullptr; }
            BOOL IsHardwarePort(CSeq*, LONG) override { return FALSE; }
            BOOL IsSynthPort(CSeq*, LONG port) override { return port == 5; }
            LONG GetSynthIndex(CSeq*, LONG port) override { return port == 5 ? 0 : -1; }
            BOOL IsRouterPort(CSeq*, LONG) override { return FALSE; }
        } ports;
        LONG midiId = 0;
        ASSERT_EQ(S_OK, rig.engine->GetTopologyManager(rig.project->GetAudioDocument())->AllocateTrackId(&midiId, TRUE));
        CTrack* midi = CTrack::Create(rig.project, midiId, 5, 0);
        ASSERT_NE(midi, nullptr);
        CStream* clip = CStream::Create(midi, 8, CStream::kListedClip);
        ASSERT_NE(clip, nullptr);
        clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), LONGLONG(12) * second * 65536), 0);
        auto note = [](LONG tick, int key, int velocity, LONG duration) {
            CEvent e(static_cast<BYTE>(EventKind::NOTE));
            e.SetKey(key);
            e.data2 = static_cast<BYTE>(velocity);
            e.SetTicks(tick);
            e.SetDuration(DWORD(duration));
            return e;
        };
        ASSERT_TRUE(clip->AppendEvent(note(second, 69, 100, second)));
        ASSERT_TRUE(clip->AppendEvent(note(5 * second, 76, 90, 2 * second)));

        IdleSeqCore core;
        CRackPumpPlugIns rackSide;
        CAbsentPendingSysx sysx;
        PumpServices ps;
        ps.core = &core;
        ps.ports = &ports;
        ps.plugIns = &rackSide;
        ps.pendingSysx = &sysx;
        CPlaybackPump playback(ps);
        playback.SetProject(rig.project);
        // What the export does before it renders: the clips as the pump plays them.
        ASSERT_TRUE(playback.GetQueues().RefreshPlayedClips(rig.project, TRUE));
        CSoftSynthPump synthPump(&playback);
        synthPump.SetProject(rig.project);
        COfflineSynthPump offline(synthPump);
        struct Counting final : ISoftSynthPump {
            explicit Counting(ISoftSynthPump& p) : inner(p) {}
            HRESULT Reset() override { return inner.Reset(); }
            HRESULT Pump(LONG samples) override { return ++pumps, inner.Pump(samples); }
            BOOL IsDone(LONG position, LONG frames) override { return inner.IsDone(position, frames); }
            HRESULT Locate() override { return inner.Locate(); }
            ISoftSynthPump& inner;
            int pumps = 0;
        } counted(offline);
        ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*rig.audio, kFrames, dir.file("bounce.wav"), &counted));
        EXPECT_EQ(counted.pumps, 11);  // a second ahead, then at each of ten block boundaries
        EXPECT_EQ(rackSide.RefusedCount(), 0);
    }
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("bounce.wav") + " 2>/dev/null"), "441000\n");
    {
        std::ofstream csv(dir.file("notes.csv"));
        csv << "0, 0, Header, 0, 1, " << second / 2 << "\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
            << "1, " << second << ", Note_on_c, 0, 69, 100\n1, " << 2 * second << ", Note_off_c, 0, 69, 0\n"
            << "1, " << 5 * second << ", Note_on_c, 0, 76, 90\n1, " << 7 * second << ", Note_off_c, 0, 76, 0\n"
            << "1, " << 10 * second << ", End_track\n0, 0, End_of_file\n";
    }
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi " + dir.file("notes.csv") + " " + dir.file("notes.mid")));
    const talvo::mm::FluidSynthSettings defaults;
    ASSERT_TRUE(talvotest::FluidsynthRender(soundFont, dir.file("notes.mid"), dir.file("ref.wav"), defaults.gain,
                                            defaults.reverb, defaults.chorus));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("ref.wav") + " -b 16 " + dir.file("ref10.wav") + " trim 0 " +
                                       std::to_string(kFrames) + "s"));
    // The first frame from which the left channel reaches level, from the frame given.
    auto onset = [](const std::string& path, LONG from, int level) -> LONG {
        probewav::Wav wav;
        if (!probewav::Read(path, &wav) || wav.channels != 2) return -2;
        for (size_t f = size_t(from); f * 4 + 1 < wav.data.size(); ++f) {
            int16_t v;
            std::memcpy(&v, &wav.data[f * 4], 2);
            if (std::abs(int(v)) >= level) return LONG(f);
        }
        return -1;
    };
    const LONG ours1 = onset(dir.file("bounce.wav"), 0, 64), theirs1 = onset(dir.file("ref10.wav"), 0, 64);
    EXPECT_GE(ours1, 44099);
    EXPECT_NEAR(double(ours1), double(theirs1), 0.005 * 44100);
    const LONG ours2 = onset(dir.file("bounce.wav"), 4 * 44100 + 22050, 650);
    const LONG theirs2 = onset(dir.file("ref10.wav"), 4 * 44100 + 22050, 650);
    EXPECT_GE(ours2, 5 * 44100 - 1);
    EXPECT_NEAR(double(ours2), double(theirs2), 0.005 * 44100);
    EXPECT_NEAR(talvotest::SoxRmsDb(dir.file("bounce.wav")), talvotest::SoxRmsDb(dir.file("ref10.wav")), 1.0);
}

}  // namespace
