// The program's sequencer engine hands its audio clock's time-advise object to the audio engine
// as the sync target: while the virtual output device plays, the engine's position reports reach
// it about four times a second, as the device set counts its buffers. The engine keeps its own
// pump interval, which its clocks look ahead by.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AudioEngineOpen.h"
#include "app/AudioOptions.h"
#include "app/ProgramSeqEngine.h"
#include "app/ProjectEngineObjects.h"
#include "model/Seq.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/WaveDevSet.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "seqengine/SeqClockManagers.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineStart.h"
#include "seqengine/SeqPumpTiming.h"
#include "seqengine/SeqTimerProject.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

// The audio engine's settings (MME, 44100 Hz, the latency given) and the sequencer's (no Local
// Control messages, the options given) in the folder, the sequencer reading its own; the default
// virtual MIDI devices and two-way wave devices installed.
void WriteEngineSettings(talvotest::TempDir& dir, int latencyMsec, const std::string& seqOptions, std::u16string* audIni,
                         std::u16string* seqIni) {
    *audIni = TalvoWidePath(dir.file("AUD.INI"));
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=" << latencyMsec << "\n[Aud]\nDataDir=" << dir.file("data") << "\n";
    std::ofstream(dir.file("REDOZO.INI")) << "[Options]\nSendLocalOff=0\nSendLocalOn=0\n" << seqOptions;
    const std::string seqPath = dir.file("REDOZO.INI");
    seqIni->assign(seqPath.begin(), seqPath.end());
    SetSeqSettingsPath(seqIni->c_str());
    ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
}

TEST(ProgramSyncTarget, TheEnginesPositionReportsReachTheSequencersTimeAdviseFourTimesASecond) {
    talvotest::TempDir dir;
    topotest::Resources resources;
    std::u16string ini, seqIni;
    ASSERT_NO_FATAL_FAILURE(WriteEngineSettings(dir, 10, "", &ini, &seqIni));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        CAppAudioEngine audio(TheWaveDevSet(), parts);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        // A project whose engine document the devices play.
        CProjectEngineObjects objects(&audio);
        CProjectTrackLink link;
        ProjectServices services;
        services.engineObjects = &objects;
        services.trackLink = &link;
        CSeq* project = CSeq::CreateProject(services, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        objects.SetEngineSeq(project);
        {
            CProgramSeqEngine engine(&audio);
            testing::internal::CaptureStderr();
            engine.Start(SeqEngineServices{}, kDriverModeMme, FALSE);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(engine.IsStarted());
            ASSERT_NE(engine.Clocks(), nullptr);
            CTimeAdvise* advise = engine.Clocks()->Managers().GetTimeAdvise();
            IWaveDev* dev = audio.WaveDev();
            ASSERT_NE(dev, nullptr);
            ASSERT_EQ(dev->Start(0, TRUE), S_OK);
            ASSERT_EQ(dev->RunDevices(), S_OK);
            const LONG buffer = TheWaveDevSet().m_bufferFrames;
            ASSERT_GT(buffer, 0);
            for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < 2 * 44100; ++i) Sleep(2);
            const LONG reports = advise->GetReportCount();
            const LONG played = TheWaveDevSet().GetPosition();
            EXPECT_EQ(dev->Stop(TRUE), S_OK);
            ASSERT_GE(played, 2 * 44100);
            // A report after every (buffers a second / 4 + 1) buffers.
            const LONG every = 44100 / buffer / 4 + 1;
            EXPECT_NEAR(double(reports), double(played / buffer) / every, 2.0) << buffer;
            EXPECT_GE(reports * 44100.0 / played, 3.0);
            EXPECT_LE(reports * 44100.0 / played, 4.5);
            engine.Shutdown();
        }
        // The advise object is gone with the sequencer: the engine keeps no pointer to it.
        IWaveDev* dev = audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        const LONG from = TheWaveDevSet().GetPosition();
        for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < from + 44100; ++i) Sleep(2);
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
        objects.SetEngineSeq(nullptr);
        EXPECT_EQ(S_OK, CSeq::Close(project));
        audio.Close();
    }
    TalvoWaveResetVirtualDevices();
    SetSeqSettingsPath(nullptr);
}

