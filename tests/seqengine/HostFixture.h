// The sequencer host over a real core, a real pump and the virtual MIDI devices, with a small
// internal clock manager that fills the core's two play blocks from the pump (the windows of the
// look-ahead, cut at the loop end) and a project side, plug-in side and play thread that record
// what the host asks of them. The test thread is the UI thread and the play thread: it advances
// the virtual clock, pumps and polls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TypedCollection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "seqengine/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Profile.h"
#include "seqengine/LongMessageSender.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/TimerManager.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/seqengine/StartedSeqEngine.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {

// The internal clock: windows of the look-ahead through the tempo map; a window that the next
// would carry past the loop end ends at the loop's last tick, and the one after it starts at the
// loop start, wrapped.
class DriverTimer final : public ISeqTimerManager {
public:
    DriverTimer(ISeqCore* core, CPlaybackPump* pump) : m_core(core), m_pump(pump) {}
    LONG lookAheadMs = 500;
    BOOL openResult = TRUE;
    int opens = 0, closes = 0;
    std::vector<std::string> windows;  // "start end wrap looped"

    BOOL externalSync = FALSE, loops = TRUE;  // the clock a test runs the transport with

    BOOL IsExternalSync() override { return externalSync; }
    BOOL SupportsLoop() override { return loops; }
    BOOL SupportsCountIn() override { return TRUE; }
    BOOL UsesMetronome() override { return TRUE; }
    BOOL CanStartAnywhere() override { return TRUE; }
    void SetSampleRate(LONG) override {}
    // An external master's clock runs until the test's end.
    BOOL HasClockStopped() override { return externalSync ? FALSE : m_pump->IsPumpFinished(); }
    BOOL Open(CSeq* project) override {
        ++opens;
        m_project = project;
        if (!openResult) return FALSE;
        return m_core->SelectSyncMode(0, SeqSyncRecord{});
    }
    void Close() override {
        ++closes;
        m_core->SelectSyncMode(-1, SeqSyncRecord{});
    }
    BOOL Locate(LONG tick, BOOL) override { return m_core->PrepareStart(tick); }
    BOOL Start(LONG tick) override {
        for (int i = 0; i < 2; ++i) Clear(m_core->GetPlayBuffer(i));
        if (!m_core->PrepareStart(tick)) return FALSE;
        Window(0, tick, TRUE, FALSE);
        m_core->GetTimerFace()->SetCurrentWindow(1);  // as the managers do: a pump feeds it
        m_playing = TRUE;
        return m_core->BeginPlay(tick);
    }
    void Stop() override {
        m_playing = FALSE;
        m_core->StopPlay();
        for (int i = 0; i < 2; ++i) Clear(m_core->GetPlayBuffer(i));
    }
    BOOL Pump(BOOL) override {
        if (!m_playing) return FALSE;
        // The block behind the one the core plays, as the engine's managers fill it.
        const int played = m_core->GetTimerFace()->GetCurrentWindow() - 1;
        if (played >= 0) m_last = played;
        const int next = 1 - m_last;
        SeqPlayBuffer* last = m_core->GetPlayBuffer(m_last);
        SeqPlayBuffer* b = m_core->GetPlayBuffer(next);
        if (b->filled.load(std::memory_order_acquire)) return TRUE;
        if (last->word2) Window(next, LoopStart(), FALSE, TRUE);
        else Window(next, last->endTick, FALSE, FALSE);
        return TRUE;
    }
    void SetTempo(LONG tempo) override { m_core->SetTempo(static_cast<DWORD>(tempo)); }
    BOOL OnRecordStart(BOOL) override { return TRUE; }
    BOOL OnRecordStop(BOOL) override { return TRUE; }
    LONG GetNowTick() override { return m_core->GetCurrentTick(); }
    LONGLONG GetLastTickTime() override { return 0; }

private:
    static void Clear(SeqPlayBuffer* b) {
        b->filled.store(0, std::memory_order_release);
        b->readIndex.store(0);
        b->writeIndex.store(0);
        b->word1 = b->wrap = b->word2 = 0;
    }
    LONG LoopStart() const { return static_cast<LONG>((m_project->m_loop.m_loopStart + 0x8000) >> 16); }
    void Window(int index, LONG start, BOOL first, BOOL wrap) {
        SeqPlayBuffer* b = m_core->GetPlayBuffer(index);
        CTempoMap* map = m_project->GetTempoMap();
        LONG end = start + 960;
        if (map) map->SamplesToTicks(&end, static_cast<LONGLONG>(map->TicksToSamples(start, 1000)) + lookAheadMs, 1000);
        BOOL looped = FALSE;
        if (m_project->m_loop.IsLoopInForce()) {
            const LONG loopEnd = static_cast<LONG>((m_project->m_loop.m_loopEnd + 0x8000) >> 16);
            if (loopEnd < 2 * end - start) {
                end = std::max<LONG>(loopEnd - 1, 0);
                start = std::min(start, end);
                looped = TRUE;
            }
        }
        b->readIndex.store(0);
        b->writeIndex.store(0);
        b->startTick = start;
        b->endTick = end;
        b->word1 = first ? 1 : 0;
        b->wrap = wrap ? 1 : 0;
        b->word2 = looped ? 1 : 0;
        m_pump->PumpEvents(b, FALSE);
        windows.push_back(std::to_string(b->startTick) + " " + std::to_string(b->endTick) + " " +
                          std::to_string(b->wrap) + " " + std::to_string(b->word2));
        b->filled.store(1, std::memory_order_release);
        m_last = index;
    }

