// The render side of the software synthesizer: the queue its messages wait in and the two
// audio outputs that drive rendering (a JACK client, or the wave output on a thread of ours).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mm/FluidSynth.h"
#include "platform/jack/JackClient.h"
#include "platform/mm/MessageRing.h"
#include "platform/mm/MmSystem.h"

namespace talvo::mm {

// The synthesizer and the messages on their way to it. Push from the sending side (one sender at
// a time), Render on the render thread only.
class SynthCore {
public:
    explicit SynthCore(std::unique_ptr<FluidSynth> synth);
    ~SynthCore();
    SynthCore(const SynthCore&) = delete;
    SynthCore& operator=(const SynthCore&) = delete;

    // Another synthesizer at the same sample rate, taken at the start of the next block, with the
    // channels' programs, controllers and pitch bends as the old one had them; not on the render
    // thread. The render side hands the old one back without freeing it: it is freed here, or at
    // the next Replace or Collect, once the render side has let it go.
    void Replace(std::unique_ptr<FluidSynth> synth);
    // Frees a synthesizer the render side has let go; not on the render thread.
    void Collect();
    // Replacements the render side has taken.
    ULONGLONG Replaced() const { return m_replaced.load(std::memory_order_relaxed); }

    // A whole short message or a whole system-exclusive message, to be played at frame 'stamp'
    // of the render clock; false when the queue is full.
    bool Push(uint32_t stamp, const BYTE* data, size_t size);
    size_t MaxMessage() const { return m_ring.MaxMessage(); }
    // The block of 'frames' from frame 'start': each message that falls due inside it is applied
    // at its offset, one that is late at the first frame not yet rendered.
    void Render(float* left, float* right, uint32_t frames, uint32_t start);

    // Low word left, high word right, 0xFFFF full.
    void SetVolume(DWORD volume) { m_volume.store(volume, std::memory_order_relaxed); }
    DWORD Volume() const { return m_volume.load(std::memory_order_relaxed); }

    double SampleRate() const { return m_sampleRate; }
    DWORD ActiveVoices() const { return m_voices.load(std::memory_order_relaxed); }
    ULONGLONG FramesRendered() const { return m_frames.load(std::memory_order_relaxed); }
    DWORD RenderThread() const { return m_thread.load(std::memory_order_relaxed); }
    ULONGLONG Late() const { return m_late.load(std::memory_order_relaxed); }
    ULONGLONG Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    // What each channel was last told, so that a replacement starts where the old one was.
    struct ChannelState {
        int program = -1;
        int bend = -1;
        int pressure = -1;
        uint64_t set[2] = {};  // controllers 0-127 that were sent
        BYTE controller[128] = {};
    };

    void Apply(const BYTE* data, size_t size);
    void TakeReplacement();

    const double m_sampleRate;
    FluidSynth* m_synth;  // owned; the render side's
    std::atomic<FluidSynth*> m_next{nullptr};     // owned; waits for the render side
    std::atomic<FluidSynth*> m_retired{nullptr};  // owned; let go by the render side
    std::atomic<ULONGLONG> m_replaced{0};
    ChannelState m_channels[16];
    MessageRing m_ring;
    std::atomic<DWORD> m_volume{0xFFFFFFFF};
    std::atomic<DWORD> m_voices{0};
    std::atomic<ULONGLONG> m_frames{0};
    std::atomic<DWORD> m_thread{0};
    std::atomic<ULONGLONG> m_late{0};
    std::atomic<ULONGLONG> m_dropped{0};
};

// An audio output that renders a core.
class SynthDriver {
public:
    virtual ~SynthDriver() = default;
    // The render frame at which a message sent now is played.
    virtual uint32_t SendStamp() const = 0;
    // False once the output is gone (the JACK server shut down).
    virtual bool Alive() const = 0;
    virtual std::string JackClientName() const = 0;  // empty for the wave output
    // Blocks the output refused: each one a gap in what is heard.
    virtual ULONGLONG Dropouts() const { return 0; }
};

// A JACK client with ports "left" and "right", joined to the server's playback ports. Its
// sample rate is the server's; once started it renders the core on the process thread.
class JackSynthDriver final : public SynthDriver, private jack::ClientHandler {
public:
    // Null, with the reason, when no server runs or it refuses the client.
    static std::unique_ptr<JackSynthDriver> Open(std::string* error);
    ~JackSynthDriver() override;
    uint32_t SampleRate() const { return m_client->SampleRate(); }
    // False when the client does not start. connect: its ports joined to the first two
    // physical playback ports, as JACK clients do when they start.
    bool Start(SynthCore& core, bool connect);

    uint32_t SendStamp() const override { return m_client->FrameTime() + m_client->BufferSize(); }
    bool Alive() const override { return !m_client->Gone(); }
    // Kept from the open: the library's record of a client the server closed may be gone.
    std::string JackClientName() const override { return m_name; }

private:
    JackSynthDriver() = default;
    void Process(uint32_t frames) override;
    // The client flags itself gone before this runs (Alive reads that); the port's owner tells
    // the user and reopens on a thread of its own, since this may run on the process thread.
    void ServerGone() override {}

    std::unique_ptr<jack::Client> m_client;
    std::string m_name;
    SynthCore* m_core = nullptr;  // set before the client starts
};

// The wave output (WAVE_MAPPER), 16-bit stereo at the core's rate, fed by a render thread of
// ours from a few short buffers. The waveOutOpen result when it does not open.
MMRESULT OpenWaveSynthDriver(SynthCore& core, std::unique_ptr<SynthDriver>& out);

}  // namespace talvo::mm
