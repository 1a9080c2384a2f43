// Wave devices over ALSA PCMs ("default", or the names the back end is made with). The card's
// clock paces everything: each open device has a thread that sleeps in poll on the PCM and is
// woken by the card (or by a call), writes queued buffers as the card makes room or fills them
// as it captures, and reports a buffer done once all of it went to the card or came from it.
// Positions are what the card has played or captured (frames written less the delay, frames
// read plus what waits to be read). The thread neither allocates nor takes a lock: buffers reach
// it through a lock-free chain and the other calls are commands it answers.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/mm/MidiBackend.h"  // DeviceNameFromUtf8
#include "platform/mm/WaveBackend.h"
#include "platform/mm/WaveThreadDevice.h"
#include "platform/win/ReadMostly.h"

namespace talvo::mm {
namespace {

bool AlsaFormat(const WAVEFORMATEX* f, snd_pcm_format_t& out) {
    WORD enc = WaveFormatEncoding(f);
    if (enc == WAVE_FORMAT_IEEE_FLOAT) {
        out = f->wBitsPerSample == 64 ? SND_PCM_FORMAT_FLOAT64_LE : SND_PCM_FORMAT_FLOAT_LE;
        return f->wBitsPerSample == 32 || f->wBitsPerSample == 64;
    }
    if (enc != WAVE_FORMAT_PCM) return false;
    switch (f->wBitsPerSample) {
    case 8: out = SND_PCM_FORMAT_U8; return true;
    case 16: out = SND_PCM_FORMAT_S16_LE; return true;
    case 24: out = SND_PCM_FORMAT_S24_3LE; return true;
    case 32: out = SND_PCM_FORMAT_S32_LE; return true;
    default: return false;
    }
}

snd_pcm_stream_t Stream(bool input) { return input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK; }

MMRESULT OpenError(int r) {
    if (r == -EBUSY || r == -EAGAIN) return MMSYSERR_ALLOCATED;
    return MMSYSERR_NODRIVER;
}

// Narrows the device's configuration space to the format; false when the device cannot take it.
bool Refine(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WAVEFORMATEX* f) {
    snd_pcm_format_t fmt;
    if (!AlsaFormat(f, fmt)) return false;
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
    if (snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return false;
    if (snd_pcm_hw_params_test_format(pcm, hw, fmt) < 0 || snd_pcm_hw_params_set_format(pcm, hw, fmt) < 0)
        return false;
    if (snd_pcm_hw_params_test_channels(pcm, hw, f->nChannels) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, f->nChannels) < 0)
        return false;
    return snd_pcm_hw_params_test_rate(pcm, hw, f->nSamplesPerSec, 0) == 0 &&
           snd_pcm_hw_params_set_rate(pcm, hw, f->nSamplesPerSec, 0) == 0;
}

WAVEFORMATEX PlainPcm(WORD channels, DWORD rate, WORD bits) { return MakePcmFormat(channels, rate, bits); }

// The capability bits (11025, 22050, 44100 Hz; mono, stereo; 8, 16 bits) the device takes,
// and its largest channel count.
void Probe(snd_pcm_t* pcm, DWORD& formats, WORD& channels) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    formats = 0;
    channels = 0;
    static const DWORD rates[3] = {11025, 22050, 44100};
    for (int r = 0; r < 3; ++r)
        for (WORD ch = 1; ch <= 2; ++ch)
            for (WORD bits : {WORD(8), WORD(16)}) {
                WAVEFORMATEX f = PlainPcm(ch, rates[r], bits);
                if (Refine(pcm, hw, &f)) formats |= DWORD(1) << (r * 4 + (ch - 1) + (bits == 16 ? 2 : 0));
            }
    unsigned most = 0;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_get_channels_max(hw, &most) >= 0)
        channels = WORD(std::min(most, 32u));
}

// Period and buffer in microseconds: short enough for a tight position, long enough that the
// thread is woken only every few milliseconds.
constexpr unsigned kPeriodUs = 10000;
constexpr unsigned kBufferUs = 40000;

