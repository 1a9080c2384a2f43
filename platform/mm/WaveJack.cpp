// Wave devices over a running JACK server: each output is a pair of the server's physical
// playback ports (a lone last port makes a mono device), each input a pair of its capture ports,
// named after them. One client of the program's audio name holds a port for every physical port
// while any device is open, its ports joined to the physical ones (unless TALVO_JACK_CONNECT=0).
// The server's cycle is the clock: its process callback only copies between the ports and a
// ring of float frames per device. Each open device has a thread that moves the queued buffers'
// bytes into its ring (or out of it), converting the samples and the rate (the server's rate is
// the only one the ports have), and reports a buffer done once all of it went in or came out.
// When the server goes away every buffer comes back and the device refuses new ones.
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/jack/JackClient.h"
#include "platform/mm/MidiBackend.h"  // DeviceNameFromUtf8
#include "platform/mm/WaveBackend.h"
#include "platform/mm/WaveThreadDevice.h"
#include "platform/win/ReadMostly.h"

namespace talvo::mm {
namespace {

// Samples of a format as floats in [-1, 1) and back.
struct SampleShape {
    bool isFloat = false;
    unsigned bytes = 2;

    static bool From(const WAVEFORMATEX* f, SampleShape& out) {
        const WORD enc = WaveFormatEncoding(f);
        out.bytes = f->wBitsPerSample / 8u;
        out.isFloat = enc == WAVE_FORMAT_IEEE_FLOAT;
        if (out.isFloat) return out.bytes == 4 || out.bytes == 8;
        return enc == WAVE_FORMAT_PCM && out.bytes >= 1 && out.bytes <= 4;
    }

    float Read(const BYTE* p) const {
        if (isFloat) {
            if (bytes == 4) {
                float v;
                std::memcpy(&v, p, 4);
                return v;
            }
            double v;
            std::memcpy(&v, p, 8);
            return float(v);
        }
        switch (bytes) {
        case 1: return (float(p[0]) - 128.0f) / 128.0f;
        case 2: return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
        case 3: return float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) / 8388608.0f;
        default: return float(double(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24))) / 2147483648.0);
        }
    }

    void Write(BYTE* p, float v) const {
        if (isFloat) {
            if (bytes == 4) std::memcpy(p, &v, 4);
            else {
                const double d = v;
                std::memcpy(p, &d, 8);
            }
            return;
        }
        const double x = v != v ? 0.0 : std::clamp(double(v), -1.0, 1.0);
        switch (bytes) {
        case 1: p[0] = BYTE(std::clamp(std::lrint(x * 128.0) + 128, 0L, 255L)); break;
        case 2: {
            const auto s = uint16_t(int16_t(std::clamp(std::lrint(x * 32768.0), -32768L, 32767L)));
            p[0] = BYTE(s);
            p[1] = BYTE(s >> 8);
            break;
        }
        case 3: {
            const auto s = uint32_t(int32_t(std::clamp(std::lrint(x * 8388608.0), -8388608L, 8388607L)));
            p[0] = BYTE(s);
            p[1] = BYTE(s >> 8);
            p[2] = BYTE(s >> 16);
            break;
        }
        default: {
            const auto s = uint32_t(int32_t(std::clamp(std::llrint(x * 2147483648.0), -2147483648LL, 2147483647LL)));
            for (int i = 0; i < 4; ++i) p[i] = BYTE(s >> (8 * i));
            break;
        }
        }
    }
};

// Interleaved float frames from one thread to another, in storage made at the open. The indices
// count frames since the open and never wrap in practice (64 bits).
class FrameRing {
public:
    FrameRing(size_t frames, unsigned channels) : m_mask(frames - 1), m_channels(channels), m_data(frames * channels) {}

    size_t Capacity() const { return m_mask + 1; }
    unsigned Channels() const { return m_channels; }
    float* At(uint64_t frame) { return &m_data[size_t(frame & m_mask) * m_channels]; }

    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};

