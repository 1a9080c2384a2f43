#include "seqengine/SeqEngineStart.h"

#include <new>

#include "foundation/TypedCollection.h"
#include "model/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "platform/win/Sync.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SysxInput.h"

namespace {

ISeqStartServices* g_services = nullptr;
DWORD g_options[kEngineOptionWords] = {};
int g_driverMode = kDriverModeAuto;
BOOL g_noPlayThread = FALSE;
HANDLE g_pumpEvent = nullptr;
HANDLE g_inputEvent = nullptr;

void CloseEvents() {
    if (g_pumpEvent) CloseHandle(g_pumpEvent);
    if (g_inputEvent) CloseHandle(g_inputEvent);
    g_pumpEvent = g_inputEvent = nullptr;
}

}  // namespace

void SetSeqStartServices(ISeqStartServices* services) { g_services = services; }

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

int StartSequencerEngine(int driverMode, const DWORD options[kEngineOptionWords], BOOL noPlayThread) {
    for (int i = 0; i < kEngineOptionWords; ++i) g_options[i] = options ? options[i] : 0;
    if (IsSeqEngineRunning()) return kSeqStartAlready;
    ISeqStartServices* services = g_services;
    if (!services) return kSeqStartFailed;

    g_noPlayThread = noPlayThread ? TRUE : FALSE;
    if (!GetSeqSettingsPath()[0]) InitSeqSettingsPath();

    const BOOL ksUsable = driverMode != kDriverModeAsio && services->IsKernelStreamingUsable();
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

    ISeqCore* core = services->GetCore();
    SetSeqCore(core);
    SetSeqEngineParts(services->GetEngineParts());

    g_pumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_inputEvent = g_pumpEvent ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (!g_pumpEvent || !g_inputEvent) {
        CloseEvents();
        return kSeqStartFailed;
    }
    if (!core || !core->Initialize(services->GetHost(), g_pumpEvent, g_inputEvent)) {
        CloseEvents();
        return kSeqStartFailed;
    }

    const int audioResult = services->OpenAudioEngine(g_driverMode, g_options);
    if (audioResult == 0 || audioResult == 3)
        if (IUnknown* driver = services->GetAudioDriverObject()) core->SetResyncObject(driver);

    core->SetIgnoreInputTimeStamps(ReadSeqOption(kOptIgnoreMidiInTimeStamps));

    if (!services->StartPumpThreads(g_noPlayThread)) {
        StopSysxInput();
        DeleteMidiInDeviceArray();
        DeleteMidiOutDeviceArray();
        services->StopPumpThreads();
        return kSeqStartFailed;
    }

    if (!GetMidiInDevList() && !GetMidiOutDevList()) {
        FWList<CMidiInDev*>* inputs = new (std::nothrow) FWList<CMidiInDev*>();
        FWList<CMidiOutDev*>* outputs = new (std::nothrow) FWList<CMidiOutDev*>();
        if (!inputs || !outputs) {
            delete inputs;
            delete outputs;
            services->StopPumpThreads();
            return kSeqStartFailed;
        }
        SetMidiDevLists(inputs, outputs);
    }
    EnumerateMidiOutDevices(g_driverMode);
    EnumerateMidiInDevices();
    OpenMidiInDevices();
    OpenMidiOutDevices();

    services->ReadRackOptions();
    StartSysxEngine();
    services->StartInstrumentDefinitions(g_options[9]);

    SetSeqEngineRunning(TRUE);
    return SeqStartCodeForAudioResult(audioResult);
}

int GetSeqDriverMode() { return g_driverMode; }
BOOL GetNoPlayThread() { return g_noPlayThread; }
HANDLE GetPumpEvent() { return g_pumpEvent; }
HANDLE GetInputEvent() { return g_inputEvent; }
const DWORD* GetEngineOptions() { return g_options; }
