/*
 * Brings the sequencer engine up and takes it down, keeping the start's options, driver mode and
 * two events at file level for the getters. A start settles the driver mode, binds the caller's
 * objects into the shared record that the free functions read, and initializes the core on the two
 * events. Audio, pump threads and device lists follow, and the running flag is set last. A failure
 * up to the core's initialization only unbinds and closes the events, while a later one also goes
 * through the shutdown shared with StopSequencerEngine. An audio engine that did not open does not
 * end the start: its result is translated and returned once the MIDI side is up.
 */
#include "seqengine/SeqEngineStart.h"

#include <atomic>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/TypedCollection.h"
#include "seqengine/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "platform/win/Sync.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineState.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/SysxInput.h"

namespace {

DWORD g_options[kEngineOptionWords] = {};
int g_driverMode = kDriverModeAuto;
BOOL g_noPlayThread = FALSE;
HANDLE g_pumpEvent = nullptr;
HANDLE g_inputEvent = nullptr;

// Copes with a pair of which only one event was made. Both handles end up null, so a second call
// closes nothing twice.
void CloseEvents() {
    if (g_pumpEvent) CloseHandle(g_pumpEvent);
    if (g_inputEvent) CloseHandle(g_inputEvent);
    g_pumpEvent = g_inputEvent = nullptr;
}

// The end of every stop, the program's and a failed start's: the device objects and the input
// list go, then the engine shuts down.
void DeleteDevicesAndShutdown() {
    DeleteMidiOutDevices();
    DeleteMidiInDevices();
    DeleteMidiInDeviceArray();
    ShutdownSeqEngine();
}

// A start that failed after its core was initialized takes down what it made and bound, so no
// caller is left to clear a half-started engine. It failed before any device was made: the output
// list goes first, as in the program's stop.
void FailedStartShutdown() {
    // Takes back the driver object the start may have given the core, while the core can still be
    // reached through the record.
    if (ISeqCore* core = GetSeqCore()) core->SetResyncObject(nullptr);
    StopSysxInput();
    DeleteMidiOutDeviceArray();
    DeleteDevicesAndShutdown();
    CloseEvents();
}

}  // namespace

void BindSequencerEngine(const SeqEngineServices& given) {
    ISeqStartServices* services = given.start ? given.start : AbsentSeqStartServices();
    SeqEngineObjects& engine = SeqEngineBoundObjects();
    engine.core = services->GetCore();
    engine.parts = services->GetEngineParts();
    engine.timers = given.timers;
    engine.portProject = given.portProject;
    engine.openOutputs = given.openOutputs;
    engine.openInputs = given.openInputs;
    engine.sysxInput = given.sysxInput;
    engine.timing = given.timing;
    engine.audioLatency = given.audioLatency;
    engine.inputMonitor = given.inputMonitor;
    engine.projectLink = GivenSeqProjectLink(given.projectLink);
}

void UnbindSequencerEngine() {
    SeqEngineBoundObjects() = SeqEngineObjects{};
}

BOOL MakeSeqEngineDeviceLists() {
    SeqEngineObjects& engine = SeqEngineBoundObjects();
    // The two lists are made as a pair, so either one being bound counts as the pair being there.
    if (engine.inputs || engine.outputs) return TRUE;
    FWList<CMidiInDev*>* inputs = new (std::nothrow) FWList<CMidiInDev*>();
    FWList<CMidiOutDev*>* outputs = new (std::nothrow) FWList<CMidiOutDev*>();
    // The nothrow form gives null instead of throwing, and deleting null does nothing, so this
    // frees whichever list was made. The record is written only once both exist.
    if (!inputs || !outputs) {
        delete inputs;
        delete outputs;
        return FALSE;
    }
    engine.inputs = inputs;
    engine.outputs = outputs;
    return TRUE;
}

// Stands in when the caller gave no start services. Its null core is what makes
// StartSequencerEngine give up at the core check, before audio or threads are asked for.
class AbsentStartServices final : public ISeqStartServices {
public:
    BOOL IsKernelStreamingUsable() override { return FALSE; }
    int OpenAudioEngine(int, const DWORD*) override {
        Absent();
        return -1;
    }
    IUnknown* GetAudioDriverObject() override { return nullptr; }
    void ShowKernelStreamingNotice() override {}
    ISeqCore* GetCore() override {
        Absent();
        return nullptr;
    }
    ISeqHost* GetHost() override { return nullptr; }
    ISeqEngineParts* GetEngineParts() override { return nullptr; }
    BOOL StartPumpThreads(BOOL) override {
        Absent();
        return FALSE;
    }
    void StopPumpThreads() override {}
    void ReadRackOptions() override {}
    void StartInstrumentDefinitions(DWORD) override {}

private:
    void Absent() {
        LogAbsentOnce(m_logged, g_sequencerEngineLog,
                      "no sequencer start services: the engine has no core and does not start");
    }
    std::atomic<bool> m_logged{false};
};

