// The virtual MIDI devices as tests see them: every device list set up here is wrapped, so that
// faults stand in for the devices' answers, what each output is sent is kept (stamped with
// timeGetTime at the call), and scripted input plays from each start.
#include "tests/support/VirtualMidiTools.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/mm/MidiBackend.h"
#include "platform/win/Time.h"

namespace {

using talvo::mm::InputKind;
using talvo::mm::MidiBackend;
using talvo::mm::MidiInInfo;
using talvo::mm::MidiInPort;
using talvo::mm::MidiInSink;
using talvo::mm::MidiOutInfo;
using talvo::mm::MidiOutPort;

// What is kept for one output between calls. It outlives the ports, so faults can be set before an
// open and the capture read after a close.
struct OutRecord {
    TalvoMidiOutFaults faults;
    // While the output holds long buffers: how many its port took, and whom to tell on release.
    size_t held = 0;
    // One pointer serves all held buffers: the receiver of the latest held send gets every
    // release.
    talvo::mm::MidiLongDataDone* done = nullptr;
    std::vector<TalvoMidiSent> capture;
    // The time the capture is counted from: when the record was made or the capture was last
    // cleared.
    ULONGLONG origin = 0;
    DWORD support = 0;
    // Stays at this value until the device accepts a volume.
    DWORD volume = 0xFFFFFFFF;
    std::array<std::array<WORD, 128>, 128> patches{};  // [bank][patch] channel bits
    std::array<std::array<WORD, 128>, 128> drums{};    // [patch][key] channel bits
};

// The same for one input. A script can be set while the input is closed; it waits here for the
// next start.
struct InRecord {
    TalvoMidiInFaults faults;
    MidiInSink* sink = nullptr;  // while open
    bool started = false;
    std::vector<TalvoMidiInEvent> script;
};

class ToolMidi;
ToolMidi* g_current = nullptr;  // under g_lock
std::mutex g_lock;

// Stands between the caller and the device's port. The record is looked up by id in each call,
// because the port itself keeps only the id and the inner port.
class ToolOutPort final : public MidiOutPort {
public:
    ToolOutPort(ToolMidi& owner, UINT id, std::unique_ptr<MidiOutPort> inner)
        : m_owner(owner), m_id(id), m_inner(std::move(inner)) {}
    ~ToolOutPort() override;
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override;
    MMRESULT SendLong(const BYTE* data, size_t size, talvo::mm::MidiLongDataDone& done) override;
    MMRESULT SetVolume(DWORD volume) override;
    MMRESULT GetVolume(DWORD* volume) override { return m_inner->GetVolume(volume); }
    MMRESULT CachePatches(UINT bank, WORD* patches, UINT flags) override;
    MMRESULT CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;

private:
    ToolMidi& m_owner;
    const UINT m_id;
    std::unique_ptr<MidiOutPort> m_inner;
    // The fault the output is given, or its capture: what a send answers before the device.
    // Captures the message; a short one also hands back the output's send hook, read under the
    // same lock.
    MMRESULT Take(const BYTE* data, size_t size, bool isLong, std::function<void(DWORD)>* shortHook = nullptr);
};

class ToolInPort final : public MidiInPort {
public:
    ToolInPort(ToolMidi& owner, UINT id, std::unique_ptr<MidiInPort> inner)
        : m_owner(owner), m_id(id), m_inner(std::move(inner)) {}
    ~ToolInPort() override;
    void Start(ULONGLONG startTime) override;
    void Stop() override;

private:
    ToolMidi& m_owner;
    const UINT m_id;
    std::unique_ptr<MidiInPort> m_inner;
};

// Wraps the real device list and keeps the records beside it. g_lock guards the records and is not
// recursive: the test's hooks are copied out under it and called after it is let go, so that they
// may call the functions below, which take it again.
class ToolMidi final : public MidiBackend {
public:
    explicit ToolMidi(std::unique_ptr<MidiBackend> devices) : m_devices(std::move(devices)) {
        std::lock_guard<std::mutex> lock(g_lock);
        // Called for the effect: an id equal to the count yields no record, but all those before
        // it are created, which sets their capture origin now.
        Out(m_devices->OutCount());
        In(m_devices->InCount());
        g_current = this;
    }
    ~ToolMidi() override {
        std::lock_guard<std::mutex> lock(g_lock);
        // A newer device list may already have taken the place; then it must stay current.
        if (g_current == this) g_current = nullptr;
    }

