// The program's audio engine in this process over virtual wave devices: the open's answers and
// driver models, the start-up's step for it, a project whose engine document plays a WAV through
// the render engine, device set and audio thread to a virtual output (checked with soxi and sox),
// the idle time that stops the ended stream, the project documents made from the engine and the
// video files their lists open through the program's media opener.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/AppRegKey.h"
#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MidiActivityMonitor.h"
#include "app/ProgramHostAudio.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/TransportCommands.h"
#include "app/ProjectAudioDocument.h"
#include "app/ProjectEngineObjects.h"
#include "app/UnclosedFileQuestion.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/VideoFileList.h"
#include "audio/engine/ErrorUI.h"
#include "audio/engine/Interfaces.h"
#include "audio/files/Interfaces.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/SeqEngineSettings.h"
#include "model/TimeInterfaces.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Registry.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqEngineGlobals.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/JackServer.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "video/ThumbnailGrabber.h"
#include "video/VideoClip.h"
#include "video/media/FileSysShortcuts.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/TestDeviceSet.h"

namespace {


std::string AppAudioTraceText(const CStartupTrace& trace) {
    std::string text;
    for (const std::string& l : trace.Lines()) text += l + "\n";
    return text;
}

bool AppAudioHaveSox() { return talvotest::ToolOutput("sox --version 2>&1").find("SoX") != std::string::npos; }

std::vector<float> AppAudioFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

class AppAudio : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\nPictureDir=" << dir.file("pictures")
                                           << "\n";
        MessageBoxClearLog();
    }
    void TearDown() override {
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    AppAudioParts Parts(IAudioOutputPull* output = nullptr, bool graphsToo = true) {
        AppAudioParts parts;
        parts.output = output;
        parts.graphs = graphsToo ? &graphs : nullptr;
        parts.audIniPath = ini.c_str();
        return parts;
    }

    talvotest::TempDir dir;
    std::u16string ini;
    enginefakes::FakeGraphs graphs;
    RegisteredAutomationServer automation;  // the engine documents' automation

    // A program over two-way virtual devices with its engine open and one project bound to it
    // (project null when any of it failed).
    struct OpenProject {
        explicit OpenProject(AppAudio& test)
            : devices(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(test.dir.file("out.wav")))),
              graph(std::vector<float>(2 * 441), 2, true), audio(TheWaveDevSet(), test.Parts(&graph)), engine(&audio),
              app(nullptr, &trace, &audio) {
            if (devices && audio.Open(kDriverModeMME, nullptr, nullptr) == kAudioOpenOk)
                project = CSeq::CreateProject(ProjectServices{.engineObjects = &engine}, nullptr, TRUE, 0);
        }
        bool devices;
        devsettest::PcmGraph graph;
        CAppAudioEngine audio;
        CProjectEngineObjects engine;
        CStartupTrace trace;
        CFenwirthApp app;
        CSeq* project = nullptr;
    };
};

TEST_F(AppAudio, OpensOnVirtualDevicesWithTheMmeModelAndWithoutDevicesSaysSo) {
    struct Case {
        int asked;
        bool devices;
        int result;
        int opened;
    } cases[] = {
        {kDriverModeMME, true, kAudioOpenOk, kDriverModeMME},
        // Kernel streaming over the filters of the virtual devices; without a device of each
        // direction it cannot be used and the MME model stands in.
        {kDriverModeKS, true, kAudioOpenOk, kDriverModeKS},
        {kDriverModeKS, false, kAudioOpenNoDevice, kDriverModeMME},
        {0, true, kAudioOpenOk, kDriverModeMME},
        {kDriverModeMME, false, kAudioOpenNoDevice, kDriverModeMME},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(c.devices ? devsettest::TwoWaySetup(dir.file("out.wav")) : TalvoWaveSetup{}));
        CAppAudioEngine audio(TheWaveDevSet(), Parts());
        EXPECT_EQ(audio.AudConfig(), nullptr) << "no settings before the open";
        testing::internal::CaptureStderr();
        EXPECT_EQ(audio.Open(c.asked, nullptr, nullptr), c.result) << c.asked;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(audio.IsOpen());
        EXPECT_EQ(audio.OpenedDriverMode(), c.opened) << c.asked;
        EXPECT_EQ(TheWaveDevSet().Driver().Model(), c.opened == kDriverModeKS ? kDriverModelKS : kDriverModelMME);
        EXPECT_EQ(audio.WaveDev() != nullptr, c.devices);
        // The sequencer's side asks the engine it was given: one given none has no device and
        // no record input while this engine is open.
        CProgramHostAudio host(&audio), none(nullptr);
        EXPECT_EQ(host.HasWaveDev() != FALSE, c.devices);
        EXPECT_FALSE(none.HasWaveDev());
        EXPECT_EQ(none.Run(FALSE, 0, 0), E_NOTIMPL);
        EXPECT_EQ(CProgramClockLink(&host).GetAudInputCount() > 0, c.devices);
        EXPECT_EQ(CProgramClockLink(&none).GetAudInputCount(), 0);
        EXPECT_EQ(said.find("no audio device") != std::string::npos, !c.devices) << said;
        // A second open while open changes nothing; one close closes.
        EXPECT_EQ(audio.Open(c.asked, nullptr, nullptr), c.result);
        EXPECT_EQ(GetAudioEngineOpenCount(), 1);
        EXPECT_EQ(audio.SetTimeCriticalLatency(45), S_OK);
        EXPECT_EQ(audio.SetTimeCriticalLatency(1000001), E_INVALIDARG);
        // The settings the engine opened with, the latency just set among them, with or without
        // a device.
        IAudConfig* settings = AudConfigOf(&audio);
        ASSERT_NE(settings, nullptr);
        LONG latency = 0;
        EXPECT_EQ(settings->GetTimeCriticalLatency(&latency), S_OK);
        EXPECT_EQ(latency, 45);
        settings->Release();
        audio.Close();
        EXPECT_FALSE(audio.IsOpen());
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        EXPECT_EQ(audio.AudConfig(), nullptr) << "none once closed";
        EXPECT_EQ(AudConfigOf(nullptr), nullptr);
        EXPECT_EQ(audio.WaveDev(), nullptr);
        EXPECT_FALSE(host.HasWaveDev());
        EXPECT_EQ(audio.SetTimeCriticalLatency(45), E_NOTIMPL);
        EXPECT_EQ(audio.OnIdle(), FALSE);
        // Opening again after the close is a real open.
        EXPECT_EQ(audio.Open(c.asked, nullptr, nullptr), c.result);
        EXPECT_EQ(GetAudioEngineOpenCount(), 1);
        audio.Close();
    }
}

