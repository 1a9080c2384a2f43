// The ALSA sequencer as MIDI back end: every port that can be written to is an output, every
// port that can be read from an input, named "client:port". Each open device has a sequencer
// client of its own, connected to the port it stands for. Ports plugged in later are listed
// from the system's announcements.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/MmPosting.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

struct PortAddress {
    int client = 0;
    int port = 0;
    std::u16string name;
    WORD technology = MOD_MIDIPORT;  // MOD_SYNTH for a sound card's own synthesizer
    bool gone = false;               // unplugged; kept so that the numbers after it stay
};

snd_seq_t* OpenClient(int streams) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", streams, 0) < 0) return nullptr;
    snd_seq_set_client_name(seq, "talvo");
    return seq;
}

class AlsaOutPort final : public MidiOutPort {
public:
    AlsaOutPort(snd_seq_t* seq, int port, snd_midi_event_t* encoder) : m_seq(seq), m_port(port), m_encoder(encoder) {}
    ~AlsaOutPort() override {
        snd_midi_event_free(m_encoder);
        snd_seq_close(m_seq);
    }
    MMRESULT SendLong(const BYTE* data, size_t size, MidiLongDataDone& done) override {
        return SendLongAtOnce(*this, data, size, done);
    }
    // Returns once every byte went to the sequencer: system-exclusive data is sent as it
    // comes, in pieces, not held back in the encoder until its end arrives.
    // A sequencer port carries events only: no volume of its own, nothing to cache.
    MMRESULT SetVolume(DWORD) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT GetVolume(DWORD*) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT CachePatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT CacheDrumPatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }

    // Takes no lock: the device (MidiOut) calls the port only with its turn, which it gives to
    // one sender at a time, so the encoder and the open system-exclusive state have one user.
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override {
        if (!isLong) {
            m_inSysex = false;
            snd_midi_event_reset_encode(m_encoder);
            return Encode(data, size);
        }
        MMRESULT result = MMSYSERR_NOERROR;
        SplitLongBuffer(data, size, m_inSysex, [&](bool sysex, const BYTE* piece, size_t n) {
            if (result == MMSYSERR_NOERROR) result = sysex ? SendSysex(piece, n) : Encode(piece, n);
        });
        return result;
    }

private:
    MMRESULT Output(snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, m_port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        return snd_seq_event_output_direct(m_seq, &ev) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
    }

    MMRESULT Encode(const BYTE* data, size_t size) {
        for (size_t at = 0; at < size; ++at) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            // Whole messages come out; data bytes without a status are dropped by the encoder.
            if (snd_midi_event_encode_byte(m_encoder, data[at], &ev) == 1 && ev.type != SND_SEQ_EVENT_NONE)
                if (MMRESULT r = Output(ev)) return r;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT SendSysex(const BYTE* data, size_t size) {
        constexpr size_t kPiece = 256;  // what the kernel's event pool takes without trouble
        for (size_t at = 0; at < size; at += kPiece) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            ev.type = SND_SEQ_EVENT_SYSEX;
            snd_seq_ev_set_variable(&ev, static_cast<unsigned>(std::min(kPiece, size - at)),
                                    const_cast<BYTE*>(data + at));
            if (MMRESULT r = Output(ev)) return r;
        }
        return MMSYSERR_NOERROR;
    }

    snd_seq_t* m_seq;
    int m_port;
    snd_midi_event_t* m_encoder;
    bool m_inSysex = false;  // a system-exclusive message is open across long buffers
};