    UINT OutCount() override { return m_devices->OutCount(); }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            // A fault answers in the device's stead and 'info' stays as the caller passed it.
            if (OutRecord* o = Out(id); o && o->faults.caps) return o->faults.caps;
        }
        return m_devices->OutInfo(id, info);
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) override {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            OutRecord* o = Out(id);
            if (o == nullptr) return MMSYSERR_BADDEVICEID;
            if (o->faults.open) return o->faults.open;
            during = o->faults.duringOpen;
        }
        std::unique_ptr<MidiOutPort> inner;
        if (MMRESULT r = m_devices->OpenOut(id, inner)) return r;
        port = std::make_unique<ToolOutPort>(*this, id, std::move(inner));
        // The hook runs only after a successful open, when the caller's port is already set.
        if (during) during();
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override { return m_devices->InCount(); }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (InRecord* i = In(id); i && i->faults.caps) return i->faults.caps;
        }
        return m_devices->InInfo(id, info);
    }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& port) override {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            InRecord* i = In(id);
            if (i == nullptr) return MMSYSERR_BADDEVICEID;
            if (i->faults.open) return i->faults.open;
        }
        std::unique_ptr<MidiInPort> inner;
        if (MMRESULT r = m_devices->OpenIn(id, sink, inner)) return r;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            // Recorded only after the device has opened, so a refused open leaves no sink behind.
            // The record exists, since the check above found it and records are not removed.
            In(id)->sink = sink;
            In(id)->started = false;
        }
        port = std::make_unique<ToolInPort>(*this, id, std::move(inner));
        return MMSYSERR_NOERROR;
    }
    bool MapperTarget(UINT& id) override { return m_devices->MapperTarget(id); }

    // With g_lock held. A device plugged in gets its record at the first look (a deque keeps
    // the records already there in place).
    OutRecord* Out(UINT id) {
        for (UINT n = m_devices->OutCount(); m_outs.size() < n;) {
            OutRecord& o = m_outs.emplace_back();
            o.origin = GetTickCount64();
            MidiOutInfo info;
            // Asks the wrapped devices directly: this class's own OutInfo would take g_lock a
            // second time and could answer with a fault.
            if (m_devices->OutInfo(static_cast<UINT>(m_outs.size() - 1), info) == MMSYSERR_NOERROR) o.support = info.support;
        }
        return id < m_outs.size() ? &m_outs[id] : nullptr;
    }
    InRecord* In(UINT id) {
        if (const UINT n = m_devices->InCount(); m_ins.size() < n) m_ins.resize(n);
        return id < m_ins.size() ? &m_ins[id] : nullptr;
    }

    // With g_lock held: an input that is started gets the script's events.
    static void PlayScript(InRecord& in, ULONGLONG startTime) {
        for (const TalvoMidiInEvent& e : in.script) {
            const ULONGLONG when = startTime + e.time;
            // The first byte sent is the lowest: 0x403C90 unpacks to 90 3C 40.
            BYTE packed[3] = {static_cast<BYTE>(e.message), static_cast<BYTE>(e.message >> 8),
                              static_cast<BYTE>(e.message >> 16)};
            switch (e.kind) {
            case TalvoMidiInEvent::Short: {
                size_t n = talvo::mm::ShortMessageLength(packed[0]);
                if (n == 0) n = 1;  // not a message: the parser reports it
                in.sink->Arrive(when, InputKind::Bytes, packed, n);
                break;
            }
            case TalvoMidiInEvent::Bytes: in.sink->Arrive(when, InputKind::Bytes, e.bytes.data(), e.bytes.size()); break;
            case TalvoMidiInEvent::Error: {
                BYTE word[4] = {packed[0], packed[1], packed[2], static_cast<BYTE>(e.message >> 24)};
                // Zero bytes at the top are dropped, but one byte always remains: 0x3C90 arrives
                // as 90 3C, and 0 as a single 00.
                size_t n = 4;
                while (n > 1 && word[n - 1] == 0) --n;
                in.sink->Arrive(when, InputKind::Error, word, n);
                break;
            }
            case TalvoMidiInEvent::LongError:
                in.sink->Arrive(when, InputKind::LongError, e.bytes.data(), e.bytes.size());
                break;
            }
        }
        in.script.clear();
    }