MMRESULT Configure(snd_pcm_t* pcm, bool input, const WAVEFORMATEX* f, snd_pcm_uframes_t& period, bool& canPause) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (!Refine(pcm, hw, f)) return WAVERR_BADFORMAT;
    unsigned buffer = kBufferUs, per = kPeriodUs;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);  // the device may insist
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &per, nullptr);
    if (snd_pcm_hw_params(pcm, hw) < 0) return WAVERR_BADFORMAT;
    snd_pcm_uframes_t size = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &size);
    canPause = snd_pcm_hw_params_can_pause(hw) != 0;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0) return MMSYSERR_ERROR;
    snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(1, period));
    // Output starts once a period is there (or at once when less is queued, see Feed).
    snd_pcm_sw_params_set_start_threshold(pcm, sw, input ? 1 : std::max<snd_pcm_uframes_t>(1, period));
    snd_pcm_sw_params_set_stop_threshold(pcm, sw, size);
    if (snd_pcm_sw_params(pcm, sw) < 0) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

class AlsaWaveDevice final : public WaveThreadDevice {
public:
    AlsaWaveDevice(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& n, snd_pcm_t* pcm,
                   snd_pcm_uframes_t period, bool canPause)
        : WaveThreadDevice(input, id, f, n),
          m_pcm(pcm),
          m_canPause(canPause),
          m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_scratch(size_t(std::max<snd_pcm_uframes_t>(period, 64)) * m_block) {
        m_livePcm.store(pcm);
        int count = snd_pcm_poll_descriptors_count(m_pcm);
        m_pcmFds = std::clamp(count, 0, int(kMaxFds) - 1);
        m_fds[0] = pollfd{m_wake, POLLIN, 0};
        if (m_pcmFds > 0) snd_pcm_poll_descriptors(m_pcm, m_fds + 1, unsigned(m_pcmFds));
    }

    ~AlsaWaveDevice() override {
        Close();
        if (m_wake >= 0) ::close(m_wake);
    }

    void Begin() override {
        BeginThread([this] { Loop(); });
    }

    // Takes no lock: the audio thread follows this clock while a pause or restart waits for
    // the device's thread under the calls' lock. Close lets go of the PCM only after every
    // position read that could see it has left the gate.
    DWORD Position() override {
        talvo::win::ReaderGate::Section section(m_pcmGate);
        snd_pcm_t* pcm = m_livePcm.load();
        if (!pcm) return DWORD(m_lastPosition.load());
        const uint64_t moved = m_moved.load(std::memory_order_acquire);
        snd_pcm_sframes_t delay = 0;
        // Run dry or stopped: nothing waits (some plug-ins still tell the delay of before).
        if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0 || snd_pcm_state(pcm) == SND_PCM_STATE_XRUN) delay = 0;
        uint64_t pos;
        if (m_input) {
            pos = moved + (m_started.load() ? uint64_t(delay) : 0);
        } else {
            pos = moved > uint64_t(delay) ? moved - uint64_t(delay) : 0;
        }
        // A write that has not been counted yet shows as delay.
        return Monotonic(pos);
    }

    void Close() override {
        EndThread();
        std::lock_guard<std::mutex> lock(m_apiLock);
        if (m_pcm && !m_thread.joinable()) {
            m_livePcm.store(nullptr);
            m_pcmGate.WaitForReaders();
            snd_pcm_drop(m_pcm);
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
        }
    }