private:
    const size_t m_mask;
    const unsigned m_channels;
    std::vector<float> m_data;
};

size_t PowerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

class JackWaveDevice;

struct PortPair {
    std::vector<std::string> physical;  // one or two ports of the server's hardware
    std::vector<int> ours;              // our client's port for each, while a client is open
};

// The one client and what its process callback serves: a slot per device, read on the process
// thread through a gate (a closing device waits until no cycle holds it).
class JackLink final : private jack::ClientHandler {
public:
    JackLink(std::vector<PortPair> outs, std::vector<PortPair> ins, uint32_t rate, uint32_t period)
        : m_outs(std::move(outs)),
          m_ins(std::move(ins)),
          m_rate(rate),
          m_period(period),
          m_outSlots(new std::atomic<JackWaveDevice*>[m_outs.size()]),
          m_inSlots(new std::atomic<JackWaveDevice*>[m_ins.size()]) {
        for (size_t i = 0; i < m_outs.size(); ++i) m_outSlots[i] = nullptr;
        for (size_t i = 0; i < m_ins.size(); ++i) m_inSlots[i] = nullptr;
    }
    ~JackLink() { m_client.reset(); }

    const std::vector<PortPair>& Pairs(bool input) const { return input ? m_ins : m_outs; }
    uint32_t Rate() const { return m_rate; }
    uint32_t Period() const { return m_period; }
    bool Gone() const { return m_gone.load(); }
    bool HasClient() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_client != nullptr;
    }

    // Opens the client when it is not open yet; the device's slot must be free. The server's rate
    // must still be the one of the listing.
    MMRESULT Attach(bool input, UINT id, JackWaveDevice* device);
    void Detach(bool input, UINT id);

private:
    void Process(uint32_t frames) override;
    void ServerGone() override;
    MMRESULT OpenClient();

    std::vector<PortPair> m_outs;
    std::vector<PortPair> m_ins;
    const uint32_t m_rate;
    const uint32_t m_period;
    std::unique_ptr<std::atomic<JackWaveDevice*>[]> m_outSlots;
    std::unique_ptr<std::atomic<JackWaveDevice*>[]> m_inSlots;
    std::mutex m_lock;  // the client and the slots' writers
    std::unique_ptr<jack::Client> m_client;
    jack::Client* m_processClient = nullptr;  // the same, for the process thread
    size_t m_attached = 0;
    talvo::win::ReaderGate m_gate;
    std::atomic<bool> m_gone{false};
};

class JackWaveDevice final : public WaveThreadDevice {
public:
    JackWaveDevice(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& n, std::shared_ptr<JackLink> link,
                   unsigned portCount, uint32_t serverRate, uint32_t period)
        : WaveThreadDevice(input, id, f, n),
          m_link(std::move(link)),
          m_ports(portCount),
          m_ratio(double(serverRate) / double(f->nSamplesPerSec)),
          m_ring(PowerOfTwoAtLeast(std::max<size_t>(4 * period, 8192)), portCount),
          m_target(std::max<size_t>(2 * size_t(period), 2048)),
          m_in(size_t(kChunk) * portCount),
          m_out((size_t(std::ceil(kChunk * std::max(m_ratio, 1.0 / m_ratio))) + 64) * portCount) {
        SampleShape::From(f, m_shape);
        if (std::fabs(m_ratio - 1.0) > 1e-9) {
            int error = 0;
            m_src = src_new(SRC_SINC_FASTEST, int(portCount), &error);
        }
    }

    ~JackWaveDevice() override {
        Close();
        if (m_src) src_delete(m_src);
    }

    bool Usable() const { return m_ratio == 1.0 || m_src != nullptr; }
    // Its slot in the client is its own: the close gives it back.
    void Linked() { m_linked = true; }

    void Begin() override {
        BeginThread([this] { Loop(); });
    }