private:
    std::unique_ptr<MidiBackend> m_devices;
    std::deque<OutRecord> m_outs;
    std::deque<InRecord> m_ins;
};

// Buffers still held are forgotten without a report, and the receiver is cleared so that a later
// change of faults cannot call it. The hook then runs before the device's port is closed.
ToolOutPort::~ToolOutPort() {
    std::function<void()> during;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (OutRecord* o = m_owner.Out(m_id)) {
            during = o->faults.duringClose;
            o->held = 0;
            o->done = nullptr;
        }
    }
    if (during) during();
    m_inner.reset();
}

MMRESULT ToolOutPort::Take(const BYTE* data, size_t size, bool isLong, std::function<void(DWORD)>* shortHook) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutRecord* o = m_owner.Out(m_id);
    if (o == nullptr) return MMSYSERR_NODRIVER;
    // A refused message is not captured. One that passes is captured before the device sees it, so
    // it stays in the capture even if the device then fails.
    if (MMRESULT r = isLong ? o->faults.longMsg : o->faults.shortMsg) return r;
    if (shortHook) *shortHook = o->faults.duringShortSend;
    o->capture.push_back(
        TalvoMidiSent{static_cast<DWORD>(GetTickCount64()), isLong, std::vector<BYTE>(data, data + size)});
    return MMSYSERR_NOERROR;
}

MMRESULT ToolOutPort::Send(const BYTE* data, size_t size, bool isLong) {
    std::function<void(DWORD)> during;
    // Long data passed through Send gets no hook; the short hook runs after the capture and before
    // the device.
    if (MMRESULT r = Take(data, size, isLong, isLong ? nullptr : &during)) return r;
    if (during) {
        DWORD message = 0;
        // Packed as midiOutShortMsg takes it, first byte lowest: 90 3C 40 gives 0x403C90.
        for (size_t i = 0; i < size && i < 4; ++i) message |= DWORD(data[i]) << (8 * i);
        during(message);
    }
    return m_inner->Send(data, size, isLong);
}

// The device's word that the buffer is out passes through, or waits while the output holds.
MMRESULT ToolOutPort::SendLong(const BYTE* data, size_t size, talvo::mm::MidiLongDataDone& done) {
    // Counts the device's reports instead of passing them on at once. It lives on this call's
    // stack, so it covers reports made before the inner SendLong returns.
    struct Relay final : talvo::mm::MidiLongDataDone {
        size_t out = 0;
        void LongDataOut() override { ++out; }
    } relay;
    std::function<void()> during;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (OutRecord* o = m_owner.Out(m_id)) during = o->faults.duringLongSend;
    }
    // Runs before the faults are looked at, unlike the short hook: it is called even for a send
    // that is then refused, and faults it sets already apply to this one.
    if (during) during();
    if (MMRESULT r = Take(data, size, true)) return r;
    const MMRESULT r = m_inner->SendLong(data, size, relay);
    std::lock_guard<std::mutex> lock(g_lock);
    // Looked up again, as the lock was released for the device. Whether to hold is decided by the
    // faults as they are now, after the send.
    OutRecord* o = m_owner.Out(m_id);
    for (size_t i = 0; i < relay.out; ++i) {
        if (o && o->faults.holdLongBuffers) {
            ++o->held;
            o->done = &done;
        } else {
            done.LongDataOut();
        }
    }
    return r;
}

