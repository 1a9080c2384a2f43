/*
 * Two filters that make DV: an encoder that turns RGB pictures into DV frames, and a multiplexer
 * that joins DV pictures and stereo sound into interleaved frames. In both, samples come in
 * through Take, which opens the FFmpeg objects on the first one, and finished frames leave through
 * the output's Send; Ended flushes what is held back and passes the end of the stream on. The
 * DvStandard in force decides picture size, frame bytes, frame time and the types agreed on. Each
 * filter's m_streamLock covers its FFmpeg state, and Stop discards that state.
 */
#include "platform/dshow/DvFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dshow/AvCalls.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterPins.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/dshow/VideoEncoding.h"
#include "platform/dshow/VideoInfo.h"

namespace {

constexpr REFERENCE_TIME kDvUnitsPerSecond = 10000000;

const DvStandard& StandardOf(int videoFormat) { return kDvStandards[videoFormat == DVENCODERVIDEOFORMAT_PAL ? 0 : 1]; }
// In units of 100 ns, cut to a whole number: a frame time of 1/25 s gives 400000, one of
// 1001/30000 s gives 333666. The 64-bit constant comes first so that the product is computed in 64
// bits.
REFERENCE_TIME FrameTimeOf(const DvStandard& s) { return kDvUnitsPerSecond * s.frameTime.num / s.frameTime.den; }
// Bytes of one DV frame: 12 (PAL) or 10 (NTSC) sequences of 150 blocks of 80 bytes.
LONG FrameBytes(const DvStandard& s) { return (s.height == 576 ? 12 : 10) * 150 * 80; }

// A DV frame type of the major type, the standard's picture in its video info header.
HRESULT SetDvType(AM_MEDIA_TYPE* type, REFGUID major, const DvStandard& s) {
    // This fills in an uncompressed picture type; the lines below turn it into a DV one, so they
    // have to follow it.
    HRESULT hr = SetVideoInfoType(type, s.width, s.height, 24, FrameTimeOf(s));
    if (FAILED(hr)) return hr;
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    // The first field of a FOURCC subtype is the FOURCC itself, which is what biCompression holds
    // for a compressed picture.
    v->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
    v->bmiHeader.biSizeImage = DWORD(FrameBytes(s));
    type->majortype = major;
    type->subtype = MEDIASUBTYPE_dvsd;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    // Each DV frame of a standard has the same size: 12 * 150 * 80 = 144000 bytes at 576 lines,
    // 120000 otherwise.
    type->lSampleSize = ULONG(FrameBytes(s));
    return S_OK;
}

// The standard of a DV frame type of the major type; null for another type.
const DvStandard* DvTypeStandard(const AM_MEDIA_TYPE* type, REFGUID major) {
    if (!type || type->majortype != major || type->subtype != MEDIASUBTYPE_dvsd || type->formattype != FORMAT_VideoInfo ||
        type->cbFormat < sizeof(VIDEOINFOHEADER) || !type->pbFormat)
        return nullptr;
    // The format block may be read as a video info header only after the checks above on its kind,
    // size and pointer. The sign of the height is dropped, as it tells only the row order.
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    return FindDvStandard(v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight), v->AvgTimePerFrame);
}

// The output of a DV filter: whole DV frames, each at its frame number's time.
template <class Owner>
class CDvOutput final : public CFilterOutput<Owner> {
public:
    using CFilterOutput<Owner>::CFilterOutput;
    // One DV frame at its frame number's time.
    HRESULT Send(const uint8_t* data, LONG size, LONGLONG frame) {
        // Without a peer the frame is dropped and counted as sent, so the filter can go on
        // working.
        if (!this->IsConnected()) return S_OK;
        IMediaSample* out = nullptr;
        HRESULT hr = this->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        // The buffer's size was settled when the pins connected, so a frame that does not fit is
        // refused rather than cut.
        if (!dst || out->GetSize() < size) {
            out->Release();
            return E_FAIL;
        }
        std::memcpy(dst, data, size_t(size));
        out->SetActualDataLength(size);
        const REFERENCE_TIME frameTime = FrameTimeOf(this->m_owner->Standard());
        // Times are multiples of one rounded frame time, so each frame ends exactly where the next
        // begins: at 400000 per frame, frame 2 runs from 800000 to 1200000.
        REFERENCE_TIME start = frame * frameTime, stop = start + frameTime;
        out->SetTime(&start, &stop);
        // Every DV frame is coded on its own, so decoding can start at each.
        out->SetSyncPoint(TRUE);
        hr = this->Deliver(out);
        out->Release();
        return FAILED(hr) ? hr : S_OK;
    }
};

