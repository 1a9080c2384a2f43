// The virtual MIDI back end: a device kind of its own, with outputs that loop back from output k
// into input k, a volume and a patch cache as a synthesizer has. What tests add to it (scripts,
// faults, a record of what was sent) wraps it from the multimedia test-support library.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/MmPosting.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Futex.h"
#include "platform/win/MpscQueue.h"
#include "platform/win/ReadMostly.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

struct OutState {
    TalvoMidiOutDesc desc;
    bool open = false;
    DWORD volume = 0xFFFFFFFF;
    std::array<std::array<WORD, 128>, 128> patches{};  // [bank][patch] channel bits
    std::array<std::array<WORD, 128>, 128> drums{};    // [patch][key] channel bits
};

// A send from the real-time threads reads the sink and the started flag without g_lock: a stop
// or a close clears them, then waits (under g_lock, so one waiter at a time) until no send that
// may have seen them is still inside the sink.
struct InState {
    static constexpr uint32_t kWaiter = 0x80000000u;
    static constexpr uint32_t kSends = ~kWaiter;

    TalvoMidiInDesc desc;
    std::atomic<MidiInSink*> sink{nullptr};  // while open
    std::atomic<bool> started{false};
    std::atomic<uint32_t> inside{0};  // sends in the sink, and kWaiter while a stop waits for them

    void Arrive(const BYTE* data, size_t size) {
        inside.fetch_add(1, std::memory_order_seq_cst);
        MidiInSink* to = sink.load(std::memory_order_seq_cst);
        if (to != nullptr && started.load(std::memory_order_seq_cst))
            to->Arrive(GetTickCount64(), InputKind::Bytes, data, size);
        talvo::win::FutexLeave(inside, kSends, kWaiter);
    }
    // With g_lock held, after clearing the flag or the sink.
    void WaitForSends() {
        if ((inside.load(std::memory_order_seq_cst) & kSends) == 0) return;
        inside.fetch_or(kWaiter, std::memory_order_seq_cst);
        talvo::win::FutexWaitUntilClear(inside, kSends);
        inside.fetch_and(kSends, std::memory_order_seq_cst);
    }
};

// With TALVO_MIDI_CAPTURE naming a file, every message an output is sent goes there as a line
// "<output> <ms> <hex bytes>". A send may come from the MIDI timer pass, which takes no lock and
// does no file I/O: it hands fixed records to a queue made at the start, and a thread of its own
// writes them. What finds the queue full is counted, and a line "dropped <n>" says so. The file
// is made anew at the first use in a run.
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

    // Any thread: a message longer than a record goes as several, which share a ticket.
    void Add(UINT id, ULONGLONG ms, const BYTE* data, size_t size) {
        const uint64_t ticket = m_tickets.fetch_add(1, std::memory_order_relaxed);
        size_t at = 0;
        do {
            Record r;
            r.ticket = ticket;
            r.id = id;
            r.ms = ms;
            r.first = at == 0;
            r.size = static_cast<uint8_t>(std::min(size - at, sizeof r.bytes));
            r.last = at + r.size == size;
            std::memcpy(r.bytes, data + at, r.size);
            if (!m_queue.Push(r)) {
                m_dropped.fetch_add(1);  // the rest of it is not queued either
                break;
            }
            at += r.size;
        } while (at < size);
        if (m_sleeping.exchange(0) != 0) talvo::win::FutexWakeAll(m_sleeping);
    }