MMRESULT ToolOutPort::SetVolume(DWORD volume) {
    const MMRESULT r = m_inner->SetVolume(volume);
    if (r != MMSYSERR_NOERROR) return r;
    std::lock_guard<std::mutex> lock(g_lock);
    // Without separate left and right volume the low word counts for both sides: 0x12348000 is
    // kept as 0x80008000.
    if (OutRecord* o = m_owner.Out(m_id))
        o->volume = (o->support & MIDICAPS_LRVOLUME) ? volume : (volume & 0xFFFF) * 0x10001u;
    return r;
}

MMRESULT ToolOutPort::CachePatches(UINT bank, WORD* patches, UINT flags) {
    const MMRESULT r = m_inner->CachePatches(bank, patches, flags);
    std::array<WORD, 128> now{};
    // The device is asked what is cached now, so the flags need no interpreting here; if it does
    // not answer the query, the old record stays.
    if (r == MMSYSERR_NOERROR && m_inner->CachePatches(bank, now.data(), MIDI_CACHE_QUERY) == MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> lock(g_lock);
        if (OutRecord* o = m_owner.Out(m_id)) o->patches[bank] = now;
    }
    return r;
}

MMRESULT ToolOutPort::CacheDrumPatches(UINT patch, WORD* keys, UINT flags) {
    const MMRESULT r = m_inner->CacheDrumPatches(patch, keys, flags);
    std::array<WORD, 128> now{};
    // As for the patches, the record is a copy of the device's answer, here one array of keys for
    // each drum patch.
    if (r == MMSYSERR_NOERROR && m_inner->CacheDrumPatches(patch, now.data(), MIDI_CACHE_QUERY) == MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> lock(g_lock);
        if (OutRecord* o = m_owner.Out(m_id)) o->drums[patch] = now;
    }
    return r;
}

ToolInPort::~ToolInPort() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (InRecord* in = m_owner.In(m_id)) {
            // Cleared before the inner port goes, so that a script set from now on is stored and
            // not played into a closed input.
            in->sink = nullptr;
            in->started = false;
        }
    }
    m_inner.reset();
}

void ToolInPort::Start(ULONGLONG startTime) {
    // The device starts first, so the script's events reach an input that is already running.
    m_inner->Start(startTime);
    std::lock_guard<std::mutex> lock(g_lock);
    InRecord* in = m_owner.In(m_id);
    if (in == nullptr || in->sink == nullptr) return;
    in->started = true;
    ToolMidi::PlayScript(*in, startTime);
}

void ToolInPort::Stop() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Marked before the device stops: a script set from here on waits for the next start.
        if (InRecord* in = m_owner.In(m_id)) in->started = false;
    }
    m_inner->Stop();
}

// Runs f on the output's record under g_lock. With no current device list or an unknown id f is
// not called, and an empty value of its result type comes back: FALSE, 0 or an empty vector. f
// must not call anything that takes the lock again.
template <class F>
auto WithOut(UINT id, F f) -> decltype(f(std::declval<OutRecord&>())) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutRecord* o = g_current ? g_current->Out(id) : nullptr;
    if (o == nullptr) return decltype(f(std::declval<OutRecord&>())){};
    return f(*o);
}

std::unique_ptr<MidiBackend> Wrap(std::unique_ptr<MidiBackend> devices) {
    return std::make_unique<ToolMidi>(std::move(devices));
}

}  // namespace

MMRESULT TalvoMidiSetupTools(TalvoMidiSetup setup) {
    // Replaces any wrap the caller put in its setup; 'setup' is a copy, so the caller's own is
    // untouched.
    setup.wrap = &Wrap;
    return TalvoMidiSetupVirtual(setup);
}