// The start-up's engine step: with devices the start goes on, traced; without an audio engine it
// is absent; the close at exit is traced once.
TEST_F(AppAudio, StartCoreOpensTheEngineAndExitClosesIt) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    {
        CMakerRegKey maker(nullptr, TRUE);
        const std::string home = std::getenv("TALVO_HOME");
        maker.WriteString(u"ProjectDir", std::u16string(home.begin(), home.end()).c_str());
    }
    for (bool devices : {true, false}) {
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devices ? devsettest::TwoWaySetup(dir.file("out.wav")) : TalvoWaveSetup{}));
        CAppAudioEngine audio(TheWaveDevSet(), Parts());
        CStartupTrace trace;
        CFenwirthApp app(nullptr, &trace, &audio);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(app.StartCore());
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(audio.IsOpen());
        EXPECT_TRUE(MessageBoxLog().empty());
        const std::string text = AppAudioTraceText(trace);
        EXPECT_NE(text.find("StartCore StartSequencerEngine absent\nStartCore OpenAudioEngine " +
                            std::string(devices ? "done" : "no device") + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("StartCore SetTimeCriticalLatency done"), std::string::npos) << text;
        audio.Close();
    }
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    EXPECT_TRUE(app.StartCore());
    EXPECT_NE(AppAudioTraceText(trace).find("StartCore OpenAudioEngine absent"), std::string::npos);
    EXPECT_NE(AppAudioTraceText(trace).find("StartCore SetTimeCriticalLatency absent"), std::string::npos);
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

// A stored "AlwaysEchoCurrTrk" of 0 reaches the sequencer's live input when the options are read
// (the input is made before, with the option's default), and the options dialog's change too.
TEST_F(AppAudio, TheStoredEchoOptionReachesTheLiveInput) {
    CAppRegKey(nullptr, TRUE).WriteDWord(u"AlwaysEchoCurrTrk", 0);
    CAppAudioEngine audio(TheWaveDevSet(), Parts());
    CProgramSeqEngine engine(&audio);
    ASSERT_NE(engine.LiveInput(), nullptr);
    CEngineTrackPorts* ports = engine.LiveInput()->TrackPorts();
    EXPECT_TRUE(ports->IsEchoCurrentTrackOn());
    CTransportCommands commands(nullptr, &engine);
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    app.SetTransportCommands(&commands);
    app.LoadOptions();
    EXPECT_FALSE(app.Options().alwaysEchoCurrTrk);
    EXPECT_FALSE(ports->IsEchoCurrentTrackOn());
    app.SetRootOption(&AppOptionBlock::alwaysEchoCurrTrk, u"AlwaysEchoCurrTrk", TRUE);
    app.ApplyEchoCurrentTrack();
    EXPECT_TRUE(ports->IsEchoCurrentTrackOn());
    app.SetTransportCommands(nullptr);
}

// The program's sequencer engine at start-up: it opens the audio engine, takes the MIDI devices
// the platform lists as the user's settings file names them, sends through the real core to the
// virtual output, and at exit closes its devices (local control back on first) and lets the core go.
TEST_F(AppAudio, StartCoreStartsTheSequencerEngineOverThePlatformsMidiDevicesAndExitStopsIt) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    const std::string home = std::getenv("TALVO_HOME");
    {
        CMakerRegKey maker(nullptr, TRUE);
        maker.WriteString(u"ProjectDir", std::u16string(home.begin(), home.end()).c_str());
    }
    std::ofstream(home + "/REDOZO.INI") << "[Options]\nSendLocalOff=0\nSendLocalOn=1\n"
                                        << "[MIDI Output Devices]\n0=Virtual MIDI Out 2\n"
                                        << "[MIDI Input Devices]\n0=Virtual MIDI In 1\n";
    SetSeqSettingsPath(nullptr);  // the program's own choice of settings file
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    {
        CAppAudioEngine audio(TheWaveDevSet(), Parts());
        CProgramSeqEngine engine(&audio);
        CSeqEngineNeighbours neighbours(GetAbsentNeighbours(), &engine, SeqEngineServices{});
        CStartupTrace trace;
        CFenwirthApp app(&neighbours, &trace, &audio);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(app.StartCore());
        testing::internal::GetCapturedStderr();
        const std::string text = AppAudioTraceText(trace);
        EXPECT_NE(text.find("StartCore OpenAudioEngine done\nStartCore StartSequencerEngine done\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("absent\nStartCore OpenAudioEngine"), std::string::npos) << text;
        EXPECT_TRUE(MessageBoxLog().empty());
        EXPECT_TRUE(audio.IsOpen());
        EXPECT_TRUE(IsSeqEngineRunning());
        EXPECT_EQ(GetSeqCore(), engine.Core());
        EXPECT_TRUE(engine.HasPlayThread());
        EXPECT_EQ(std::u16string(GetSeqSettingsPath()), u"REDOZO.INI");
        ASSERT_EQ(GetMidiOutDevCount(), 1);
        EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 2");
        ASSERT_EQ(GetMidiInDevCount(), 1);
        EXPECT_EQ(std::u16string(GetMidiInDev(0)->GetName()), u"Virtual MIDI In 1");
        // A second start does nothing.
        EXPECT_EQ(engine.Start(SeqEngineServices{}, kDriverModeMME, FALSE), kSeqStartAlready);

        // Port 0 is the second virtual output: a note through the engine's core reaches it.
        TalvoMidiOutClearCapture(1);
        SendShortMsg3ToPort(0, 0x90, 60, 100);
        SendShortMsg3ToPort(0, 0x80, 60, 0);
        std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 60, 100}));
        EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x80, 60, 0}));
        EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());

        TalvoMidiOutClearCapture(1);
        // As the program's exit does: the activity monitor asks the core until it is stopped.
        if (app.MidiActivityMonitor()) app.MidiActivityMonitor()->Shutdown();
        EXPECT_EQ(neighbours.Step(AppStep::ShutdownSequencerEngine), S_OK);
        // "SendLocalOn": local control on, on each of the 16 channels, before the output closed.
        sent = TalvoMidiOutCaptured(1);
        ASSERT_EQ(sent.size(), 16u);
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ(sent[ch].bytes, (std::vector<BYTE>{static_cast<BYTE>(0xB0 | ch), 122, 127})) << ch;
        EXPECT_FALSE(IsSeqEngineRunning());
        EXPECT_FALSE(engine.HasPlayThread());
        EXPECT_EQ(GetSeqCore(), nullptr);
        EXPECT_EQ(GetMidiOutDevList(), nullptr);
        EXPECT_EQ(GetMidiInDevList(), nullptr);
        EXPECT_EQ(GetMidiOutDevCount(), 0);
        // Every device is closed: the virtual list can be replaced again.
        EXPECT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
        // A second shutdown finds nothing to do.
        EXPECT_EQ(neighbours.Step(AppStep::ShutdownSequencerEngine), S_OK);
        audio.Close();
    }
    SetSeqSettingsPath(nullptr);
    std::remove((home + "/REDOZO.INI").c_str());
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

