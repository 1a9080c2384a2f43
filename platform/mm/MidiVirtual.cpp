// The virtual MIDI back end: outputs that capture what they are sent, inputs that play a script,
// loopback from output k into input k, and injected faults.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

struct OutState {
    TalvoMidiOutDesc desc;
    TalvoMidiOutFaults faults;
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
    bool open = false;
    std::vector<TalvoMidiSent> capture;
    ULONGLONG origin = 0;
    DWORD volume = 0xFFFFFFFF;
    std::array<std::array<WORD, 128>, 128> patches{};  // [bank][patch] channel bits
    std::array<std::array<WORD, 128>, 128> drums{};    // [patch][key] channel bits
};

struct InState {
    TalvoMidiInDesc desc;
    TalvoMidiInFaults faults;
    MidiInSink* sink = nullptr;  // while open
    bool started = false;
    std::vector<TalvoMidiInEvent> script;
};

class VirtualMidi;

class VirtualOutPort final : public MidiOutPort {
public:
    VirtualOutPort(VirtualMidi& owner, UINT id, std::shared_ptr<std::atomic<bool>> hold)
        : m_owner(owner), m_id(id), m_hold(std::move(hold)) {}
    ~VirtualOutPort() override;
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override;
    bool HoldsLongBuffers() override { return m_hold->load(); }
    MMRESULT SetVolume(DWORD volume) override;
    MMRESULT GetVolume(DWORD* volume) override;
    MMRESULT CachePatches(UINT bank, WORD* patches, UINT flags) override;
    MMRESULT CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;

private:
    VirtualMidi& m_owner;
    const UINT m_id;
    std::shared_ptr<std::atomic<bool>> m_hold;
};

class VirtualInPort final : public MidiInPort {
public:
    VirtualInPort(VirtualMidi& owner, UINT id) : m_owner(owner), m_id(id) {}
    ~VirtualInPort() override;
    void Start(ULONGLONG startTime) override;
    void Stop() override;

private:
    VirtualMidi& m_owner;
    const UINT m_id;
};

VirtualMidi* g_current = nullptr;  // under g_lock
std::mutex g_lock;