ISeqStartServices* AbsentSeqStartServices() {
    // One instance serves the whole process, so its logged flag holds across repeated start
    // attempts.
    static AbsentStartServices services;
    return &services;
}

// Results 0 and 3 both count as opened. The codes for 12 and 13 are not in numeric order: 12 gives
// 5 and 13 gives 4. A result not listed here, such as -1, gives kSeqStartFailed.
int SeqStartCodeForAudioResult(int audioResult) {
    switch (audioResult) {
        case 0:
        case 3: return kSeqStartOk;
        case 10: return kSeqStartAudio10;
        case 11: return kSeqStartAudio11;
        case 13: return kSeqStartAudio13;
        case 12: return kSeqStartAudio12;
        default: return kSeqStartFailed;
    }
}

int StartSequencerEngine(const SeqEngineServices& given, int driverMode, const DWORD options[kEngineOptionWords],
                         BOOL noPlayThread) {
    // A null array stands for twelve zero words. The copy is made before the running check, so a
    // call answered with kSeqStartAlready has still replaced the words GetEngineOptions returns.
    for (int i = 0; i < kEngineOptionWords; ++i) g_options[i] = options ? options[i] : 0;
    if (IsSeqEngineRunning()) return kSeqStartAlready;
    ISeqStartServices* services = given.start ? given.start : AbsentSeqStartServices();

    g_noPlayThread = noPlayThread ? TRUE : FALSE;
    if (!GetSeqSettingsPath()[0]) InitSeqSettingsPath();

    const BOOL ksUsable = driverMode != kDriverModeAsio && services->IsKernelStreamingUsable();
    // An explicit mode is kept as given; automatic mode is replaced below by 2000 when kernel
    // streaming is usable and by 32 when it is not.
    g_driverMode = driverMode;
    if (driverMode == kDriverModeAuto) {
        if (ksUsable) {
            if (ReadSeqOption(kOptAskedCore) == 0) {
                services->ShowKernelStreamingNotice();
                WriteSeqOption(kOptAskedCore, 1);
            }
            g_driverMode = kDriverModeKs;
        } else {
            g_driverMode = kDriverModeMme;
        }
    }

    BindSequencerEngine(given);
    ISeqCore* core = GetSeqCore();

    // Both events are auto-reset and start unsignalled: each signal releases one wait and then
    // clears itself.
    g_pumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_inputEvent = g_pumpEvent ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    // The tests run left to right, so Initialize is reached only with both events and a core. On
    // failure there is no initialized core to shut down, and unbinding is enough.
    if (!g_pumpEvent || !g_inputEvent || !core || !core->Initialize(services->GetHost(), g_pumpEvent, g_inputEvent)) {
        UnbindSequencerEngine();
        CloseEvents();
        return kSeqStartFailed;
    }

    // The result is kept rather than acted on: MIDI can run without audio, and the caller learns
    // the outcome from the return value.
    const int audioResult = services->OpenAudioEngine(g_driverMode, g_options);
    if (audioResult == 0 || audioResult == 3)
        if (IUnknown* driver = services->GetAudioDriverObject()) core->SetResyncObject(driver);
    // The lookahead follows the latency the audio engine opened with.
    RefreshAudioLatency();

    core->SetIgnoreInputTimeStamps(ReadSeqOption(kOptIgnoreMidiInTimeStamps));

    // The lists are made only if the threads started. StopPumpThreads is called in either case, so
    // it must accept threads that did not all start.
    if (!services->StartPumpThreads(g_noPlayThread) || !MakeSeqEngineDeviceLists()) {
        services->StopPumpThreads();
        FailedStartShutdown();
        return kSeqStartFailed;
    }
    EnumerateMidiOutDevices(g_driverMode);
    EnumerateMidiInDevices();
    OpenMidiInDevices();
    OpenMidiOutDevices();

    services->ReadRackOptions();
    // System-exclusive input goes to the inputs of the list the engine opened them into.
    StartSysxEngine(given.sysx, GetOpenMidiInputList(), GetOpenMidiOutputList());
    services->StartInstrumentDefinitions(g_options[9]);

    // Set last, so RefreshSeqEngineDeviceLists does nothing while the first enumeration and the
    // opening of devices are under way.
    SetSeqEngineRunning(TRUE);
    return SeqStartCodeForAudioResult(audioResult);
}

void StopSequencerEngine(ISeqStartServices* services) {
    CloseMidiInDevices();
    ShutdownMidiOutDevices();
    CloseMidiOutDevices();
    StopSysxEngine();
    if (services) services->StopPumpThreads();
    DeleteDevicesAndShutdown();
}

void RefreshSeqEngineDeviceLists() {
    if (!IsSeqEngineRunning()) return;
    EnumerateMidiOutDevices(g_driverMode);
    EnumerateMidiInDevices();
}

int GetSeqDriverMode() { return g_driverMode; }
BOOL GetNoPlayThread() { return g_noPlayThread; }
HANDLE GetPumpEvent() { return g_pumpEvent; }
HANDLE GetInputEvent() { return g_inputEvent; }
const DWORD* GetEngineOptions() { return g_options; }
