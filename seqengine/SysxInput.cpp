#include "seqengine/SysxInput.h"

#include <atomic>
#include <map>
#include <new>
#include <vector>

#include "foundation/CritSec.h"
#include "foundation/DebugLog.h"
#include "seqengine/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqCore.h"

namespace {

constexpr DWORD kSysxBufferBytes = 255;

BOOL g_recordEnabled = TRUE;
BOOL g_echoEnabled = FALSE;
int g_recordBuffers = 64;
BOOL g_inputPrepared = FALSE;
BOOL g_echoPrepared = FALSE;
// Read by the input thread, handed in at start by the UI thread.
std::atomic<ISysxInputHost*> g_host{nullptr};

class AbsentSysxHost final : public ISysxInputHost {
public:
    BOOL IsRecordingSysx() override {
        Absent();
        return FALSE;
    }
    void RecordSysx(DWORD, DWORD, const BYTE*, DWORD) override { Absent(); }
    void SysxToPluginInput(DWORD, CMidiInDev*, const BYTE*, DWORD) override {}

private:
    void Absent() {
        LogAbsentOnce(m_logged, g_sequencerEngineLog,
                      "no system-exclusive input host: received messages are not recorded");
    }
    std::atomic<bool> m_logged{false};
};

// A message being put together from the pieces of one input.
struct Assembly {
    std::vector<BYTE> bytes;
    bool dropping = false;  // too long: the rest up to its F7 goes
};
std::map<HMIDIIN, Assembly> g_assembly;  // under the system-exclusive lock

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

ISysxInputHost* AbsentSysxInputHost() {
    static AbsentSysxHost host;
    return &host;
}

void StartSysxEngine(ISysxInputHost* host) {
    g_host.store(host ? host : AbsentSysxInputHost(), std::memory_order_release);
    const BOOL record = ReadSeqOption(kOptSysxRecordEnabled) ? TRUE : FALSE;
    const int buffers = ReadSeqOption(kOptSysxRecordBuffers);
    const BOOL echo = ReadSeqOption(kOptSysxEchoEnabled) ? TRUE : FALSE;
    // The devices may have set up their buffers before, with the values held until now.
    if (record != g_recordEnabled || buffers != g_recordBuffers) StopSysxInput();
    if (echo != g_echoEnabled || buffers != g_recordBuffers) StopSysxEcho();
    g_recordEnabled = record;
    g_recordBuffers = buffers;
    g_echoEnabled = echo;
    StartSysxInput();
    StartSysxEcho();
}

void StopSysxEngine() {
    StopSysxInput();
    StopSysxEcho();
    g_host.store(nullptr, std::memory_order_release);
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
    g_assembly.clear();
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

// The file's limits: a larger count would ask the core for a ring it refuses, and then there
// would be no system-exclusive input at all.
void SetSysxRecordBuffers(int count) {
    count = LimitSeqOption(kOptSysxRecordBuffers, count);
    if (count == g_recordBuffers) return;
    StopSysxInput();
    g_recordBuffers = count;
    StartSysxInput();
    WriteSeqOption(kOptSysxRecordBuffers, count);
}

BOOL GetSysxRecordEnabled() { return g_recordEnabled; }
BOOL GetSysxEchoEnabled() { return g_echoEnabled; }
int GetSysxRecordBuffers() { return g_recordBuffers; }

namespace {

CMidiInDev* OpenedInputOf(HMIDIIN in) {
    for (int port = 0; port < GetMidiInDevCount(); ++port)
        if (CMidiInDev* dev = GetMidiInDev(port); dev && dev->IsOpen() && dev->GetHandle() == in) return dev;
    return nullptr;
}

void Deliver(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) {
    ISysxInputHost* host = g_host.load(std::memory_order_acquire);
    if (host && host->IsRecordingSysx() && !(device->GetChannelWord() & 0x10000))
        host->RecordSysx(time, device->GetDeviceId(), bytes, length);
    DispatchMidiLongMsg(bytes, length, device);
    if (host) host->SysxToPluginInput(time, device, bytes, length);
}

// One piece of at most a buffer's length; a whole message when it ends one.
bool Join(Assembly& a, const BYTE* piece, DWORD n) {
    const bool ends = piece[n - 1] == 0xF7;
    if (piece[0] == 0xF0) {  // a new message; an unfinished one before it is dropped
        a.bytes.clear();
        a.dropping = false;
    } else if (a.bytes.empty() || a.dropping) {
        if (ends) a.dropping = false;
        a.bytes.clear();
        return false;
    }
    if (a.bytes.size() + n > kMaxSysxInputMessage) {
        a.bytes.clear();
        a.bytes.shrink_to_fit();
        a.dropping = !ends;
        return false;
    }
    try {
        a.bytes.insert(a.bytes.end(), piece, piece + n);
    } catch (const std::bad_alloc&) {
        a.bytes.clear();
        a.dropping = !ends;
        return false;
    }
    return ends;
}

}  // namespace

// Every waiting buffer is taken, not only the one of this entry: buffers whose entry never
// reached the log (input while a sync mode waits) still go back to their inputs.
void HandleSysxInput(DWORD time, CMidiInDev* device) {
    SysxLock lock;
    ISeqCore* core = GetSeqCore();
    if (!device || !core || !g_inputPrepared) return;
    BYTE piece[256];
    DWORD n = 0;
    HMIDIIN from = nullptr;
    while (core->ReadSysxInput(piece, sizeof piece, &n, TRUE, &from)) {
        if (n == 0) continue;
        Assembly& a = g_assembly[from];
        if (!Join(a, piece, n)) continue;
        std::vector<BYTE> message;
        message.swap(a.bytes);
        CMidiInDev* source = OpenedInputOf(from);
        Deliver(time, source ? source : device, message.data(), static_cast<DWORD>(message.size()));
    }
}