private:
    struct Record {
        uint64_t ticket = 0;
        ULONGLONG ms = 0;
        UINT id = 0;
        bool first = false;
        bool last = false;
        uint8_t size = 0;
        BYTE bytes[48] = {};
    };

    explicit CaptureFile(FILE* f) : m_file(f) {}
    void Run() {
        for (;;) {
            if (Flush()) continue;
            m_sleeping.store(1);
            // With a bound, should a wake be missed.
            if (!m_queue.Ready() && m_dropped.load() == 0) talvo::win::FutexWait(m_sleeping, 1, 100000000);
        }
    }
    // Writes what is queued; false when there was nothing.
    bool Flush() {
        std::lock_guard<std::mutex> io(m_ioLock);
        m_text.clear();
        static const char kHex[] = "0123456789ABCDEF";
        m_queue.Drain([&](const Record& r) {
            std::string& line = m_lines[r.ticket];
            if (r.first) {
                char head[48];
                const int n = std::snprintf(head, sizeof head, "%u %llu", r.id, static_cast<unsigned long long>(r.ms));
                line.assign(head, static_cast<size_t>(n));
            }
            for (size_t i = 0; i < r.size; ++i) {
                const char b[3] = {' ', kHex[r.bytes[i] >> 4], kHex[r.bytes[i] & 15]};
                line.append(b, 3);
            }
            if (r.last) {
                m_text += line;
                m_text.push_back('\n');
                m_lines.erase(r.ticket);
            }
        });
        const long dropped = m_dropped.exchange(0);
        if (dropped != 0) m_text += "dropped " + std::to_string(dropped) + "\n";
        if (m_text.empty()) return false;
        std::fwrite(m_text.data(), 1, m_text.size(), m_file);
        std::fflush(m_file);
        return true;
    }

    FILE* const m_file;
    CMpscQueue<Record, 8192> m_queue;
    std::atomic<long> m_dropped{0};
    std::atomic<uint32_t> m_sleeping{0};  // 1 while the thread may sleep on it
    std::mutex m_ioLock;                  // one reader at a time: the thread, or the flush at exit
    std::atomic<uint64_t> m_tickets{0};
    // Under m_ioLock: messages whose records are coming (a message that lost its end to a full
    // queue stays here, counted as dropped).
    std::map<uint64_t, std::string> m_lines;
    std::string m_text;                   // under m_ioLock
};

class VirtualMidi;

class VirtualOutPort final : public MidiOutPort {
public:
    VirtualOutPort(VirtualMidi& owner, UINT id) : m_owner(owner), m_id(id) {}
    ~VirtualOutPort() override;
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override;
    MMRESULT SendLong(const BYTE* data, size_t size, MidiLongDataDone& done) override {
        return SendLongAtOnce(*this, data, size, done);
    }
    MMRESULT SetVolume(DWORD volume) override;
    MMRESULT GetVolume(DWORD* volume) override;
    MMRESULT CachePatches(UINT bank, WORD* patches, UINT flags) override;
    MMRESULT CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;

private:
    VirtualMidi& m_owner;
    const UINT m_id;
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
        m_devices.Update([&](Devices& d) {
            for (const auto& desc : setup.outputs) d.outs.emplace_back(std::make_shared<OutState>())->desc = desc;
            for (const auto& desc : setup.inputs) d.ins.emplace_back(std::make_shared<InState>())->desc = desc;
        });
        m_capture = CaptureFile::Get();
        std::lock_guard<std::mutex> lock(g_lock);
        g_current = this;
    }
    ~VirtualMidi() override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_current == this) g_current = nullptr;
    }

    UINT OutCount() override {
        return m_devices.Read([](const Devices& d) { return static_cast<UINT>(d.outs.size()); });
    }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        std::lock_guard<std::mutex> lock(g_lock);
        const OutState* o = Out(id);
        if (o == nullptr) return MMSYSERR_BADDEVICEID;
        info = o->desc;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) override {
        std::lock_guard<std::mutex> lock(g_lock);
        OutState* o = Out(id);
        if (o == nullptr) return MMSYSERR_BADDEVICEID;
        if (o->open) return MMSYSERR_ALLOCATED;
        o->open = true;
        port = std::make_unique<VirtualOutPort>(*this, id);
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override {
        return m_devices.Read([](const Devices& d) { return static_cast<UINT>(d.ins.size()); });
    }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override {
        std::lock_guard<std::mutex> lock(g_lock);
        const InState* i = In(id);
        if (i == nullptr) return MMSYSERR_BADDEVICEID;
        info = i->desc;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& port) override {
        std::lock_guard<std::mutex> lock(g_lock);
        InState* i = In(id);
        if (i == nullptr) return MMSYSERR_BADDEVICEID;
        if (i->sink.load() != nullptr) return MMSYSERR_ALLOCATED;
        i->started.store(false);
        i->sink.store(sink);
        port = std::make_unique<VirtualInPort>(*this, id);
        return MMSYSERR_NOERROR;
    }
    bool MapperTarget(UINT& id) override {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!m_mapper || m_mapperTarget >= OutCount()) return false;
        id = m_mapperTarget;
        return true;
    }

    // A device plugged in: it comes after those there are, whose numbers stay.
    MMRESULT AddOutput(const TalvoMidiOutDesc& desc) {
        if (desc.loopbackInput < -2 || desc.name.empty()) return MMSYSERR_INVALPARAM;
        m_devices.Update([&](Devices& d) { d.outs.emplace_back(std::make_shared<OutState>())->desc = desc; });
        return MMSYSERR_NOERROR;
    }
    MMRESULT AddInput(const TalvoMidiInDesc& desc) {
        if (desc.name.empty()) return MMSYSERR_INVALPARAM;
        m_devices.Update([&](Devices& d) { d.ins.emplace_back(std::make_shared<InState>())->desc = desc; });
        return MMSYSERR_NOERROR;
    }

    // Any thread, without a lock (the send path): a device, once listed, lives as long as the
    // back end, so the pointer outlasts the table it was read from.
    OutState* Out(UINT id) const {
        return m_devices.Read([id](const Devices& d) { return id < d.outs.size() ? d.outs[id].get() : nullptr; });
    }
    InState* In(UINT id) const {
        return m_devices.Read([id](const Devices& d) { return id < d.ins.size() ? d.ins[id].get() : nullptr; });
    }
    // The loopback stays as the device was made.
    int LoopbackOf(UINT id) const {
        const OutState* o = Out(id);
        const int to = o != nullptr ? o->desc.loopbackInput : -1;
        return to == -2 ? static_cast<int>(id) : to;
    }

