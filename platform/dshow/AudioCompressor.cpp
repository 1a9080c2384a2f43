/*
 * Turns a graph's 16-bit PCM or 32-bit float sound into packets of one of the codecs in kCodecs,
 * chosen by the number the filter is created with. An input type is accepted by opening a trial
 * encoder for it, and the output type is read from another such trial. While streaming, Take opens
 * the real encoder at the first sample and feeds it, and finished packets come back through
 * Deliver, which stamps and sends them. Ended drains the encoder before passing the end on. The
 * streaming lock guards the encoder between the streaming calls, Stop and Discard.
 */
#include "platform/dshow/AudioCompressor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "platform/dshow/AvCalls.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterPins.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/SoundEncoding.h"
#include "platform/dshow/StreamingSource.h"

namespace {

constexpr LONGLONG kMediaUnitsPerSecond = 10000000;

struct SoundCodec {
    WORD tag;
    AVCodecID id;
    const char16_t* name;
    LONGLONG bitRatePerChannel;  // 0: the codec's own
};

// In the order of AviAudioCodec.
constexpr SoundCodec kCodecs[] = {
    {0x0050, AV_CODEC_ID_MP2, u"MPEG Layer-2", 96000},
    {0x0055, AV_CODEC_ID_MP3, u"MPEG Layer-3", 96000},
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV, u"IMA ADPCM", 0},
};

// One or two channels at a rate above zero, with subtype and sample width agreeing: PCM with 16
// bits or float with 32. PCM of 8 or 24 bits is refused here, because Take works out frame sizes
// from the float flag alone, as 4 or 2 bytes per channel.
bool UncompressedSound(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wave = WaveFormatOf(type);
    if (!wave || wave->nChannels == 0 || wave->nChannels > 2 || wave->nSamplesPerSec == 0) return false;
    return (type->subtype == MEDIASUBTYPE_PCM && wave->wBitsPerSample == 16) ||
           (type->subtype == MEDIASUBTYPE_IEEE_FLOAT && wave->wBitsPerSample == 32);
}

class CAudioCompressor;

class CAudioCompressor final : public CBaseFilter {
public:
    // The comma expression runs InitializeCriticalSection before the base and the pins receive the
    // lock's address. The codec number must already be in range, since Codec() indexes the table
    // with it unchecked; CreateAudioCompressor sees to that.
    explicit CAudioCompressor(LONG codec)
        : CBaseFilter("CAudioCompressor", nullptr, (InitializeCriticalSection(&m_cs), &m_cs), CLSID_MediaAudioCompressor),
          m_codec(codec),
          m_in(this, &m_cs, &m_hr, u"In", 0),
          m_out(this, &m_cs, &m_hr) {}
    ~CAudioCompressor() override {
        m_encoder.Close();
        DeleteCriticalSection(&m_cs);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    // The base stops first and the encoder is closed afterwards under the streaming lock, so a
    // Take in progress finishes before its encoder goes away. Sound still held in the codec is
    // dropped; Ended is the path that keeps it.
    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> g(m_streamLock);
        m_encoder.Close();
        return hr;
    }