    // Frames of the open's rate: for an output what the server took from the ring, for an input
    // what it put in, since the last reset.
    DWORD Position() override {
        const uint64_t base = m_base.load(std::memory_order_acquire);
        const uint64_t at = m_input ? m_ring.written.load(std::memory_order_acquire)
                                    : m_ring.read.load(std::memory_order_acquire);
        uint64_t pos = at > base ? uint64_t(double(at - base) / m_ratio) : 0;
        if (!m_input) pos = std::min(pos, m_taken.load(std::memory_order_acquire));
        return Monotonic(pos);
    }

    void Close() override {
        EndThread();
        std::lock_guard<std::mutex> lock(m_apiLock);
        if (!m_thread.joinable() && !m_closed) {
            m_closed = true;
            if (m_linked) m_link->Detach(m_input, m_id);
        }
    }

    // ---- On the process thread ----

    void Play(float* const* ports, uint32_t frames) {
        FrameRing& r = m_ring;
        uint64_t read = std::max(r.read.load(std::memory_order_relaxed), m_flushTo.load(std::memory_order_acquire));
        const uint64_t written = r.written.load(std::memory_order_acquire);
        uint32_t n = 0;
        if (!m_paused.load(std::memory_order_acquire)) n = uint32_t(std::min<uint64_t>(written - read, frames));
        for (uint32_t f = 0; f < n; ++f) {
            const float* frame = r.At(read + f);
            for (unsigned c = 0; c < m_ports; ++c) ports[c][f] = frame[c];
        }
        for (unsigned c = 0; c < m_ports; ++c) std::fill(ports[c] + n, ports[c] + frames, 0.0f);
        r.read.store(read + n, std::memory_order_release);
        // Ran dry while buffers were queued and something had played: once per dry stretch.
        const bool dry = n < frames && !m_paused.load(std::memory_order_relaxed) && m_queued.load(std::memory_order_relaxed) > 0 &&
                         read + n > m_base.load(std::memory_order_relaxed);
        if (dry && !m_dry) CountXrun();
        m_dry = dry;
        WakeFromCycle();
    }

    void Capture(const float* const* ports, uint32_t frames) {
        if (!m_started.load(std::memory_order_acquire)) return;
        FrameRing& r = m_ring;
        const uint64_t written = r.written.load(std::memory_order_relaxed);
        const uint64_t room = r.Capacity() - (written - r.read.load(std::memory_order_acquire));
        const uint32_t n = uint32_t(std::min<uint64_t>(room, frames));
        for (uint32_t f = 0; f < n; ++f) {
            float* frame = r.At(written + f);
            for (unsigned c = 0; c < m_ports; ++c) frame[c] = ports[c][f];
        }
        r.written.store(written + n, std::memory_order_release);
        const bool lost = n < frames;
        if (lost && !m_overflowing) CountXrun();
        m_overflowing = lost;
        WakeFromCycle();
    }

    // On the library's thread as the server goes.
    void Lost() {
        m_failed.store(true);
        Wake();
    }

private:
    static constexpr unsigned kChunk = 512;  // frames of the open's rate converted at a time

    void Wake() override { m_wake.release(); }
    void WakeFromCycle() {
        if (!m_cycleWake.exchange(true, std::memory_order_acq_rel)) m_wake.release();
    }

    // ---- On the device's thread ----

    void Loop() {
        for (;;) {
            // A wait with a limit: a server that stops calling does not keep a command waiting.
            m_wake.try_acquire_for(std::chrono::milliseconds(50));
            m_cycleWake.store(false, std::memory_order_release);
            if (!AnswerCommand()) return;
            Absorb();
            if (m_failed.load()) {
                while (!m_fifo.empty()) Finish(m_fifo.pop());
                continue;
            }
            if (m_input) Drain();
            else Feed();
        }
    }