// Two DV types are the same when they are of one standard.
bool SameDvOutput(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& mine) {
    return DvTypeStandard(&type, type.majortype) == DvTypeStandard(&mine, mine.majortype);
}

class CDvVideoEncoder final : public CBaseFilter, public IDVEnc {
public:
    // The comma expression initialises m_cs while the base's argument is being worked out, ahead
    // of the pins, which are given the same lock.
    CDvVideoEncoder()
        : CBaseFilter("CDvVideoEncoder", nullptr, (InitializeCriticalSection(&m_cs), &m_cs), CLSID_DVVideoEnc),
          m_in(this, &m_cs, &m_hr, u"Input", 0),
          m_out(this, &m_cs, &m_hr) {}
    ~CDvVideoEncoder() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    // The filter base and IDVEnc each bring an IUnknown; these overrides serve both, so all faces
    // share one reference count.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDVEnc) return GetInterface(static_cast<IDVEnc*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }
    // Discard takes m_streamLock while m_cs is held, and so waits for a Take in progress. Code
    // that holds the stream lock and then waits for m_cs would deadlock with this.
    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        Discard();
        return hr;
    }

    // ---- IDVEnc
    STDMETHODIMP get_IFormatResolution(int* videoFormat, int* dvFormat, int* resolution) override {
        if (!videoFormat || !dvFormat || !resolution) return E_POINTER;
        *videoFormat = m_videoFormat;
        *dvFormat = DVENCODERFORMAT_DVSD;
        *resolution = DVENCODERRESOLUTION_720x480;
        return S_OK;
    }
    STDMETHODIMP put_IFormatResolution(int videoFormat, int dvFormat, int resolution) override {
        if ((videoFormat != DVENCODERVIDEOFORMAT_NTSC && videoFormat != DVENCODERVIDEOFORMAT_PAL) || dvFormat != DVENCODERFORMAT_DVSD ||
            resolution != DVENCODERRESOLUTION_720x480)
            return E_INVALIDARG;
        CDsAutoLock lock(&m_cs);
        // The types agreed on at connection follow from the standard, so it can change only while
        // both pins are free.
        if (m_in.IsConnected() || m_out.IsConnected()) return VFW_E_ALREADY_CONNECTED;
        m_videoFormat = videoFormat;
        return S_OK;
    }

    const DvStandard& Standard() const { return StandardOf(m_videoFormat); }
    static bool SameOutput(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& mine) { return SameDvOutput(type, mine); }
    LONG LargestPacket() const { return FrameBytes(Standard()); }
    HRESULT OutputType(AM_MEDIA_TYPE* type) const { return SetDvType(type, MEDIATYPE_Video, Standard()); }
    // Takes 24 or 32 bit pictures, in either row order, whose size and frame time are those of the
    // chosen standard. The addresses are compared, which relies on FindDvStandard returning an
    // entry of the kDvStandards table.
    bool TakesInput(int, const AM_MEDIA_TYPE* type) const {
        const VIDEOINFOHEADER* v = VideoInfoOf(type);
        return v && (v->bmiHeader.biBitCount == 24 || v->bmiHeader.biBitCount == 32) &&
               FindDvStandard(v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight), v->AvgTimePerFrame) == &Standard();
    }
    HRESULT Take(int, IMediaSample* sample) {
        std::lock_guard<std::mutex> g(m_streamLock);
        // The encoder is made on the first sample and again after Stop or the end of a stream
        // closed it, so it uses the types connected at that moment.
        if (!m_encoder) {
            const HRESULT hr = Open();
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = EncodePicture(sample, m_from, m_scaler, m_frame, m_encoder);
        return FAILED(hr) ? hr : Drain();
    }
    HRESULT Ended(int) {
        {
            // The lock ends with this block, before the peer is told, so the peer's EndOfStream
            // does not run under the stream lock.
            std::lock_guard<std::mutex> g(m_streamLock);
            if (m_encoder) {
                // A null frame switches the encoder to draining: it takes no more pictures and
                // hands out what it still holds.
                if (avcodec_send_frame(m_encoder, nullptr) < 0) return E_FAIL;
                const HRESULT hr = Drain();
                Close();
                if (FAILED(hr)) return hr;
            }
        }
        IPin* peer = m_out.GetConnected();
        return peer ? peer->EndOfStream() : S_OK;
    }
    void Discard() {
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
    }
    CDvOutput<CDvVideoEncoder>& Output() { return m_out; }

private:
    HRESULT Open() {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        const DvStandard& s = Standard();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
        if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
        // A positive biHeight means that the rows are stored bottom up.
        m_from = PictureSource{s.width, s.height, WORD(in->bmiHeader.biBitCount), in->bmiHeader.biHeight > 0, FrameTimeOf(s), 0};
        m_encoder = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_encoder || !m_frame || !m_packet) return E_OUTOFMEMORY;
        m_encoder->width = s.width;
        m_encoder->height = s.height;
        m_encoder->pix_fmt = s.pixels;
        // One tick is one frame, so the packets' pts are frame numbers, which Send expects. The
        // frame rate below is the same fraction turned over: 1/25 becomes 25/1.
        m_encoder->time_base = s.frameTime;
        m_encoder->framerate = AVRational{s.frameTime.den, s.frameTime.num};
        m_encoder->sample_aspect_ratio = s.aspect;
        if (avcodec_open2(m_encoder, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        // Source and target sizes are equal: the scaler only converts RGB to the standard's pixel
        // format.
        m_scaler = sws_getContext(s.width, s.height, m_from.bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, s.width, s.height, s.pixels,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) return E_OUTOFMEMORY;
        // av_frame_get_buffer works out the planes from format, width and height, so these have to
        // be set before it.
        m_frame->format = s.pixels;
        m_frame->width = s.width;
        m_frame->height = s.height;
        return av_frame_get_buffer(m_frame, 0) < 0 ? E_OUTOFMEMORY : S_OK;
    }
    // Can be called at any stage of Open and more than once: the FFmpeg calls accept null, and the
    // first three null the pointer they are given. sws_freeContext does not, hence the reset by
    // hand.
    void Close() {
        avcodec_free_context(&m_encoder);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    HRESULT Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, m_packet);
            // EAGAIN means that the encoder wants another picture first, EOF that a drained
            // encoder is empty; both end the loop normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            const HRESULT hr = m_out.Send(m_packet->data, m_packet->size, m_packet->pts);
            // Released before the result is looked at, so a failed delivery does not keep the
            // packet's data.
            av_packet_unref(m_packet);
            if (FAILED(hr)) return hr;
        }
    }

    // Made before the base takes it: not value-initialised here.
    CRITICAL_SECTION m_cs;
    // Declared ahead of the pins because they receive its address while being built; initialised
    // after them, it would overwrite whatever they had stored.
    HRESULT m_hr = S_OK;
    int m_videoFormat = DVENCODERVIDEOFORMAT_NTSC;
    CFilterInput<CDvVideoEncoder> m_in;
    CDvOutput<CDvVideoEncoder> m_out;
    // Held by Take, Ended and Discard around the encoder state below, which a streaming thread
    // uses while another thread may stop the filter.
    std::mutex m_streamLock;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    PictureSource m_from;
};

