// The ALSA sequencer as MIDI back end: every port that can be written to is an output, every
// port that can be read from an input, named "client:port". Each open device has a sequencer
// client of its own, connected to the port it stands for.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/mm/MidiBackend.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

struct PortAddress {
    int client = 0;
    int port = 0;
    std::u16string name;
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
    MMRESULT Send(const BYTE* data, size_t size, bool) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (size > 0 && data[0] != 0xF0) snd_midi_event_reset_encode(m_encoder);
        size_t at = 0;
        while (at < size) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            const long used = snd_midi_event_encode(m_encoder, data + at, static_cast<long>(size - at), &ev);
            if (used <= 0) return MMSYSERR_ERROR;
            at += static_cast<size_t>(used);
            if (ev.type == SND_SEQ_EVENT_NONE) continue;
            snd_seq_ev_set_source(&ev, m_port);
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            if (snd_seq_event_output_direct(m_seq, &ev) < 0) return MMSYSERR_ERROR;
        }
        return MMSYSERR_NOERROR;
    }

private:
    std::mutex m_lock;
    snd_seq_t* m_seq;
    int m_port;
    snd_midi_event_t* m_encoder;
};

class AlsaInPort final : public MidiInPort {
public:
    AlsaInPort(snd_seq_t* seq, snd_midi_event_t* decoder, MidiInSink* sink)
        : m_seq(seq), m_decoder(decoder), m_sink(sink), m_wake(eventfd(0, EFD_CLOEXEC)) {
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
        snd_seq_close(m_seq);
    }
    void Start(ULONGLONG) override { m_started.store(true); }
    void Stop() override { m_started.store(false); }

private:
    void Read() {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds[static_cast<size_t>(count)] = pollfd{m_wake, POLLIN, 0};
        unsigned char bytes[256];
        while (!m_stop.load()) {
            if (poll(fds.data(), fds.size(), m_wake >= 0 ? -1 : 100) < 0) continue;
            while (!m_stop.load() && snd_seq_event_input_pending(m_seq, 1) > 0) {
                snd_seq_event_t* ev = nullptr;
                if (snd_seq_event_input(m_seq, &ev) < 0 || ev == nullptr) break;
                const ULONGLONG now = GetTickCount64();
                if (ev->type == SND_SEQ_EVENT_SYSEX) {
                    const auto* p = static_cast<const BYTE*>(ev->data.ext.ptr);
                    if (m_started.load()) m_sink->Arrive(now, InputKind::Bytes, p, ev->data.ext.len);
                    continue;
                }
                const long n = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, ev);
                if (n > 0 && m_started.load()) m_sink->Arrive(now, InputKind::Bytes, bytes, static_cast<size_t>(n));
            }
        }
    }

    snd_seq_t* m_seq;
    snd_midi_event_t* m_decoder;
    MidiInSink* m_sink;
    int m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::thread m_thread;
};

class AlsaMidi final : public MidiBackend {
public:
    bool Enumerate() {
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
            if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                PortAddress address{id, snd_seq_port_info_get_port(port),
                                    DeviceNameFromUtf8(std::string(snd_seq_client_info_get_name(client)) + ":" +
                                                       snd_seq_port_info_get_name(port))};
                const unsigned out = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                const unsigned in = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                if ((caps & out) == out) m_outs.push_back(address);
                if ((caps & in) == in) m_ins.push_back(address);
            }
        }
        snd_seq_close(seq);
        return true;
    }

    UINT OutCount() override { return static_cast<UINT>(m_outs.size()); }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        if (id >= m_outs.size()) return MMSYSERR_BADDEVICEID;
        info = MidiOutInfo{};
        info.name = m_outs[id].name;
        info.support = 0;  // no volume, no patch cache
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& out) override {
        if (id >= m_outs.size()) return MMSYSERR_BADDEVICEID;
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_OUTPUT);
        if (seq == nullptr) return MMSYSERR_NODRIVER;
        const int port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_midi_event_t* encoder = nullptr;
        if (port < 0 || snd_seq_connect_to(seq, port, m_outs[id].client, m_outs[id].port) < 0 ||
            snd_midi_event_new(0x10000, &encoder) < 0) {
            snd_seq_close(seq);
            return MMSYSERR_ALLOCATED;
        }
        out = std::make_unique<AlsaOutPort>(seq, port, encoder);
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override { return static_cast<UINT>(m_ins.size()); }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override {
        if (id >= m_ins.size()) return MMSYSERR_BADDEVICEID;
        info = MidiInInfo{};
        info.name = m_ins[id].name;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& in) override {
        if (id >= m_ins.size()) return MMSYSERR_BADDEVICEID;
        snd_seq_t* seq = OpenClient(SND_SEQ_OPEN_INPUT);
        if (seq == nullptr) return MMSYSERR_NODRIVER;
        const int port = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_midi_event_t* decoder = nullptr;
        if (port < 0 || snd_seq_connect_from(seq, port, m_ins[id].client, m_ins[id].port) < 0 ||
            snd_midi_event_new(256, &decoder) < 0) {
            snd_seq_close(seq);
            return MMSYSERR_ALLOCATED;
        }
        snd_midi_event_no_status(decoder, 1);  // whole messages, no running status
        in = std::make_unique<AlsaInPort>(seq, decoder, sink);
        return MMSYSERR_NOERROR;
    }
    bool MapperTarget(UINT& id) override {
        if (m_outs.empty()) return false;
        id = 0;
        return true;
    }

private:
    std::vector<PortAddress> m_outs;
    std::vector<PortAddress> m_ins;
};

}  // namespace

std::unique_ptr<MidiBackend> MakeAlsaBackend() {
    auto backend = std::make_unique<AlsaMidi>();
    if (!backend->Enumerate()) return nullptr;
    return backend;
}

}  // namespace talvo::mm
