/*
 * Keeps the one bound set of engine objects and forwards the process-wide functions to it. Most
 * functions check for the core or the parts first and answer 0, null or FALSE without them, so
 * they can be called before an engine is bound and after ShutdownSeqEngine. Starting the threads
 * sets up the timer host before the play thread and the play thread before the input thread, and a
 * failure undoes those steps. The pump timing always exists, since a local one steps in when the
 * engine brings none.
 */
#include "seqengine/SeqEngineGlobals.h"

#include "model/engine/TopologyManager.h"
#include "model/engine/SynthHostContext.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqEngineThread.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "seqengine/EngineParts.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineState.h"
#include "seqengine/SeqPumpTiming.h"

namespace {

SeqEngineObjects g_engine;
// These four are references to the pointers inside g_engine, not copies: assigning a new
// SeqEngineObjects to g_engine changes what they read, with nothing else to update.
ISeqCore*& g_core = g_engine.core;
ISeqEngineParts*& g_parts = g_engine.parts;
FWList<CMidiInDev*>*& g_midiInDevs = g_engine.inputs;
FWList<CMidiOutDev*>*& g_midiOutDevs = g_engine.outputs;
DWORD g_engineValue = 0;
BOOL g_engineRunning = FALSE;

// The pump timing of an engine whose maker gave it none.
CSeqPumpTiming g_ownTiming;
// Taken from the core by StartSequencerThreads; null until the first start gets that far.
CInputQueue* g_inputQueue = nullptr;

CSeqEngineThread g_playThread;
CSeqEngineThread g_inputThread;

// Chosen anew at each call, so a value set on g_ownTiming before an engine with its own timing is
// bound does not carry over to that one.
CSeqPumpTiming& Timing() { return g_engine.timing ? *g_engine.timing : g_ownTiming; }

BOOL InRealtimeClass() { return GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS; }

// The parts bound when the threads were made, handed in with them: a later binding is not theirs.
DWORD PlayBody(CSeqEngineThread* thread, void* parts) {
    return static_cast<ISeqEngineParts*>(parts)->RunPlayThread(thread);
}
DWORD InputBody(CSeqEngineThread* thread, void* parts) {
    return static_cast<ISeqEngineParts*>(parts)->RunInputThread(thread);
}

// The mixer's node is switched first; if that fails, the context is not told anything and the
// mixer's error is returned.
HRESULT SwitchSynthContext(ISynthHostContext* context, ITopologyManager* topology, BOOL resume) {
    if (!context || !topology) return E_POINTER;
    IAudioProcessor* mixer = topology->GetMixer();
    if (!mixer) return E_FAIL;
    HRESULT hr = mixer->SetNodeSuspended(context->GetNodeId(), resume ? 0 : 1);
    if (FAILED(hr)) return hr;
    return context->ResumeProcessing(resume);
}

}  // namespace

SeqEngineObjects& SeqEngineBoundObjects() { return g_engine; }

ISeqCore* GetSeqCore() { return g_core; }
ISeqEngineParts* GetSeqEngineParts() { return g_parts; }
void SetSeqEngineValue(DWORD value) { g_engineValue = value; }
void SetSeqEngineRunning(BOOL running) { g_engineRunning = running; }
BOOL IsSeqEngineRunning() { return g_engineRunning; }

DWORD GetSeqEngineValue() { return g_engineValue; }
FWList<CMidiInDev*>* GetMidiInDevList() { return g_midiInDevs; }
FWList<CMidiOutDev*>* GetMidiOutDevList() { return g_midiOutDevs; }

WORD GetMidiActivity(DWORD milliseconds) { return g_core ? g_core->GetMidiActivity(milliseconds) : 0; }

// Clock 3 can only be read: SetSeqClockValue has no case for it and ignores the write. Other
// values of which read as 0.
DWORD GetSeqClockValue(int which) {
    if (!g_core) return 0;
    switch (which) {
        case 0: return g_core->GetTimeKeepingFirst();
        case 1: return g_core->GetTimeKeepingSecond();
        case 2: return g_core->GetTimeKeepingThird();
        case 3: return g_core->GetClock();
        default: return 0;
    }
}

void SetSeqClockValue(int which, DWORD value) {
    if (!g_core) return;
    switch (which) {
        case 0: g_core->SetTimeKeepingFirst(value); break;
        case 1: g_core->SetTimeKeepingSecond(value); break;
        case 2: g_core->SetTimeKeepingThird(value); break;
        default: break;
    }
}

// The core is stopped before the parts and device lists it may use are freed, and is itself shut
// down after them. Each object is optional, so a second call finds null pointers and does no harm.
BOOL ShutdownSeqEngine() {
    if (g_core) g_core->StopEngine(0);
    g_engineRunning = FALSE;
    if (g_parts) {
        g_parts->ShutdownAudioConfig();
        g_parts->FreeSysxBanks();
        g_parts->FreeMidiDeviceCollections();
        g_parts->FreeTransport();
        g_parts->CloseMidiOutDevices();
        g_parts->DeleteMidiOutDevices();
    }
    delete g_midiInDevs;
    g_midiInDevs = nullptr;
    delete g_midiOutDevs;
    g_midiOutDevs = nullptr;
    if (g_parts) g_parts->FreeInstrumentDefinitions();
    if (g_core) g_core->Shutdown();
    // Drops the remaining pointers without deleting what they point to; only the two device lists
    // are deleted here. Since the timing pointer goes too, the pump functions fall back to
    // g_ownTiming.
    g_engine = SeqEngineObjects{};
    return TRUE;
}