    void Execute(int command) override {
        Absorb();
        switch (command) {
        case kPause:
            if (!m_input) m_paused.store(true, std::memory_order_release);
            break;
        case kRestart:
            if (!m_input) m_paused.store(false, std::memory_order_release);
            break;
        case kStart:
            if (m_input && !m_started.load()) m_started.store(true, std::memory_order_release);
            break;
        case kStop:
        case kReset:
            if (m_input) {
                m_started.store(false, std::memory_order_release);
                if (command == kStop) Drain();  // what the server gave is still taken
                else m_ring.read.store(m_ring.written.load(std::memory_order_acquire), std::memory_order_release);
                while (!m_fifo.empty() && (command == kReset || m_fifo.head->dwBytesRecorded > 0)) {
                    Finish(m_fifo.pop());
                    if (command == kStop) break;
                }
                if (command == kReset) ResetCounts();
            } else {
                m_paused.store(false, std::memory_order_release);
                while (!m_fifo.empty()) Finish(m_fifo.pop());
                ResetCounts();
            }
            break;
        default: break;
        }
    }

    // What is in the ring is let go and the position starts again from 0.
    void ResetCounts() {
        const uint64_t written = m_ring.written.load(std::memory_order_acquire);
        if (!m_input) m_flushTo.store(written, std::memory_order_release);
        m_base.store(m_input ? m_ring.written.load() : written, std::memory_order_release);
        m_taken.store(0, std::memory_order_release);
        if (m_src) src_reset(m_src);
    }

    void Feed() {
        FrameRing& r = m_ring;
        size_t done = 0, left = 0;
        while (WAVEHDR* h = NextToPlay(done, left)) {
            const uint64_t written = r.written.load(std::memory_order_relaxed);
            const uint64_t read = std::max(r.read.load(std::memory_order_acquire), m_flushTo.load(std::memory_order_relaxed));
            const size_t filled = size_t(written - read);
            const size_t most = m_out.size() / m_ports;
            if (filled >= m_target || r.Capacity() - filled < most) return;  // the cycle wakes us
            const size_t n = std::min<size_t>(left, kChunk);
            const BYTE* from = reinterpret_cast<const BYTE*>(h->lpData) + done;
            const unsigned channels = m_format.nChannels, size = m_shape.bytes;
            for (size_t f = 0; f < n; ++f)
                for (unsigned c = 0; c < m_ports; ++c)
                    m_in[f * m_ports + c] = m_shape.Read(from + f * m_block + (channels == 1 ? 0 : c) * size);
            const float* frames = m_in.data();
            size_t used = n, made = n;
            if (m_src) {
                SRC_DATA d{};
                d.data_in = m_in.data();
                d.data_out = m_out.data();
                d.input_frames = long(n);
                d.output_frames = long(most);
                d.src_ratio = m_ratio;
                if (src_process(m_src, &d) != 0) d.input_frames_used = long(n), d.output_frames_gen = 0;
                used = size_t(d.input_frames_used);
                made = size_t(d.output_frames_gen);
                frames = m_out.data();
                if (used == 0 && made == 0) used = n;  // never stuck on one buffer
            }
            for (size_t f = 0; f < made; ++f) std::memcpy(r.At(written + f), frames + f * m_ports, m_ports * sizeof(float));
            r.written.store(written + made, std::memory_order_release);
            h->reserved = DWORD_PTR(done + used * m_block);
            m_taken.fetch_add(used, std::memory_order_release);
            if (used == left) Finish(m_fifo.pop());
        }
    }

