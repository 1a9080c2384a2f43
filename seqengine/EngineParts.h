// The engine objects that the sequencer engine's glue (settings accessors, thread start and stop,
// shutdown) reaches. The engine start takes them from its start services; the glue only
// selects and forwards, in the order its callers rely on.
#pragma once

#include "platform/win/Types.h"

class CRefTimeSource;
class CTimerManager;
class CSeqEngineThread;

// The output latency of the audio configuration's current device ("LatencyMsec"), asked after a
// device query that must succeed; a failure when the configuration cannot be had or the query
// fails.
struct ISeqAudioLatency {
    virtual HRESULT QueryAudioLatency(LONG* milliseconds) = 0;

protected:
    ~ISeqAudioLatency() = default;
};

struct ISeqEngineParts : ISeqAudioLatency {
    virtual ~ISeqEngineParts() = default;

    // ---- Shutdown steps, in the order ShutdownSeqEngine calls them ----------------------
    virtual void ShutdownAudioConfig() = 0;
    virtual void FreeSysxBanks() = 0;
    virtual void FreeMidiDeviceCollections() = 0;
    virtual void FreeTransport() = 0;
    // The MIDI output devices go in two steps: closing, then deleting the device objects.
    virtual void CloseMidiOutDevices() = 0;
    virtual void DeleteMidiOutDevices() = 0;
    virtual void FreeInstrumentDefinitions() = 0;

    // ---- Threads and timers ---------------------------------------------------------------
    // The engine's reference time source, handed to the audio engine (null to take it back).
    virtual CRefTimeSource* GetRefTimeSource() = 0;
    virtual void SetAudioRefTimeSource(CRefTimeSource* source) = 0;
    virtual void SetupTimerHost() = 0;
    virtual void ReleaseTimerHost() = 0;
    // Bodies of the play and input threads; each runs until its thread is asked to end.
    virtual DWORD RunPlayThread(CSeqEngineThread* thread) = 0;
    virtual DWORD RunInputThread(CSeqEngineThread* thread) = 0;
    // The four static timer managers, kinds 0..3.
    virtual CTimerManager* GetTimerManagerOfKind(int kind) = 0;
    virtual void StopAllTimers() = 0;
    virtual void StopTimerManager(CTimerManager* manager) = 0;
    virtual void ClearAudioClockHook() = 0;
    // The active timer record: its current count and its state word.
    virtual DWORD GetActiveTimerCount() = 0;
    virtual SHORT GetActiveTimerState() = 0;
    // The address of the engine's static input-dispatch object.
    virtual void* GetInputDispatcher() = 0;
};
