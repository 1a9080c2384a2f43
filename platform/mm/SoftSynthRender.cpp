#include "platform/mm/SoftSynthRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/mm/PacedWorker.h"
#include "platform/mm/Wave.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace talvo::mm {

namespace {

// Room for a whole long buffer (64 KiB) of three-byte channel messages, 16 bytes a record, twice.
constexpr size_t kQueueBytes = size_t(1) << 20;

// The wave output's buffers: three of 256 frames keep the latency near 17 ms at 44.1 kHz.
constexpr uint32_t kWaveBlock = 256;
constexpr int kWaveBuffers = 3;

}  // namespace

// ---- The core ---------------------------------------------------------------------------------

SynthCore::SynthCore(std::unique_ptr<FluidSynth> synth)
    : m_sampleRate(synth->Settings().sampleRate), m_synth(synth.release()), m_ring(kQueueBytes) {}

// Rendering has stopped when the core goes.
SynthCore::~SynthCore() {
    delete m_next.exchange(nullptr);
    delete m_retired.exchange(nullptr);
    delete m_synth;
}

void SynthCore::Replace(std::unique_ptr<FluidSynth> synth) {
    Collect();
    const ULONGLONG before = m_replaced.load(std::memory_order_acquire);
    // One the render side never took is still ours.
    delete m_next.exchange(synth.release(), std::memory_order_acq_rel);
    // A render side that runs takes it within a block or two; the old one is freed then, else
    // at the next Replace or Collect.
    for (int i = 0; i < 50 && m_replaced.load(std::memory_order_acquire) == before; ++i) Sleep(2);
    Collect();
}

void SynthCore::Collect() { delete m_retired.exchange(nullptr, std::memory_order_acq_rel); }

// Render thread: pointers change hands, nothing is made or freed.
void SynthCore::TakeReplacement() {
    if (m_retired.load(std::memory_order_acquire) != nullptr) return;  // the last one is not collected yet
    FluidSynth* next = m_next.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) return;
    for (int channel = 0; channel < 16; ++channel) {
        const ChannelState& c = m_channels[channel];
        const BYTE control = BYTE(0xB0 | channel);
        // Bank first, so the program lands in it; the data entry and mode controllers are
        // not sent again (their meaning hangs on what came before them).
        for (int number : {0, 32}) {
            if (!(c.set[number / 64] >> (number % 64) & 1)) continue;
            const BYTE m[3] = {control, BYTE(number), c.controller[number]};
            next->ShortMessage(m, 3);
        }
        if (c.program >= 0) {
            const BYTE m[2] = {BYTE(0xC0 | channel), BYTE(c.program)};
            next->ShortMessage(m, 2);
        }
        for (int number = 1; number < 120; ++number) {
            if (number == 32 || number == 6 || number == 38 || (number >= 96 && number <= 101)) continue;
            if (!(c.set[number / 64] >> (number % 64) & 1)) continue;
            const BYTE m[3] = {control, BYTE(number), c.controller[number]};
            next->ShortMessage(m, 3);
        }
        if (c.bend >= 0) {
            const BYTE m[3] = {BYTE(0xE0 | channel), BYTE(c.bend & 0x7F), BYTE(c.bend >> 7)};
            next->ShortMessage(m, 3);
        }
        if (c.pressure >= 0) {
            const BYTE m[2] = {BYTE(0xD0 | channel), BYTE(c.pressure)};
            next->ShortMessage(m, 2);
        }
    }
    m_retired.store(m_synth, std::memory_order_release);
    m_synth = next;
    m_replaced.fetch_add(1, std::memory_order_release);
}