    void Drain() {
        FrameRing& r = m_ring;
        for (;;) {
            const uint64_t read = r.read.load(std::memory_order_relaxed);
            const size_t avail = size_t(r.written.load(std::memory_order_acquire) - read);
            if (avail == 0) return;
            if (m_fifo.empty()) {
                // Nothing queued to take it: the data is lost, once counted per stretch.
                if (m_started.load(std::memory_order_relaxed) && !m_dropping) {
                    m_dropping = true;
                    CountXrun();
                }
                r.read.store(read + avail, std::memory_order_release);
                return;
            }
            m_dropping = false;
            WAVEHDR* h = m_fifo.head;
            const size_t room = (h->dwBufferLength - h->dwBytesRecorded) / m_block;
            if (room == 0) {
                Finish(m_fifo.pop());
                continue;
            }
            const size_t n = std::min<size_t>(avail, kChunk);
            for (size_t f = 0; f < n; ++f) std::memcpy(&m_in[f * m_ports], r.At(read + f), m_ports * sizeof(float));
            const float* frames = m_in.data();
            size_t used = std::min(n, room), made = used;
            if (m_src) {
                SRC_DATA d{};
                d.data_in = m_in.data();
                d.data_out = m_out.data();
                d.input_frames = long(n);
                d.output_frames = long(std::min(room, m_out.size() / m_ports));
                d.src_ratio = 1.0 / m_ratio;
                if (src_process(m_src, &d) != 0) d.input_frames_used = long(n), d.output_frames_gen = 0;
                used = size_t(d.input_frames_used);
                made = size_t(d.output_frames_gen);
                frames = m_out.data();
                if (used == 0 && made == 0) used = n;
            }
            BYTE* to = reinterpret_cast<BYTE*>(h->lpData) + h->dwBytesRecorded;
            const unsigned channels = m_format.nChannels, size = m_shape.bytes;
            for (size_t f = 0; f < made; ++f)
                for (unsigned c = 0; c < channels; ++c) {
                    // A mono open of a pair hears both ports.
                    const float v = channels == 1 && m_ports == 2 ? 0.5f * (frames[f * 2] + frames[f * 2 + 1])
                                                                  : frames[f * m_ports + std::min(c, m_ports - 1)];
                    m_shape.Write(to + f * m_block + c * size, v);
                }
            h->dwBytesRecorded += DWORD(made * m_block);
            r.read.store(read + used, std::memory_order_release);
            if (made == room) Finish(m_fifo.pop());
        }
    }

    const std::shared_ptr<JackLink> m_link;
    const unsigned m_ports;
    const double m_ratio;  // server frames per frame of the open
    SampleShape m_shape;
    SRC_STATE* m_src = nullptr;
    FrameRing m_ring;
    const size_t m_target;  // output: server frames kept ahead of the cycle (what a late wake-up of the thread may cost)
    std::vector<float> m_in, m_out;

    // Calls.
    std::counting_semaphore<1 << 30> m_wake{0};
    std::atomic<bool> m_cycleWake{false};
    bool m_closed = false;
    bool m_linked = false;

    // Shared with the process thread.
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_started{false};
    std::atomic<uint64_t> m_flushTo{0};  // output: the cycle skips what lies before
    std::atomic<uint64_t> m_base{0};     // ring frame of position 0
    std::atomic<uint64_t> m_taken{0};    // output: frames of the open taken from buffers since the reset

    // The process thread only.
    bool m_dry = false;
    bool m_overflowing = false;
    // The device's thread only.
    bool m_dropping = false;
};

// Whether our ports are joined to the physical ones (TALVO_JACK_CONNECT=0 leaves them alone,
// for a user who routes them with a patchbay).
bool ConnectPorts() {
    const char* v = std::getenv("TALVO_JACK_CONNECT");
    return !(v && std::strcmp(v, "0") == 0);
}