private:
    static constexpr size_t kMaxFds = 9;

    void Wake() override {
        const uint64_t one = 1;
        if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) {
        }
    }

    // ---- On the device's thread ----

    void Loop() {
        for (;;) {
            if (!AnswerCommand()) return;
            Absorb();
            if (!m_failed.load(std::memory_order_relaxed)) {
                if (m_input) Capture();
                else Feed();
            }
            const bool usePcm = !m_failed.load(std::memory_order_relaxed) &&
                                (m_input ? m_started.load(std::memory_order_relaxed)
                                         : !m_paused && !m_fifo.empty());
            const int timeout = m_retry ? 10 : -1;
            const int n = ::poll(m_fds, nfds_t(usePcm ? 1 + m_pcmFds : 1), timeout);
            if (n > 0 && (m_fds[0].revents & POLLIN)) {
                uint64_t value;
                if (::read(m_wake, &value, sizeof value) < 0) {
                }
            }
            if (n > 0 && usePcm && m_pcmFds > 0) {
                unsigned short revents = 0;
                snd_pcm_poll_descriptors_revents(m_pcm, m_fds + 1, unsigned(m_pcmFds), &revents);
                // Errors show at the next transfer, which recovers from them.
            }
        }
    }

    void Execute(int command) override {
        Absorb();
        switch (command) {
        case kPause:
            if (m_input || m_paused) break;
            m_paused = true;
            // Without pause on the device, what is in its buffer plays out; the position
            // stops there.
            if (m_canPause && snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING) snd_pcm_pause(m_pcm, 1);
            break;
        case kRestart:
            if (m_input || !m_paused) break;
            m_paused = false;
            if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PAUSED) {
                if (snd_pcm_pause(m_pcm, 0) < 0) snd_pcm_prepare(m_pcm);
            } else if (snd_pcm_state(m_pcm) == SND_PCM_STATE_XRUN) {
                snd_pcm_prepare(m_pcm);  // ran out while paused: no underrun
            }
            break;
        case kStart:
            if (!m_input || m_started.load()) break;
            if (snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(m_pcm);
            m_started.store(true);
            m_dropping = false;
            if (snd_pcm_start(m_pcm) < 0) Recover(-EPIPE, false);
            break;
        case kStop:
        case kReset:
            if (m_input) {
                if (command == kStop) Capture();  // what the card has is still taken
                m_started.store(false);
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
                while (!m_fifo.empty() && (command == kReset || m_fifo.head->dwBytesRecorded > 0)) {
                    Finish(m_fifo.pop());
                    if (command == kStop) break;
                }
                if (command == kReset) m_moved.store(0, std::memory_order_release);
            } else {
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
                m_paused = false;
                m_moved.store(0, std::memory_order_release);
                while (!m_fifo.empty()) Finish(m_fifo.pop());
            }
            break;
        default: break;
        }
    }

    // After a failed transfer: an xrun is counted (unless it was expected) and the PCM made
    // ready again; a suspended card is resumed. False when the device is gone.
    bool Recover(snd_pcm_sframes_t err, bool count) {
        m_retry = false;
        if (err == -EPIPE) {
            if (count) CountXrun();
            if (snd_pcm_prepare(m_pcm) < 0) return Fail();
            if (m_input && m_started.load() && snd_pcm_start(m_pcm) < 0) return Fail();
            return true;
        }
        if (err == -ESTRPIPE) {
            int r = snd_pcm_resume(m_pcm);
            if (r == -EAGAIN) {
                m_retry = true;  // the card is still waking: try again shortly
                return true;
            }
            if (r < 0 && snd_pcm_prepare(m_pcm) < 0) return Fail();
            if (m_input && m_started.load()) snd_pcm_start(m_pcm);
            return true;
        }
        if (err == -EAGAIN) return true;
        return Fail();
    }

    // The device is gone: the buffers stay queued (a reset hands them back) and writes fail.
    bool Fail() {
        m_failed.store(true);
        return false;
    }

    void Feed() {
        if (m_paused) return;
        int recoveries = 0;  // a card that fails again at once waits for the next pass
        size_t done = 0, left = 0;
        while (WAVEHDR* h = NextToPlay(done, left)) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, h->lpData + done, left);
            if (n == -EAGAIN) break;  // the card is full: poll waits for room
            if (n < 0) {
                if (!Recover(n, true) || m_retry || ++recoveries > 1) return;
                continue;
            }
            if (n == 0) break;
            h->reserved = DWORD_PTR(done + size_t(n) * m_block);
            m_moved.fetch_add(uint64_t(n), std::memory_order_release);
            if (snd_pcm_uframes_t(n) == left) Finish(m_fifo.pop());
        }
        // Less than the start threshold queued and nothing more to come: play it anyway.
        if (m_fifo.empty() && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0) snd_pcm_start(m_pcm);
        }
    }

    void Capture() {
        if (!m_started.load(std::memory_order_relaxed)) return;
        // One pass takes what the card holds now, so a device that never runs dry (the null
        // device) still lets the commands in.
        snd_pcm_sframes_t budget = snd_pcm_avail_update(m_pcm);
        if (budget < 0) {
            Recover(budget, true);
            return;
        }
        while (budget > 0) {
            snd_pcm_sframes_t n;
            WAVEHDR* h = m_fifo.empty() ? nullptr : m_fifo.head;
            if (h) {
                const snd_pcm_uframes_t room = (h->dwBufferLength - h->dwBytesRecorded) / m_block;
                if (room == 0) {
                    Finish(m_fifo.pop());
                    continue;
                }
                n = snd_pcm_readi(m_pcm, h->lpData + h->dwBytesRecorded,
                                  std::min(room, snd_pcm_uframes_t(budget)));
                if (n > 0) {
                    m_dropping = false;
                    h->dwBytesRecorded += DWORD(size_t(n) * m_block);
                    if (snd_pcm_uframes_t(n) == room) Finish(m_fifo.pop());
                }
            } else {
                // Nothing queued to take it: the data is lost, once counted per stretch.
                n = snd_pcm_readi(m_pcm, m_scratch.data(),
                                  std::min(m_scratch.size() / m_block, size_t(budget)));
                if (n > 0 && !m_dropping) {
                    m_dropping = true;
                    CountXrun();
                }
            }
            if (n == -EAGAIN || n == 0) return;
            if (n < 0) {
                Recover(n, true);
                return;
            }
            budget -= n;
            m_moved.fetch_add(uint64_t(n), std::memory_order_release);
        }
    }

    snd_pcm_t* m_pcm;
    const bool m_canPause;
    const int m_wake;
    std::vector<BYTE> m_scratch;  // input without a buffer
    pollfd m_fds[kMaxFds]{};
    int m_pcmFds = 0;

    // Calls.
    std::atomic<snd_pcm_t*> m_livePcm;  // m_pcm for position reads, null once Close takes it
    talvo::win::ReaderGate m_pcmGate;

    // Shared with the calls.
    std::atomic<uint64_t> m_moved{0};  // frames written to / read from the card since the reset
    std::atomic<bool> m_started{false};

    // The device's thread only.
    bool m_paused = false;
    bool m_dropping = false;
    bool m_retry = false;
};