TEST_F(AppAudio, AProjectsEngineDocumentPlaysAWavAndTheIdleTimeStopsTheEndedStream) {
    TALVO_REQUIRE_TOOL(AppAudioHaveSox(), "sox is not installed");
    const std::string in = dir.file("in.wav"), raw = dir.file("in.f32"), out = dir.file("out.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 " + in + " synth 0.4 sine 440 sine 660 gain -3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + in + " -t f32 " + raw + " 2>&1").Ok());
    const std::vector<float> pcm = AppAudioFloats(raw);
    ASSERT_EQ(pcm.size(), size_t(17640) * 2);
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(out)));
    devsettest::PcmGraph graph(pcm, 2);
    {
        CAppAudioEngine audio(TheWaveDevSet(), Parts(&graph));
        CProjectEngineObjects engine(&audio);
        const ProjectServices projectServices{.engineObjects = &engine};
        CStartupTrace trace;
        CFenwirthApp app(nullptr, &trace, &audio);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        EXPECT_EQ(TheWaveDevSet().m_bufferBytes, 20480);  // LatencyMsec 50, 44.1 kHz 16-bit stereo

        CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetSampleRate(), 44100);  // the settings' rate
        EXPECT_EQ(project->GetTimeServer()->GetSampleRate(), 44100);  // told to the project's time server
        // The new project is the engine's: its document is the one the render engine plays.
        EXPECT_EQ(engine.GetEngineSeq(), project);
        EXPECT_TRUE(doc->IsCurrent());
        EXPECT_FALSE(engine.IsSequencerBusy());

        CRenderEngine* render = CRenderEngineRef(audio.RenderGate()).get();
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        EXPECT_TRUE(engine.IsSequencerBusy());
        CEngineRootHosts& hosts = audio.Devices()->Hosts();
        for (int i = 0; i < 4000 && hosts.EndedCount() == 0; ++i) Sleep(2);
        EXPECT_EQ(hosts.EndedCount(), 1);
        // The audio thread only asked for the stop: the transport still runs until the idle time.
        LONG state = -1;
        ASSERT_EQ(render->GetState(&state), S_OK);
        EXPECT_EQ(state, CRenderEngine::kRunning);
        EXPECT_FALSE(doc->HasUnackedDropout());
        app.OnIdle(0);
        EXPECT_EQ(audio.StopsHandedOver(), 1);
        // The engine stopped by itself: the document it played has a dropout to report.
        EXPECT_TRUE(doc->HasUnackedDropout());
        EXPECT_EQ(doc->GetDropoutCount(), 1);
        ASSERT_EQ(render->GetState(&state), S_OK);
        EXPECT_EQ(state, CRenderEngine::kStopped);
        EXPECT_FALSE(engine.IsSequencerBusy());
        EXPECT_EQ(TheWaveDevSet().m_state.load(), CWaveDevSet::kStopped);
        app.OnIdle(0);  // nothing more to hand over
        EXPECT_EQ(audio.StopsHandedOver(), 1);

        EXPECT_EQ(CSeq::Close(project), S_OK);
        EXPECT_EQ(engine.LiveDocuments(), 0);
        audio.Close();
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
    }
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + in + " 2>&1"), "17640\n");
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + out + " 2>&1"), "17640\n");
    const std::string stats = talvotest::ToolOutput("sox -m -v 1 " + in + " -v -1 " + out + " -n stats 2>&1");
    const size_t at = stats.find("Max level");
    ASSERT_NE(at, std::string::npos) << stats;
    EXPECT_LE(std::atof(stats.c_str() + at + 9), 1.0 / 32768 + 1e-9) << stats;
}