MMRESULT JackLink::OpenClient() {
    std::string error;
    auto client = jack::Client::Open(jack::kAudioClientName, *this, &error);
    if (!client) return MMSYSERR_NODRIVER;
    for (bool input : {false, true})
        for (size_t p = 0; p < Pairs(input).size(); ++p) {
            PortPair& pair = input ? m_ins[p] : m_outs[p];
            pair.ours.clear();
            for (size_t k = 0; k < pair.physical.size(); ++k) {
                const std::string name = std::string(input ? "in_" : "out_") + std::to_string(p * 2 + k + 1);
                const int port = client->AddPort(name, input);
                if (port < 0) return MMSYSERR_NODRIVER;
                pair.ours.push_back(port);
            }
        }
    m_processClient = client.get();
    if (!client->Activate()) {
        m_processClient = nullptr;
        return MMSYSERR_NODRIVER;
    }
    if (ConnectPorts())
        for (bool input : {false, true})
            for (const PortPair& pair : Pairs(input))
                for (size_t k = 0; k < pair.physical.size(); ++k) {
                    const std::string ours = client->PortName(pair.ours[k]);
                    if (input) client->Connect(pair.physical[k], ours);
                    else client->Connect(ours, pair.physical[k]);
                }
    m_client = std::move(client);
    m_gone.store(false);
    return MMSYSERR_NOERROR;
}

MMRESULT JackLink::Attach(bool input, UINT id, JackWaveDevice* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::atomic<JackWaveDevice*>& slot = input ? m_inSlots[id] : m_outSlots[id];
    if (slot.load()) return MMSYSERR_ALLOCATED;
    if (m_client && m_client->Gone() && m_attached == 0) {
        m_processClient = nullptr;
        m_client.reset();
    }
    if (!m_client) {
        if (MMRESULT r = OpenClient()) {
            m_client.reset();
            return r;
        }
    }
    if (m_client->Gone()) return MMSYSERR_NODRIVER;
    if (m_client->SampleRate() != m_rate) {
        if (m_attached == 0) {
            m_processClient = nullptr;
            m_client.reset();
        }
        return MMSYSERR_NODRIVER;
    }
    slot.store(device, std::memory_order_release);
    ++m_attached;
    return MMSYSERR_NOERROR;
}

void JackLink::Detach(bool input, UINT id) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::atomic<JackWaveDevice*>& slot = input ? m_inSlots[id] : m_outSlots[id];
    if (!slot.load()) return;
    slot.store(nullptr, std::memory_order_release);
    m_gate.WaitForReaders();
    if (--m_attached == 0) {
        // The last device gone: the client leaves the server (its ports with it).
        m_client.reset();
        m_processClient = nullptr;
    }
}

void JackLink::Process(uint32_t frames) {
    talvo::win::ReaderGate::Section section(m_gate);
    float* ports[2];
    for (size_t p = 0; p < m_outs.size(); ++p) {
        const PortPair& pair = m_outs[p];
        for (size_t k = 0; k < pair.ours.size(); ++k) ports[k] = m_processClient->Buffer(pair.ours[k], frames);
        if (JackWaveDevice* d = m_outSlots[p].load(std::memory_order_acquire)) d->Play(ports, frames);
        else
            for (size_t k = 0; k < pair.ours.size(); ++k) std::fill(ports[k], ports[k] + frames, 0.0f);
    }
    for (size_t p = 0; p < m_ins.size(); ++p) {
        JackWaveDevice* d = m_inSlots[p].load(std::memory_order_acquire);
        if (!d) continue;
        const PortPair& pair = m_ins[p];
        for (size_t k = 0; k < pair.ours.size(); ++k) ports[k] = m_processClient->Buffer(pair.ours[k], frames);
        d->Capture(ports, frames);
    }
}

void JackLink::ServerGone() {
    m_gone.store(true);
    talvo::win::ReaderGate::Section section(m_gate);
    for (size_t p = 0; p < m_outs.size(); ++p)
        if (JackWaveDevice* d = m_outSlots[p].load()) d->Lost();
    for (size_t p = 0; p < m_ins.size(); ++p)
        if (JackWaveDevice* d = m_inSlots[p].load()) d->Lost();
}