    ISeqCore* m_core;
    CPlaybackPump* m_pump;
    CSeq* m_project = nullptr;
    BOOL m_playing = FALSE;
    int m_last = 0;
};

// The project side with a clock source, sync outputs and a recording layer that counts.
class RecordingProjectSide final : public ISeqHostProject {
public:
    int clockSource = 0;
    SeqSyncSettings sync;
    BOOL stopRequested = FALSE;
    std::vector<std::string> calls;

    int GetClockSource(CSeq*) override { return clockSource; }
    BOOL SetClockSource(CSeq*, int source) override {
        clockSource = source;
        return TRUE;
    }
    void GetSyncSettings(CSeq*, SeqSyncSettings* out) override { *out = sync; }
    BOOL UsesAudioEngine(CSeq*) override { return FALSE; }
    BOOL IsStopRequested(CSeq*) override { return stopRequested; }
    void MarkStopped(CSeq*) override { calls.push_back("stopped"); }
    BOOL SendsControllerResets(CSeq*) override { return FALSE; }
    void PrepareForPlayback(CSeq*) override { calls.push_back("prepare"); }
    void ResetForPlayback(CSeq*) override { calls.push_back("reset"); }
    void SendMachineControlSetup(CSeq*) override {}
    void RefreshRemoteOutputs(CSeq*) override {}
    BOOL PrepareRecording(CSeq*) override { return TRUE; }
    BOOL ArmRecording(CSeq*) override {
        calls.push_back("arm");
        return TRUE;
    }
    void FlushRecording(CSeq*, LONG) override { ++flushes; }
    int flushes = 0;
    void FinishRecording(CSeq*, LONG tick, BOOL keep) override {
        calls.push_back("finish " + std::to_string(tick) + " " + std::to_string(keep));
    }
};

// The plug-in side as far as the input thread goes: suspends and resumes are counted.
class CountingPlugIns final : public ISeqHostPlugIns {
public:
    int suspends = 0, resumes = 0, attaches = 0, detaches = 0;
    BOOL audioClick = FALSE;  // the project has an audio click
    LONG countInTicks = -1;
    LONGLONG countInSamples = -1;
    void DetachProject(CSeq*) override { ++detaches; }
    void AttachProject(CSeq*) override { ++attaches; }
    void NotifyEngineBinding(CSeq*) override {}
    void NotifyStartTick(CSeq*, LONG) override {}
    void NotifyCountIn(CSeq*, LONG ticks, LONGLONG samples) override {
        countInTicks = ticks;
        countInSamples = samples;
    }
    BOOL HasAudioClick(CSeq*) override { return audioClick; }
    void SetAudioClick(CSeq*, BOOL) override {}
    void SuspendInputThread() override { ++suspends; }
    void ResumeInputThread() override { ++resumes; }
};