// A dropout counted while an outermost guard holds the engines' project is the guard's own and is
// acknowledged at its end; one pending before it stays for the user, and an inner pause leaves
// acknowledging to the outermost.
TEST_F(AppAudio, TheGuardsAcknowledgeOnlyTheDropoutsTheirOwnStopCaused) {
    OpenProject program(*this);
    CSeq* project = program.project;
    ASSERT_NE(project, nullptr);
    CAppAudioEngine& audio = program.audio;
    CProjectEngineObjects& engine = program.engine;
    ASSERT_EQ(engine.GetEngineSeq(), project);
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    enum Guard { kStop, kPause, kInnerPause };
    struct Case {
        Guard guard;
        bool pendingBefore;
        bool countedDuring;
        bool pendingInside;  // after an inner pause ended, still inside the outer one
        bool pendingAfter;
    };
    const Case cases[] = {
        {kStop, false, true, true, false}, {kStop, true, true, true, true},   {kStop, true, false, true, true},
        {kPause, false, true, true, false}, {kPause, true, true, true, true}, {kPause, false, false, false, false},
        {kInnerPause, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "guard " << c.guard << ", before " << c.pendingBefore << ", during "
                                          << c.countedDuring);
        doc->CountDropout(FALSE);
        if (c.pendingBefore) doc->CountDropout(TRUE);
        EXPECT_EQ(IsDropoutPending(project) != FALSE, c.pendingBefore);
        {
            std::unique_ptr<CTransportStopForEdit> stop;
            std::unique_ptr<CDocEditPause> outer;
            if (c.guard == kStop) stop = std::make_unique<CTransportStopForEdit>(project);
            else outer = std::make_unique<CDocEditPause>(project, CDocEditPause::kNotify);
            {
                std::unique_ptr<CDocEditPause> inner;
                if (c.guard == kInnerPause) inner = std::make_unique<CDocEditPause>(project, CDocEditPause::kNotify);
                if (c.countedDuring) doc->CountDropout(TRUE);
            }
            EXPECT_EQ(doc->HasUnackedDropout() != FALSE, c.pendingInside);
        }
        EXPECT_EQ(doc->HasUnackedDropout() != FALSE, c.pendingAfter);
    }
    // A new pass starts with every dropout acknowledged.
    doc->CountDropout(TRUE);
    const LONG counted = doc->GetDropoutCount();
    CAppTransport transport(&audio);
    transport.SetProject(project);
    ASSERT_TRUE(transport.PlayFromNow());
    EXPECT_FALSE(doc->HasUnackedDropout());
    EXPECT_EQ(doc->GetDropoutCount(), counted);
    EXPECT_TRUE(transport.StopPlayback(FALSE));
    EXPECT_EQ(CRenderEngineRef(audio.RenderGate()).get()->SetState(CRenderEngine::kStopped), S_OK);
    EXPECT_FALSE(engine.IsSequencerBusy());
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
}

// Play from a now time past the song's end starts over from the song's start; from the end itself,
// or before it, it starts where the now time is. The song here is one clip of two bars.
TEST_F(AppAudio, PlayFromPastTheSongsEndStartsOverFromItsStart) {
    OpenProject program(*this);
    CSeq* project = program.project;
    ASSERT_NE(project, nullptr);
    CAppAudioEngine& audio = program.audio;
    ITimeConvert* time = project->GetTimeServer();
    CTrack* track = CTrack::Create(project, 1, 0, 0);
    ASSERT_NE(track, nullptr);
    CStream* clip = CStream::Create(track, 1, 0);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->SetStart(CXTime(time, -clip->GetAbsOrigin().GetFixedTicks())), S_OK);
    ASSERT_EQ(clip->SetLength(CXTime(time, LONGLONG(7680) << 16), 0), S_OK);
    LONG end = 0;
    ASSERT_EQ(*project->GetEndTicks(&end, TRUE), 7680);

    struct Case {
        LONG now, startsAt;
    };
    const Case cases[] = {{0, 0}, {3840, 3840}, {7680, 7680}, {7681, 0}, {96000, 0}};
    CAppTransport transport(&audio);
    transport.SetProject(project);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "now " << c.now);
        ASSERT_TRUE(project->SetNowTime(CXTime(time, LONGLONG(c.now) << 16)));
        ASSERT_TRUE(transport.PlayFromNow());
        EXPECT_EQ(project->GetPlayStartTime(), LONGLONG(c.startsAt) << 16);
        EXPECT_TRUE(transport.StopPlayback(FALSE));
        EXPECT_EQ(CRenderEngineRef(audio.RenderGate())->SetState(CRenderEngine::kStopped), S_OK);
    }
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
}

// Audio Engine starts the engine with the transport standing (the inputs echo through it) and
// stops it again. The transport does not take the engine's own run for playing: Play then plays
// rather than stops, the command stands aside while it does, and the engine runs on its own again
// after the stop. No project with an audio document, no engine to start.
TEST_F(AppAudio, AudioEngineRunsTheEngineWithTheTransportStandingAndPlayTakesOver) {
    OpenProject program(*this);
    CSeq* project = program.project;
    ASSERT_NE(project, nullptr);
    CAppAudioEngine& audio = program.audio;
    CAppTransport transport(&audio);
    CTransportCommands commands(&transport);
    const UINT id = CTransportCommands::kAudioEngine;
    // The graphs' streams report themselves active once they run, as a project's do.
    for (enginefakes::FakeGraph* graph : graphs.made) graph->source.active = TRUE;
    const auto state = [&] {
        CRenderEngineRef render(audio.RenderGate());
        LONG s = -1;
        return render && render->GetState(&s) == S_OK ? s : -1;
    };
    EXPECT_TRUE(CTransportCommands::IsTransportCommand(id));
    EXPECT_FALSE(commands.IsEnabled(id, nullptr));
    EXPECT_FALSE(commands.Execute(id, nullptr));
    ASSERT_TRUE(commands.IsEnabled(id, project));
    EXPECT_FALSE(commands.IsChecked(id, project));
    EXPECT_EQ(state(), CRenderEngine::kStopped);

    // Started and stopped, started and given way to a play, started and stopped again after it.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_TRUE(commands.Execute(id, project));
        EXPECT_EQ(state(), CRenderEngine::kRunning);
        EXPECT_EQ(TheWaveDevSet().m_state.load(), CWaveDevSet::kRunning);
        EXPECT_TRUE(commands.IsChecked(id, project));
        EXPECT_TRUE(commands.IsEnabled(id, project));
        EXPECT_FALSE(commands.IsPlaying());
        EXPECT_FALSE(commands.IsEnabled(CTransportCommands::kStop, project));
        EXPECT_FALSE(commands.IsChecked(CTransportCommands::kPlay, project));
        if (round != 1) {
            ASSERT_TRUE(commands.Execute(id, project));
            EXPECT_EQ(state(), CRenderEngine::kStopped);
            EXPECT_FALSE(commands.IsChecked(id, project));
            continue;
        }
        ASSERT_TRUE(commands.Execute(CTransportCommands::kPlay, project));
        EXPECT_TRUE(commands.IsPlaying());
        EXPECT_FALSE(commands.IsEnabled(id, project));
        EXPECT_FALSE(commands.Execute(id, project));
        EXPECT_TRUE(commands.Execute(CTransportCommands::kStop, project));
        EXPECT_FALSE(commands.IsPlaying());
        // The inputs echo again once the pass is over.
        EXPECT_EQ(state(), CRenderEngine::kRunning);
        EXPECT_TRUE(commands.IsChecked(id, project));
        ASSERT_TRUE(commands.Execute(id, project));
    }
    if (state() != CRenderEngine::kStopped) {
        EXPECT_EQ(CRenderEngineRef(audio.RenderGate())->SetState(CRenderEngine::kStopped), S_OK);
    }
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
}