bool SynthCore::Push(uint32_t stamp, const BYTE* data, size_t size) {
    if (m_ring.Push(stamp, data, size)) return true;
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void SynthCore::Apply(const BYTE* data, size_t size) {
    if (data[0] == 0xF0) {
        m_synth->SystemExclusive(data, size);
        return;
    }
    m_synth->ShortMessage(data, size);
    if (data[0] == 0xFF) {
        for (ChannelState& c : m_channels) c = ChannelState{};
        return;
    }
    if (data[0] >= 0xF0 || size < 2) return;
    ChannelState& c = m_channels[data[0] & 0x0F];
    const int d1 = data[1] & 0x7F;
    const int d2 = size > 2 ? data[2] & 0x7F : 0;
    switch (data[0] & 0xF0) {
    case 0xB0:
        if (d1 == 121) {  // reset all controllers
            const uint64_t bank = c.set[0] & 1;
            const uint64_t lsb = c.set[0] >> 32 & 1;
            c.set[0] = bank | lsb << 32;
            c.set[1] = 0;
            c.bend = -1;
            c.pressure = -1;
        } else if (d1 < 120) {
            c.controller[d1] = BYTE(d2);
            c.set[d1 / 64] |= uint64_t(1) << (d1 % 64);
        }
        break;
    case 0xC0: c.program = d1; break;
    case 0xD0: c.pressure = d1; break;
    case 0xE0: c.bend = d1 | d2 << 7; break;
    default: break;
    }
}

void SynthCore::Render(float* left, float* right, uint32_t frames, uint32_t start) {
    m_thread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    TakeReplacement();
    uint32_t done = 0;
    uint32_t stamp = 0;
    const BYTE* data = nullptr;
    size_t size = 0;
    while (m_ring.Peek(stamp, data, size)) {
        const int32_t offset = static_cast<int32_t>(stamp - start);  // the clock wraps
        if (offset >= static_cast<int32_t>(frames)) break;
        if (offset < 0) m_late.fetch_add(1, std::memory_order_relaxed);
        const uint32_t at = std::max<int32_t>(offset, static_cast<int32_t>(done));
        if (at > done) {
            m_synth->Render(left + done, right + done, at - done);
            done = at;
        }
        Apply(data, size);
        m_ring.Pop();
    }
    if (done < frames) m_synth->Render(left + done, right + done, frames - done);
    const DWORD volume = m_volume.load(std::memory_order_relaxed);
    if (volume != 0xFFFFFFFF) {
        const float l = float(volume & 0xFFFF) / 65535.0f;
        const float r = float(volume >> 16) / 65535.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] *= l;
            right[i] *= r;
        }
    }
    m_frames.fetch_add(frames, std::memory_order_relaxed);
    m_voices.store(static_cast<DWORD>(std::max(0, m_synth->ActiveVoices())), std::memory_order_relaxed);
}

// ---- JACK -------------------------------------------------------------------------------------

std::unique_ptr<JackSynthDriver> JackSynthDriver::Open(std::string* error) {
    std::unique_ptr<JackSynthDriver> driver(new JackSynthDriver);
    driver->m_client = jack::Client::Open("Talvo GM Synth", *driver, error);
    if (!driver->m_client) return nullptr;
    driver->m_name = driver->m_client->Name();
    if (driver->m_client->AddPort("left", false) < 0 || driver->m_client->AddPort("right", false) < 0) {
        if (error != nullptr) *error = "the JACK server refused the synthesizer's ports";
        return nullptr;
    }
    return driver;
}

// The client goes with the member; a reset would clear the pointer the process thread reads
// before the client stopped it. Its destruction waits until no callback runs, even when the
// server is already gone and Deactivate cannot stop the thread.
JackSynthDriver::~JackSynthDriver() {
    if (m_client) m_client->Deactivate();
}

bool JackSynthDriver::Start(SynthCore& core, bool connect) {
    m_core = &core;
    if (!m_client->Activate()) return false;
    if (!connect) return true;
    const std::vector<std::string> playback = m_client->PhysicalPorts(true);
    for (size_t i = 0; i < playback.size() && i < 2; ++i) m_client->Connect(m_client->PortName(int(i)), playback[i]);
    return true;
}

void JackSynthDriver::Process(uint32_t frames) {
    m_core->Render(m_client->Buffer(0, frames), m_client->Buffer(1, frames), frames, m_client->CycleStart());
}

// ---- The wave output ---------------------------------------------------------------------------

namespace {

// Renders a block into each buffer the device hands back and queues it again. The device's
// completions anchor the clock that stamps messages: a message sent while the device plays the
// frames after 'anchor' is played a whole queue later, in the block rendered next.
class WaveSynthDriver final : public SynthDriver, public PacedWorker {
public:
    explicit WaveSynthDriver(SynthCore& core) : m_core(core), m_rate(core.SampleRate()) {
        m_left.resize(kWaveBlock);
        m_right.resize(kWaveBlock);
        for (auto& pcm : m_pcm) pcm.resize(size_t(kWaveBlock) * 2);
    }

    ~WaveSynthDriver() override {
        StopThread();
        if (m_out == nullptr) return;
        waveOutReset(m_out);
        for (WAVEHDR& h : m_headers) waveOutUnprepareHeader(m_out, &h, sizeof h);
        waveOutClose(m_out);
    }

    MMRESULT Open() {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<DWORD>(m_rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
        if (MMRESULT r = waveOutOpen(&m_out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&OnDevice),
                                     reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION)) {
            m_out = nullptr;
            return r;
        }
        for (int i = 0; i < kWaveBuffers; ++i) {
            WAVEHDR& h = m_headers[i];
            h = WAVEHDR{};
            h.lpData = reinterpret_cast<LPSTR>(m_pcm[i].data());
            h.dwBufferLength = kWaveBlock * 4;
            h.dwUser = static_cast<DWORD_PTR>(i);
            if (MMRESULT r = waveOutPrepareHeader(m_out, &h, sizeof h)) return r;
        }
        Anchor(0);
        m_free.store((1u << kWaveBuffers) - 1, std::memory_order_release);  // the first pass fills them all
        StartThread(true);
        return MMSYSERR_NOERROR;
    }