class CountingPlayThread final : public ISeqPlayThreadControl {
public:
    int resumes = 0, suspends = 0;
    void Resume() override { ++resumes; }
    void Suspend() override { ++suspends; }
};

// The strip's patch sends reach the engine's port of the played project, as the program's strip
// link hands them on.
class HostStripLink final : public FakeStripLink {
public:
    CSeqEngineHost* host = nullptr;
    BOOL IsPlayedProject(CTrack* track) override;
    void PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) override;
};

class HostEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override;
};

inline CEvent HostNote(LONG tick, int key, int velocity, DWORD duration, int channel = 0) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE | channel));
    e.SetKey(key);
    e.data2 = static_cast<BYTE>(velocity);
    e.SetTicks(tick);
    e.SetDuration(duration);
    return e;
}

// One captured short message: the bytes as text, "90 3C 64".
std::string HostBytes(const TalvoMidiSent& m);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A track on the port with one wide clip; null on failure.
    CStream* NewClip(LONG id, LONG port);
    // Advances the clock in steps of 'step' ms for at most 'ms', pumping and polling after each;
    // returns the first non-zero poll result (0 when none came).
    int Run(ULONGLONG ms, ULONGLONG step = 10);
    void SetMeter(LONG beats, LONG beatUnit);
    void SetLoop(LONGLONG startTick, LONGLONG endTick);
    // One window of the pump into the emptied block, as the core hands a play block over: the
    // first of a run, one that continues after a wrap, one that ends at the loop end.
    static void PumpWindow(CPlaybackPump& pump, SeqPlayBuffer* block, LONG start, LONG end, bool first, bool wrapped,
                           bool atEnd);
    // Captured messages of output 0 with the given status high nibble.
    std::vector<TalvoMidiSent> Captured(BYTE statusNibble, UINT output = 0);

    talvotest::TempDir dir;
    std::u16string ini;
    HostEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    HostStripLink stripLink;
    std::unique_ptr<ISeqCore> core;
    // Who binds a project to the ports from now on (the host's owner after SetUp).
    void SetPortOwner(IPortProjectOwner* ports);
    // The fixture engine's opened outputs: the device functions open into them, the pump reads them.
    COpenMidiOutputs openOutputs;
    // The engine's one sender of long messages over them, as the program makes it.
    CLongMessageSender longSends{&openOutputs};
    // Its opened inputs: the device functions open into them, the host and the input thread read them.
    COpenMidiInputs openInputs;
    CEnginePumpPorts ports{&openOutputs};
    std::unique_ptr<CAbsentPumpPlugIns> pumpPlugIns;
    std::unique_ptr<CAbsentPendingSysx> pendingSysx;
    std::unique_ptr<CPlaybackPump> pump;
    std::unique_ptr<DriverTimer> timer;
    RecordingProjectSide side;
    CountingPlugIns plugIns;
    CountingPlayThread playThread;
    std::unique_ptr<CSeqEngineHost> host;
    // The port owner the engine is started with: it passes the questions on to another.
    struct ForwardingPortOwner final : IPortProjectOwner {
        CSeq* GetPortProject() override { return to ? to->GetPortProject() : nullptr; }
        void ApplySyncPorts(CSeq* project) override {
            if (to) to->ApplySyncPorts(project);
        }
        IPortProjectOwner* to = nullptr;
    } portOwner;
    // The engine started over the fixture's core, host and opened lists (the core signals the
    // start's input event, GetInputEvent, when it logs input).
    std::optional<StartedSeqEngine> engine;
    CSeq* seq = nullptr;
    bool ready = false;
    // Set before SetUp: the project side the host is made with (null: 'side').
    ISeqHostProject* projectSide = nullptr;
    // Set before SetUp: the audio engine the host asks (null: none).
    ISeqHostAudio* audio = nullptr;
    // Set before SetUp: the General MIDI software synth becomes output 2, playing into a wave
    // output that writes synthWav.
    bool withSoftSynth = false;
    std::string synthWav;
    // Set before SetUp: the pump's plug-in side (null: the absent one).
    IPumpPlugIns* pumpPlugInsGiven = nullptr;
    // Set before SetUp: the pump's pending list (null: the absent one).
    IPendingSysxSink* pendingSysxGiven = nullptr;
};

}  // namespace hosttest