// "JACK system:playback_1+2": the second port by what differs from the first (a capability
// record holds 31 characters).
std::u16string PairName(const PortPair& pair) {
    std::string name = "JACK " + pair.physical[0];
    if (pair.physical.size() == 2) {
        const std::string &a = pair.physical[0], &b = pair.physical[1];
        size_t same = 0;
        while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
        while (same > 0 && std::isdigit(static_cast<unsigned char>(b[same - 1]))) --same;  // "9" and "10"
        name += '+';
        name.append(b, same, std::string::npos);
    }
    return DeviceNameFromUtf8(name);
}

std::vector<PortPair> PairsOf(const std::vector<std::string>& ports) {
    std::vector<PortPair> pairs;
    for (size_t i = 0; i < ports.size(); i += 2) {
        PortPair pair;
        pair.physical.push_back(ports[i]);
        if (i + 1 < ports.size()) pair.physical.push_back(ports[i + 1]);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// What a client of a moment finds on the server: its physical ports and its rate.
class PortsProbe final : public jack::ClientHandler {
    void Process(uint32_t) override {}
    void ServerGone() override {}
};

bool ServerRuns() {
    PortsProbe probe;
    return jack::Client::Open(jack::kAudioClientName, probe, nullptr) != nullptr;
}

class JackBackend final : public WaveBackend {
public:
    explicit JackBackend(std::shared_ptr<JackLink> link) : m_link(std::move(link)) {}

    UINT Count(bool input) override { return UINT(m_link->Pairs(input).size()); }

    MMRESULT Info(bool input, UINT id, WaveDeviceInfo& info) override {
        const PortPair& pair = m_link->Pairs(input)[id];
        info.name = PairName(pair);
        info.formats = 0xFFF;  // the device converts any rate and depth
        info.channels = WORD(pair.physical.size());
        info.support = input ? 0 : WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Check(bool input, UINT id, const WAVEFORMATEX* f) override {
        SampleShape shape;
        if (!SampleShape::From(f, shape)) return WAVERR_BADFORMAT;
        const size_t ports = m_link->Pairs(input)[id].physical.size();
        if (f->nChannels != 1 && f->nChannels != ports) return WAVERR_BADFORMAT;
        if (!src_is_valid_ratio(double(m_link->Rate()) / f->nSamplesPerSec)) return WAVERR_BADFORMAT;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& notifier,
                  std::shared_ptr<WaveDevice>& device) override {
        const unsigned ports = unsigned(m_link->Pairs(input)[id].physical.size());
        auto made = std::make_shared<JackWaveDevice>(input, id, f, notifier, m_link, ports, m_link->Rate(),
                                                     m_link->Period());
        if (!made->Usable()) return MMSYSERR_NOMEM;
        if (MMRESULT r = m_link->Attach(input, id, made.get())) return r;
        made->Linked();
        device = made;
        return MMSYSERR_NOERROR;
    }

    // Without a device open nothing hears of the server's end: a client of a moment looks.
    bool Gone() override { return m_link->Gone() || (!m_link->HasClient() && !ServerRuns()); }
    bool Lost() override { return m_link->Gone(); }

private:
    std::shared_ptr<JackLink> m_link;
};

}  // namespace

std::unique_ptr<WaveBackend> MakeWaveJackBackend(std::string* why) {
    PortsProbe probe;
    auto client = jack::Client::Open(jack::kAudioClientName, probe, why);
    if (!client) return nullptr;
    std::vector<PortPair> outs = PairsOf(client->PhysicalPorts(true));
    std::vector<PortPair> ins = PairsOf(client->PhysicalPorts(false));
    const uint32_t rate = client->SampleRate(), period = client->BufferSize();
    client.reset();
    if (outs.empty()) {
        if (why) *why = "the JACK server has no playback ports";
        return nullptr;
    }
    return std::make_unique<JackBackend>(std::make_shared<JackLink>(std::move(outs), std::move(ins), rate, period));
}

}  // namespace talvo::mm
