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
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineState.h"

namespace {

constexpr DWORD kSysxBufferBytes = 255;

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

}  // namespace

ISysxInputHost* AbsentSysxInputHost() {
    static AbsentSysxHost host;
    return &host;
}

// The engine's opened inputs, one copy (none before a start, or without memory for it).
std::vector<CMidiInDev*> CSysxInput::EngineInputs() const {
    try {
        return m_inputs ? m_inputs->GetDevices() : std::vector<CMidiInDev*>();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Made for the core and the inputs open now; null without the memory.
CSysxInput::InputSide* CSysxInput::MakeInputSide(ISeqCore* core, const std::vector<CMidiInDev*>& opened) {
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
void CSysxInput::WithInputSideOut(F f) {
    InputSide* held = m_input.Exchange(&m_noInput);
    f(held);
    if (held) m_input.Exchange(held);
}

CSysxInput::~CSysxInput() {
    InputSide* side = m_input.Exchange(&m_noInput);
    if (side != &m_noInput) delete side;
}

void CSysxInput::StartEngine(ISeqCore* core, ISysxInputHost* host, COpenMidiInputs* inputs,
                             COpenMidiOutputs* outputs) {
    m_host.store(host ? host : AbsentSysxInputHost(), std::memory_order_release);
    // What was set up on the core before goes from that core.
    if (inputs != m_inputs || core != m_core) StopInput();
    if (outputs != m_outputs || core != m_core) StopEcho();
    m_core = core;
    m_inputs = inputs;
    m_outputs = outputs;
    const BOOL record = ReadSeqOption(kOptSysxRecordEnabled) ? TRUE : FALSE;
    const int buffers = ReadSeqOption(kOptSysxRecordBuffers);
    const BOOL echo = ReadSeqOption(kOptSysxEchoEnabled) ? TRUE : FALSE;
    // The devices may have set up their buffers before, with the values held until now.
    if (record != m_recordEnabled || buffers != m_recordBuffers) StopInput();
    if (echo != m_echoEnabled || buffers != m_recordBuffers) StopEcho();
    m_recordEnabled = record;
    m_recordBuffers = buffers;
    m_echoEnabled = echo;
    StartInput();
    StartEcho();
}

void CSysxInput::StopEngine() {
    StopInput();
    StopEcho();
    m_host.store(nullptr, std::memory_order_release);
    m_inputs = nullptr;
    m_outputs = nullptr;
    // Nothing is set up on the core again before the next start: the core may go with the engine.
    m_core = nullptr;
}

// Both read one copy of the engine's opened inputs, the whole list in force, so a change on
// another editing thread meanwhile never shows them half an array.
void CSysxInput::StartInput() {
    ISeqCore* core = m_core;
    if (!core || !m_recordEnabled || m_inputPrepared) return;
    const std::vector<CMidiInDev*> opened = EngineInputs();
    const int inputs = static_cast<int>(opened.size());
    if (inputs == 0) return;
    InputSide* side = MakeInputSide(core, opened);
    if (!side) return;
    if (!core->AllocSysxInputRing(inputs * m_recordBuffers)) {
        delete side;
        return;
    }
    m_inputPrepared = TRUE;
    for (CMidiInDev* dev : opened)
        if (dev->IsOpen()) core->AddSysxInputBuffers(m_recordBuffers, dev->GetHandle(), kSysxBufferBytes);
    m_input.Exchange(side);
}

// Taken down whenever it was set up, even when the inputs have gone since: the ring must not
// outlive the buffers queued on them.
void CSysxInput::StopInput() {
    ISeqCore* core = m_core;
    if (!core || !m_inputPrepared) return;
    m_inputPrepared = FALSE;
    InputSide* side = m_input.Exchange(&m_noInput);
    if (side != &m_noInput) delete side;
    // Without a copy no input is reset here: freeing the ring resets each that still has buffers.
    for (CMidiInDev* dev : EngineInputs())
        if (dev->IsOpen()) core->ResetSysxInput(dev->GetHandle());
    core->FreeSysxInputRing();
}

void CSysxInput::StartEcho() {
    ISeqCore* core = m_core;
    COpenMidiOutputs* open = m_outputs;
    const int outputs = open ? open->GetCount() : 0;
    if (!core || !m_echoEnabled || outputs == 0 || m_echoPrepared) return;
    if (!core->AllocLongMsgPool(outputs, m_recordBuffers)) return;
    m_echoPrepared = TRUE;
    for (int port = 0; port < outputs; ++port) {
        CMidiOutDev* dev = open->GetAt(port);
        if (!dev || !dev->GetHandle()) continue;
        if (core->AddLongMsgBuffers(m_recordBuffers, dev->GetHandle(), kSysxBufferBytes) <= 0) break;
    }
}

void CSysxInput::ForgetOutputs(const COpenMidiOutputs* outputs) {
    if (!outputs || outputs != m_outputs) return;
    StopEcho();
    m_outputs = nullptr;
}

void CSysxInput::ForgetInputs(const COpenMidiInputs* inputs) {
    if (!inputs || inputs != m_inputs) return;
    StopInput();
    m_inputs = nullptr;
}

void CSysxInput::StopEcho() {
    ISeqCore* core = m_core;
    if (!core || !m_echoPrepared) return;
    m_echoPrepared = FALSE;
    // The pool goes while the input thread handles nothing received.
    WithInputSideOut([core](InputSide*) { core->FreeLongMsgPool(); });
}

void CSysxInput::SetRecordEnabled(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == m_recordEnabled) return;
    StopInput();
    m_recordEnabled = on;
    StartInput();
    WriteSeqOption(kOptSysxRecordEnabled, on);
}

void CSysxInput::SetEchoEnabled(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == m_echoEnabled) return;
    StopEcho();
    m_echoEnabled = on;
    StartEcho();
    WriteSeqOption(kOptSysxEchoEnabled, on);
}

// The file's limits: a larger count would ask the core for a ring it refuses, and then there
// would be no system-exclusive input at all.
void CSysxInput::SetRecordBuffers(int count) {
    count = LimitSeqOption(kOptSysxRecordBuffers, count);
    if (count == m_recordBuffers) return;
    StopInput();
    m_recordBuffers = count;
    StartInput();
    WriteSeqOption(kOptSysxRecordBuffers, count);
}

void CSysxInput::Deliver(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) {
    ISysxInputHost* host = m_host.load(std::memory_order_acquire);
    if (host && host->IsRecordingSysx() && !(device->GetChannelWord() & 0x10000))
        host->RecordSysx(time, device->GetDeviceId(), bytes, length);
    if (m_monitor) m_monitor->DispatchLongMsg(bytes, length, device);
    if (host) host->SysxToPluginInput(time, device, bytes, length);
}

// One piece of at most a buffer's length; a whole message when it ends one.
bool CSysxInput::Join(Assembly& a, const BYTE* piece, DWORD n) {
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

// Every waiting buffer is taken, not only the one of this entry: buffers whose entry never
// reached the log (input while a sync mode waits) still go back to their inputs.
void CSysxInput::HandleSysxInput(ISeqCore* core, DWORD time, CMidiInDev* device) {
    if (!device || !core) return;
    m_input.Read([&](InputSide& side) {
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

// The engine bound now: its system-exclusive input.
namespace {
CSysxInput* Bound() { return SeqEngineBoundObjects().sysxInput; }
}  // namespace

void StartSysxEngine(ISysxInputHost* host, COpenMidiInputs* inputs, COpenMidiOutputs* outputs) {
    if (CSysxInput* sysx = Bound()) sysx->StartEngine(GetSeqCore(), host, inputs, outputs);
}
void StopSysxEngine() {
    if (CSysxInput* sysx = Bound()) sysx->StopEngine();
}
void StartSysxInput() {
    if (CSysxInput* sysx = Bound()) sysx->StartInput();
}
void StopSysxInput() {
    if (CSysxInput* sysx = Bound()) sysx->StopInput();
}
void StartSysxEcho() {
    if (CSysxInput* sysx = Bound()) sysx->StartEcho();
}
void StopSysxEcho() {
    if (CSysxInput* sysx = Bound()) sysx->StopEcho();
}
// Without an engine the settings file holds the values, so a change is not lost.
void SetSysxRecordEnabled(BOOL on) {
    if (CSysxInput* sysx = Bound())
        sysx->SetRecordEnabled(on);
    else
        WriteSeqOption(kOptSysxRecordEnabled, on ? TRUE : FALSE);
}
void SetSysxEchoEnabled(BOOL on) {
    if (CSysxInput* sysx = Bound())
        sysx->SetEchoEnabled(on);
    else
        WriteSeqOption(kOptSysxEchoEnabled, on ? TRUE : FALSE);
}
void SetSysxRecordBuffers(int count) {
    if (CSysxInput* sysx = Bound())
        sysx->SetRecordBuffers(count);
    else
        WriteSeqOption(kOptSysxRecordBuffers, LimitSeqOption(kOptSysxRecordBuffers, count));
}
BOOL GetSysxRecordEnabled() {
    const CSysxInput* sysx = Bound();
    return sysx ? sysx->GetRecordEnabled() : (ReadSeqOption(kOptSysxRecordEnabled) ? TRUE : FALSE);
}
BOOL GetSysxEchoEnabled() {
    const CSysxInput* sysx = Bound();
    return sysx ? sysx->GetEchoEnabled() : (ReadSeqOption(kOptSysxEchoEnabled) ? TRUE : FALSE);
}
int GetSysxRecordBuffers() {
    const CSysxInput* sysx = Bound();
    return sysx ? sysx->GetRecordBuffers() : ReadSeqOption(kOptSysxRecordBuffers);
}
