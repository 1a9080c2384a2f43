// The virtual MIDI back end: outputs that capture what they are sent, inputs that play a script,
// loopback from output k into input k, and injected faults.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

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

// With TALVO_MIDI_CAPTURE naming a file, every message an output is sent goes there as a line
// "<output> <ms> <hex bytes>". A thread of its own writes them: a send may come from the MIDI
// timer pass, which does no file I/O. The file is made anew at the first use in a run.
class CaptureFile {
public:
    static CaptureFile* Get() {
        static CaptureFile* file = [] {
            const char* path = std::getenv("TALVO_MIDI_CAPTURE");
            if (path == nullptr || *path == 0) return static_cast<CaptureFile*>(nullptr);
            FILE* f = std::fopen(path, "w");
            if (f == nullptr) {
                std::fprintf(stderr, "talvo: cannot write the MIDI capture to %s\n", path);
                return static_cast<CaptureFile*>(nullptr);
            }
            auto* c = new CaptureFile(f);  // lives until the process ends, as its thread does
            std::atexit([] { Get()->Flush(); });
            std::thread([c] { c->Run(); }).detach();
            return c;
        }();
        return file;
    }

    void Add(UINT id, ULONGLONG ms, const BYTE* data, size_t size) {
        char head[48];
        const int n = std::snprintf(head, sizeof head, "%u %llu", id, static_cast<unsigned long long>(ms));
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.append(head, static_cast<size_t>(n));
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < size; ++i) {
            const char b[3] = {' ', kHex[data[i] >> 4], kHex[data[i] & 15]};
            m_pending.append(b, 3);
        }
        m_pending.push_back('\n');
        m_wake.notify_one();
    }

private:
    explicit CaptureFile(FILE* f) : m_file(f) {
        m_pending.reserve(1 << 16);  // swapped with m_writing, so both keep their room
        m_writing.reserve(1 << 16);
    }
    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return !m_pending.empty(); });
            }
            Flush();
        }
    }
    void Flush() {
        std::lock_guard<std::mutex> io(m_ioLock);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_writing.swap(m_pending);
        }
        if (m_writing.empty()) return;
        std::fwrite(m_writing.data(), 1, m_writing.size(), m_file);
        std::fflush(m_file);
        m_writing.clear();
    }

    FILE* const m_file;
    std::mutex m_ioLock;  // one writer at a time: the thread, or the flush at exit
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_pending;
    std::string m_writing;  // under m_ioLock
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
        m_capture = CaptureFile::Get();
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

public:
    CaptureFile* m_capture = nullptr;  // set before the back end is shared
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
    if (m_owner.m_capture != nullptr) m_owner.m_capture->Add(m_id, now, data, size);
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

void PutVarLen(std::string& out, uint32_t v) {
    char bytes[5];
    int n = 0;
    bytes[n++] = static_cast<char>(v & 0x7F);
    while ((v >>= 7) != 0) bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
    while (n > 0) out.push_back(bytes[--n]);
}

void PutBigEndian(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// What a file carries of the bytes sent: channel messages (with running status undone),
// system-exclusive messages (F0 event) and pieces of them (F7 event). System common and
// real-time messages have no place in a file and are left out, unless asked for.
std::vector<std::string> FileEvents(const std::vector<BYTE>& bytes, bool keepSystem) {
    std::vector<std::string> events;
    BYTE running = 0;
    for (size_t i = 0; i < bytes.size();) {
        const BYTE b = bytes[i];
        if (b == 0xF0 || b == 0xF7 || (b < 0x80 && running == 0)) {
            // F0 ... F7, or a piece of one: up to the next status byte
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] < 0x80) ++end;
            if (end < bytes.size() && bytes[end] == 0xF7 && b != 0xF7) ++end;
            std::string event(1, b == 0xF0 ? '\xF0' : '\xF7');
            const size_t from = b == 0xF0 || b == 0xF7 ? i + 1 : i;
            PutVarLen(event, static_cast<uint32_t>(end - from));
            event.append(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end));
            events.push_back(event);
            running = 0;
            i = end;
        } else if (b >= 0xF0) {
            const size_t n = std::max<size_t>(1, ShortMessageLength(b));
            // 0xFF would read as a meta event, undefined codes as nothing known.
            const bool known = b != 0xF4 && b != 0xF5 && b != 0xF9 && b != 0xFD && b != 0xFF;
            if (keepSystem && known && i + n <= bytes.size())
                events.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
            if (b < 0xF8) running = 0;
        } else {
            const BYTE status = b >= 0x80 ? b : running;
            const size_t first = b >= 0x80 ? i + 1 : i;
            const size_t need = ShortMessageLength(status) - 1;
            if (first + need > bytes.size()) break;  // a message cut off at the end
            running = status;
            std::string event(1, static_cast<char>(status));
            event.append(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         bytes.begin() + static_cast<std::ptrdiff_t>(first + need));
            events.push_back(event);
            i = first + need;
        }
    }
    return events;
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

