// Wave devices over ALSA PCM ("default" playback and capture), for machines with sound
// hardware. The device layer paces the buffers; the PCM is written and read without blocking.
#include <alsa/asoundlib.h>

#include <cstring>

#include "platform/mm/WaveBackend.h"

namespace talvo::mm {
namespace {

bool AlsaFormat(const WAVEFORMATEX* f, snd_pcm_format_t& out) {
    WORD enc = WaveFormatEncoding(f);
    if (enc == WAVE_FORMAT_IEEE_FLOAT) {
        out = f->wBitsPerSample == 64 ? SND_PCM_FORMAT_FLOAT64_LE : SND_PCM_FORMAT_FLOAT_LE;
        return f->wBitsPerSample == 32 || f->wBitsPerSample == 64;
    }
    switch (f->wBitsPerSample) {
    case 8: out = SND_PCM_FORMAT_U8; return true;
    case 16: out = SND_PCM_FORMAT_S16_LE; return true;
    case 24: out = SND_PCM_FORMAT_S24_3LE; return true;
    case 32: out = SND_PCM_FORMAT_S32_LE; return true;
    default: return false;
    }
}

class AlsaPort : public WavePort {
public:
    AlsaPort(snd_pcm_t* pcm, WORD blockAlign) : m_pcm(pcm), m_block(blockAlign) {}
    ~AlsaPort() override { Finish(); }

    void Played(const BYTE* data, size_t bytes) override {
        snd_pcm_uframes_t frames = bytes / m_block;
        while (m_pcm && frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
            if (n == -EPIPE || n == -ESTRPIPE) {
                snd_pcm_recover(m_pcm, int(n), 1);
                continue;
            }
            if (n <= 0) break;  // the device is full: the rest is dropped, the clock goes on
            frames -= snd_pcm_uframes_t(n);
            data += size_t(n) * m_block;
        }
    }

    void Record(BYTE* data, size_t bytes) override {
        size_t got = 0;
        snd_pcm_uframes_t frames = bytes / m_block;
        while (m_pcm && frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, data + got, frames);
            if (n == -EPIPE || n == -ESTRPIPE) {
                snd_pcm_recover(m_pcm, int(n), 1);
                continue;
            }
            if (n <= 0) break;
            frames -= snd_pcm_uframes_t(n);
            got += size_t(n) * m_block;
        }
        std::memset(data + got, 0, bytes - got);
    }

    void Finish() override {
        if (m_pcm) snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

private:
    snd_pcm_t* m_pcm;
    WORD m_block;
};

class AlsaBackend : public WaveBackend {
public:
    UINT Count(bool) override { return 1; }

    MMRESULT Info(bool input, UINT, WaveDeviceInfo& info) override {
        info.name = input ? u"ALSA default capture" : u"ALSA default playback";
        info.formats = 0xFFF;
        info.channels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Check(bool input, UINT, const WAVEFORMATEX* f) override {
        snd_pcm_format_t fmt;
        if (!AlsaFormat(f, fmt)) return WAVERR_BADFORMAT;
        snd_pcm_t* pcm = nullptr;
        int r = snd_pcm_open(&pcm, "default", input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                             SND_PCM_NONBLOCK);
        if (r == -EBUSY) return MMSYSERR_ALLOCATED;
        if (r < 0) return MMSYSERR_NODRIVER;
        r = snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, f->nChannels, f->nSamplesPerSec, 1, 200000);
        snd_pcm_close(pcm);
        return r < 0 ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
    }

    MMRESULT Open(bool input, UINT, const WAVEFORMATEX* f, std::unique_ptr<WavePort>& port) override {
        snd_pcm_format_t fmt;
        if (!AlsaFormat(f, fmt)) return WAVERR_BADFORMAT;
        snd_pcm_t* pcm = nullptr;
        int r = snd_pcm_open(&pcm, "default", input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                             SND_PCM_NONBLOCK);
        if (r == -EBUSY) return MMSYSERR_ALLOCATED;
        if (r < 0) return MMSYSERR_NODRIVER;
        if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, f->nChannels, f->nSamplesPerSec, 1, 200000) < 0) {
            snd_pcm_close(pcm);
            return WAVERR_BADFORMAT;
        }
        if (input) snd_pcm_start(pcm);
        port = std::make_unique<AlsaPort>(pcm, f->nBlockAlign);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::unique_ptr<WaveBackend> MakeWaveAlsaBackend() {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    snd_pcm_close(pcm);
    return std::make_unique<AlsaBackend>();
}

}  // namespace talvo::mm
