// The program's own objects playing a MIDI file: the sequencer engine started over the virtual
// MIDI devices (output 0 is "Virtual MIDI Out 1", the settings file the test's own), the project
// opened by the project document, the transport commands, and the virtual clock stepped in 10 ms
// while the engine's play thread keeps the core's windows filled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/AppTransportFace.h"
#include "app/EditGuards.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "seqengine/SeqClockManagers.h"
#include "app/ProgramSeqTransport.h"
#include "app/ProjectClipEffects.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/TransportCommands.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/GraphSource.h"
#include "midiplugins/instruments/SoftInstrument.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Profile.h"
#include "platform/win/Time.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/TimerManager.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/VirtualWaveTools.h"

namespace playtest {

// One event of a track: its file tick and its bytes (status first; meta events as FF type len ...).
struct SmfEvent {
    long tick;
    std::vector<unsigned char> bytes;
};

// A Standard MIDI File of format 1; each track's events in time order, the end of track added.
inline std::vector<unsigned char> SmfOf(int division, const std::vector<std::vector<SmfEvent>>& tracks) {
    auto var = [](std::vector<unsigned char>& v, unsigned long n) {
        unsigned char b[4];
        int k = 0;
        b[k++] = n & 0x7F;
        while (n >>= 7) b[k++] = 0x80 | (n & 0x7F);
        while (k) v.push_back(b[--k]);
    };
    std::vector<unsigned char> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<unsigned char>(tracks.size()),
                                      static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division)};
    for (const auto& events : tracks) {
        std::vector<unsigned char> body;
        long at = 0;
        for (const SmfEvent& e : events) {
            var(body, static_cast<unsigned long>(e.tick - at));
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
            at = e.tick;
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        const size_t n = body.size();
        out.insert(out.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// At 480 ticks a quarter: a tempo track (100 BPM, then 150 BPM from tick 3840) and two tracks of
// notes, one on channel 1 and one on channel 10 (0 and 9).
inline std::vector<unsigned char> TwoTempoSong(int bars = 4) {
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x09, 0x27, 0xC0}},      // 600000 us
                                         {3840, {0xFF, 0x51, 3, 0x06, 0x1A, 0x80}}};  // 400000 us
    const long total = 1920L * bars;
    std::vector<SmfEvent> melody, drums;
    int key = 60;
    for (long t = 240; t < total; t += 240) {
        melody.push_back({t, {0x90, static_cast<unsigned char>(key), 100}});
        melody.push_back({t + 120, {0x80, static_cast<unsigned char>(key), 64}});
        key = key == 72 ? 60 : key + 1;
    }
    for (long t = 0; t < total; t += 480) {
        drums.push_back({t, {0x99, 36, 90}});
        drums.push_back({t + 60, {0x89, 36, 0}});
    }
    return SmfOf(480, {tempo, melody, drums});
}

// A note start: its time in milliseconds from the first, its channel (0..15) and key.
struct Played {
    double ms;
    int channel;
    int key;
};

// The note starts of a file as midicsv reads them, timed through its tempo rows.
inline std::vector<Played> NotesByMidicsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::vector<std::string> f;
        std::istringstream in(line);
        std::string x;
        while (std::getline(in, x, ',')) f.push_back(x.substr(x.find_first_not_of(' ')));
        rows.push_back(f);
    }
    long division = 480;
    std::vector<std::pair<long, long>> tempos;  // tick, microseconds a quarter
    for (const auto& f : rows) {
        if (f.size() > 5 && f[2] == "Header") division = std::stol(f[5]);
        if (f.size() > 3 && f[2] == "Tempo") tempos.emplace_back(std::stol(f[1]), std::stol(f[3]));
    }
    std::sort(tempos.begin(), tempos.end());
    auto msAt = [&](long tick) {
        double ms = 0;
        long from = 0, us = 500000;
        for (const auto& [t, u] : tempos) {
            if (t >= tick) break;
            ms += static_cast<double>(t - from) * us / division / 1000.0;
            from = t;
            us = u;
        }
        return ms + static_cast<double>(tick - from) * us / division / 1000.0;
    };
    std::vector<Played> out;
    for (const auto& f : rows)
        if (f.size() > 5 && f[2] == "Note_on_c" && std::stoi(f[5]) > 0)
            out.push_back({msAt(std::stol(f[1])), std::stoi(f[3]), std::stoi(f[4])});
    return out;
}