BOOL TalvoMidiParseScript(const std::string& text, std::vector<TalvoMidiInEvent>& script, size_t* badLine) {
    std::vector<TalvoMidiInEvent> events;
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        TalvoMidiInEvent e;
        char* end = nullptr;
        const unsigned long long time = std::strtoull(word.c_str(), &end, 10);
        bool ok = *end == 0 && std::isdigit(static_cast<unsigned char>(word[0])) && time <= 0xFFFFFFFFull;
        e.time = static_cast<DWORD>(time);
        e.kind = TalvoMidiInEvent::Bytes;
        while (ok && words >> word) {
            if (e.bytes.empty() && e.kind == TalvoMidiInEvent::Bytes && (word == "error" || word == "longerror")) {
                e.kind = word == "error" ? TalvoMidiInEvent::Error : TalvoMidiInEvent::LongError;
                continue;
            }
            const unsigned long v = std::strtoul(word.c_str(), &end, 16);
            ok = word.size() <= 2 && *end == 0 && std::isxdigit(static_cast<unsigned char>(word[0]));
            e.bytes.push_back(static_cast<BYTE>(v));
        }
        if (e.kind == TalvoMidiInEvent::Error) {
            ok = ok && !e.bytes.empty() && e.bytes.size() <= 4;
            for (size_t i = 0; ok && i < e.bytes.size(); ++i) e.message |= static_cast<DWORD>(e.bytes[i]) << (8 * i);
            e.bytes.clear();
        }
        if (!ok || (e.kind == TalvoMidiInEvent::Bytes && e.bytes.empty())) {
            if (badLine != nullptr) *badLine = number;
            return FALSE;
        }
        events.push_back(std::move(e));
    }
    script = std::move(events);
    if (badLine != nullptr) *badLine = 0;
    return TRUE;
}

MMRESULT TalvoMidiOutWriteSmf(UINT id, const std::string& path, WORD ppq, DWORD tempo, bool keepSystem) {
    if (ppq == 0 || ppq > 0x7FFF || tempo == 0 || tempo > 0xFFFFFF || path.empty()) return MMSYSERR_INVALPARAM;
    std::vector<TalvoMidiSent> capture;
    ULONGLONG origin = 0;
    const BOOL found = WithOut(id, [&](OutState& o) {
        capture = o.capture;
        origin = o.origin;
        return TRUE;
    });
    if (!found) return MMSYSERR_BADDEVICEID;

    std::string track;
    PutVarLen(track, 0);
    track += "\xFF\x51\x03";
    PutBigEndian(track, tempo, 3);
    uint64_t lastTick = 0;
    for (const TalvoMidiSent& m : capture) {
        // Stamps are timeGetTime values: the difference is taken modulo 2^32.
        const uint64_t ms = static_cast<DWORD>(m.time - static_cast<DWORD>(origin));
        const uint64_t tick = std::max<uint64_t>(lastTick, (ms * 1000 * ppq + tempo / 2) / tempo);
        for (const std::string& event : FileEvents(m.bytes, keepSystem)) {
            if (tick - lastTick > 0x0FFFFFFF) return MMSYSERR_INVALPARAM;
            PutVarLen(track, static_cast<uint32_t>(tick - lastTick));
            lastTick = tick;
            track += event;
        }
    }
    PutVarLen(track, 0);
    track += std::string("\xFF\x2F\x00", 3);

    std::string file = "MThd";
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, 0, 2);
    PutBigEndian(file, 1, 2);
    PutBigEndian(file, ppq, 2);
    file += "MTrk";
    PutBigEndian(file, static_cast<uint32_t>(track.size()), 4);
    file += track;

    const std::string temp = path + ".tmp~";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return MMSYSERR_WRITEERROR;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return MMSYSERR_WRITEERROR;
    }
    return MMSYSERR_NOERROR;
}