// An installed driver of the registry store, as an installer would leave it.
void InstallSimulatedAsioDriver(const char16_t* name, DWORD inputs, DWORD outputs) {
    HKEY key = nullptr;
    const std::u16string path = std::u16string(u"SOFTWARE\\ASIO\\") + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t kind[] = u"simulated";
    ASSERT_EQ(RegSetValueExW(key, u"Kind", 0, REG_SZ, reinterpret_cast<const BYTE*>(kind), sizeof kind), ERROR_SUCCESS);
    const DWORD values[][2] = {{inputs, outputs}, {27, 48000}};  // Int32LSB24 at 48 kHz
    const char16_t* names[][2] = {{u"Inputs", u"Outputs"}, {u"SampleType", u"Rate"}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            ASSERT_EQ(RegSetValueExW(key, names[i][j], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i][j]), 4),
                      ERROR_SUCCESS);
    RegCloseKey(key);
}

// Choosing the ASIO model in the program opens it over the drivers the registry store lists: a
// project's engine document plays through the simulated driver until its graph ends.
TEST_F(AppAudio, ChoosingAsioOpensTheInstalledSimulatedDriverAndAProjectPlaysThroughIt) {
    InstallSimulatedAsioDriver(u"Desk", 2, 4);
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\nLatencyMsec=5\n"
                                          "[Aud]\nDataDir=" << dir.file("data") << "\nPictureDir=" << dir.file("pictures") << "\n";
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    std::vector<float> pcm(2 * 24000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(int(i % 200) - 100) / 256.0f;
    devsettest::PcmGraph graph(pcm, 2);
    CAppAudioEngine audio(TheWaveDevSet(), Parts(&graph));
    CProjectEngineObjects engine(&audio);
    const ProjectServices projectServices{.engineObjects = &engine};
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace, &audio);
    testing::internal::CaptureStderr();
    const int opened = audio.Open(kDriverModeASIO, nullptr, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, kAudioOpenOk) << said;
    EXPECT_EQ(audio.OpenedDriverMode(), kDriverModeASIO);
    EXPECT_EQ(TheWaveDevSet().Driver().Model(), kDriverModelASIO);
    CWaveDevSet& set = TheWaveDevSet();
    EXPECT_EQ(set.m_sampleRate, 48000);
    // The driver's pairs, not the virtual MME devices: 4 outputs and 2 inputs make 2 and 1.
    CWaveCore* core = TheWaveDevSet().Driver().Core();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetOutputCount(), 2);
    EXPECT_EQ(core->GetInputCount(), 1);
    DriverDeviceCaps caps;
    ASSERT_EQ(core->GetOutputCaps(1, &caps), 0u);
    EXPECT_EQ(caps.driver1, u"Desk");

    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CRenderEngine* render = CRenderEngineRef(audio.RenderGate()).get();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
    CEngineRootHosts& hosts = audio.Devices()->Hosts();
    EXPECT_TRUE(talvotest::WaitUntil([&] { return hosts.EndedCount() > 0; }, 30));
    // 24000 frames in buffers of the driver's size (at most 512 frames).
    EXPECT_EQ(set.m_bufferFrames, 256);
    EXPECT_GE(graph.pulls.load(), 24000 / 256);
    // With ASIO the handed-over stop only breaks rendering: the transport waits for the user's.
    app.OnIdle(0);
    EXPECT_EQ(audio.StopsHandedOver(), 1);
    EXPECT_EQ(render->SetState(CRenderEngine::kStopped), S_OK);
    EXPECT_FALSE(engine.IsSequencerBusy());
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
    EXPECT_EQ(GetAudioEngineOpenCount(), 0);
}