// The note starts captured on a virtual output.
inline std::vector<Played> NotesCaptured(UINT output) {
    std::vector<Played> out;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(output))
        if (!m.isLong && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
            out.push_back({static_cast<double>(m.time), m.bytes[0] & 0x0F, m.bytes[1]});
    return out;
}

// Bytes as upper-case hex pairs, as mido's hex() writes them.
inline std::string Hex(const std::vector<BYTE>& bytes) {
    std::string s;
    for (BYTE b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, s.empty() ? "%02X" : " %02X", b);
        s += h;
    }
    return s;
}

// The system-exclusive messages captured on a virtual output, as hex.
inline std::vector<std::string> SysexCaptured(UINT output) {
    std::vector<std::string> out;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(output))
        if (!m.bytes.empty() && m.bytes[0] == 0xF0) out.push_back(Hex(m.bytes));
    return out;
}

// In time order, notes of one moment by channel and key; times made relative to the first.
inline void Normalise(std::vector<Played>* notes) {
    std::sort(notes->begin(), notes->end(), [](const Played& a, const Played& b) {
        if (std::abs(a.ms - b.ms) > 0.5) return a.ms < b.ms;
        return a.channel != b.channel ? a.channel < b.channel : a.key < b.key;
    });
    if (notes->empty()) return;
    const double first = notes->front().ms;
    for (Played& p : *notes) p.ms -= first;
}

// A project link with nothing to answer (no rack ports, no routers, internal clock, MMC off), for
// tests to override the answers they change.
class QuietProjectLink : public ISeqProjectLink {
public:
    int GetSynthPortCount(CSeq*) override { return 0; }
    CMidiOutUse GetSynthPortDevice(CSeq*, int) override { return CMidiOutUse(); }
    std::u16string GetSynthPortName(CSeq*, int) override { return {}; }
    int GetRouterCount(CSeq*) override { return 0; }
    CMidiOutDev* GetRouterDevice(CSeq*, int) override { return nullptr; }
    BOOL RouteOutput(CSeq*, IUnknown*, LONG, CMidiDataQueue*, CMidiDataQueue*) override { return FALSE; }
    BOOL SendSysxBank(CSeq*, int) override { return FALSE; }
    BOOL GetInstrumentName(CSeq*, int, int, std::u16string*) override { return FALSE; }
    int GetAudInputCount() override { return 0; }
    std::u16string GetAudInputName(int) override { return {}; }
    int GetRackInputCount(CSeq*) override { return 0; }
    BOOL IsRackInputInUse(CSeq*, int) override { return FALSE; }
    std::u16string GetRackInputName(CSeq*, int) override { return {}; }
    BOOL HasAudConfig() override { return FALSE; }
    BOOL GetActiveInputEntryCount(int*) override { return FALSE; }
    BOOL GetInputEntryNameAtOrdinal(int, std::u16string*) override { return FALSE; }
    BOOL GetInputEntryOrdinalOfInput(int, int*) override { return FALSE; }
    int GetRackEntryCount(CSeq*) override { return 0; }
    BOOL IsRackEntryInUseAsInput(CSeq*, int) override { return FALSE; }
    std::u16string GetRackEntryPortName(CSeq*, int) override { return {}; }
    int GetRackEntryOfInput(CSeq*, int) override { return -1; }
    int GetClockSource(CSeq*) override { return 0; }
    BOOL GetMmcOutputSwitch(CSeq*) override { return FALSE; }
    int GetMmcDeviceId(CSeq*) override { return 127; }
    int GetTimeCodeFormat(CSeq*) override { return 0; }
    BOOL TickToSmpte(CSeq*, LONG, int*, int*, int*, int*) override { return FALSE; }
};