// The sequencer stamps each event as it arrives, on the real-time clock of a queue of the
// port's own; the stamps are taken to the tick clock through the time the queue started.
// Reading the tick clock when the reader thread gets round to an event would add the wake-up
// and scheduling latency to every stamp.
ULONGLONG ArrivalTick(ULONGLONG queueStart, const snd_seq_real_time_t& stamp, ULONGLONG now) {
    const ULONGLONG at = queueStart + ULONGLONG(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000;
    return std::min(at, now);  // never later than now, whatever the two clocks drift apart
}

class AlsaInPort final : public MidiInPort {
public:
    AlsaInPort(snd_seq_t* seq, int queue, snd_midi_event_t* decoder, MidiInSink* sink)
        : m_seq(seq), m_queue(queue), m_decoder(decoder), m_sink(sink), m_wake(eventfd(0, EFD_CLOEXEC)) {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        m_fds.resize(static_cast<size_t>(std::max(count, 0)) + 1);
        snd_seq_poll_descriptors(m_seq, m_fds.data(), static_cast<unsigned>(std::max(count, 0)), POLLIN);
        m_fds.back() = pollfd{m_wake, POLLIN, 0};
        m_thread = std::thread([this] { Read(); });
    }
    ~AlsaInPort() override {
        m_stop.store(true);
        const uint64_t one = 1;
        if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0) {
        }
        m_thread.join();
        if (m_wake >= 0) close(m_wake);
        snd_midi_event_free(m_decoder);
        snd_seq_free_queue(m_seq, m_queue);
        snd_seq_close(m_seq);
    }
    // The queue's clock restarts with the input, so its stamps count from the input's start.
    void Start(ULONGLONG startTime) override {
        snd_seq_stop_queue(m_seq, m_queue, nullptr);
        snd_seq_drain_output(m_seq);
        m_queueStart.store(startTime);
        snd_seq_start_queue(m_seq, m_queue, nullptr);
        snd_seq_drain_output(m_seq);
        m_started.store(true);
    }
    void Stop() override { m_started.store(false); }

private:
    void Read() {
        unsigned char bytes[256];
        while (!m_stop.load()) {
            if (poll(m_fds.data(), m_fds.size(), m_wake >= 0 ? -1 : 100) < 0) continue;
            while (!m_stop.load() && snd_seq_event_input_pending(m_seq, 1) > 0) {
                snd_seq_event_t* ev = nullptr;
                if (snd_seq_event_input(m_seq, &ev) < 0 || ev == nullptr) break;
                if (!m_started.load()) continue;
                ULONGLONG when = GetTickCount64();
                if ((ev->flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL && ev->queue == m_queue)
                    when = ArrivalTick(m_queueStart.load(), ev->time.time, when);
                if (ev->type == SND_SEQ_EVENT_SYSEX) {
                    const auto* p = static_cast<const BYTE*>(ev->data.ext.ptr);
                    m_sink->Arrive(when, InputKind::Bytes, p, ev->data.ext.len);
                    continue;
                }
                const long n = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, ev);
                if (n > 0) m_sink->Arrive(when, InputKind::Bytes, bytes, static_cast<size_t>(n));
            }
        }
    }

    snd_seq_t* m_seq;
    const int m_queue;
    snd_midi_event_t* m_decoder;
    MidiInSink* m_sink;
    int m_wake;
    std::vector<pollfd> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::atomic<ULONGLONG> m_queueStart{0};
    std::thread m_thread;
};

class AlsaMidi final : public MidiBackend {
public:
    ~AlsaMidi() override {
        if (m_watcher.joinable()) {
            m_stopWatch.store(true);
            const uint64_t one = 1;
            if (write(m_wake, &one, sizeof one) < 0) {
            }
            m_watcher.join();
        }
        if (m_wake >= 0) close(m_wake);
    }

    bool Enumerate() {
        std::vector<PortAddress> outs, ins;
        if (!ListPorts(outs, ins)) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_outs = std::move(outs);
        m_ins = std::move(ins);
        return true;
    }

    // The system's announcements of ports that come and go, on a thread of their own: a port
    // that came is listed after the others (their numbers stay), one that went is kept in its
    // place and answers that it is gone, and the windows are told.
    void WatchAnnouncements() {
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_INPUT);
        if (seq == nullptr) return;
        const int port = snd_seq_create_simple_port(seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
        m_wake = eventfd(0, EFD_CLOEXEC);
        if (port < 0 || m_wake < 0 ||
            snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
            snd_seq_close(seq);
            return;
        }
        m_watcher = std::thread([this, seq] {
            const int count = std::max(snd_seq_poll_descriptors_count(seq, POLLIN), 0);
            std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
            snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
            fds.back() = pollfd{m_wake, POLLIN, 0};
            while (!m_stopWatch.load()) {
                if (poll(fds.data(), fds.size(), -1) < 0) continue;
                bool changed = false;
                while (snd_seq_event_input_pending(seq, 1) > 0) {
                    snd_seq_event_t* ev = nullptr;
                    if (snd_seq_event_input(seq, &ev) < 0 || ev == nullptr) break;
                    changed = changed || ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT ||
                              ev->type == SND_SEQ_EVENT_PORT_CHANGE;
                }
                if (changed && !m_stopWatch.load() && Rescan()) AnnounceDeviceChange();
            }
            snd_seq_close(seq);
        });
    }

    UINT OutCount() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<UINT>(m_outs.size());
    }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (id >= m_outs.size()) return MMSYSERR_BADDEVICEID;
        if (m_outs[id].gone) return MMSYSERR_NODRIVER;
        info = MidiOutInfo{};
        info.name = m_outs[id].name;
        info.technology = m_outs[id].technology;
        info.support = 0;  // no volume, no patch cache
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& out) override {
        PortAddress to;
        if (MMRESULT r = Address(m_outs, id, to)) return r;
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_OUTPUT);
        if (seq == nullptr) return MMSYSERR_NODRIVER;
        const int port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_midi_event_t* encoder = nullptr;
        if (port < 0 || snd_seq_connect_to(seq, port, to.client, to.port) < 0 ||
            snd_midi_event_new(0x10000, &encoder) < 0) {
            snd_seq_close(seq);
            return MMSYSERR_ALLOCATED;
        }
        out = std::make_unique<AlsaOutPort>(seq, port, encoder);
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<UINT>(m_ins.size());
    }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (id >= m_ins.size()) return MMSYSERR_BADDEVICEID;
        if (m_ins[id].gone) return MMSYSERR_NODRIVER;
        info = MidiInInfo{};
        info.name = m_ins[id].name;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& in) override {
        PortAddress from;
        if (MMRESULT r = Address(m_ins, id, from)) return r;
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_DUPLEX);  // duplex: the queue is started by output
        if (seq == nullptr) return MMSYSERR_NODRIVER;
        const int port = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        const int queue = port < 0 ? -1 : snd_seq_alloc_queue(seq);
        snd_midi_event_t* decoder = nullptr;
        if (queue < 0 || !Subscribe(seq, port, queue, from) || snd_midi_event_new(256, &decoder) < 0) {
            if (queue >= 0) snd_seq_free_queue(seq, queue);
            snd_seq_close(seq);
            return MMSYSERR_ALLOCATED;
        }
        snd_midi_event_no_status(decoder, 1);  // whole messages, no running status
        in = std::make_unique<AlsaInPort>(seq, queue, decoder, sink);
        return MMSYSERR_NOERROR;
    }
    bool MapperTarget(UINT& id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_outs.empty()) return false;
        id = 0;
        return true;
    }