class VirtualMidi final : public MidiBackend {
public:
    explicit VirtualMidi(const TalvoMidiSetup& setup) : m_mapper(setup.mapper), m_mapperTarget(setup.mapperTarget) {
        for (const auto& d : setup.outputs) {
            m_outs.emplace_back();
            m_outs.back().desc = d;
        }
        for (const auto& d : setup.inputs) {
            m_ins.emplace_back();
            m_ins.back().desc = d;
        }
        const ULONGLONG now = GetTickCount64();
        for (auto& o : m_outs) o.origin = now;
        std::lock_guard<std::mutex> lock(g_lock);
        g_current = this;
    }
    ~VirtualMidi() override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_current == this) g_current = nullptr;
    }

    UINT OutCount() override {
        std::lock_guard<std::mutex> lock(g_lock);
        return static_cast<UINT>(m_outs.size());
    }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (id >= m_outs.size()) return MMSYSERR_BADDEVICEID;
        const OutState& o = m_outs[id];
        if (o.faults.caps) return o.faults.caps;
        info = o.desc;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) override {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (id >= m_outs.size()) return MMSYSERR_BADDEVICEID;
            OutState& o = m_outs[id];
            if (o.faults.open) return o.faults.open;
            if (o.open) return MMSYSERR_ALLOCATED;
            o.open = true;
            during = o.faults.duringOpen;
            port = std::make_unique<VirtualOutPort>(*this, id, o.hold);
        }
        if (during) during();
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override {
        std::lock_guard<std::mutex> lock(g_lock);
        return static_cast<UINT>(m_ins.size());
    }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (id >= m_ins.size()) return MMSYSERR_BADDEVICEID;
        const InState& i = m_ins[id];
        if (i.faults.caps) return i.faults.caps;
        info = i.desc;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& port) override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (id >= m_ins.size()) return MMSYSERR_BADDEVICEID;
        InState& i = m_ins[id];
        if (i.faults.open) return i.faults.open;
        if (i.sink != nullptr) return MMSYSERR_ALLOCATED;
        i.sink = sink;
        i.started = false;
        port = std::make_unique<VirtualInPort>(*this, id);
        return MMSYSERR_NOERROR;
    }
    bool MapperTarget(UINT& id) override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!m_mapper || m_mapperTarget >= m_outs.size()) return false;
        id = m_mapperTarget;
        return true;
    }

    // With g_lock held.
    OutState* Out(UINT id) { return id < m_outs.size() ? &m_outs[id] : nullptr; }
    InState* In(UINT id) { return id < m_ins.size() ? &m_ins[id] : nullptr; }
    int LoopbackOf(UINT id) const {
        const int to = m_outs[id].desc.loopbackInput;
        return to == -2 ? static_cast<int>(id) : to;
    }

    // With g_lock held: an input that is started gets the script's events.
    void PlayScript(InState& in, ULONGLONG startTime) {
        for (const TalvoMidiInEvent& e : in.script) {
            const ULONGLONG when = startTime + e.time;
            BYTE packed[3] = {static_cast<BYTE>(e.message), static_cast<BYTE>(e.message >> 8),
                              static_cast<BYTE>(e.message >> 16)};
            switch (e.kind) {
            case TalvoMidiInEvent::Short: {
                size_t n = ShortMessageLength(packed[0]);
                if (n == 0) n = 1;  // not a message: the parser reports it
                in.sink->Arrive(when, InputKind::Bytes, packed, n);
                break;
            }
            case TalvoMidiInEvent::Bytes: in.sink->Arrive(when, InputKind::Bytes, e.bytes.data(), e.bytes.size()); break;
            case TalvoMidiInEvent::Error: {
                BYTE word[4] = {packed[0], packed[1], packed[2], static_cast<BYTE>(e.message >> 24)};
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
    std::vector<OutState> m_outs;
    std::vector<InState> m_ins;
    bool m_mapper;
    UINT m_mapperTarget;
};

VirtualOutPort::~VirtualOutPort() {
    std::function<void()> during;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (OutState* o = m_owner.Out(m_id)) during = o->faults.duringClose;
    }
    if (during) during();
    std::lock_guard<std::mutex> lock(g_lock);
    if (OutState* o = m_owner.Out(m_id)) o->open = false;
}

MMRESULT VirtualOutPort::Send(const BYTE* data, size_t size, bool isLong) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = m_owner.Out(m_id);
    if (o == nullptr) return MMSYSERR_NODRIVER;
    if (MMRESULT r = isLong ? o->faults.longMsg : o->faults.shortMsg) return r;
    const ULONGLONG now = GetTickCount64();
    o->capture.push_back(TalvoMidiSent{static_cast<DWORD>(now), isLong, std::vector<BYTE>(data, data + size)});
    const int to = m_owner.LoopbackOf(m_id);
    if (to >= 0) {
        InState* in = m_owner.In(static_cast<UINT>(to));
        if (in != nullptr && in->sink != nullptr && in->started) in->sink->Arrive(now, InputKind::Bytes, data, size);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualOutPort::SetVolume(DWORD volume) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = m_owner.Out(m_id);
    if (o == nullptr || !(o->desc.support & MIDICAPS_VOLUME)) return MMSYSERR_NOTSUPPORTED;
    // Without separate left and right, the low word is the volume.
    o->volume = (o->desc.support & MIDICAPS_LRVOLUME) ? volume : (volume & 0xFFFF) * 0x10001u;
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualOutPort::GetVolume(DWORD* volume) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = m_owner.Out(m_id);
    if (o == nullptr || !(o->desc.support & MIDICAPS_VOLUME)) return MMSYSERR_NOTSUPPORTED;
    *volume = (o->desc.support & MIDICAPS_LRVOLUME) ? o->volume : o->volume & 0xFFFF;
    return MMSYSERR_NOERROR;
}

// The virtual synthesizer has room for everything: a cache request is recorded in full, a
// query answers what is recorded.
MMRESULT CacheTable(std::array<WORD, 128>& table, WORD* request, UINT flags) {
    for (size_t i = 0; i < 128; ++i) {
        switch (flags) {
        case MIDI_CACHE_ALL:
        case MIDI_CACHE_BESTFIT: table[i] |= request[i]; break;
        case MIDI_CACHE_QUERY: request[i] = table[i]; break;
        case MIDI_UNCACHE: table[i] &= static_cast<WORD>(~request[i]); break;
        default: return MMSYSERR_INVALFLAG;
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualOutPort::CachePatches(UINT bank, WORD* patches, UINT flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = m_owner.Out(m_id);
    if (o == nullptr || !(o->desc.support & MIDICAPS_CACHE)) return MMSYSERR_NOTSUPPORTED;
    return CacheTable(o->patches[bank], patches, flags);
}

MMRESULT VirtualOutPort::CacheDrumPatches(UINT patch, WORD* keys, UINT flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = m_owner.Out(m_id);
    if (o == nullptr || !(o->desc.support & MIDICAPS_CACHE)) return MMSYSERR_NOTSUPPORTED;
    return CacheTable(o->drums[patch], keys, flags);
}

VirtualInPort::~VirtualInPort() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (InState* in = m_owner.In(m_id)) {
        in->sink = nullptr;
        in->started = false;
    }
}

void VirtualInPort::Start(ULONGLONG startTime) {
    std::lock_guard<std::mutex> lock(g_lock);
    InState* in = m_owner.In(m_id);
    if (in == nullptr || in->sink == nullptr) return;
    in->started = true;
    m_owner.PlayScript(*in, startTime);
}

void VirtualInPort::Stop() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (InState* in = m_owner.In(m_id)) in->started = false;
}

template <class F>
auto WithOut(UINT id, F f) -> decltype(f(std::declval<OutState&>())) {
    std::lock_guard<std::mutex> lock(g_lock);
    OutState* o = g_current ? g_current->Out(id) : nullptr;
    if (o == nullptr) return decltype(f(std::declval<OutState&>())){};
    return f(*o);
}

}  // namespace

MidiBackend* VirtualBackend() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_current;
}

std::unique_ptr<MidiBackend> MakeVirtualBackend() { return std::make_unique<VirtualMidi>(TalvoMidiDefaultSetup()); }

std::unique_ptr<MidiBackend> MakeVirtualBackendWith(const TalvoMidiSetup& setup) {
    return std::make_unique<VirtualMidi>(setup);
}

}  // namespace talvo::mm

