// The sequencer engine's objects and the glue over them: the core, the MIDI device lists, the
// engine shutdown, the play and input threads, the pump interval and the lookahead. The engine
// start takes the objects from its caller; these functions only select and forward.
//
// The free functions below are the engine's process-wide functions other modules call by name:
// GetMidiInDevList, GetMidiOutDevList, GetMidiActivity, GetSeqClockValue, SetSeqClockValue,
// GetSeqEngineValue, ShutdownSeqEngine, StartSequencerThreads, StopSequencerThreads,
// SetPumpDataMsec, SetPumpInterval, GetPumpIntervalMsec, RefreshAudioLatency, GetLookaheadMsec,
// GetCurrentTimerManager, GetTimerManagerKind, GetActiveTimerNow, GetActiveTimerState,
// GetInputQueue, GetInputDispatcher, IsCoreFlagClear, ResumeSynthContext and SuspendSynthContext
// (and, in MidiDevices.h, the device list and port functions). They stay, and work on the objects
// StartSequencerEngine was handed, one engine at a time, until ShutdownSeqEngine. GetSeqCore,
// GetSeqEngineParts, the running flag and value setters, GetAudioLatencyMsec and the two thread
// questions are the engine's own glue over the same objects. They are the editing side's: the
// play thread, the MIDI timer pass and the input thread of this library read only what their
// makers handed them (the opened lists, the pump timing, the system-exclusive input).
#pragma once

#include "foundation/TypedCollection.h"
#include "platform/win/Types.h"

struct ISeqCore;
struct ISeqEngineParts;
struct ISeqProjectLink;
struct ISeqAudioLatency;
struct ITopologyManager;
struct ISynthHostContext;
class CMidiInDev;
class CMidiOutDev;
class COpenMidiInputs;
class COpenMidiOutputs;
class CTimerManager;
class CInputQueue;
class CSeq;
class CSysxInput;
class CSeqPumpTiming;
class CMidiInputMonitor;

// ---- The engine's objects ------------------------------------------------------------------
struct IPortProjectOwner;

// Which timer manager drives the engine now; the host's clock set keeps it.
struct ISeqTimerChoice {
    virtual CTimerManager* GetCurrentTimerManager() = 0;
    // No manager is current any more (the threads' stop).
    virtual void ClearCurrentTimerManager() = 0;

protected:
    ~ISeqTimerChoice() = default;
};

ISeqCore* GetSeqCore();
ISeqEngineParts* GetSeqEngineParts();
void SetSeqEngineValue(DWORD value);
void SetSeqEngineRunning(BOOL running);
BOOL IsSeqEngineRunning();

// ---- Settings accessors and forwards ---------------------------------------------------------
DWORD GetSeqEngineValue();
FWList<CMidiInDev*>* GetMidiInDevList();
FWList<CMidiOutDev*>* GetMidiOutDevList();
// Both forward to the core; 0 when there is none.
WORD GetMidiActivity(DWORD milliseconds);
DWORD GetSeqClockValue(int which);
void SetSeqClockValue(int which, DWORD value);
// Stops the core, clears the running flag, then frees the engine parts in their fixed order, the
// device lists, lets the project link go, and last shuts the core down; the engine then has no
// objects. TRUE.
BOOL ShutdownSeqEngine();

// ---- Threads, pump interval, lookahead -------------------------------------------------------
BOOL StartSequencerThreads();
void StopSequencerThreads();
void SetPumpDataMsec(int msec);  // written to "PumpDataMsec", then applied
void SetPumpInterval(int msec);  // at least 20
int GetPumpIntervalMsec();
void RefreshAudioLatency();
int GetAudioLatencyMsec();
int GetLookaheadMsec();
CTimerManager* GetCurrentTimerManager();
int GetTimerManagerKind();  // 0..3, 4 when the current manager is none of the four
DWORD* GetActiveTimerNow(DWORD* out);
SHORT GetActiveTimerState();
CInputQueue* GetInputQueue();
void* GetInputDispatcher();
BOOL IsCoreFlagClear();
// The context's node resumed (flag 0) or suspended (flag 1) through the mixer, then the context
// told to resume (TRUE) or suspend (FALSE). E_POINTER without a context or topology, E_FAIL when
// the graph has no mixer.
HRESULT ResumeSynthContext(ISynthHostContext* context, ITopologyManager* topology);
HRESULT SuspendSynthContext(ISynthHostContext* context, ITopologyManager* topology);

// Whether the play and input threads run.
BOOL IsPlayThreadRunning();
BOOL IsInputThreadRunning();