// The clocks the engine composes look ahead by what its start read and what the options set on
// it; an engine beside it keeps its own.
TEST(ProgramPumpTiming, TheEnginesClocksLookAheadByItsOwnPumpInterval) {
    talvotest::TempDir dir;
    std::ofstream(dir.file("REDOZO.INI")) << "[Options]\nSendLocalOff=0\nSendLocalOn=0\nPumpDataMsec=700\n";
    const std::string seqIni = dir.file("REDOZO.INI");
    const std::u16string seqIniWide(seqIni.begin(), seqIni.end());
    SetSeqSettingsPath(seqIniWide.c_str());
    ASSERT_EQ(TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    {
        CProgramSeqEngine other(nullptr);
        CProgramSeqEngine engine(nullptr);
        testing::internal::CaptureStderr();
        engine.Start(SeqEngineServices{}, kDriverModeMme, FALSE);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(engine.IsStarted());
        ASSERT_NE(engine.Clocks(), nullptr);
        ASSERT_NE(other.Clocks(), nullptr);
        EXPECT_EQ(engine.Clocks()->Project().GetPumpLookaheadMsec(), 700);
        // The options page sets the interval of the engine that runs, not of the one beside it.
        SetPumpDataMsec(250);
        EXPECT_EQ(GetPumpIntervalMsec(), 250);
        EXPECT_EQ(engine.Clocks()->Project().GetPumpLookaheadMsec(), 250);
        EXPECT_EQ(other.Clocks()->Project().GetPumpLookaheadMsec(), CSeqPumpTiming::kDefaultPumpIntervalMsec);
        engine.Shutdown();
    }
    SetSeqSettingsPath(nullptr);
}

// The engine's lookahead follows the audio engine's latency: the one it opened with at the start,
// and a new one once the audio settings are committed. With a pump of 500 ms, a latency of 300 ms
// looks ahead three latencies; one under half the pump looks ahead by the pump.
TEST(ProgramPumpTiming, TheLookaheadFollowsTheAudioEnginesLatency) {
    talvotest::TempDir dir;
    topotest::Resources resources;
    std::u16string ini, seqIni;
    ASSERT_NO_FATAL_FAILURE(WriteEngineSettings(dir, 300, "PumpDataMsec=500\n", &ini, &seqIni));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        CAppAudioEngine audio(TheWaveDevSet(), parts);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        {
            CProgramSeqEngine engine(&audio);
            testing::internal::CaptureStderr();
            engine.Start(SeqEngineServices{}, kDriverModeMme, FALSE);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(engine.IsStarted());
            ASSERT_NE(engine.Clocks(), nullptr);
            EXPECT_EQ(GetAudioLatencyMsec(), 300);
            EXPECT_EQ(GetLookaheadMsec(), 900);
            EXPECT_EQ(engine.Clocks()->Project().GetPumpLookaheadMsec(), 900);

            IAudConfig* config = AudConfigOf(&audio);
            ASSERT_NE(config, nullptr);
            LONG output = -1, latency = 0;
            ASSERT_EQ(config->GetMainOutput(&output), S_OK);
            ASSERT_EQ(config->SetLatencyMsec(output, 200), S_OK);
            ASSERT_EQ(config->GetLatencyMsec(output, &latency), S_OK);
            ASSERT_EQ(latency, 200);
            // Set but not committed: the engine still looks ahead by the devices' latency.
            EXPECT_EQ(GetLookaheadMsec(), 900);
            // The engine root does not reconfigure its devices yet (the commit answers that); the
            // setting, which the lookahead reads, is committed either way.
            CommitAudioSettings(config, nullptr);
            EXPECT_EQ(GetAudioLatencyMsec(), 200);
            EXPECT_EQ(engine.Clocks()->Project().GetPumpLookaheadMsec(), 500);
            config->Release();
            engine.Shutdown();
        }
        audio.Close();
    }
    TalvoWaveResetVirtualDevices();
    SetSeqSettingsPath(nullptr);
}

}  // namespace
