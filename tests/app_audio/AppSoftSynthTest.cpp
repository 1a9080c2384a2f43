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
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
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

namespace {

const char* const kGmFile = "/usr/share/games/openttd/baseset/openmsx/coconut_run2.mid";
constexpr double kSeconds = 8.0;

DWORD Packed(const std::vector<BYTE>& m) {
    DWORD message = 0;
    for (size_t i = 0; i < m.size() && i < 3; ++i) message |= DWORD(m[i]) << (8 * i);
    return message;
}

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
    topotest::Resources resources;  // the main output's name
    const std::u16string ini = TalvoWidePath(dir.file("AUD.INI"));
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie));
    factory->Release();
    {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        CAppAudioEngine audio(parts);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CProjectEngineObjects engine(&audio);
        CProjectTrackLink link;
        CMidiPlugInServices plugIns;
        ProjectServices services;
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.midiPlugIns = &plugIns;
        CSeq* project = CSeq::CreateProject(services, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        engine.SetEngineSeq(project);
        CSynthRack* rack = project->GetSynthRack();
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(static_cast<ISynthRack*>(rack), project->GetServices().midiPlugIns->GetSynthRack(project));
        ASSERT_EQ(S_OK, rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        ASSERT_EQ(S_OK, rack->SetPortEnabled(0, TRUE));
        ASSERT_EQ(S_OK, rack->SetOutputFlag(0, 0, TRUE));

        CAudDocument* document = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        ASSERT_NE(document, nullptr);
        auto* graph = static_cast<CProjectGraph*>(document->GetGraph());
        auto* source = dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource());
        ASSERT_NE(source, nullptr);
        LONG id = 0;
        ASSERT_EQ(S_OK, engine.GetTopologyManager(project->GetAudioDocument())->AllocateTrackId(&id, TRUE));
        CTrack* track = CTrack::Create(project, id, -1, 0);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetInput(-2);
        ASSERT_NE(source->FindTrack(id), nullptr);
        EXPECT_EQ(-2, source->FindTrack(id)->GetInput());

        // The messages due by the end of the next device buffer go to the synth's port.
        CMidiOutSoftware* port = rack->GetMidiOutPort(0);
        IWaveDev* dev = GetEngineWaveDev();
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
        EXPECT_EQ(S_OK, CSeq::Close(project));
        audio.Close();
    }
    CoRevokeClassObject(cookie);
    TalvoWaveResetVirtualDevices();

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

}  // namespace
