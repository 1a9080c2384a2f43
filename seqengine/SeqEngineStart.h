// Bringing up the sequencer engine once, at application start: the settings path, the driver
// mode, the core and its two events, the audio engine, the pump threads, the MIDI devices of the
// settings file, the system-exclusive buffers and the instrument definitions, in that order.
#pragma once

#include "platform/win/Types.h"

struct ISeqCore;
struct ISeqHost;
struct ISeqEngineParts;
struct IUnknown;
struct ISysxInputHost;
struct ISeqProjectLink;
struct ISeqTimerChoice;
struct IPortProjectOwner;
class COpenMidiInputs;
class COpenMidiOutputs;
class CMidiInputMonitor;
class CSysxInput;
class CSeqPumpTiming;
struct ISeqAudioLatency;

// Driver modes shared with the audio engine.
enum : int {
    kDriverModeAuto = 0,
    kDriverModeMme = 32,
    kDriverModeKs = 2000,
    kDriverModeAsio = 666,
};

inline constexpr int kEngineOptionWords = 12;

// What the start-up asks of its neighbours: the audio engine, the core and host objects, the
// engine parts, the pump threads, the rack options and instrument definitions, and the one-time
// notice.
struct ISeqStartServices {
    virtual ~ISeqStartServices() = default;
    virtual BOOL IsKernelStreamingUsable() = 0;
    // The audio engine's result code (0 opened, 3 opened with a note, 10..13 failures, ...).
    virtual int OpenAudioEngine(int driverMode, const DWORD options[kEngineOptionWords]) = 0;
    // The audio engine's driver object for the core's resynchronisation, or null.
    virtual IUnknown* GetAudioDriverObject() = 0;
    // The one-time notice that automatic mode chose kernel streaming (OK button only).
    virtual void ShowKernelStreamingNotice() = 0;
    virtual ISeqCore* GetCore() = 0;
    virtual ISeqHost* GetHost() = 0;
    virtual ISeqEngineParts* GetEngineParts() = 0;
    virtual BOOL StartPumpThreads(BOOL noPlayThread) = 0;
    virtual void StopPumpThreads() = 0;
    // "EchoDxiInputToAllMidiTracks" and "UseCritSectForRack".
    virtual void ReadRackOptions() = 0;
    virtual void StartInstrumentDefinitions(DWORD optionWord) = 0;
};

// What the program (or a test) hands the engine when it starts it. An empty slot takes the absent
// object: without start services there is no core and the start fails; without a system-exclusive
// host nothing received is recorded; without a project link projects have no synth or router
// ports and no banks; without a timer choice no timer manager is ever current; without a port
// owner no project is bound to the ports.
struct SeqEngineServices {
    ISeqStartServices* start = nullptr;
    ISysxInputHost* sysx = nullptr;
    ISeqProjectLink* projectLink = nullptr;
    ISeqTimerChoice* timers = nullptr;
    IPortProjectOwner* portProject = nullptr;
    // The engine's opened hardware outputs, made by the caller beside the pump it hands them to
    // (null: the engine makes its own).
    COpenMidiOutputs* openOutputs = nullptr;
    // The engine's opened hardware inputs (null: the engine makes its own).
    COpenMidiInputs* openInputs = nullptr;
    // The engine's system-exclusive input, made by the caller beside the input devices it hands
    // it to (null: no system exclusive is received or echoed).
    CSysxInput* sysxInput = nullptr;
    // The engine's pump interval and latency, made by the caller beside the play thread and the
    // clocks it hands them to (null: the pump functions keep a set of their own).
    CSeqPumpTiming* timing = nullptr;
    // The engine's input observers, made by the caller beside the system-exclusive input it hands
    // them to (null: the observer functions do nothing).
    CMidiInputMonitor* inputMonitor = nullptr;
    // Where the engine's lookahead asks the audio latency, once the audio engine is open and
    // whenever RefreshAudioLatency is called (null: the engine parts, else 100 ms).
    ISeqAudioLatency* audioLatency = nullptr;
};
// The start services of a program that has none: no core, no audio engine, no pump threads. The
// first question is logged once.
ISeqStartServices* AbsentSeqStartServices();

// Start-up result codes.
enum : int {
    kSeqStartOk = 0,
    kSeqStartAlready = 1,
    kSeqStartAudio10 = 2,
    kSeqStartAudio11 = 3,
    kSeqStartAudio13 = 4,
    kSeqStartAudio12 = 5,
    kSeqStartFailed = 6,
};

// The start's first stage: the engine's free functions work on the core and parts of the record's
// start services and on the record's objects, and the record's project link starts. Device lists
// bound before stay bound. The device functions' tests run this stage, then the device functions
// the start runs.
void BindSequencerEngine(const SeqEngineServices& services);
// Takes back what the first stage bound: the project link stops and the engine has no objects.
void UnbindSequencerEngine();
// The start's device lists, made when none is bound (ShutdownSeqEngine deletes them). FALSE when
// out of memory.
BOOL MakeSeqEngineDeviceLists();

// A settings path set before the call (tools, tests) is kept; otherwise it becomes the program
// folder + "REDOZO.INI". A start that fails leaves nothing bound: what it initialized, made and
// bound is taken down again.
int StartSequencerEngine(const SeqEngineServices& services, int driverMode, const DWORD options[kEngineOptionWords],
                         BOOL noPlayThread);

// Takes a started engine down in the reverse of its start: closes the inputs, sends "SendLocalOn"
// while the outputs are still open, closes them, stops system-exclusive input and the pump threads
// (through the services it was started with), deletes the devices, then ShutdownSeqEngine.
void StopSequencerEngine(ISeqStartServices* services);

// A MIDI device was plugged in while the engine runs: the device lists gain the devices the
// system lists now that they lack (those listed stay, open or not). Editing thread; nothing
// when the engine is not running.
void RefreshSeqEngineDeviceLists();

// Start-up state.
int GetSeqDriverMode();
BOOL GetNoPlayThread();
HANDLE GetPumpEvent();
HANDLE GetInputEvent();
const DWORD* GetEngineOptions();  // the engine's copy, 12 words
// The start-up result code for an audio engine result.
int SeqStartCodeForAudioResult(int audioResult);