struct PcmEntry {
    std::string name;
    std::string label;
    bool probed = false;
    DWORD formats = 0;
    WORD channels = 2;
};

class AlsaBackend : public WaveBackend {
public:
    AlsaBackend(const std::vector<AlsaPcm>& pcms, AlsaPcmOpener open) : m_open(open ? open : OpenByName) {
        for (const AlsaPcm& p : pcms) {
            for (bool input : {false, true}) {
                snd_pcm_t* pcm = nullptr;
                if (m_open(&pcm, p.name.c_str(), input) < 0) continue;
                PcmEntry e{p.name, p.label};
                Probe(pcm, e.formats, e.channels);
                e.probed = true;
                snd_pcm_close(pcm);
                List(input).push_back(e);
            }
        }
    }

    UINT Count(bool input) override { return UINT(List(input).size()); }

    MMRESULT Info(bool input, UINT id, WaveDeviceInfo& info) override {
        PcmEntry& e = List(input)[id];
        if (e.name == "default") info.name = input ? u"ALSA default capture" : u"ALSA default playback";
        else info.name = DeviceNameFromUtf8(e.label.empty() ? "ALSA " + e.name : e.label);
        // Probed again each time, unless the device is busy (then what it took before).
        snd_pcm_t* pcm = nullptr;
        if (m_open(&pcm, e.name.c_str(), input) == 0) {
            Probe(pcm, e.formats, e.channels);
            snd_pcm_close(pcm);
        }
        info.formats = e.formats;
        info.channels = e.channels;
        info.support = input ? 0 : WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Check(bool input, UINT id, const WAVEFORMATEX* f) override {
        snd_pcm_format_t fmt;
        if (!AlsaFormat(f, fmt)) return WAVERR_BADFORMAT;
        snd_pcm_t* pcm = nullptr;
        if (int r = m_open(&pcm, List(input)[id].name.c_str(), input); r < 0)
            return OpenError(r);
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        const bool ok = Refine(pcm, hw, f);
        snd_pcm_close(pcm);
        return ok ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& notifier,
                  std::shared_ptr<WaveDevice>& device) override {
        snd_pcm_t* pcm = nullptr;
        if (int r = m_open(&pcm, List(input)[id].name.c_str(), input); r < 0)
            return OpenError(r);
        snd_pcm_uframes_t period = 0;
        bool canPause = false;
        if (MMRESULT r = Configure(pcm, input, f, period, canPause)) {
            snd_pcm_close(pcm);
            return r;
        }
        device = std::make_shared<AlsaWaveDevice>(input, id, f, notifier, pcm, period, canPause);
        return MMSYSERR_NOERROR;
    }

private:
    static int OpenByName(snd_pcm_t** pcm, const char* name, bool input) {
        return snd_pcm_open(pcm, name, Stream(input), SND_PCM_NONBLOCK);
    }

    std::vector<PcmEntry>& List(bool input) { return input ? m_ins : m_outs; }

    const AlsaPcmOpener m_open;
    std::vector<PcmEntry> m_outs;
    std::vector<PcmEntry> m_ins;
};

}  // namespace

