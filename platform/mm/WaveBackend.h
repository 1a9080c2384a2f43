// What a wave back end (virtual devices, ALSA PCM) offers the device calls of Wave.cpp.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/HeaderChain.h"
#include "platform/mm/Notifier.h"
#include "platform/mm/Wave.h"
#include "platform/mm/WaveVirtual.h"

typedef struct _snd_pcm snd_pcm_t;

namespace talvo::mm {

struct WaveDeviceInfo {
    std::u16string name;
    WORD mid = 0;
    WORD pid = 0;
    MMVERSION version = 0x0100;
    DWORD formats = 0;
    WORD channels = 2;
    DWORD support = 0;
};

// One open device: its queue of buffers, its clock and its notifications. The device calls
// come from any thread; WHDR_DONE and the notification of a buffer follow each other on the
// device's own thread (or, for a stop or reset, on the caller's) once its bytes went to the
// device or came from it.
class WaveDevice {
public:
    WaveDevice(bool input, UINT id, const WAVEFORMATEX* format, const Notifier& notifier);
    virtual ~WaveDevice() = default;
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    bool IsInput() const { return m_input; }
    UINT Id() const { return m_id; }
    const Notifier& Notify() const { return m_notify; }
    const WAVEFORMATEX& Format() const { return m_format; }

    // After the open: the device's thread starts.
    virtual void Begin() = 0;
    virtual MMRESULT Queue(WAVEHDR* header) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    // Input only.
    virtual MMRESULT Start() = 0;
    // Output: every buffer back and the position to 0. Input: recording stops and the buffer
    // being filled comes back with what it holds, or with 'reset' every buffer and position 0.
    virtual MMRESULT Stop(bool reset) = 0;
    // Frames played or recorded since the open or the last reset.
    virtual DWORD Position() = 0;
    virtual bool Busy() = 0;
    // Ends the thread and lets the device go (nothing is queued by then).
    virtual void Close() = 0;
    // Output: times the device ran dry and had to be restarted. Input: times recorded data was
    // lost (the device overflowed, or no buffer was queued to take it).
    DWORD Xruns() {
        Settle();
        return m_xruns.load(std::memory_order_relaxed);
    }

    static void SetFlags(WAVEHDR* h, DWORD set, DWORD clear) {
        DWORD f = __atomic_load_n(&h->dwFlags, __ATOMIC_ACQUIRE);
        __atomic_store_n(&h->dwFlags, (f & ~clear) | set, __ATOMIC_RELEASE);
    }
    static DWORD Flags(const WAVEHDR* h) { return __atomic_load_n(&h->dwFlags, __ATOMIC_ACQUIRE); }

protected:
    // Brings in what was written without the device's lock, for a count that must include it.
    virtual void Settle() {}
    // Marks the buffer done and reports it.
    void Done(WAVEHDR* h) {
        SetFlags(h, WHDR_DONE, WHDR_INQUEUE);
        m_notify.Fire(reinterpret_cast<HANDLE>(this), m_input ? WIM_DATA : WOM_DONE, reinterpret_cast<DWORD_PTR>(h), 0);
    }
    void CountXrun() { m_xruns.fetch_add(1, std::memory_order_relaxed); }

    const bool m_input;
    const UINT m_id;
    const Notifier m_notify;
    WAVEFORMATEX m_format{};
    const DWORD m_block;  // bytes of one frame

private:
    std::atomic<DWORD> m_xruns{0};
};

using HeaderChain = BasicHeaderChain<WAVEHDR>;

// A virtual device's data side. Output ports take the bytes as they are played; input ports
// fill the bytes as they are recorded. The device calls an output port's output calls and an
// input port's Record only.
class WavePort {
public:
    virtual ~WavePort() = default;
    // Output: the bytes as played; 'tick' is the tick-clock time (ms) at which the first of
    // them plays.
    virtual void Played(const BYTE* data, size_t bytes, double tick) = 0;
    // Output: the tick-clock time (ms) up to which what is queued keeps it playing (before
    // anything is queued, after a pause or a stop: the time it stopped).
    virtual void PlaysUntil(double tick) = 0;
    // Output: how many buffers are queued and not yet played, after each change.
    virtual void Queued(size_t buffers) = 0;
    // Input: the next bytes recorded.
    virtual void Record(BYTE* data, size_t bytes) = 0;
    // At close: the capture is complete.
    virtual void Finish() = 0;
    double clockRate = 1.0;  // device clock against the tick clock
    DWORD blockFrames = 0;   // input delivery block (0: 10 ms)
    DWORD refuseEvery = 0;   // output: every Nth buffer queued is refused (0: none)
};

// A device over a port, paced on the tick clock (the virtual devices).
std::shared_ptr<WaveDevice> MakePacedWaveDevice(bool input, UINT id, const WAVEFORMATEX* format,
                                                std::unique_ptr<WavePort> port, const Notifier& notifier);

class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    virtual UINT Count(bool input) = 0;
    virtual MMRESULT Info(bool input, UINT id, WaveDeviceInfo& info) = 0;
    // The device's own refusals of a format that is valid as such (rate, depth, allocation).
    virtual MMRESULT Check(bool input, UINT id, const WAVEFORMATEX* format) = 0;
    virtual MMRESULT Open(bool input, UINT id, const WAVEFORMATEX* format, const Notifier& notifier,
                          std::shared_ptr<WaveDevice>& device) = 0;
    // What it plays into has gone (a JACK server that ended): the next choice looks again.
    virtual bool Gone() { return false; }
    // Cheaply, from what its open devices heard: their server ended under them.
    virtual bool Lost() { return false; }
};