TEST_F(AppAudio, ProjectDocumentsFollowTheEngine) {
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    {
        // Without a graph factory, or with the engine closed, a project keeps only its track
        // order: it is still made, with no engine document.
        CAppAudioEngine audio(TheWaveDevSet(), Parts(nullptr, false));
        CProjectEngineObjects engine(&audio);
        const ProjectServices projectServices{.engineObjects = &engine};
        CSeq* closed = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(CProjectEngineObjects::EngineDocument(closed->GetAudioDocument()), nullptr);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CSeq* noGraph = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(noGraph, nullptr);
        EXPECT_EQ(CProjectEngineObjects::EngineDocument(noGraph->GetAudioDocument()), nullptr);
        EXPECT_NE(engine.GetTopologyManager(noGraph->GetAudioDocument()), nullptr);
        EXPECT_EQ(CSeq::Close(noGraph), S_OK);
        EXPECT_EQ(CSeq::Close(closed), S_OK);
        audio.Close();
    }
    CAppAudioEngine audio(TheWaveDevSet(), Parts());
    CProjectEngineObjects engine(&audio);
    const ProjectServices projectServices{.engineObjects = &engine};
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CAudDocument* handle = project->GetAudioDocument();
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(handle);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(graphs.made.size(), 1u);

    // A project made from another shares its automation collections.
    CSeq* derived = CSeq::CreateProject(projectServices, project, FALSE, 0);
    ASSERT_NE(derived, nullptr);
    CAudDocument* derivedDoc = CProjectEngineObjects::EngineDocument(derived->GetAudioDocument());
    ASSERT_NE(derivedDoc, nullptr);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(doc->GetParamConnections(&a), S_OK);
    ASSERT_EQ(derivedDoc->GetParamConnections(&b), S_OK);
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();

    // Name, settings and copies reach the engine document.
    engine.SetDocumentName(handle, u"Song");
    EXPECT_EQ(std::u16string(doc->GetProjectName()), u"Song");
    EXPECT_EQ(std::u16string(engine.GetDocumentName(handle)), u"Song");
    doc->SetLoopRange(100, 200);
    engine.CopyDocumentSettings(handle, derived->GetAudioDocument());
    EXPECT_EQ(std::u16string(derivedDoc->GetProjectName()), u"Song");
    CAudDocument* copy = engine.CopyAudioDocument(handle, nullptr, 0);
    ASSERT_NE(copy, nullptr);
    CAudDocument* copyDoc = CProjectEngineObjects::EngineDocument(copy);
    ASSERT_NE(copyDoc, nullptr);
    EXPECT_EQ(copyDoc->GetGraph(), doc->GetGraph());  // a clone shares the graph
    EXPECT_FALSE(copyDoc->IsGraphOwned());
    EXPECT_EQ(copyDoc->GetLoopStart(), 100);
    EXPECT_EQ(std::u16string(engine.GetDocumentName(copy)), u"Song");
    // The copy has its own face of the time server: deleting the source first leaves it whole
    // (AddressSanitizer would see a face that went with the source).
    CAudDocument* copyOfCopy = engine.CopyAudioDocument(copy, nullptr, 0);
    ASSERT_NE(copyOfCopy, nullptr);
    engine.DeleteAudioDocument(copy);
    CAudDocument* copy2Doc = CProjectEngineObjects::EngineDocument(copyOfCopy);
    ASSERT_NE(copy2Doc, nullptr);
    EXPECT_TRUE(copy2Doc->SetSampleRate(48000, TRUE));
    EXPECT_EQ(project->GetTimeServer()->GetSampleRate(), 48000);
    ASSERT_TRUE(copy2Doc->SetSampleRate(44100, TRUE));
    engine.DeleteAudioDocument(copyOfCopy);
    EXPECT_FALSE(graphs.made[0]->destroyed);  // still the project's

    // Switching the engine's project switches the render engine's document.
    engine.SetEngineSeq(derived);
    EXPECT_TRUE(derivedDoc->IsCurrent());
    EXPECT_FALSE(doc->IsCurrent());
    engine.SetEngineSeq(nullptr);
    EXPECT_FALSE(derivedDoc->IsCurrent());
    engine.SetEngineSeq(project);
    EXPECT_TRUE(doc->IsCurrent());

    // The device format follows the rate of the document made current.
    ASSERT_TRUE(derivedDoc->SetSampleRate(48000, TRUE));
    EXPECT_EQ(TheWaveDevSet().m_sampleRate, 44100);
    const struct {
        CSeq* project;
        LONG rate;
    } switches[] = {{derived, 48000}, {project, 44100}, {derived, 48000}};
    for (const auto& s : switches) {
        engine.SetEngineSeq(s.project);
        EXPECT_EQ(TheWaveDevSet().m_sampleRate, s.rate);
    }
    engine.SetEngineSeq(project);

    EXPECT_EQ(CSeq::Close(derived), S_OK);
    EXPECT_EQ(CSeq::Close(project), S_OK);
    EXPECT_EQ(engine.LiveDocuments(), 0);
    EXPECT_TRUE(graphs.made[0]->destroyed);
    audio.Close();
}

// A project's engine document holds its video track: a file added to it opens through the
// program's media opener (length, frames, rate, picture from an ffmpeg-made file), and the
// transport's video length follows the shown span once the document is current. A media opener
// given to the engine is the one the documents use.
TEST_F(AppAudio, AProjectsVideoFilesOpenThroughTheProgramsMediaOpener) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    const std::string file = dir.file("take.mkv");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v mpeg4 " +
                                   file)
                    .Ok());
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    {
        CAppAudioEngine audio(TheWaveDevSet(), Parts());
        CProjectEngineObjects engine(&audio);
        const ProjectServices projectServices{.engineObjects = &engine};
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        ASSERT_NE(doc, nullptr);
        CVideoFileList& videos = doc->GetVideoFiles();
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(videos.AddFile(TalvoWidePath(file).c_str(), &entry, TRUE), S_OK);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->length, 40000000);
        EXPECT_EQ(entry->frameCount, 100);
        EXPECT_DOUBLE_EQ(entry->frameRate, 25.0);
        EXPECT_EQ(entry->width, 320);
        EXPECT_EQ(entry->height, 240);
        EXPECT_FALSE(entry->missing);
        // The clip's thumbnails are bound by this engine's cache size (100 MB): a dozen stay.
        CThumbnailGrabber* grabber = ClipGrabber(*entry);
        ASSERT_NE(grabber, nullptr);
        const size_t cachedBefore = grabber->CachedEntries();
        for (int i = 0; i < 12; ++i) {
            HBITMAP bitmap = nullptr;
            ASSERT_EQ(GetClipThumbnail(*entry, 0.1 + 0.25 * i, &bitmap, nullptr, nullptr), S_OK) << i;
        }
        EXPECT_EQ(grabber->CachedEntries(), cachedBefore + 12);

        engine.SetEngineSeq(project);
        ASSERT_TRUE(doc->IsCurrent());
        EXPECT_EQ(audio.TransportFunctions().ComputeVideoLength(), 4 * 44100);
        ASSERT_EQ(entry->SetTrim(10000000, 30000000), S_OK);
        EXPECT_EQ(audio.TransportFunctions().ComputeVideoLength(), 2 * 44100);
        engine.SetEngineSeq(nullptr);
        EXPECT_EQ(audio.TransportFunctions().ComputeVideoLength(), 0);
        EXPECT_EQ(CSeq::Close(project), S_OK);
        audio.Close();
    }
    struct CountingOpener final : IVideoMediaOpener {
        HRESULT Open(CVideoFileEntry* e) override {
            ++opened;
            e->length = e->trimOut = 5000000;
            return S_OK;
        }
        BOOL IsValid(const CVideoFileEntry&) override { return TRUE; }
        int opened = 0;
    } given;
    AppAudioParts parts = Parts();
    parts.videoOpener = &given;
    CAppAudioEngine audio(TheWaveDevSet(), parts);
    CProjectEngineObjects engine(&audio);
    const ProjectServices projectServices{.engineObjects = &engine};
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetVideoFiles().AddFile(u"/nowhere/given.avi", nullptr, TRUE), S_OK);
    EXPECT_EQ(given.opened, 1);
    EXPECT_EQ(doc->GetVideoFiles().SumFileLengths(TRUE), 5000000);
    EXPECT_EQ(CSeq::Close(project), S_OK);
    audio.Close();
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