    // The codec's wave format for the input's sound, learnt from an encoder opened for it.
    HRESULT OutputType(AM_MEDIA_TYPE* type) const {
        if (!m_in.IsConnected()) return VFW_E_NOT_CONNECTED;
        const WAVEFORMATEX* in = WaveFormatOf(&m_in.CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        CSoundEncoder probe;
        HRESULT hr = Open(probe, *in);
        if (FAILED(hr)) return hr;
        const AVCodecContext* c = probe.Context();
        const auto extra = WORD(std::clamp(c->extradata_size, 0, 1024));
        // At least a whole WAVEFORMATEX, because the struct is copied in one piece below. The
        // extra data starts at the wire size, which may lie before the struct's padded end, so it
        // has to be copied after the struct.
        const ULONG bytes = std::max<ULONG>(sizeof(WAVEFORMATEX), WAVEFORMATEX_WIRE_SIZE + extra);
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
        if (!block) return E_OUTOFMEMORY;
        std::memset(block, 0, bytes);
        WAVEFORMATEX wave{};
        wave.wFormatTag = Codec().tag;
        wave.nChannels = in->nChannels;
        wave.nSamplesPerSec = in->nSamplesPerSec;
        // A codec that reports no bit rate gets one from its blocks. With 1024-byte blocks of 2041
        // frames at 44100 Hz this is 1024 * 8 * 44100 / 2041 = 177005 bits, so 22125 bytes a
        // second. With no frame size either, the rate is 0.
        const LONGLONG bitRate = c->bit_rate > 0 ? c->bit_rate
                                 : c->frame_size > 0 ? av_rescale(LONGLONG(c->block_align) * 8, in->nSamplesPerSec, c->frame_size)
                                                     : 0;
        wave.nAvgBytesPerSec = DWORD(bitRate / 8);
        wave.nBlockAlign = WORD(c->block_align > 0 ? c->block_align : 1);
        wave.wBitsPerSample = WORD(c->bits_per_coded_sample);
        wave.cbSize = extra;
        std::memcpy(block, &wave, sizeof wave);
        if (extra) std::memcpy(block + WAVEFORMATEX_WIRE_SIZE, c->extradata, extra);
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = MediaSubtypeOfTag(Codec().tag);
        type->formattype = FORMAT_WaveFormatEx;
        type->bFixedSizeSamples = FALSE;
        type->lSampleSize = 0;
        type->cbFormat = bytes;
        type->pbFormat = block;
        return S_OK;
    }
    // Compares the block's length and its fixed wave header, leaving the content of the codec's
    // extra data out of the comparison.
    static bool SameOutput(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& mine) {
        return type.cbFormat == mine.cbFormat && std::memcmp(type.pbFormat, mine.pbFormat, WAVEFORMATEX_WIRE_SIZE) == 0;
    }
    // Whether the codec takes the sound's rate and channels.
    bool Takes(const WAVEFORMATEX& wave) const {
        // A trial open asks the codec itself, so no list of permitted rates is kept here. The
        // probe is a local and never touches m_encoder.
        CSoundEncoder probe;
        return SUCCEEDED(Open(probe, wave));
    }
    LONG LargestPacket() const {
        const WAVEFORMATEX* in = WaveFormatOf(&m_in.CurrentMediaType());
        return in ? std::max<LONG>(65536, LONG(in->nChannels) * 4096) : 65536;
    }

    bool TakesInput(int, const AM_MEDIA_TYPE* type) const { return UncompressedSound(type) && Takes(*WaveFormatOf(type)); }
    HRESULT Take(int, IMediaSample* sample) {
        std::lock_guard<std::mutex> g(m_streamLock);
        const AM_MEDIA_TYPE& type = m_in.CurrentMediaType();
        const WAVEFORMATEX* wave = WaveFormatOf(&type);
        if (!wave) return VFW_E_NOT_CONNECTED;
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        // The encoder is opened at the first sample after a start, Stop, Discard or Ended. That
        // sample's start becomes the origin for the packet times, or 0 when it carries none.
        if (!m_encoder.IsOpen()) {
            const HRESULT hr = Open(m_encoder, *wave);
            if (FAILED(hr)) return hr;
            REFERENCE_TIME start = 0, end = 0;
            m_first = SUCCEEDED(sample->GetTime(&start, &end)) ? start : 0;
        }
        const bool isFloat = type.subtype == MEDIASUBTYPE_IEEE_FLOAT;
        // A frame is one value for each channel: 4096 bytes of stereo hold 1024 frames of 16-bit
        // sound or 512 of float. An incomplete frame at the end is cut off by the division.
        const size_t frames = size_t(sample->GetActualDataLength()) / (size_t(wave->nChannels) * (isFloat ? 4 : 2));
        if (frames == 0) return S_OK;
        return m_encoder.Add(bits, frames, isFloat, [this](AVPacket* packet) { return Deliver(packet); });
    }
    // The codec's held sound goes out before the end.
    HRESULT Ended(int) {
        {
            std::lock_guard<std::mutex> g(m_streamLock);
            if (m_encoder.IsOpen()) {
                const HRESULT hr = m_encoder.Finish([this](AVPacket* packet) { return Deliver(packet); });
                m_encoder.Close();
                if (FAILED(hr)) return hr;
            }
        }
        // The streaming lock is released before the peer hears of the end. The AVI writer's
        // EndOfStream can wait for the graph to run, and Stop and Discard need this lock
        // meanwhile.
        IPin* peer = m_out.GetConnected();
        return peer ? peer->EndOfStream() : S_OK;
    }
    // Closing the encoder drops what it holds and makes the next Take open a new one with a new
    // time origin.
    void Discard() {
        std::lock_guard<std::mutex> g(m_streamLock);
        m_encoder.Close();
    }
    CFilterOutput<CAudioCompressor>& Output() { return m_out; }

private:
    const SoundCodec& Codec() const { return kCodecs[m_codec]; }

    HRESULT Open(CSoundEncoder& encoder, const WAVEFORMATEX& wave) const {
        // The table's rate is per channel, so stereo MPEG sound gets 96000 * 2 = 192000 bits a
        // second. A table rate of 0 stays 0 and leaves the choice to the codec.
        return encoder.Open(Codec().id, LONG(wave.nSamplesPerSec), wave.nChannels, Codec().bitRatePerChannel * wave.nChannels, false);
    }

    HRESULT Deliver(const AVPacket* packet) {
        // Without a connected output the packet is dropped and counted as success, so encoding
        // goes on.
        if (!m_out.IsConnected()) return S_OK;
        IMediaSample* out = nullptr;
        HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        if (!dst || out->GetSize() < packet->size) {
            out->Release();
            return E_FAIL;
        }
        std::memcpy(dst, packet->data, size_t(packet->size));
        out->SetActualDataLength(packet->size);
        const LONGLONG rate = m_encoder.Context()->sample_rate;
        // Packet times count sound frames. Both ends are scaled from the origin instead of adding
        // up durations, so rounding does not accumulate: at 44100 Hz, frames 1152 to 2304 become
        // 261224 to 522449 units after m_first.
        REFERENCE_TIME start = m_first + av_rescale(packet->pts, kMediaUnitsPerSecond, rate);
        REFERENCE_TIME stop = m_first + av_rescale(packet->pts + packet->duration, kMediaUnitsPerSecond, rate);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        hr = m_out.Deliver(out);
        out->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    // Made before the base takes it: not value-initialised here.
    CRITICAL_SECTION m_cs;
    HRESULT m_hr = S_OK;
    const LONG m_codec;
    CFilterInput<CAudioCompressor> m_in;
    CFilterOutput<CAudioCompressor> m_out;
    // The streaming thread's.
    std::mutex m_streamLock;
    CSoundEncoder m_encoder;
    REFERENCE_TIME m_first = 0;  // the media time of the first sound of the run
};

}  // namespace

BOOL AviAudioCodecAvailable(LONG codec) {
    // The range check comes first because the number is used as a table index. When the media
    // libraries cannot be loaded, the lookup answers null and the codec counts as unavailable.
    if (codec < kAviAudioMp2 || codec > kAviAudioImaAdpcm) return FALSE;
    return avcodec_find_encoder(kCodecs[codec].id) ? TRUE : FALSE;
}

const char16_t* AviAudioCodecName(LONG codec) {
    return codec >= kAviAudioMp2 && codec <= kAviAudioImaAdpcm ? kCodecs[codec].name : nullptr;
}

AVCodecID AviAudioCodecId(LONG codec) {
    return codec >= kAviAudioMp2 && codec <= kAviAudioImaAdpcm ? kCodecs[codec].id : AV_CODEC_ID_NONE;
}

HRESULT CreateAudioCompressor(LONG codec, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (codec < kAviAudioMp2 || codec > kAviAudioImaAdpcm) return E_INVALIDARG;
    if (!AviAudioCodecAvailable(codec)) return VFW_E_NO_ACCEPTABLE_TYPES;
    auto* c = new (std::nothrow) CAudioCompressor(codec);
    if (!c) return E_OUTOFMEMORY;
    // This reference belongs to the caller, who releases it.
    c->NonDelegatingAddRef();
    *filter = c;
    return S_OK;
}

LONG CompressedAudioCodec(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wave = WaveFormatOf(type);
    // The format block must be long enough for the extra data it announces. The AVI writer relies
    // on this when it copies cbSize bytes from behind the header.
    if (!wave || wave->nChannels == 0 || wave->nChannels > 2 || wave->nSamplesPerSec == 0 ||
        type->cbFormat < WAVEFORMATEX_WIRE_SIZE + ULONG(wave->cbSize))
        return -1;
    // Subtype and format tag must both name the same codec. The index returned is the
    // AviAudioCodec number, so the table's order has to match that enum.
    for (LONG i = 0; i < LONG(std::size(kCodecs)); ++i)
        if (type->subtype == MediaSubtypeOfTag(kCodecs[i].tag) && wave->wFormatTag == kCodecs[i].tag) return i;
    return -1;
}