// The media libraries' DV multiplexer over a memory stream: what it writes is cut into frames.
class CDvMux final : public CBaseFilter {
public:
    CDvMux()
        : CBaseFilter("CDvMux", nullptr, (InitializeCriticalSection(&m_cs), &m_cs), CLSID_DVMux),
          m_video(this, &m_cs, &m_hr, u"Stream 0", 0),
          m_audio(this, &m_cs, &m_hr, u"Stream 1", 1),
          m_out(this, &m_cs, &m_hr) {}
    ~CDvMux() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&m_video) : n == 1 ? static_cast<CBasePin*>(&m_audio) : n == 2 ? &m_out : nullptr;
    }
    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        Discard();
        return hr;
    }

    // The standard comes from the connected picture type. Without one it falls back to the table's
    // first entry, so callers always get a valid reference.
    const DvStandard& Standard() const {
        const DvStandard* s = DvTypeStandard(&m_video.CurrentMediaType(), MEDIATYPE_Video);
        return s ? *s : kDvStandards[0];
    }
    static bool SameOutput(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& mine) { return SameDvOutput(type, mine); }
    LONG LargestPacket() const { return FrameBytes(Standard()); }
    HRESULT OutputType(AM_MEDIA_TYPE* type) const {
        // Only the picture input tells the standard, so the output has no type to offer until that
        // pin is connected.
        if (!m_video.IsConnected()) return VFW_E_NOT_CONNECTED;
        return SetDvType(type, MEDIATYPE_Interleaved, Standard());
    }
    bool TakesInput(int index, const AM_MEDIA_TYPE* type) const {
        if (index == 0) return DvTypeStandard(type, MEDIATYPE_Video) != nullptr;
        const WAVEFORMATEX* wave = WaveFormatOf(type);
        const bool pcm = type && type->subtype == MEDIASUBTYPE_PCM && wave && wave->wBitsPerSample == 16;
        const bool real = type && type->subtype == MEDIASUBTYPE_IEEE_FLOAT && wave && wave->wBitsPerSample == 32;
        // Either flag implies a wave format, so wave is not null from here on. Sound has to be
        // stereo, as 16-bit integers or 32-bit floats.
        if (!(pcm || real) || wave->nChannels != 2) return false;
        // The pictures' standard decides the rates; before they are known any of either.
        const DvStandard* s = m_video.IsConnected() ? &Standard() : nullptr;
        // With the pictures connected only their own standard's rates count; otherwise a rate
        // found in any entry will do.
        for (const DvStandard& d : kDvStandards)
            if (!s || s == &d)
                for (LONG rate : d.rates)
                    if (rate == LONG(wave->nSamplesPerSec)) return true;
        return false;
    }
    HRESULT Take(int index, IMediaSample* sample) {
        std::lock_guard<std::mutex> g(m_streamLock);
        // The failure itself is returned once, by the call that met it; later samples on either
        // input get S_FALSE and are not written.
        if (m_failed) return S_FALSE;
        HRESULT hr = m_format ? S_OK : Open();
        if (SUCCEEDED(hr)) hr = index == 0 ? WriteVideo(sample) : WriteAudio(sample);
        if (FAILED(hr)) m_failed = true;
        return hr;
    }
    HRESULT Ended(int index) {
        std::lock_guard<std::mutex> g(m_streamLock);
        (index == 0 ? m_videoEnded : m_audioEnded) = true;
        // The stream is finished by whichever input ends last, and only once. If the pictures end
        // first while sound is connected, this returns and the sound's end does the work; an
        // unconnected sound input is not waited for.
        if (!m_videoEnded || (m_audio.IsConnected() && !m_audioEnded) || m_finished) return S_OK;
        m_finished = true;
        // After a failure, or when no sample ever opened the multiplexer, there is nothing to
        // complete, but the peer is still told of the end.
        HRESULT hr = m_failed ? S_OK : m_format ? Finish() : S_OK;
        Close();
        if (FAILED(hr)) return hr;
        IPin* peer = m_out.GetConnected();
        return peer ? peer->EndOfStream() : S_OK;
    }
    void Discard() {
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
    }
    CDvOutput<CDvMux>& Output() { return m_out; }