// A project that outlives the engine's close is discarded without reaching the closed engine. Its
// document knows a render engine that has gone: the loop range and the take-offset hold are
// refused and change nothing (before, letting the hold go reset the take offset through that
// engine). A document of the new engine takes both.
TEST_F(AppAudio, AProjectOutlivingTheEngineIsDiscardedSafely) {
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    CAppAudioEngine audio(TheWaveDevSet(), Parts());
    CProjectEngineObjects engine(&audio);
    const ProjectServices projectServices{.engineObjects = &engine};
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsCurrent());
    EXPECT_EQ(doc->SetLoopRange(100, 200), S_OK);
    EXPECT_EQ(doc->SetTakeOffsetHold(TRUE), S_OK);
    audio.Close();
    EXPECT_FALSE(doc->IsCurrent());
    for (bool reopened : {false, true}) {
        // Opened again: the old document knows the render engine that went, so it is not
        // played; a new project's is.
        if (reopened) {
            ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
            engine.SetEngineSeq(project);
            EXPECT_FALSE(doc->IsCurrent());
        }
        EXPECT_TRUE(doc->IsEngineGone());
        EXPECT_EQ(doc->SetTakeOffsetHold(FALSE), E_UNEXPECTED) << reopened;
        EXPECT_TRUE(doc->GetTakeOffsetHold());
        EXPECT_EQ(doc->SetLoopRange(300, 400), E_UNEXPECTED) << reopened;
        EXPECT_EQ(doc->GetLoopStart(), 100);
        EXPECT_EQ(doc->GetLoopEnd(), 200);
    }
    CSeq* fresh = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(fresh, nullptr);
    engine.SetEngineSeq(fresh);
    CAudDocument* freshDoc = CProjectEngineObjects::EngineDocument(fresh->GetAudioDocument());
    ASSERT_NE(freshDoc, nullptr);
    EXPECT_TRUE(freshDoc->IsCurrent());
    EXPECT_FALSE(freshDoc->IsEngineGone());
    EXPECT_EQ(freshDoc->SetTakeOffsetHold(TRUE), S_OK);
    EXPECT_EQ(freshDoc->SetTakeOffsetHold(FALSE), S_OK);
    EXPECT_EQ(freshDoc->SetLoopRange(300, 400), S_OK);
    EXPECT_EQ(CSeq::Close(project), S_OK);
    // Closing the engine's project leaves the render engine with no document.
    EXPECT_EQ(CSeq::Close(fresh), S_OK);
    EXPECT_EQ(engine.LiveDocuments(), 0);
    audio.Close();
}

// What the file references ask of the project's audio document.
struct AppRefDocument final : IFileRefDocument {
    BOOL AcceptSampleRate(DWORD rate) override { return rate == 44100; }
    std::u16string GetAudioFolder() override { return u""; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
};

// The engine open over virtual devices with the resource library loaded, for the file tests.
class AppAudioFiles : public AppAudio {
protected:
    void SetUp() override {
        AppAudio::SetUp();
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
        audio = std::make_unique<CAppAudioEngine>(TheWaveDevSet(), Parts());
        objects = std::make_unique<CProjectEngineObjects>(audio.get());
        projectServices.engineObjects = objects.get();
        EXPECT_EQ(audio->FileRefs(), nullptr);
        ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        ASSERT_NE(audio->FileRefs(), nullptr);
    }
    void TearDown() override {
        audio->Close();
        EXPECT_EQ(audio->FileRefs(), nullptr);
        objects.reset();
        audio.reset();
        MessageBoxClearScript();
        AfxSetResourceHandle(nullptr);
        if (library) FreeLibrary(library);
        AppAudio::TearDown();
    }
    HMODULE library = nullptr;
    std::unique_ptr<CAppAudioEngine> audio;
    ProjectServices projectServices;
    std::unique_ptr<CProjectEngineObjects> objects;
    AppRefDocument refDoc;
};

// Wave files open only for the current document, whose error object hears of what fails; the
// engine's start reopens the references' closed files first and fails on one that is gone.
TEST_F(AppAudioFiles, FilesOpenForTheCurrentDocumentAndAStartReopensTheReferences) {
    TALVO_REQUIRE_TOOL(AppAudioHaveSox(), "sox is not installed");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), junk = dir.file("junk.wav");
    for (const std::string& path : {a, b})
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 " + path + " synth 0.2 sine 440 2>&1").Ok());
    std::ofstream(junk) << "not a wave file at all, but long enough to be looked at";
    IFileSys* fileSys = audio->FileSys();
    ASSERT_NE(fileSys, nullptr);
    IFile* file = nullptr;
    EXPECT_EQ(fileSys->OpenFile(TalvoWidePath(a).c_str(), AUDFILE_READ, 2, 0, &file), E_INVALIDARG)
        << "no document is current";
    EXPECT_EQ(file, nullptr);

    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    CAudDocument* doc = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->IsCurrent());
    ASSERT_NE(doc->GetErrorSink(), nullptr);
    ASSERT_EQ(fileSys->OpenFile(TalvoWidePath(a).c_str(), AUDFILE_READ, 2, 0, &file), S_OK);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 8820);
    file->Release();
    file = nullptr;
    EXPECT_EQ(fileSys->OpenFile(TalvoWidePath(junk).c_str(), AUDFILE_READ, 2, 0, &file), AUDERR_ENGINE);
    std::u16string said;
    EXPECT_EQ(doc->GetErrorSink()->GetErrorText(&said), S_OK);
    EXPECT_NE(said.find(TalvoWidePath(junk)), std::u16string::npos);
    EXPECT_NE(said.find(u"not a wave file"), std::u16string::npos);

    CFileRef* ra = CFileRef::Open(*audio->FileRefs(), &refDoc, TalvoWidePath(a).c_str(), FALSE);
    CFileRef* rb = CFileRef::Open(*audio->FileRefs(), &refDoc, TalvoWidePath(b).c_str(), FALSE);
    ASSERT_TRUE(ra && rb);
    IWaveDev* dev = audio->WaveDev();
    ASSERT_NE(dev, nullptr);
    graphs.made.back()->source.active = TRUE;
    CFileRef::CloseAllFiles(*audio->FileRefs());
    EXPECT_FALSE(ra->GetFile()->IsOpen());
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    EXPECT_TRUE(ra->GetFile()->IsOpen()) << "the start reopened it";
    EXPECT_TRUE(rb->GetFile()->IsOpen());
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    CFileRef::CloseAllFiles(*audio->FileRefs());
    std::remove(b.c_str());
    EXPECT_EQ(dev->Start(0, TRUE), AUDERR_FILE_103);
    EXPECT_FALSE(dev->IsStreaming());
    EXPECT_TRUE(ra->GetFile()->IsOpen()) << "the others are reopened all the same";
    rb->Release();
    ra->Release();
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

