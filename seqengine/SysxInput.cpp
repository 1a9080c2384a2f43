#include "seqengine/SysxInput.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/SwapSlot.h"
#include "seqengine/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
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
// The engine's opened inputs the start was given: the editing side reads them.
COpenMidiInputs* g_inputs = nullptr;

// The engine's opened inputs, one copy (none before a start, or without memory for it).
std::vector<CMidiInDev*> EngineInputs() {
    try {
        return g_inputs ? g_inputs->GetDevices() : std::vector<CMidiInDev*>();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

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

// A message being put together from the pieces of one input, in room for the longest kept.
struct Assembly {
    std::vector<BYTE> bytes;
    bool dropping = false;  // too long: the rest up to its F7 goes
};

// What the input thread reads while the input side runs: the core it was started on and the
// inputs opened then, each with its assembly. Made whole by the start, swapped in, and swapped
// out before the buffers and the ring go, so the input thread takes no lock and allocates nothing.
struct InputSide {
    struct Input {
        HMIDIIN handle = nullptr;
        CMidiInDev* device = nullptr;
        Assembly assembly;
    };
    ISeqCore* core = nullptr;
    std::vector<Input> inputs;

    Input* Find(HMIDIIN handle) {
        for (Input& input : inputs)
            if (input.handle == handle) return &input;
        return nullptr;
    }
};
InputSide g_noInput;
CSwapSlot<InputSide> g_input{&g_noInput};

// Made for the core and the inputs open now; null without the memory.
InputSide* MakeInputSide(ISeqCore* core, const std::vector<CMidiInDev*>& opened) {
    std::unique_ptr<InputSide> side(new (std::nothrow) InputSide);
    if (!side) return nullptr;
    side->core = core;
    try {
        for (CMidiInDev* dev : opened) {
            if (!dev->IsOpen()) continue;
            InputSide::Input input;
            input.handle = dev->GetHandle();
            input.device = dev;
            input.assembly.bytes.reserve(kMaxSysxInputMessage);
            side->inputs.push_back(std::move(input));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return side.release();
}

// The input thread reads nothing of the side while f runs.
template <class F>
void WithInputSideOut(F f) {
    InputSide* held = g_input.Exchange(&g_noInput);
    f(held);
    if (held) g_input.Exchange(held);
}

}  // namespace

ISysxInputHost* AbsentSysxInputHost() {
    static AbsentSysxHost host;
    return &host;
}

void StartSysxEngine(ISysxInputHost* host, COpenMidiInputs* inputs) {
    g_host.store(host ? host : AbsentSysxInputHost(), std::memory_order_release);
    if (inputs != g_inputs) StopSysxInput();
    g_inputs = inputs;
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
    g_inputs = nullptr;
}

// Both read one copy of the engine's opened inputs, the whole list in force, so a change on
// another editing thread meanwhile never shows them half an array.
void StartSysxInput() {
    ISeqCore* core = GetSeqCore();
    if (!core || !g_recordEnabled || g_inputPrepared) return;
    const std::vector<CMidiInDev*> opened = EngineInputs();
    const int inputs = static_cast<int>(opened.size());
    if (inputs == 0) return;
    InputSide* side = MakeInputSide(core, opened);
    if (!side) return;
    if (!core->AllocSysxInputRing(inputs * g_recordBuffers)) {
        delete side;
        return;
    }
    g_inputPrepared = TRUE;
    for (CMidiInDev* dev : opened)
        if (dev->IsOpen()) core->AddSysxInputBuffers(g_recordBuffers, dev->GetHandle(), kSysxBufferBytes);
    g_input.Exchange(side);
}

// Taken down whenever it was set up, even when the inputs have gone since: the ring must not
// outlive the buffers queued on them.
void StopSysxInput() {
    ISeqCore* core = GetSeqCore();
    if (!core || !g_inputPrepared) return;
    g_inputPrepared = FALSE;
    InputSide* side = g_input.Exchange(&g_noInput);
    if (side != &g_noInput) delete side;
    // Without a copy no input is reset here: freeing the ring resets each that still has buffers.
    for (CMidiInDev* dev : EngineInputs())
        if (dev->IsOpen()) core->ResetSysxInput(dev->GetHandle());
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
    ISeqCore* core = GetSeqCore();
    if (!core || !g_echoPrepared) return;
    g_echoPrepared = FALSE;
    // The pool goes while the input thread handles nothing received.
    WithInputSideOut([core](InputSide*) { core->FreeLongMsgPool(); });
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
    // The room was made at the start: within it the insert never allocates.
    if (a.bytes.size() + n > kMaxSysxInputMessage || a.bytes.size() + n > a.bytes.capacity()) {
        a.bytes.clear();
        a.dropping = !ends;
        return false;
    }
    a.bytes.insert(a.bytes.end(), piece, piece + n);
    return ends;
}

}  // namespace

// Every waiting buffer is taken, not only the one of this entry: buffers whose entry never
// reached the log (input while a sync mode waits) still go back to their inputs.
void HandleSysxInput(ISeqCore* core, DWORD time, CMidiInDev* device) {
    if (!device || !core) return;
    g_input.Read([&](InputSide& side) {
        // Not started, or started on another core: its ring is not this core's to read.
        if (side.core != core) return;
        BYTE piece[256];
        DWORD n = 0;
        HMIDIIN from = nullptr;
        while (core->ReadSysxInput(piece, sizeof piece, &n, TRUE, &from)) {
            InputSide::Input* input = side.Find(from);
            if (n == 0 || !input) continue;
            Assembly& a = input->assembly;
            if (!Join(a, piece, n)) continue;
            Deliver(time, input->device ? input->device : device, a.bytes.data(), static_cast<DWORD>(a.bytes.size()));
            a.bytes.clear();
        }
    });
}