private:
    // The ports the sequencer has now, but for this program's own (each open device is a
    // client of ours).
    static bool ListPorts(std::vector<PortAddress>& outs, std::vector<PortAddress>& ins) {
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_DUPLEX);
        if (seq == nullptr) return false;
        const int self = snd_seq_client_id(seq);
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == self || id == SND_SEQ_CLIENT_SYSTEM || snd_seq_client_info_get_pid(client) == getpid()) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                PortAddress address{id, snd_seq_port_info_get_port(port),
                                    DeviceNameFromUtf8(std::string(snd_seq_client_info_get_name(client)) + ":" +
                                                       snd_seq_port_info_get_name(port))};
                const unsigned type = snd_seq_port_info_get_type(port);
                if ((type & SND_SEQ_PORT_TYPE_SYNTH) && (type & SND_SEQ_PORT_TYPE_HARDWARE)) address.technology = MOD_SYNTH;
                const unsigned out = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                const unsigned in = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                if ((caps & out) == out) outs.push_back(address);
                if ((caps & in) == in) ins.push_back(address);
            }
        }
        snd_seq_close(seq);
        return true;
    }

    // Takes in what the sequencer has now; true when the lists changed.
    bool Rescan() {
        std::vector<PortAddress> outs, ins;
        if (!ListPorts(outs, ins)) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        return Merge(m_outs, outs) | Merge(m_ins, ins);
    }
    static bool Merge(std::vector<PortAddress>& listed, const std::vector<PortAddress>& now) {
        bool changed = false;
        for (PortAddress& l : listed) {
            const bool there = std::any_of(now.begin(), now.end(), [&](const PortAddress& n) { return Same(n, l); });
            changed = changed || l.gone == there;
            l.gone = !there;
        }
        for (const PortAddress& n : now)
            if (std::none_of(listed.begin(), listed.end(), [&](const PortAddress& l) { return Same(n, l); })) {
                listed.push_back(n);
                changed = true;
            }
        return changed;
    }
    static bool Same(const PortAddress& a, const PortAddress& b) {
        return a.client == b.client && a.port == b.port && a.name == b.name;
    }
    MMRESULT Address(const std::vector<PortAddress>& list, UINT id, PortAddress& address) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (id >= list.size()) return MMSYSERR_BADDEVICEID;
        if (list[id].gone) return MMSYSERR_NODRIVER;
        address = list[id];
        return MMSYSERR_NOERROR;
    }

    // Connects the device's port to ours, with events stamped on arrival in real time.
    static bool Subscribe(snd_seq_t* seq, int port, int queue, const PortAddress& from) {
        snd_seq_port_subscribe_t* subs;
        snd_seq_port_subscribe_alloca(&subs);
        snd_seq_addr_t sender{static_cast<unsigned char>(from.client), static_cast<unsigned char>(from.port)};
        snd_seq_addr_t dest{static_cast<unsigned char>(snd_seq_client_id(seq)), static_cast<unsigned char>(port)};
        snd_seq_port_subscribe_set_sender(subs, &sender);
        snd_seq_port_subscribe_set_dest(subs, &dest);
        snd_seq_port_subscribe_set_queue(subs, queue);
        snd_seq_port_subscribe_set_time_update(subs, 1);
        snd_seq_port_subscribe_set_time_real(subs, 1);
        return snd_seq_subscribe_port(seq, subs) >= 0;
    }

    std::mutex m_lock;  // the lists: the device calls and the announcement thread
    std::vector<PortAddress> m_outs;
    std::vector<PortAddress> m_ins;
    int m_wake = -1;
    std::atomic<bool> m_stopWatch{false};
    std::thread m_watcher;
};

}  // namespace

std::unique_ptr<MidiBackend> MakeAlsaBackend() {
    auto backend = std::make_unique<AlsaMidi>();
    if (!backend->Enumerate()) return nullptr;
    backend->WatchAnnouncements();
    return backend;
}

}  // namespace talvo::mm
