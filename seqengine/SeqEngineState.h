// Inside the engine only: the objects its free functions work on, for the engine start's first
// stage to fill from the services its caller handed it. Nothing outside the engine includes this.
#pragma once

#include "seqengine/SeqEngineGlobals.h"

struct ISeqAudioLatency;
struct ISeqProjectLink;
class CMidiInputMonitor;

// What the process-wide free functions work on: those of SeqEngineGlobals.h, the device functions
// (their lists, opened outputs, the core the inputs are made with and the echo targets go to, the
// project the sync ports follow) and the system-exclusive buffers' core. Objects made by the
// engine's maker are handed theirs directly. The engine start's first stage (BindSequencerEngine)
// fills it from the services its caller hands it; the tests of the device functions run that
// stage alone.
struct SeqEngineObjects {
    ISeqCore* core = nullptr;
    ISeqEngineParts* parts = nullptr;
    // The device lists; ShutdownSeqEngine deletes them. A start without lists makes its own.
    FWList<CMidiInDev*>* inputs = nullptr;
    FWList<CMidiOutDev*>* outputs = nullptr;
    ISeqTimerChoice* timers = nullptr;
    // Who binds a project to the ports (null: no project is).
    IPortProjectOwner* portProject = nullptr;
    // The opened hardware outputs, its owner's (null: the device functions make their own at the
    // first open). The pump and the timed events are handed the same list.
    COpenMidiOutputs* openOutputs = nullptr;
    // The opened hardware inputs, its owner's (null: the device functions make their own).
    COpenMidiInputs* openInputs = nullptr;
    // The system-exclusive input its owner made for it (null: the system-exclusive functions do
    // nothing).
    CSysxInput* sysxInput = nullptr;
    // The pump interval and latency its owner made for it, which its play thread and timer pass
    // read (null: the pump functions keep a set of their own).
    CSeqPumpTiming* timing = nullptr;
    // Where RefreshAudioLatency asks the audio latency (null: the parts).
    ISeqAudioLatency* audioLatency = nullptr;
    // The project link the start was given, for the free functions (null: the absent link).
    ISeqProjectLink* projectLink = nullptr;
    // The input observers its owner made for it (null: the observer functions do nothing).
    CMidiInputMonitor* inputMonitor = nullptr;
};

SeqEngineObjects& SeqEngineBoundObjects();