class ProgramPlayback : public ::testing::Test {
protected:
    // withAudio: the program's audio engine too, over the virtual wave devices (its output into
    // out.wav of the test's folder), opened by the sequencer engine's start as the program's is;
    // output: what its audio thread pulls (null: the current document's graph).
    explicit ProgramPlayback(bool withAudio = false, IAudioOutputPull* output = nullptr)
        : audio(withAudio ? std::make_unique<CAppAudioEngine>(TheWaveDevSet(), AudioParts(output)) : nullptr) {}
    AppAudioParts AudioParts(IAudioOutputPull* output) {
        AppAudioParts parts;
        parts.output = output;
        parts.audIniPath = audIni.c_str();
        return parts;
    }
    // The render engine of the fixture's audio engine (not counted: it lives while that engine is
    // open); null without the audio engine or while it is closed.
    CRenderEngine* RenderEngine() const { return audio ? CRenderEngineRef(audio->RenderGate()).get() : nullptr; }
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        if (audio) {
            std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\n"
                                                  "BitsPerSample=16\nLatencyMsec=10\n"
                                               << extraWave << "[Aud]\nDataDir="
                                               << dir.file("data") << "\nPictureDir=" << dir.file("pictures") << "\n";
            TalvoWaveSetup wave = devsettest::TwoWaySetup(dir.file("out.wav"));
            wave.outputs[0].clockRate = waveClockRate;
            ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
            automation.emplace();
            ASSERT_TRUE(automation->registered);
            resources.emplace();
            ASSERT_NE(resources->module, nullptr);
            services.midiPlugIns = &midiPlugIns;
        }
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        for (auto& o : setup.outputs) o.loopbackInput = -1;
        ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
        std::ofstream(dir.file("REDOZO.INI")) << "[Options]\nSendLocalOff=0\nSendLocalOn=0\n" << extraOptions
                                              << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                              << extraSections;
        const std::string path = dir.file("REDOZO.INI");
        ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(ini.c_str());
        services.trackLink = &trackLink;
        services.hostParts = &hostParts;
        services.clipEffects = &clipEffects;
        // As the program's: every render saves the project into its render copy.
        services.projectFiles = &fileFormats.formats;
        engine = std::make_unique<CProgramSeqEngine>(audio.get());
        // As the program's: made over the engine, before any project takes the record.
        seqTransport.emplace(AbsentProjectServices().transport, audio.get(), engine.get());
        engineTime.emplace(AbsentProjectServices().engineTime, engine->Host());
        services.transport = &*seqTransport;
        services.engineTime = &*engineTime;
        // The strips ask this engine's host who holds its ports, as the program's do.
        stripLink.emplace(engine->Host() ? engine->Host()->GetPortOwner() : nullptr, engine->OpenInputs());
        services.stripLink = &*stripLink;
        // The projects number their ports over the engine's outputs and link.
        services.openOutputs = engine->OpenOutputs();
        services.openInputs = engine->OpenInputs();
        services.inputMonitor = engine->InputMonitor();
        services.projectLink = engine->PortLink();
        // As the program composes them: the tracks echo through the engine, and the projects'
        // MIDI-effect host contexts get the engine's input thread and live-input entry.
        ASSERT_NE(engine->LiveInput(), nullptr);
        services.seqTracks = engine->LiveInput()->TrackPorts();
        commands = std::make_unique<CTransportCommands>(&transport, engine.get());
        face = std::make_unique<CAppTransportFace>(commands.get(), [this] { return engineProject.Get(); });
        hardwareOutputs.emplace(engine->LongSends());
        MidiFxContextServices fx;
        fx.outputs = &*hardwareOutputs;
        engine->LiveInput()->FillMidiFxServices(&fx);
        fx.transport = face.get();
        // As the program's: made once all they are given exists, before any project.
        ProjectEngineParts parts;
        parts.audio = audio.get();
        parts.instruments = &softInstruments;
        parts.sequencer = engine->Host();
        parts.timers = engine->Clocks();
        parts.transport = &transport;
        parts.fxHost = fx;
        parts.engineProject = &engineProject;
        madeEngineObjects.emplace(parts);
        services.engineObjects = &engineObjects();
        testing::internal::CaptureStderr();
        engine->Start(startServices, kDriverModeMme, FALSE);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(engine->IsStarted());
        ASSERT_TRUE(engine->HasPlayThread());
        // The play thread's id is known once it first runs, and it waits at idle priority until
        // a start: on a busy machine that may be long after the engine's start returned.
        for (int i = 0; i < 30000 && engine->PlayThreadId() == std::thread::id(); ++i) Sleep(1);
        ASSERT_NE(engine->PlayThreadId(), std::thread::id()) << "the play thread never ran";
    }
    void TearDown() override {
        if (doc) transport.StopPlayback(FALSE);
        doc.reset();
        // They go before all they were given.
        services.engineObjects = nullptr;
        madeEngineObjects.reset();
        face.reset();
        commands.reset();
        hardwareOutputs.reset();
        if (engine) engine->Shutdown();
        services.stripLink = nullptr;
        services.openOutputs = nullptr;
        services.openInputs = nullptr;
        services.projectLink = nullptr;
        services.inputMonitor = nullptr;
        stripLink.reset();
        services.transport = nullptr;
        services.engineTime = nullptr;
        engineTime.reset();
        seqTransport.reset();
        engine.reset();
        if (audio) {
            audio->Close();
            TalvoMmWaitIdle();
            TalvoWaveResetWatchedDevices();
        }
        SetSeqSettingsPath(nullptr);
        EXPECT_TRUE(TalvoMmWaitIdle());
        TalvoClockUseVirtual(false);
    }
    // The file written into the test's folder and opened as the project document (onEngine: its
    // audio on the program's audio engine).
    void OpenSong(const std::vector<unsigned char>& bytes, bool onEngine = false) {
        song = dir.file("song.mid");
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        doc.reset(new CFenwirthMFCDoc(services, onEngine ? audio.get() : nullptr));
        doc->m_bAutoDelete = FALSE;
        const std::u16string wide(song.begin(), song.end());
        ASSERT_TRUE(doc->OnOpenDocument(wide.c_str()));
        doc->SetPathName(wide.c_str(), FALSE);
    }
    // Waits (real time) until the disk thread has served the passes the streams asked for. The
    // virtual clock runs far faster than the real one, and blocks a starved read-ahead missed
    // play as silence (by design), which is not what the play tests are about. The wait gives up
    // after 2 s: the disk thread may not run yet, or no longer.
    void WaitForTheReadAhead() {
        CTrackGraphSource* source = TrackSourceOfDoc();
        if (!source) return;
        PollUntil([&] { return !source->Reader().HasPendingPass(); }, 10000);
    }
    // Polls (real time) the state a wait means, every 200 us, at most polls times; whether it held.
    // The threads and the virtual output it waits on signal nothing a test could wait on instead.
    template <class F>
    static bool PollUntil(F done, int polls) {
        for (int i = 0; i < polls; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    // Blocks the read-ahead did not hold when they were played (they sounded as silence); -1
    // without a track source.
    LONG ReadAheadUnderruns() {
        CTrackGraphSource* source = TrackSourceOfDoc();
        return source ? source->Reader().GetUnderrunCount() : -1;
    }
    CTrackGraphSource* TrackSourceOfDoc() {
        CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
        return graph ? dynamic_cast<CTrackGraphSource*>(graph->TrackSource()) : nullptr;
    }
    // Waits (real time) until the play thread has filled the window the core plays next, and
    // the read-ahead has served its passes.
    void WaitForPump() {
        WaitForTheReadAhead();
        ITimerCore* timer = engine->Core()->GetTimerFace();
        const bool filled = PollUntil(
            [&] {
                const int index = timer->GetCurrentWindow();
                return index == 0 || !engine->Host()->IsPlaying() ||
                       timer->GetWindow(index == 1 ? 1 : 0)->filled.load(std::memory_order_acquire);
            },
            10000);
        if (!filled) FAIL() << "the play thread filled no window";
    }
    // Once the device plays, the audio thread keeps it fed: the clock moves on by a step only once
    // the output has buffers queued through the step's end. The virtual clock runs far faster
    // than the real one, and a real device's clock does not wait for a thread that is late: an
    // output run dry inside a step starts again later on the tick clock, which moves everything
    // timed by the device (the MIDI that keeps to it, the input it records) against the song.
    // Nothing to wait for while the engine does not stream. Before the device has played anything
    // the clock stands until its first buffer is queued: a real device begins with the stream, and
    // one whose first buffer came a few steps late would begin late against the song.
    // FALSE (a failure added) when the output stayed short for ten seconds of real time.
    bool WaitForTheOutputFed(ULONGLONG stepMs = 10) {
        IWaveDev* dev = WaveDevOf(audio.get());
        auto fed = [&] {
            if (!dev || !dev->IsStreaming()) return true;
            UINT most = 0;
            TalvoWaveBuffersQueued(0, &most);
            if (TalvoWaveBytesPlayed(0) == 0) return most > 0;
            return TalvoWavePlaysUntil(0) >= double(GetTickCount64() + stepMs);
        };
        if (!PollUntil(fed, 50000)) {
            ADD_FAILURE() << "the output ran dry: it plays until " << TalvoWavePlaysUntil(0) << ", the clock is at "
                          << GetTickCount64();
            return false;
        }
        // The audio thread reports the device's position to the sequencer as it takes each played
        // buffer back: one that read it and was held up before it passed the report on would set
        // the MIDI clock back by every step taken meanwhile. So the step also waits until it has
        // queued again every buffer the device gave back. It gives up after 2 s (real time): at
        // the song's end it queues no more.
        auto caughtUp = [&] {
            UINT most = 0;
            return !dev || !dev->IsStreaming() || TalvoWaveBuffersQueued(0, &most) >= most;
        };
        PollUntil(caughtUp, 10000);
        return true;
    }
    // One step of the clock as the play tests take it: the play thread's window filled, the
    // read-ahead served and the output fed, then 10 ms. FALSE when a wait or the step failed.
    bool StepTheClock() {
        WaitForPump();
        if (!WaitForTheOutputFed(10)) return false;
        return TalvoMmAdvance(10) != FALSE;
    }
    // File > Export Audio of the whole project: a stereo wave file of floats (no dither); FALSE
    // when nothing was written.
    BOOL ExportWholeProject(const std::string& file) {
        BounceSettings settings;
        const std::u16string name(file.begin(), file.end());
        settings.m_strFileName = name.c_str();
        settings.m_eFileType = 1;
        settings.m_nSampleRate = 44100;
        settings.m_nBitDepth = 32;
        settings.m_eChannelFormat = 1;
        return doc->ExportAudio(settings);
    }
    // Steps of 10 ms with the transport's idle step after each, until playback ends by itself or
    // the time runs out; each step's callback first (from warm-up on). FALSE when it did not end.
    bool PlayToTheEnd(ULONGLONG maxMs, const std::function<void(ULONGLONG)>& eachStep = {}) {
        for (ULONGLONG t = 0; t < maxMs; t += 10) {
            if (eachStep) eachStep(t);
            WaitForPump();
            if (!TalvoMmAdvance(10)) return false;
            if (commands->Idle()) return true;
        }
        return false;
    }

    // Set before SetUp: the output device's clock against the tick clock (with the audio engine),
    // the engine's start record and more lines of the settings' "Options".
    double waveClockRate = 1.0;
    SeqEngineServices startServices;
    std::string extraOptions;
    std::string extraSections;
    // More lines of AUD.INI's "Wave" (with the audio engine).
    std::string extraWave;
    talvotest::TempDir dir;
    std::u16string ini;
    const std::u16string audIni = TalvoWidePath(dir.file("AUD.INI"));
    // With the audio engine: the resource library the graph names its output buses from, the
    // engine documents' automation server, and each project's rack reaching its tracks.
    std::optional<topotest::Resources> resources;
    std::optional<RegisteredAutomationServer> automation;
    CMidiPlugInServices midiPlugIns;
    // The racks' synth ports name their sounds through it, as the program's do.
    CSoftInstrumentFactory softInstruments;
    std::unique_ptr<CAppAudioEngine> audio;
    CEngineProjectSlot engineProject;
    // Made in SetUp over the engine, its transport and effect services.
    std::optional<CProjectEngineObjects> madeEngineObjects;
    CProjectEngineObjects& engineObjects() { return *madeEngineObjects; }
    CProjectTrackLink trackLink;
    std::optional<CProjectStripLink> stripLink;
    CProjectHostParts hostParts;
    CProjectClipEffects clipEffects;
    ProgramFileFormats fileFormats;
    // Over the sequencer engine below, from its making to its end.
    std::optional<CProgramSeqTransport> seqTransport;
    std::optional<CProgramEngineTime> engineTime;
    ProjectServices services;
    std::unique_ptr<CProgramSeqEngine> engine;
    // The projects' MIDI-effect hosts send to the engine's opened outputs through its long-message
    // sender, as the program's do.
    std::optional<CEngineHardwareOutputs> hardwareOutputs;
    // As the program makes it: over the audio engine's transport functions.
    CAppTransport transport{audio.get()};
    std::unique_ptr<CTransportCommands> commands;
    std::unique_ptr<CAppTransportFace> face;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    std::string song;
};

}  // namespace playtest