BOOL TalvoMidiOutSetFaults(UINT id, const TalvoMidiOutFaults& faults) {
    return WithOut(id, [&](OutRecord& o) {
        // The whole set is replaced: a fault left out of the new one is lifted.
        o.faults = faults;
        if (!faults.holdLongBuffers) {
            // One report for each held buffer, made with g_lock held, so the receiver must not
            // call back into these functions on this thread.
            for (; o.held > 0; --o.held) o.done->LongDataOut();  // released: what was held is out
            o.done = nullptr;
        }
        return TRUE;
    });
}

BOOL TalvoMidiInSetFaults(UINT id, const TalvoMidiInFaults& faults) {
    std::lock_guard<std::mutex> lock(g_lock);
    InRecord* in = g_current ? g_current->In(id) : nullptr;
    if (in == nullptr) return FALSE;
    in->faults = faults;
    return TRUE;
}

std::vector<TalvoMidiSent> TalvoMidiOutCaptured(UINT id) {
    return WithOut(id, [](OutRecord& o) { return o.capture; });
}

void TalvoMidiOutClearCapture(UINT id) {
    WithOut(id, [](OutRecord& o) {
        o.capture.clear();
        o.origin = GetTickCount64();
        // WithOut builds an empty result for an unknown output, so the function must return a
        // value, though it is not used.
        return 0;
    });
}

BOOL TalvoMidiOutCaptureSince(UINT id, std::vector<TalvoMidiSent>* sent, ULONGLONG* origin) {
    // Both are read under one lock, so a clear on another thread cannot pair old messages with a
    // new origin. Either pointer may be null.
    return WithOut(id, [&](OutRecord& o) {
        if (sent) *sent = o.capture;
        if (origin) *origin = o.origin;
        return TRUE;
    });
}

BOOL TalvoMidiOutCachedPatches(UINT id, UINT bank, WORD patches[128]) {
    // Checked before the record is touched, as the bank indexes its array directly.
    if (bank > 127 || patches == nullptr) return FALSE;
    return WithOut(id, [&](OutRecord& o) {
        std::copy(o.patches[bank].begin(), o.patches[bank].end(), patches);
        return TRUE;
    });
}

BOOL TalvoMidiOutCachedDrumPatches(UINT id, UINT patch, WORD keys[128]) {
    if (patch > 127 || keys == nullptr) return FALSE;
    return WithOut(id, [&](OutRecord& o) {
        std::copy(o.drums[patch].begin(), o.drums[patch].end(), keys);
        return TRUE;
    });
}

DWORD TalvoMidiOutVolume(UINT id) {
    // An unknown output reads 0, one whose volume was never set 0xFFFFFFFF.
    return WithOut(id, [](OutRecord& o) { return o.volume; });
}

BOOL TalvoMidiInSetScript(UINT id, const std::vector<TalvoMidiInEvent>& script) {
    std::lock_guard<std::mutex> lock(g_lock);
    InRecord* in = g_current ? g_current->In(id) : nullptr;
    if (in == nullptr) return FALSE;
    in->script = script;
    // Stable, so events with the same time keep the order the test gave them.
    std::stable_sort(in->script.begin(), in->script.end(),
                     [](const TalvoMidiInEvent& a, const TalvoMidiInEvent& b) { return a.time < b.time; });
    // A started input plays it at once, its times counted from now.
    if (in->sink != nullptr && in->started) ToolMidi::PlayScript(*in, GetTickCount64());
    return TRUE;
}

MMRESULT TalvoMidiPlugInPair(const std::u16string& output, const std::u16string& input) {
    TalvoMidiOutDesc out;
    out.name = output;
    out.loopbackInput = -1;
    TalvoMidiInDesc in;
    in.name = input;
    // The output goes first; if it is refused, the input is not added. If only the input fails,
    // the output stays plugged in.
    if (MMRESULT r = TalvoMidiAddVirtualOutput(out)) return r;
    return TalvoMidiAddVirtualInput(in);
}