std::string AlsaDeviceLabel(const std::string& card, const std::string& device, int cardNumber, int deviceNumber) {
    const std::string tail = " (hw:" + std::to_string(cardNumber) + "," + std::to_string(deviceNumber) + ")";
    std::string head = card.empty() ? device : device.empty() ? card : card + ": " + device;
    const size_t room = MAXPNAMELEN - 1 > tail.size() ? MAXPNAMELEN - 1 - tail.size() : 0;
    if (head.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
        head.resize(cut);
        while (!head.empty() && (head.back() == ' ' || head.back() == ':')) head.pop_back();
    }
    return head + tail;
}

std::vector<AlsaPcm> AlsaCardPcms() {
    std::vector<AlsaPcm> out;
    snd_ctl_card_info_t* card;
    snd_pcm_info_t* pcmInfo;
    snd_ctl_card_info_alloca(&card);
    snd_pcm_info_alloca(&pcmInfo);
    for (int number = -1; snd_card_next(&number) == 0 && number >= 0;) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(number)).c_str(), SND_CTL_NONBLOCK) < 0) continue;
        if (snd_ctl_card_info(ctl, card) == 0) {
            const std::string id = snd_ctl_card_info_get_id(card), cardName = snd_ctl_card_info_get_name(card);
            for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
                // The device's name from whichever direction it has.
                std::string deviceName;
                for (snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
                    snd_pcm_info_set_device(pcmInfo, unsigned(device));
                    snd_pcm_info_set_subdevice(pcmInfo, 0);
                    snd_pcm_info_set_stream(pcmInfo, stream);
                    if (deviceName.empty() && snd_ctl_pcm_info(ctl, pcmInfo) == 0) deviceName = snd_pcm_info_get_name(pcmInfo);
                }
                if (deviceName.empty()) continue;
                out.push_back({"hw:CARD=" + id + ",DEV=" + std::to_string(device),
                               AlsaDeviceLabel(cardName, deviceName, number, device)});
            }
        }
        snd_ctl_close(ctl);
    }
    return out;
}

std::vector<AlsaPcm> AlsaPcmsToList(std::vector<AlsaPcm> (*lister)()) {
    std::vector<AlsaPcm> pcms = {{"default", {}}};
    for (AlsaPcm& p : lister ? lister() : AlsaCardPcms())
        if (p.name != "default") pcms.push_back(std::move(p));
    return pcms;
}

std::unique_ptr<WaveBackend> MakeWaveAlsaBackend(const std::vector<AlsaPcm>& pcms, AlsaPcmOpener open) {
    auto backend = std::make_unique<AlsaBackend>(pcms, open);
    if (backend->Count(false) == 0) return nullptr;
    return backend;
}

std::unique_ptr<WaveBackend> MakeWaveAlsaBackend(const std::vector<std::string>& pcmNames, AlsaPcmOpener open) {
    std::vector<AlsaPcm> pcms;
    for (const std::string& name : pcmNames) pcms.push_back({name, {}});
    return MakeWaveAlsaBackend(pcms, open);
}

}  // namespace talvo::mm