// A wave file whose header says it holds nothing, with samples behind it, asks the user once per
// reference: No opens it empty and leaves it alone, Yes repairs it (sox then reads it whole).
TEST_F(AppAudioFiles, AnUnclosedFileIsOfferedForRepair) {
    TALVO_REQUIRE_TOOL(AppAudioHaveSox(), "sox is not installed");
    const std::string path = dir.file("cut.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 " + path + " synth 0.1 sine 440 2>&1").Ok());
    ASSERT_EQ(talvotest::ToolOutput("soxi -s " + path + " 2>&1"), "4410\n");
    {
        // The RIFF and data sizes as a recording cut off leaves them.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const char zero[4] = {};
        f.seekp(4);
        f.write(zero, 4);
        f.seekp(40);
        f.write(zero, 4);
    }
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string cut = bytes();
    CSeq* project = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(project, nullptr);
    const std::u16string wide = TalvoWidePath(path);
    const struct {
        int answer;
        LONG frames;
    } answers[] = {{IDNO, 0}, {IDYES, 4410}};
    for (const auto& c : answers) {
        MessageBoxClearLog();
        MessageBoxClearScript();
        MessageBoxScriptAnswer(c.answer);
        CFileRef* ref = CFileRef::Open(*audio->FileRefs(), &refDoc, wide.c_str(), FALSE);
        ASSERT_NE(ref, nullptr) << c.answer;
        EXPECT_EQ(ref->GetFile()->GetLength(), c.frames) << c.answer;
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u) << c.answer;
        EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(boxes[0].answer, c.answer);
        EXPECT_NE(boxes[0].text.find(wide), std::u16string::npos);
        EXPECT_NE(boxes[0].text.find(u" 4410 sample frames"), std::u16string::npos);
        if (c.answer == IDNO) {
            EXPECT_EQ(bytes(), cut) << "declined: the file is left as it was";
        }
        // The same reference is not asked again.
        CFileRef* again = CFileRef::Open(*audio->FileRefs(), &refDoc, wide.c_str(), FALSE);
        EXPECT_EQ(again, ref);
        EXPECT_EQ(MessageBoxLog().size(), 1u);
        again->Release();
        ref->Release();
    }
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + path + " 2>&1"), "4410\n");

    // Without the question's text nothing is asked: the file opens as it stands.
    AfxSetResourceHandle(nullptr);
    CUnclosedFileQuestion question;
    MessageBoxClearLog();
    EXPECT_EQ(question.OfferRepair(wide.c_str(), 10), S_FALSE);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(question.Asked(), 0);
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

}  // namespace

// The file-system shortcuts of the user interface reach the open engine's file system only.
TEST_F(AppAudioFiles, FileSystemShortcutsAnswerThroughTheOpenEngineOnly) {
    const std::string data = dir.file("data");
    const std::u16string folder = TalvoWidePath(data);
    const std::u16string file = TalvoWidePath(data + "/old.wav");
    std::ofstream(data + "/old.wav") << "x";
    ULONGLONG total = 0, free = 0;
    EXPECT_TRUE(FileSysGetDiskSpace(audio->FileSys(), folder.c_str(), &total, &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_TRUE(FileSysSetFolder(audio->FileSys(), folder.c_str()));
    WCHAR buffer[MAX_PATH] = {};
    EXPECT_TRUE(FileSysGetFolder(audio->FileSys(), buffer, MAX_PATH));
    EXPECT_EQ(std::u16string(buffer), folder + u"/");
    // Neither a file nor a missing path is a folder; the folder set before stays.
    EXPECT_FALSE(FileSysSetFolder(audio->FileSys(), file.c_str()));
    EXPECT_FALSE(FileSysSetFolder(audio->FileSys(), TalvoWidePath(dir.file("missing")).c_str()));
    EXPECT_FALSE(FileSysGetFolder(audio->FileSys(), buffer, 2));
    EXPECT_TRUE(FileSysGetFolder(audio->FileSys(), buffer, MAX_PATH));
    EXPECT_EQ(std::u16string(buffer), folder + u"/");
    CAudEnumFiles* files = nullptr;
    EXPECT_TRUE(FileSysCreateEnumerator(audio->FileSys(), &files));
    EXPECT_NE(files, nullptr);
    EXPECT_TRUE(FileSysDeleteEnumerator(audio->FileSys(), files));
    EXPECT_TRUE(FileSysDeleteFile(audio->FileSys(), file.c_str()));
    EXPECT_FALSE(std::ifstream(data + "/old.wav").good());
    EXPECT_FALSE(FileSysDeleteFile(audio->FileSys(), file.c_str()));

    audio->Close();
    EXPECT_EQ(audio->FileSys(), nullptr) << "none once closed";
    EXPECT_FALSE(FileSysGetDiskSpace(audio->FileSys(), folder.c_str(), &total, &free));
    EXPECT_FALSE(FileSysSetFolder(audio->FileSys(), folder.c_str()));
    EXPECT_FALSE(FileSysGetFolder(audio->FileSys(), buffer, MAX_PATH));
    files = nullptr;
    EXPECT_FALSE(FileSysCreateEnumerator(audio->FileSys(), &files));
    EXPECT_EQ(files, nullptr);
    EXPECT_FALSE(FileSysDeleteFile(audio->FileSys(), file.c_str()));
    ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);  // closed again by the fixture
}