private:
    // Called by FFmpeg from inside a write or flush, so the stream lock is already held and opaque
    // is the filter given in Open. Writes need not match frame borders: after three of 65536
    // bytes, 196608 are pending, one 144000 byte frame goes out and 52608 stay for the next call.
    static int Written(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<CDvMux*>(opaque);
        self->m_pending.insert(self->m_pending.end(), data, data + size);
        const LONG frame = FrameBytes(self->Standard());
        size_t used = 0;
        // used only moves forward here; the sent bytes are erased in one go after the loop, which
        // saves moving the rest for each frame.
        for (; self->m_pending.size() - used >= size_t(frame); used += size_t(frame)) {
            if (FAILED(self->m_out.Send(self->m_pending.data() + used, frame, self->m_sent++))) {
                self->m_pending.clear();
                // FFmpeg keeps this as the I/O context's error, through which a failed delivery
                // gets back to the writing method or to Finish.
                return AVERROR(EIO);
            }
        }
        self->m_pending.erase(self->m_pending.begin(), self->m_pending.begin() + std::ptrdiff_t(used));
        return size;
    }

    HRESULT Open() {
        const DvStandard& s = Standard();
        m_videoEnded = m_audioEnded = m_finished = m_failed = false;
        // Each new multiplexer starts at frame and sound place 0, so output times begin anew with
        // it.
        m_sent = m_nextFrame = m_soundWritten = 0;
        if (avformat_alloc_output_context2(&m_format, nullptr, "dv", nullptr) < 0 || !m_format) return E_OUTOFMEMORY;
        // Write only: there is no read and no seek function. The buffer is the context's from here
        // on and FFmpeg may replace it, so Close frees the one found there.
        m_io = avio_alloc_context(static_cast<unsigned char*>(av_malloc(65536)), 65536, 1, this, nullptr, &Written, nullptr);
        m_packet = av_packet_alloc();
        if (!m_io || !m_packet) return E_OUTOFMEMORY;
        m_format->pb = m_io;
        m_videoStream = avformat_new_stream(m_format, nullptr);
        if (!m_videoStream) return E_OUTOFMEMORY;
        AVCodecParameters* v = m_videoStream->codecpar;
        v->codec_type = AVMEDIA_TYPE_VIDEO;
        v->codec_id = AV_CODEC_ID_DVVIDEO;
        v->width = s.width;
        v->height = s.height;
        v->format = s.pixels;
        v->sample_aspect_ratio = s.aspect;
        // Picture packets are timed in whole frames and, below, sound packets in sound frames at
        // the sample rate.
        m_videoStream->time_base = s.frameTime;
        m_videoStream->avg_frame_rate = AVRational{s.frameTime.den, s.frameTime.num};
        // m_audioStream stays null without a sound input, which is how Finish knows that no
        // silence is needed.
        if (m_audio.IsConnected()) {
            const WAVEFORMATEX* wave = WaveFormatOf(&m_audio.CurrentMediaType());
            if (!wave) return VFW_E_NOT_CONNECTED;
            m_rate = LONG(wave->nSamplesPerSec);
            m_floatSound = m_audio.CurrentMediaType().subtype == MEDIASUBTYPE_IEEE_FLOAT;
            m_audioStream = avformat_new_stream(m_format, nullptr);
            if (!m_audioStream) return E_OUTOFMEMORY;
            AVCodecParameters* a = m_audioStream->codecpar;
            a->codec_type = AVMEDIA_TYPE_AUDIO;
            // Always 16-bit here, even for float input, because WriteAudio converts that first;
            // two channels of 2 bytes make the block of 4.
            a->codec_id = AV_CODEC_ID_PCM_S16LE;
            a->sample_rate = m_rate;
            av_channel_layout_default(&a->ch_layout, 2);
            a->bits_per_coded_sample = 16;
            a->block_align = 4;
            m_audioStream->time_base = AVRational{1, m_rate};
        }
        return avformat_write_header(m_format, nullptr) < 0 ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }
    HRESULT WriteVideo(IMediaSample* sample) {
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        // A sample must hold exactly one frame of the standard; more or less would shift every
        // frame border that Written cuts at.
        if (length != FrameBytes(Standard())) return VFW_E_INVALIDMEDIATYPE;
        REFERENCE_TIME start = 0, end = 0;
        const REFERENCE_TIME frameTime = FrameTimeOf(Standard());
        // A sample without times takes the next free place: with m_nextFrame 3 and 400000 per
        // frame it starts at 1200000.
        if (FAILED(sample->GetTime(&start, &end))) start = m_nextFrame * frameTime;
        if (av_new_packet(m_packet, int(length)) < 0) return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, bits, size_t(length));
        m_packet->pts = m_packet->dts = FramePlace(start, frameTime, &m_nextFrame);
        m_packet->duration = 1;
        m_packet->stream_index = m_videoStream->index;
        // This call takes over the packet's data, also when it fails, and leaves m_packet blank
        // for the next sample. It orders pictures and sound by time, so it may hold a picture back
        // until the sound has caught up.
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? E_FAIL : S_OK;
    }
    HRESULT WriteAudio(IMediaSample* sample) {
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        if (!m_floatSound) {
            // A 16-bit stereo frame has 4 bytes; a float one, below, has 8. An empty sample is
            // accepted and writes nothing.
            const LONG frames = sample->GetActualDataLength() / 4;
            return frames > 0 ? WriteSound(bits, frames) : S_OK;
        }
        // Float sound as the 16-bit samples DV holds.
        const LONG frames = sample->GetActualDataLength() / 8;
        if (frames <= 0) return S_OK;
        m_converted.resize(size_t(frames) * 2);
        for (size_t i = 0; i < m_converted.size(); ++i) {
            float v = 0.0f;
            // Copied bytewise because the sample's buffer is not known to be aligned for float.
            std::memcpy(&v, bits + 4 * i, 4);
            const long q = std::lround(double(v) * 32768.0);
            // Full scale reaches one past the 16-bit range: 1.0 becomes 32768 and is clamped to
            // 32767, while -1.0 fits as -32768 and 0.5 gives 16384.
            m_converted[i] = int16_t(std::clamp<long>(q, -32768, 32767));
        }
        return WriteSound(reinterpret_cast<const BYTE*>(m_converted.data()), frames);
    }
    // Sound frames at the next sound place; null bits: silence.
    HRESULT WriteSound(const BYTE* bits, LONGLONG frames) {
        if (av_new_packet(m_packet, int(frames * 4)) < 0) return E_OUTOFMEMORY;
        if (bits) {
            std::memcpy(m_packet->data, bits, size_t(frames) * 4);
        } else {
            // av_new_packet leaves the data unset, so silence has to be written out.
            std::memset(m_packet->data, 0, size_t(frames) * 4);
        }
        // Sound is laid end to end by count, whatever times the samples carry: after a first
        // packet of 1920 frames the next one starts at 1920.
        m_packet->pts = m_packet->dts = m_soundWritten;
        m_packet->duration = frames;
        m_packet->stream_index = m_audioStream->index;
        m_soundWritten += frames;
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? E_FAIL : S_OK;
    }
    // A frame goes out only with its share of the sound: silence to the last picture's end.
    HRESULT Finish() {
        if (m_audioStream) {
            const DvStandard& s = Standard();
            // Sound frames up to the end of the last picture, rounded up so that the last picture
            // is fully covered. Ten frames of 1/25 s at 48000 need 19200; with 18000 written, 1200
            // of silence follow. One frame of 1001/30000 s needs 1601.6, so 1602.
            const LONGLONG needed = av_rescale_rnd(m_nextFrame * s.frameTime.num, m_rate, s.frameTime.den, AV_ROUND_UP);
            if (needed > m_soundWritten) {
                const HRESULT hr = WriteSound(nullptr, needed - m_soundWritten);
                if (FAILED(hr)) return hr;
            }
        }
        // The trailer call first writes the packets still held for interleaving, and the flush
        // then pushes the buffered rest through Written.
        if (av_write_trailer(m_format) < 0) return E_FAIL;
        avio_flush(m_io);
        // avio_flush returns nothing, so a delivery that failed during it shows only in the
        // context's error.
        return m_io->error < 0 ? E_FAIL : S_OK;
    }
    void Close() {
        // This frees the streams too, so both stream pointers are cleared with it. It does not
        // free an I/O context the caller supplied; that is done below.
        if (m_format) avformat_free_context(m_format);
        m_format = nullptr;
        m_videoStream = m_audioStream = nullptr;
        // avio_context_free does not free the buffer, so it goes first, while the context can
        // still be reached.
        if (m_io) av_freep(&m_io->buffer);
        avio_context_free(&m_io);
        av_packet_free(&m_packet);
        m_pending.clear();
    }

    // Made before the base takes it: not value-initialised here.
    CRITICAL_SECTION m_cs;
    HRESULT m_hr = S_OK;
    CFilterInput<CDvMux> m_video;
    CFilterInput<CDvMux> m_audio;
    CDvOutput<CDvMux> m_out;
    // Both inputs' streaming threads, one at a time.
    std::mutex m_streamLock;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    LONG m_rate = 0;
    bool m_floatSound = false;
    std::vector<int16_t> m_converted;
    // m_nextFrame is the place after the last picture put in, m_soundWritten the stereo frames put
    // in, and m_sent the frames that came out. The first and last differ while the multiplexer
    // holds pictures back.
    LONGLONG m_nextFrame = 0, m_soundWritten = 0, m_sent = 0;
    std::vector<uint8_t> m_pending;  // written, not yet a whole frame
    bool m_videoEnded = false, m_audioEnded = false, m_finished = false, m_failed = false;
};