private:
    // The device list is published whole: a device added makes a new list, swapped in while the
    // send path may be reading the old one.
    struct Devices {
        std::vector<std::shared_ptr<OutState>> outs;
        std::vector<std::shared_ptr<InState>> ins;
    };
    talvo::win::ReadMostly<Devices> m_devices;
    bool m_mapper;
    UINT m_mapperTarget;

public:
    CaptureFile* m_capture = nullptr;  // set before the back end is shared
};

VirtualOutPort::~VirtualOutPort() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (OutState* o = m_owner.Out(m_id)) o->open = false;
}

// Called from the MIDI timer pass and the play thread: no g_lock, which every open, close, volume
// and cache call takes.
MMRESULT VirtualOutPort::Send(const BYTE* data, size_t size, bool) {
    if (m_owner.Out(m_id) == nullptr) return MMSYSERR_NODRIVER;
    if (m_owner.m_capture != nullptr) m_owner.m_capture->Add(m_id, GetTickCount64(), data, size);
    const int to = m_owner.LoopbackOf(m_id);
    if (to >= 0)
        if (InState* in = m_owner.In(static_cast<UINT>(to))) in->Arrive(data, size);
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
        in->started.store(false);
        in->sink.store(nullptr);
        in->WaitForSends();
    }
}

void VirtualInPort::Start(ULONGLONG) {
    std::lock_guard<std::mutex> lock(g_lock);
    InState* in = m_owner.In(m_id);
    if (in != nullptr && in->sink.load() != nullptr) in->started.store(true);
}

void VirtualInPort::Stop() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (InState* in = m_owner.In(m_id)) {
        in->started.store(false);
        in->WaitForSends();
    }
}

}  // namespace

MidiBackend* VirtualBackend() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_current;
}

namespace {
// "name;name;..." as device names, each cut to the system's name limit; empty names are skipped.
std::vector<std::u16string> NamesFromEnvironment(const char* variable) {
    std::vector<std::u16string> names;
    const char* list = std::getenv(variable);
    if (list == nullptr) return names;
    std::u16string name;
    for (const char* c = list;; ++c) {
        if (*c == ';' || *c == 0) {
            if (!name.empty()) names.push_back(name.substr(0, MAXPNAMELEN - 1));
            name.clear();
            if (*c == 0) break;
        } else {
            name.push_back(static_cast<unsigned char>(*c));  // ASCII names; other bytes stand as Latin-1
        }
    }
    return names;
}

// "<input> <hex bytes>": the bytes arrive at that input as a keyboard on it would send them.
MMRESULT PlayIntoInput(const std::string& text) {
    std::istringstream in(text);
    unsigned id = 0;
    if (!(in >> id)) return MMSYSERR_INVALPARAM;
    std::vector<BYTE> bytes;
    for (std::string hex; in >> hex;) {
        char* end = nullptr;
        const unsigned long b = std::strtoul(hex.c_str(), &end, 16);
        if (end == hex.c_str() || *end != 0 || b > 0xFF) return MMSYSERR_INVALPARAM;
        bytes.push_back(static_cast<BYTE>(b));
    }
    if (bytes.empty()) return MMSYSERR_INVALPARAM;
    InState* state = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_current != nullptr) state = g_current->In(id);
    }
    // Outside the lock, as a loopback send arrives: the device lives as long as the back end.
    if (state == nullptr) return MMSYSERR_BADDEVICEID;
    state->Arrive(bytes.data(), bytes.size());
    return MMSYSERR_NOERROR;
}