    uint32_t SendStamp() const override {
        uint64_t frame = 0;
        LONGLONG time = 0;
        for (;;) {
            const uint32_t before = m_anchorSeq.load(std::memory_order_acquire);
            frame = m_anchorFrame.load(std::memory_order_relaxed);
            time = m_anchorTime.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!(before & 1) && m_anchorSeq.load(std::memory_order_relaxed) == before) break;
        }
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const LONGLONG elapsed = std::max<LONGLONG>(0, now.QuadPart - time);
        // Until the next completion moves the anchor, the device is inside the next block.
        const uint64_t ahead = std::min<uint64_t>(uint64_t(double(elapsed) * m_rate / 1e7), kWaveBlock - 1);
        return static_cast<uint32_t>(frame + ahead + uint64_t(kWaveBuffers) * kWaveBlock);
    }
    bool Alive() const override { return true; }
    std::string JackClientName() const override { return {}; }
    ULONGLONG Dropouts() const override { return m_dropouts.load(std::memory_order_relaxed); }

protected:
    ULONGLONG NextDue() override { return (m_free.load(std::memory_order_acquire) & (1u << m_next)) ? 0 : kNever; }

    void RunDue(ULONGLONG) override {
        while (m_free.load(std::memory_order_acquire) & (1u << m_next)) {
            m_free.fetch_and(~(1u << m_next), std::memory_order_acq_rel);
            if (m_primed < kWaveBuffers) ++m_primed;
            else Anchor(m_blockEnd[m_next]);  // the device has played up to the end of this one
            m_core.Render(m_left.data(), m_right.data(), kWaveBlock, static_cast<uint32_t>(m_rendered));
            int16_t* pcm = m_pcm[m_next].data();
            for (uint32_t i = 0; i < kWaveBlock; ++i) {
                pcm[2 * i] = ToPcm(m_left[i]);
                pcm[2 * i + 1] = ToPcm(m_right[i]);
            }
            m_rendered += kWaveBlock;
            m_blockEnd[m_next] = m_rendered;
            if (waveOutWrite(m_out, &m_headers[m_next], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                // A dropout: the block is lost, but not the buffer. It is taken again once the
                // device hands back the next one (not at once, which would spin on a device that
                // refuses everything).
                m_refused.fetch_or(1u << m_next, std::memory_order_acq_rel);
                m_dropouts.fetch_add(1, std::memory_order_relaxed);
            }
            m_next = (m_next + 1) % kWaveBuffers;
        }
    }

private:
    static int16_t ToPcm(float x) {
        const float v = std::nearbyint(x * 32767.0f);
        return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }

    // Render thread (and Open, before it starts).
    void Anchor(uint64_t frame) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const uint32_t seq = m_anchorSeq.load(std::memory_order_relaxed);
        m_anchorSeq.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_anchorFrame.store(frame, std::memory_order_relaxed);
        m_anchorTime.store(now.QuadPart, std::memory_order_relaxed);
        m_anchorSeq.store(seq + 2, std::memory_order_release);
    }

    // The device's thread, or the one that resets it.
    static void CALLBACK OnDevice(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param, DWORD_PTR) {
        if (message != WOM_DONE) return;
        auto* self = reinterpret_cast<WaveSynthDriver*>(instance);
        const auto* header = reinterpret_cast<const WAVEHDR*>(param);
        const uint32_t refused = self->m_refused.exchange(0, std::memory_order_acq_rel);
        self->m_free.fetch_or((1u << header->dwUser) | refused, std::memory_order_acq_rel);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->Changed();
    }

    SynthCore& m_core;
    const double m_rate;
    HWAVEOUT m_out = nullptr;
    WAVEHDR m_headers[kWaveBuffers]{};
    std::vector<int16_t> m_pcm[kWaveBuffers];
    std::vector<float> m_left, m_right;
    std::atomic<uint32_t> m_free{0};  // buffers the device has handed back
    std::atomic<uint32_t> m_refused{0};  // buffers the device would not take, free at its next completion
    std::atomic<ULONGLONG> m_dropouts{0};
    int m_next = 0;                   // the buffer that comes back next
    int m_primed = 0;
    uint64_t m_rendered = 0;
    // The end of each buffer's block: the device has played up to there when it comes back.
    uint64_t m_blockEnd[kWaveBuffers]{};
    std::atomic<uint32_t> m_anchorSeq{0};
    std::atomic<uint64_t> m_anchorFrame{0};
    std::atomic<LONGLONG> m_anchorTime{0};
};

}  // namespace

MMRESULT OpenWaveSynthDriver(SynthCore& core, std::unique_ptr<SynthDriver>& out) {
    auto driver = std::make_unique<WaveSynthDriver>(core);
    if (MMRESULT r = driver->Open()) return r;
    out = std::move(driver);
    return MMSYSERR_NOERROR;
}

}  // namespace talvo::mm
