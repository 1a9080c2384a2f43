#include "seqengine/SysxInput.h"

#include "foundation/CritSec.h"
#include "model/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqCore.h"

namespace {

constexpr DWORD kSysxBufferBytes = 255;

BOOL g_recordEnabled = TRUE;
BOOL g_echoEnabled = FALSE;
int g_recordBuffers = 64;
BOOL g_inputPrepared = FALSE;
BOOL g_echoPrepared = FALSE;

class SysxLock {
public:
    SysxLock() { GetSysxLock().Lock(); }
    ~SysxLock() { GetSysxLock().Unlock(); }
};

}  // namespace

CCritSec& GetSysxLock() {
    static CCritSec* section = [] {
        static CCritSec s;
        s.Create();
        return &s;
    }();
    return *section;
}

void StartSysxEngine() {
    g_recordEnabled = ReadSeqOption(kOptSysxRecordEnabled) ? TRUE : FALSE;
    g_recordBuffers = ReadSeqOption(kOptSysxRecordBuffers);
    g_echoEnabled = ReadSeqOption(kOptSysxEchoEnabled) ? TRUE : FALSE;
    StartSysxInput();
    StartSysxEcho();
}

void StopSysxEngine() {
    StopSysxInput();
    StopSysxEcho();
}

void StartSysxInput() {
    ISeqCore* core = GetSeqCore();
    const int inputs = GetMidiInDevCount();
    if (!core || !g_recordEnabled || inputs == 0 || g_inputPrepared) return;
    if (!core->AllocSysxInputRing(inputs * g_recordBuffers)) return;
    g_inputPrepared = TRUE;
    for (int port = 0; port < inputs; ++port)
        if (CMidiInDev* dev = GetMidiInDev(port); dev && dev->IsOpen())
            core->AddSysxInputBuffers(g_recordBuffers, dev->GetHandle(), kSysxBufferBytes);
}

// Taken down whenever it was set up, even when the inputs have gone since: the ring must not
// outlive the buffers queued on them.
void StopSysxInput() {
    SysxLock lock;
    ISeqCore* core = GetSeqCore();
    if (!core || !g_inputPrepared) return;
    g_inputPrepared = FALSE;
    for (int port = 0; port < GetMidiInDevCount(); ++port)
        if (CMidiInDev* dev = GetMidiInDev(port); dev && dev->IsOpen()) core->ResetSysxInput(dev->GetHandle());
    core->FreeSysxInputRing();
}

void StartSysxEcho() {
    ISeqCore* core = GetSeqCore();
    const int outputs = GetMidiOutDevCount();
    if (!core || !g_echoEnabled || outputs == 0 || g_echoPrepared) return;
    if (!core->AllocLongMsgPool(outputs, g_recordBuffers)) return;
    g_echoPrepared = TRUE;
    for (int port = 0; port < outputs; ++port) {
        CMidiOutDev* dev = GetMidiOutDev(port);
        if (!dev || !dev->GetHandle()) continue;
        if (core->AddLongMsgBuffers(g_recordBuffers, dev->GetHandle(), kSysxBufferBytes) <= 0) break;
    }
}

void StopSysxEcho() {
    SysxLock lock;
    ISeqCore* core = GetSeqCore();
    if (!core || !g_echoPrepared) return;
    g_echoPrepared = FALSE;
    core->FreeLongMsgPool();
}

void SetSysxRecordEnabled(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == g_recordEnabled) return;
    StopSysxInput();
    g_recordEnabled = on;
    StartSysxInput();
    WriteSeqOption(kOptSysxRecordEnabled, on);
}

void SetSysxEchoEnabled(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == g_echoEnabled) return;
    StopSysxEcho();
    g_echoEnabled = on;
    StartSysxEcho();
    WriteSeqOption(kOptSysxEchoEnabled, on);
}

void SetSysxRecordBuffers(int count) {
    if (count < 2) count = 2;
    if (count == g_recordBuffers) return;
    StopSysxInput();
    g_recordBuffers = count;
    StartSysxInput();
    WriteSeqOption(kOptSysxRecordBuffers, count);
}

BOOL GetSysxRecordEnabled() { return g_recordEnabled; }
BOOL GetSysxEchoEnabled() { return g_echoEnabled; }
int GetSysxRecordBuffers() { return g_recordBuffers; }