// With TALVO_MIDI_ARRIVALS naming a file, each line added to it plugs a device in while the
// program runs: "out <name>" an output, "in <name>" an input (what a test does from outside);
// "play <input> <hex bytes>" plays the bytes into an input.
void WatchArrivals() {
    const char* path = std::getenv("TALVO_MIDI_ARRIVALS");
    if (path == nullptr || *path == 0) return;
    static std::once_flag started;
    std::call_once(started, [file = std::string(path)] {
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            std::fprintf(stderr, "talvo: cannot watch %s for MIDI devices plugged in\n", file.c_str());
            if (watch >= 0) close(watch);
            return;
        }
        // Lives until the process ends, as the file's watch does.
        std::thread([watch, file] {
            std::string pending;
            long long offset = 0;
            for (;;) {
                if (FILE* f = std::fopen(file.c_str(), "rb")) {
                    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
                        char buffer[256];
                        size_t n;
                        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                            pending.append(buffer, n);
                            offset += static_cast<long long>(n);
                        }
                    }
                    std::fclose(f);
                }
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                    const std::string line = pending.substr(0, end);
                    MMRESULT r = MMSYSERR_INVALPARAM;
                    if (line.rfind("out ", 0) == 0) {
                        TalvoMidiOutDesc out;
                        out.name = DeviceNameFromUtf8(line.substr(4));
                        out.loopbackInput = -1;
                        r = TalvoMidiAddVirtualOutput(out);
                    } else if (line.rfind("in ", 0) == 0) {
                        TalvoMidiInDesc in;
                        in.name = DeviceNameFromUtf8(line.substr(3));
                        r = TalvoMidiAddVirtualInput(in);
                    } else if (line.rfind("play ", 0) == 0) {
                        r = PlayIntoInput(line.substr(5));
                    }
                    if (r != MMSYSERR_NOERROR)
                        std::fprintf(stderr, "talvo: no MIDI device plugged in for \"%s\" (error %u)\n", line.c_str(), r);
                }
                alignas(inotify_event) char events[4096];
                if (read(watch, events, sizeof events) < 0 && errno != EINTR) return;
            }
        }).detach();
    });
}
}  // namespace

// TALVO_MIDI_OUTPUTS and TALVO_MIDI_INPUTS name the devices in place of the default pairs (a
// variable that is set, even empty, gives that kind exactly its names: none for an empty one).
std::unique_ptr<MidiBackend> MakeVirtualBackend() {
    TalvoMidiSetup setup = TalvoMidiDefaultSetup();
    if (std::getenv("TALVO_MIDI_INPUTS") != nullptr) {
        setup.inputs.clear();
        for (const std::u16string& name : NamesFromEnvironment("TALVO_MIDI_INPUTS")) {
            TalvoMidiInDesc in;
            in.name = name;
            setup.inputs.push_back(in);
        }
    }
    if (std::getenv("TALVO_MIDI_OUTPUTS") != nullptr) {
        setup.outputs.clear();
        for (const std::u16string& name : NamesFromEnvironment("TALVO_MIDI_OUTPUTS")) {
            TalvoMidiOutDesc out;
            out.name = name;
            setup.outputs.push_back(out);
        }
    }
    for (size_t k = 0; k < setup.outputs.size(); ++k)
        if (k >= setup.inputs.size()) setup.outputs[k].loopbackInput = -1;
    if (setup.outputs.empty()) setup.mapper = false;
    WatchArrivals();
    return MakeVirtualBackendWith(setup);
}

std::unique_ptr<MidiBackend> MakeVirtualBackendWith(const TalvoMidiSetup& setup) {
    std::unique_ptr<MidiBackend> devices = std::make_unique<VirtualMidi>(setup);
    return setup.wrap ? setup.wrap(std::move(devices)) : std::move(devices);
}

}  // namespace talvo::mm

namespace {
template <class F>
MMRESULT AddToCurrent(F add) {
    MMRESULT r;
    {
        std::lock_guard<std::mutex> lock(talvo::mm::g_lock);
        if (talvo::mm::g_current == nullptr) return MMSYSERR_NODRIVER;
        r = add(*talvo::mm::g_current);
    }
    if (r == MMSYSERR_NOERROR) talvo::mm::AnnounceDeviceChange();
    return r;
}
}  // namespace

MMRESULT TalvoMidiAddVirtualOutput(const TalvoMidiOutDesc& desc) {
    return AddToCurrent([&](talvo::mm::VirtualMidi& devices) { return devices.AddOutput(desc); });
}

MMRESULT TalvoMidiAddVirtualInput(const TalvoMidiInDesc& desc) {
    return AddToCurrent([&](talvo::mm::VirtualMidi& devices) { return devices.AddInput(desc); });
}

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