using namespace talvo::mm;

TalvoMidiSetup TalvoMidiDefaultSetup() {
    TalvoMidiSetup setup;
    TalvoMidiOutDesc out;
    out.name = u"Virtual MIDI Out 1";
    setup.outputs.push_back(out);
    out.name = u"Virtual MIDI Out 2";
    setup.outputs.push_back(out);
    TalvoMidiInDesc in;
    in.name = u"Virtual MIDI In 1";
    setup.inputs.push_back(in);
    in.name = u"Virtual MIDI In 2";
    setup.inputs.push_back(in);
    return setup;
}

BOOL TalvoMidiOutSetFaults(UINT id, const TalvoMidiOutFaults& faults) {
    bool released = false;
    const BOOL ok = WithOut(id, [&](OutState& o) {
        released = o.hold->load() && !faults.holdLongBuffers;
        o.faults = faults;
        o.hold->store(faults.holdLongBuffers);
        return TRUE;
    });
    if (released) PokeOutputDriver();
    return ok;
}

BOOL TalvoMidiInSetFaults(UINT id, const TalvoMidiInFaults& faults) {
    std::lock_guard<std::mutex> lock(g_lock);
    InState* in = g_current ? g_current->In(id) : nullptr;
    if (in == nullptr) return FALSE;
    in->faults = faults;
    return TRUE;
}

std::vector<TalvoMidiSent> TalvoMidiOutCaptured(UINT id) {
    return WithOut(id, [](OutState& o) { return o.capture; });
}

void TalvoMidiOutClearCapture(UINT id) {
    WithOut(id, [](OutState& o) {
        o.capture.clear();
        o.origin = GetTickCount64();
        return 0;
    });
}

BOOL TalvoMidiOutCaptureSince(UINT id, std::vector<TalvoMidiSent>* sent, ULONGLONG* origin) {
    return WithOut(id, [&](OutState& o) {
        if (sent) *sent = o.capture;
        if (origin) *origin = o.origin;
        return TRUE;
    });
}

BOOL TalvoMidiOutCachedPatches(UINT id, UINT bank, WORD patches[128]) {
    if (bank > 127 || patches == nullptr) return FALSE;
    return WithOut(id, [&](OutState& o) {
        std::copy(o.patches[bank].begin(), o.patches[bank].end(), patches);
        return TRUE;
    });
}

BOOL TalvoMidiOutCachedDrumPatches(UINT id, UINT patch, WORD keys[128]) {
    if (patch > 127 || keys == nullptr) return FALSE;
    return WithOut(id, [&](OutState& o) {
        std::copy(o.drums[patch].begin(), o.drums[patch].end(), keys);
        return TRUE;
    });
}

DWORD TalvoMidiOutVolume(UINT id) {
    return WithOut(id, [](OutState& o) { return o.volume; });
}

BOOL TalvoMidiInSetScript(UINT id, const std::vector<TalvoMidiInEvent>& script) {
    std::lock_guard<std::mutex> lock(g_lock);
    InState* in = g_current ? g_current->In(id) : nullptr;
    if (in == nullptr) return FALSE;
    in->script = script;
    std::stable_sort(in->script.begin(), in->script.end(),
                     [](const TalvoMidiInEvent& a, const TalvoMidiInEvent& b) { return a.time < b.time; });
    // A started input plays it at once, its times counted from now.
    if (in->sink != nullptr && in->started) g_current->PlayScript(*in, GetTickCount64());
    return TRUE;
}