BOOL StartSequencerThreads() {
    if (!g_parts) return FALSE;
    g_parts->SetAudioRefTimeSource(g_parts->GetRefTimeSource());
    SetPumpInterval(ReadSeqOption(kOptPumpDataMsec));
    g_parts->SetupTimerHost();
    const BOOL realtime = InRealtimeClass();
    // A setting that is absent reads as -1 and is passed on as such; the process's priority class
    // goes along because the thread priority is worked out from both.
    int playPriority = PlayThreadPriorityFromSetting(GetSeqOptionInt(u"PlayThreadPriority", -1), realtime);
    if (!g_playThread.Start(&PlayBody, g_parts, playPriority)) {
        g_parts->ReleaseTimerHost();
        return FALSE;
    }
    g_inputQueue = g_core ? g_core->GetInputQueue() : nullptr;
    if (g_inputQueue) {
        int inputPriority = InputThreadPriorityFromSetting(GetSeqOptionInt(u"InputThreadPriority", -1), realtime);
        if (g_inputThread.Start(&InputBody, g_parts, inputPriority)) return TRUE;
    }
    // Reached when the core gives no input queue or the input thread does not start. The play
    // thread is already running and must end before the timer host is released.
    g_playThread.Stop();
    g_parts->ReleaseTimerHost();
    return FALSE;
}

void StopSequencerThreads() {
    if (g_parts) {
        g_parts->SetAudioRefTimeSource(nullptr);
        g_parts->ReleaseTimerHost();
    }
    g_playThread.Stop();
    g_inputThread.Stop();
    // Runs after both threads were told to stop. The timers are stopped while the manager is still
    // the current one, and only then is the choice cleared. A non-null manager also proves that
    // g_engine.timers is set, which is why it is used unchecked below.
    if (CTimerManager* current = GetCurrentTimerManager()) {
        if (g_parts) {
            g_parts->StopAllTimers();
            g_parts->StopTimerManager(current);
        }
        g_engine.timers->ClearCurrentTimerManager();
        if (g_parts) g_parts->ClearAudioClockHook();
    }
}

void SetPumpDataMsec(int msec) {
    SetSeqOptionInt(u"PumpDataMsec", msec);
    SetPumpInterval(msec);
}

void SetPumpInterval(int msec) { Timing().SetPumpInterval(msec); }
int GetPumpIntervalMsec() { return Timing().GetPumpIntervalMsec(); }
int GetAudioLatencyMsec() { return Timing().GetAudioLatencyMsec(); }

void RefreshAudioLatency() {
    LONG latency = 0;
    // A latency source given on its own takes precedence over the engine parts. When neither
    // exists or the query fails, the default is set instead of the 0 in latency.
    ISeqAudioLatency* source = g_engine.audioLatency ? g_engine.audioLatency : g_parts;
    const BOOL known = source && SUCCEEDED(source->QueryAudioLatency(&latency));
    Timing().SetAudioLatency(known ? latency : CSeqPumpTiming::kDefaultAudioLatencyMsec);
}

int GetLookaheadMsec() { return Timing().GetLookaheadMsec(); }

CTimerManager* GetCurrentTimerManager() {
    return g_engine.timers ? g_engine.timers->GetCurrentTimerManager() : nullptr;
}

int GetTimerManagerKind() {
    CTimerManager* current = GetCurrentTimerManager();
    // Without this check a null current manager would equal the first kind that has no manager and
    // be reported as that kind.
    if (!current || !g_parts) return 4;
    for (int kind = 0; kind < 4; ++kind)
        if (g_parts->GetTimerManagerOfKind(kind) == current) return kind;
    return 4;
}

DWORD* GetActiveTimerNow(DWORD* out) {
    // The caller's own pointer is handed back, also when it is null; in that case nothing is
    // written.
    if (out) *out = g_parts ? g_parts->GetActiveTimerCount() : 0;
    return out;
}

SHORT GetActiveTimerState() { return g_parts ? g_parts->GetActiveTimerState() : 0; }
CInputQueue* GetInputQueue() { return g_inputQueue; }
void* GetInputDispatcher() { return g_parts ? g_parts->GetInputDispatcher() : nullptr; }
// Without a core the answer is FALSE, the same as for a core whose state value is not 0.
BOOL IsCoreFlagClear() { return g_core && g_core->GetStateValue() == 0 ? TRUE : FALSE; }

HRESULT ResumeSynthContext(ISynthHostContext* context, ITopologyManager* topology) {
    return SwitchSynthContext(context, topology, TRUE);
}
HRESULT SuspendSynthContext(ISynthHostContext* context, ITopologyManager* topology) {
    return SwitchSynthContext(context, topology, FALSE);
}

BOOL IsPlayThreadRunning() { return g_playThread.IsRunning(); }
BOOL IsInputThreadRunning() { return g_inputThread.IsRunning(); }