// The virtual devices of the setup (null: the two defaults, watched by nothing).
std::unique_ptr<WaveBackend> MakeWaveVirtualBackend(const TalvoWaveSetup* setup);
// What a test-support library gives the virtual devices it sets up (TalvoWaveSetup::watch), to
// fault and watch them; the program gives none. Asked on the calling thread: before a device takes
// a format (an answer other than MMSYSERR_NOERROR is the device's, as one that another program
// holds gives), and with each port a device opens, inside the open before its device is made
// (what comes back is the device's port).
class VirtualWaveWatch {
public:
    virtual MMRESULT Check(bool input, UINT id) = 0;
    virtual std::unique_ptr<WavePort> Opened(bool input, UINT id, std::unique_ptr<WavePort> port) = 0;

protected:
    ~VirtualWaveWatch() = default;
};
// Opens a PCM in non-blocking mode as snd_pcm_open does (0 or a negative error code); tests
// hand in a card of their own made with alsa-lib's I/O plug-in interface.
using AlsaPcmOpener = int (*)(snd_pcm_t** pcm, const char* name, bool input);
// An ALSA PCM as the wave devices offer it: the name it opens by and the device name users see.
struct AlsaPcm {
    std::string name;
    std::string label;
};
// The PCM devices of the machine's sound cards as "hw:CARD=<id>,DEV=<n>", labelled with the card's
// and the device's names and the short hw name; read from the cards' control devices.
std::vector<AlsaPcm> AlsaCardPcms();
// A card's PCM device as users see it: "<card>: <device> (hw:<card>,<device>)", the names cut
// (never inside a character) so that the whole fits a device name and the hw part stays.
std::string AlsaDeviceLabel(const std::string& card, const std::string& device, int cardNumber, int deviceNumber);
// What the wave devices list over ALSA: "default" first, then each PCM the lister gives (the
// machine's cards where none is handed in).
std::vector<AlsaPcm> AlsaPcmsToList(std::vector<AlsaPcm> (*lister)() = nullptr);
// Devices over the ALSA PCMs (each one output and one input, where the PCM opens that way); null
// when none of them opens for playback.
std::unique_ptr<WaveBackend> MakeWaveAlsaBackend(const std::vector<AlsaPcm>& pcms, AlsaPcmOpener open = nullptr);
// The same over PCMs named alone ("default": "ALSA default playback", others "ALSA <name>").
std::unique_ptr<WaveBackend> MakeWaveAlsaBackend(const std::vector<std::string>& pcmNames = {"default"},
                                                 AlsaPcmOpener open = nullptr);
// Devices over the JACK server JACK_DEFAULT_SERVER names (else the default one), pairs of its
// physical ports; null when no server runs or it has no playback port ('why' says which).
std::unique_ptr<WaveBackend> MakeWaveJackBackend(std::string* why = nullptr);
// The back end in use, chosen at first use: TALVO_AUDIO=virtual the virtual devices; else a JACK
// server's devices when one runs (TALVO_AUDIO=jack: only those), else ALSA's where /dev/snd
// exists, else the virtual devices.

WaveBackend& CurrentWaveBackend();
size_t OpenWaveDeviceCount();
void ReplaceWaveBackend(std::unique_ptr<WaveBackend> backend);
// The format's bytes (18 + cbSize, at most 40 of them kept).
size_t WaveFormatSize(const WAVEFORMATEX* format);

}  // namespace talvo::mm