template <class T>
HRESULT MakeFilter(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    auto* f = new (std::nothrow) T();
    *filter = f;
    if (!f) return E_OUTOFMEMORY;
    // A new object's count is 0; this is the one reference the caller receives.
    f->NonDelegatingAddRef();
    return S_OK;
}

// Turns a filter maker into the function a class factory calls. QueryInterface adds the caller's
// reference and Release drops the maker's, so a filter that lacks the requested interface is
// deleted here.
template <HRESULT (*Make)(IBaseFilter**)>
HRESULT MakeFace(REFIID riid, void** object) {
    IBaseFilter* filter = nullptr;
    HRESULT hr = Make(&filter);
    if (FAILED(hr)) return hr;
    hr = filter->QueryInterface(riid, object);
    filter->Release();
    return hr;
}

}  // namespace

HRESULT CreateDvVideoEncoder(IBaseFilter** filter) { return MakeFilter<CDvVideoEncoder>(filter); }
HRESULT CreateDvMux(IBaseFilter** filter) { return MakeFilter<CDvMux>(filter); }

void RegisterDvFilterClasses() {
    // The factories are static because the registration keeps using them after this function
    // returns.
    static CStaticClassFactory<&MakeFace<&CreateDvVideoEncoder>> encoder;
    static CStaticClassFactory<&MakeFace<&CreateDvMux>> mux;
    static std::once_flag registered;
    // Repeated or simultaneous calls register the classes once. The cookies are not kept, so
    // nothing here revokes the registration.
    std::call_once(registered, [] {
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_DVVideoEnc, &encoder, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        CoRegisterClassObject(CLSID_DVMux, &mux, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
}
