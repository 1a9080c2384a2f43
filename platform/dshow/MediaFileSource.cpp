/*
 * Reads media files with libavformat and decodes their sound with libavcodec, as two filters
 * joined by a packet type of their own. Opening a file gives each usable sound or picture stream
 * an output pin whose format block carries the codec's parameters. While running, the source reads
 * packets one by one and sends each, behind a PacketHeader, to the connected pin of its stream.
 * The decoder opens its codec from the format block at connection, rebuilds each packet, cuts the
 * frames to the window the header carries and delivers interleaved 32-bit float. The functions
 * after the filters create them, convert wave formats and samples, attach a decoder to a pin and
 * describe a file's sound without a graph.
 */
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/WaveMediaType.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CodedPacket.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/win/NativePath.h"

#include "platform/dshow/AvCalls.h"

DEFINE_GUID_VALUE(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID_VALUE(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// The source offers this subtype together with the format type below, and the decoder's input
// refuses a type that lacks either of them.
DEFINE_GUID_VALUE(MEDIASUBTYPE_CodedPackets, 0xA7B1C3E4, 0x5D41, 0x4F0A, 0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10);
DEFINE_GUID_VALUE(FORMAT_CodedPackets, 0xA7B1C3E5, 0x5D41, 0x4F0A, 0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10);

namespace {

// A seek lands this far before the start, so that decoders that need frames before it (a bit
// reservoir, overlapping windows) have them; the decoder drops them.
constexpr LONGLONG kSeekPreroll = 5000000;

// Bytes in one coded buffer, the PacketHeader included. A packet that does not fit fails the
// stream; it is not split.
constexpr LONG kCodedBuffer = 1 << 20;
// Sample frames in one decoded buffer. Longer codec frames are cut, so one of 10000 samples goes
// out as 4096, 4096 and 1808.
constexpr LONG kDecodedFrames = 4096;

// Converts stream ticks to units of 100 ns: 24000 ticks of 1/48000 s give 5000000. A missing time
// counts as 0, so callers cannot tell it from a real 0.
LONGLONG ToRefTime(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(value, base, AVRational{1, 10000000});
}

// ---- Source ---------------------------------------------------------------------------------

class CMediaFileSource;

// One stream of the file. The pin keeps its own copy of the format block, so it can offer its type
// without touching the demuxer.
class CCodedPin final : public CBaseOutputPin {
public:
    CCodedPin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR name, int stream,
              std::vector<BYTE> format, const GUID& major);
    // Only the major type and subtype are compared; the format block is left for the receiving pin
    // to check.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type && type->majortype == m_major && type->subtype == MEDIASUBTYPE_CodedPackets ? S_OK : S_FALSE;
    }
    // There is one type, at position 0. Its format block is a fresh CoTaskMemAlloc copy that the
    // caller frees; if the allocation fails, cbFormat is still 0 beside the null pointer.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0 || !type) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = AM_MEDIA_TYPE{};
        type->majortype = m_major;
        type->subtype = MEDIASUBTYPE_CodedPackets;
        type->formattype = FORMAT_CodedPackets;
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(m_format.size()));
        if (!type->pbFormat) return E_OUTOFMEMORY;
        std::memcpy(type->pbFormat, m_format.data(), m_format.size());
        type->cbFormat = ULONG(m_format.size());
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        ALLOCATOR_PROPERTIES want{4, kCodedBuffer, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may grant less than it was asked for. DeliverPacket checks packets against
        // kCodedBuffer and not against the sample's real size, so smaller buffers have to fail the
        // connection here.
        return actual.cbBuffer < kCodedBuffer ? E_FAIL : S_OK;
    }
    int Stream() const { return m_stream; }

private:
    int m_stream;
    std::vector<BYTE> m_format;
    GUID m_major;
};

// The demuxing source. Open fills the context, the packet and the pins, and Rewind and DeliverNext
// then work on them. The pins stay owned by m_pins, so GetPin gives out borrowed pointers.
class CMediaFileSource final : public CStreamingSource, public IFileSourceFilter {
public:
    explicit CMediaFileSource(const CLSID& classId = CLSID_MediaFileSource)
        : CStreamingSource("CMediaFileSource", classId) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IFileSourceFilter && object) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
        return CStreamingSource::NonDelegatingQueryInterface(riid, object);
    }
    // A source made without a file takes its file here, once; its pins come with it.
    STDMETHODIMP Load(LPCWSTR path, const AM_MEDIA_TYPE*) override {
        if (!path) return E_POINTER;
        CDsAutoLock lock(&m_cs);
        // Both are tested because Open called directly sets the context but leaves m_path empty. A
        // second file is refused, as the pins already describe the first.
        if (m_ctx || !m_path.empty()) return E_UNEXPECTED;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        m_path = path;
        const HRESULT hr = Open(path);
        if (FAILED(hr)) {
            // Nothing half open stays: the source may be asked again, for another file.
            m_pins.clear();
            if (m_packet) av_packet_free(&m_packet);
            if (m_ctx) avformat_close_input(&m_ctx);
            m_path.clear();
        }
        return hr;
    }
    // The caller frees the string with CoTaskMemFree. Only Load records a path, so a source
    // without one answers S_OK with a null path.
    STDMETHODIMP GetCurFile(LPWSTR* path, AM_MEDIA_TYPE* type) override {
        if (!path) return E_POINTER;
        *path = nullptr;
        if (type) *type = AM_MEDIA_TYPE{};
        if (m_path.empty()) return S_OK;
        *path = static_cast<LPWSTR>(CoTaskMemAlloc((m_path.size() + 1) * sizeof(char16_t)));
        if (!*path) return E_OUTOFMEMORY;
        std::copy(m_path.c_str(), m_path.c_str() + m_path.size() + 1, *path);
        return S_OK;
    }
    ~CMediaFileSource() override {
        // This comes first because DeliverNext uses the pins, the packet and the context that the
        // next lines free.
        EndThread();
        m_pins.clear();
        if (m_packet) av_packet_free(&m_packet);
        if (m_ctx) avformat_close_input(&m_ctx);
    }

    // Probes the file and builds its pins. On failure the context, the packet or some pins may be
    // left behind; Load clears them itself, and otherwise the destructor does.
    HRESULT Open(LPCWSTR path) {
        std::string native;
        if (!talvo::win::ResolveNativePath(path, &native)) return VFW_E_NOT_FOUND;
        // Asked separately because any failure of the open below is reported as an unknown file
        // type, which would hide that the file is simply missing.
        if (access(native.c_str(), F_OK) != 0) return VFW_E_NOT_FOUND;
        if (avformat_open_input(&m_ctx, native.c_str(), nullptr, nullptr) < 0) {
            m_ctx = nullptr;
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        // Reads ahead in the file to fill in parameters that the container's header leaves out, so
        // it has to run before the stream checks in the loop.
        if (avformat_find_stream_info(m_ctx, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
        m_packet = av_packet_alloc();
        if (!m_packet) return E_OUTOFMEMORY;
        for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
            const AVStream* st = m_ctx->streams[i];
            const AVCodecParameters* p = st->codecpar;
            const bool audio = p->codec_type == AVMEDIA_TYPE_AUDIO;
            if (!audio && p->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            // These are the limits CDecoderInput::CheckMediaType applies to rate and channels, so
            // a sound stream it would refuse on those grounds gets no pin.
            if (audio && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0 || p->ch_layout.nb_channels > 32))
                continue;
            // Rules out a negative size, which would turn into a huge one in the size_t cast
            // below, and caps the block at 16 MiB of codec data.
            if (p->extradata_size < 0 || p->extradata_size > (1 << 24)) continue;
            std::vector<BYTE> format(sizeof(MediaCodedFormat) + size_t(p->extradata_size));
            MediaCodedFormat f{};
            f.codecId = LONG(p->codec_id);
            f.codecTag = LONG(p->codec_tag);
            f.sampleRate = p->sample_rate;
            f.channels = p->ch_layout.nb_channels;
            // The layout's union holds a speaker mask only in native order. A 0 tells the decoder
            // to choose the default layout for the channel count.
            f.channelMask = p->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? LONGLONG(p->ch_layout.u.mask) : 0;
            f.blockAlign = p->block_align;
            f.bitsPerCodedSample = p->bits_per_coded_sample;
            f.bitsPerRawSample = p->bits_per_raw_sample;
            // The codec parameters have one format field: a sample format for sound and a pixel
            // format for pictures. It is stored under both names, and the pin's major type tells
            // which one has a meaning.
            f.sampleFormat = p->format;
            f.frameSize = p->frame_size;
            f.bitRate = p->bit_rate;
            f.timeBaseNum = st->time_base.num;
            f.timeBaseDen = st->time_base.den;
            f.extraSize = p->extradata_size;
            f.width = p->width;
            f.height = p->height;
            // The average rate is preferred, with the demuxer's estimated base rate as the
            // fallback. If that has no positive denominator either, both parts are stored as 0,
            // meaning no rate.
            const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                            : st->r_frame_rate;
            f.frameRateNum = rate.den > 0 ? rate.num : 0;
            f.frameRateDen = rate.den > 0 ? rate.den : 0;
            f.pixelFormat = p->format;
            // The stream's own length in units of 100 ns, 0 when unknown: 450000 ticks of 1/90000
            // s give 50000000.
            f.streamDuration = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? ToRefTime(st->duration, st->time_base) : 0;
            std::memcpy(format.data(), &f, sizeof f);
            // The codec's extra data follows the fixed part directly, and extraSize tells the
            // reader how far it goes.
            if (p->extradata_size) std::memcpy(format.data() + sizeof f, p->extradata, size_t(p->extradata_size));
            char buf[32];
            // The number is the stream's index in the file, which keeps pin names distinct. The
            // text is plain ASCII, so widening it character by character below is enough.
            std::snprintf(buf, sizeof buf, "%s %u", audio ? "Audio" : "Video", i);
            std::u16string name(buf, buf + std::strlen(buf));
            HRESULT hr = S_OK;
            auto pin = std::make_unique<CCodedPin>(this, &m_cs, &hr, name.c_str(), int(i), std::move(format),
                                                   audio ? MEDIATYPE_Audio : MEDIATYPE_Video);
            m_pins.push_back(std::move(pin));
        }
        if (m_pins.empty()) return VFW_E_UNSUPPORTED_STREAM;
        return S_OK;
    }

    int GetPinCount() override { return int(m_pins.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && size_t(n) < m_pins.size() ? m_pins[size_t(n)].get() : nullptr; }

protected:
    // Reads one packet and sends it to its pin. S_FALSE reports the end of the run, either because
    // the file has no more to give or because a packet lies at or past the stop position.
    HRESULT DeliverNext() override {
        const int r = av_read_frame(m_ctx, m_packet);
        if (r == AVERROR_EOF) return S_FALSE;
        // A read that fails before the end: what was delivered stands, unless the file is damaged.
        if (r < 0) return r == AVERROR(EIO) ? VFW_E_INVALID_FILE_FORMAT : S_FALSE;
        HRESULT hr = S_OK;
        // Null for a stream without a connected pin; its packet is read and dropped.
        CCodedPin* pin = PinFor(m_packet->stream_index);
        const AVStream* st = m_ctx->streams[m_packet->stream_index];
        // Times are counted from the stream's origin: with a start_time of 1105 ticks, a packet
        // whose pts is 1105 is at 0.
        const LONGLONG at = ToRefTime(m_packet->pts, st->time_base) - Origin(st);
        if (pin && StopPosition() >= 0 && at >= StopPosition()) {
            hr = S_FALSE;
        } else if (pin) {
            hr = DeliverPacket(pin, m_packet, at, st);
            // Only sound packets move the position, and they move it to their end: a packet at 2 s
            // that lasts 0.5 s sets it to 2.5 s.
            if (SUCCEEDED(hr) && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                AdvancePosition(at + ToRefTime(m_packet->duration, st->time_base));
        }
        // The packet object is used again for the next read, so its data is let go here on every
        // path that follows a successful read, delivered or not.
        av_packet_unref(m_packet);
        return hr;
    }
    // Places the demuxer for a new run from StartPosition. Landing too early is fine, landing too
    // late is not, because the decoder can drop samples but cannot recover missing ones.
    void Rewind() override {
        if (!m_ctx) return;
        const LONGLONG start = StartPosition();
        if (start > 0) {
            // At or before the start; the decoder drops what comes before it.
            const int64_t origin = m_ctx->start_time == AV_NOPTS_VALUE ? 0 : m_ctx->start_time;
            // Stream index -1 below means that times are in AV_TIME_BASE units, here microseconds
            // from the file's own start. A start of 20000000 (2 s) less the preroll is 15000000,
            // which gives 1500000; a start within the first half second is clamped to 0.
            const int64_t ts = origin + av_rescale(std::max<LONGLONG>(start - kSeekPreroll, 0), AV_TIME_BASE, 10000000);
            // The target is also the upper bound, so the seek may land before it but not after it.
            if (avformat_seek_file(m_ctx, -1, std::numeric_limits<int64_t>::min(), ts, ts, 0) >= 0) return;
        }
        // From the top when the file cannot seek: the decoder still drops up to the start.
        av_seek_frame(m_ctx, -1, 0, AVSEEK_FLAG_BACKWARD);
    }
    // Any position will do once a file is open, since Rewind falls back to reading from the top.
    HRESULT CanStartAt(LONGLONG) override { return m_ctx ? S_OK : E_UNEXPECTED; }
    // Converts the container's microseconds to units of 100 ns, so 1500000 becomes 15000000. A
    // missing or non-positive length is E_FAIL, not a length of 0.
    HRESULT Duration(LONGLONG* duration) override {
        if (!m_ctx || m_ctx->duration == AV_NOPTS_VALUE || m_ctx->duration <= 0) return E_FAIL;
        *duration = av_rescale(m_ctx->duration, 10000000, AV_TIME_BASE);
        return S_OK;
    }

    // Gives units per second as a fraction, for example 30000/1001 for frames or 48000/1 for
    // samples. The first matching stream decides; if that is a picture stream without a rate, the
    // answer is false and later streams are not tried.
    bool FormatRate(const GUID& format, LONGLONG* num, LONGLONG* den) override {
        if (!m_ctx) return false;
        for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
            const AVStream* st = m_ctx->streams[i];
            const AVCodecParameters* p = st->codecpar;
            // An attached picture, such as cover art, is a single still and has no frame rate to
            // offer.
            if (format == TIME_FORMAT_FRAME && p->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                const AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                              : st->r_frame_rate;
                if (r.num <= 0 || r.den <= 0) return false;
                *num = r.num;
                *den = r.den;
                return true;
            }
            if (format == TIME_FORMAT_SAMPLE && p->codec_type == AVMEDIA_TYPE_AUDIO && p->sample_rate > 0) {
                *num = p->sample_rate;
                *den = 1;
                return true;
            }
        }
        return false;
    }

private:
    // Searches by stream index because a pin's position can differ from it: if stream 0 holds
    // subtitles and stream 1 sound, the sound pin is at position 0.
    CCodedPin* PinFor(int stream) {
        for (auto& p : m_pins)
            if (p->Stream() == stream && p->IsConnected()) return p.get();
        return nullptr;
    }

    // Media time 0 of a stream: where its sound begins (an encoder's delay may put it later).
    static LONGLONG Origin(const AVStream* st) {
        // A start before 0 is not used as the origin. With a start_time of -1024 the origin stays
        // 0, and the samples ahead of time 0 keep negative times.
        return st->start_time == AV_NOPTS_VALUE || st->start_time <= 0 ? 0 : ToRefTime(st->start_time, st->time_base);
    }

    // Copies a packet into one of the pin's buffers as a PacketHeader followed by the payload. The
    // header keeps pts, origin and window in the stream's own ticks, so the decoder works from
    // exact times and not from rounded 100 ns ones.
    HRESULT DeliverPacket(CCodedPin* pin, const AVPacket* pkt, LONGLONG at, const AVStream* st) {
        if (pkt->size < 0 || size_t(pkt->size) + sizeof(PacketHeader) > size_t(kCodedBuffer))
            return VFW_E_INVALID_FILE_FORMAT;
        IMediaSample* sample = nullptr;
        HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        PacketHeader h{};
        h.pts = pkt->pts;
        h.size = DWORD(pkt->size);
        size_t sideSize = 0;
        // A media sample has no place for libavcodec's side data, so the counts of samples to skip
        // at the start and discard at the end travel in the header. Decode attaches them to its
        // packet again.
        if (const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            side && sideSize >= 8) {
            h.hasSkip = 1;
            std::memcpy(&h.skipStart, side, 4);
            std::memcpy(&h.discardEnd, side + 4, 4);
        }
        const int64_t origin = st->start_time == AV_NOPTS_VALUE || st->start_time <= 0 ? 0 : st->start_time;
        h.origin = origin;
        const AVRational ref{1, 10000000};
        // A start of 0 sets no window bit, so nothing is cut at the front and samples with times
        // below 0 pass through as well.
        if (StartPosition() > 0) {
            h.window |= kWindowStart;
            // Down to the stream's tick: the frame holding the start is kept (rounding to the
            // nearest tick of a coarse time base dropped it past the middle of a frame).
            h.windowStart = origin + av_rescale_q_rnd(StartPosition(), ref, st->time_base, AV_ROUND_DOWN);
        }
        // A negative stop means there is none; 0 is a real stop position.
        if (StopPosition() >= 0) {
            h.window |= kWindowStop;
            h.windowStop = origin + av_rescale_q(StopPosition(), ref, st->time_base);
        }
        std::memcpy(data, &h, sizeof h);
        if (pkt->size) std::memcpy(data + sizeof h, pkt->data, size_t(pkt->size));
        sample->SetActualDataLength(LONG(sizeof h) + pkt->size);
        REFERENCE_TIME start = at;
        // The sample states when it starts but not when it ends.
        sample->SetTime(&start, nullptr);
        sample->SetSyncPoint((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        hr = pin->Deliver(sample);
        // Gives up the reference taken by GetDeliveryBuffer, whether or not the delivery worked;
        // otherwise the buffer would not return to the allocator.
        sample->Release();
        // A receiver that is flushing says S_FALSE: the stream goes on.
        return FAILED(hr) ? hr : S_OK;
    }

    // Non-null also means that a file is open: Load, Rewind, CanStartAt, Duration and FormatRate
    // all test it.
    AVFormatContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<std::unique_ptr<CCodedPin>> m_pins;
    std::u16string m_path;  // the file given to Load
};

CCodedPin::CCodedPin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR name, int stream,
                     std::vector<BYTE> format, const GUID& major)
    : CBaseOutputPin("CCodedPin", filter, lock, hr, name), m_stream(stream), m_format(std::move(format)),
      m_major(major) {}

// ---- Decoder --------------------------------------------------------------------------------

class CMediaAudioDecoder;

// Hands its work to the filter, which owns the codec. The back pointer holds no reference, because
// the pin is a member of that filter.
class CDecoderInput final : public CBaseInputPin {
public:
    CDecoderInput(CMediaAudioDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CMediaAudioDecoder* m_decoder;
};

// Its type comes from the codec opened through the input pin, so it has nothing to offer until the
// input is connected.
class CDecoderOutput final : public CBaseOutputPin {
public:
    CDecoderOutput(CMediaAudioDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CMediaAudioDecoder* m_decoder;
};

// The sound decoder. The codec is open from the input's SetMediaType until BreakConnect, and a
// non-zero m_channels marks that span. Each received sample runs through Decode, Drain and
// DeliverFrame before Receive returns.
class CMediaAudioDecoder final : public CBaseFilter {
public:
    CMediaAudioDecoder()
        : CBaseFilter("CMediaAudioDecoder", nullptr, &m_cs, CLSID_MediaAudioDecoder),
          m_in(this, &m_cs, &m_hr), m_out(this, &m_cs, &m_hr) {}
    ~CMediaAudioDecoder() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    int GetPinCount() override { return 2; }
    // Pin 0 has to stay the input: ConnectToAudioDecoder asks for it by that number.
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        // Once Flush has drained the codec, it takes no more packets until its buffers are
        // flushed, so the next run depends on this call. The counters below restart too, so that
        // each run is judged and timed by itself.
        if (m_ctx) avcodec_flush_buffers(m_ctx);
        m_errors = 0;
        m_frames = 0;
        m_next = 0;
        m_timed = false;
        return hr;
    }

    // Builds the codec from the format block, closing an earlier one first. The block's size and
    // extraSize are taken as CheckMediaType accepted them and are not tested again.
    HRESULT Open(const AM_MEDIA_TYPE* type) {
        Close();
        MediaCodedFormat f{};
        std::memcpy(&f, type->pbFormat, sizeof f);
        const AVCodec* codec = avcodec_find_decoder(AVCodecID(f.codecId));
        if (!codec) return VFW_E_TYPE_NOT_ACCEPTED;
        m_ctx = avcodec_alloc_context3(codec);
        AVCodecParameters* p = avcodec_parameters_alloc();
        if (!m_ctx || !p) {
            avcodec_parameters_free(&p);
            return E_OUTOFMEMORY;
        }
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AVCodecID(f.codecId);
        p->codec_tag = uint32_t(f.codecTag);
        p->sample_rate = f.sampleRate;
        // The mask is used only when it names exactly as many speakers as there are channels. Mask
        // 0x3 with 2 channels is stereo; the same mask with 6 channels gives way to the default
        // six-channel layout.
        if (f.channelMask && av_popcount64(uint64_t(f.channelMask)) == f.channels)
            av_channel_layout_from_mask(&p->ch_layout, uint64_t(f.channelMask));
        else
            av_channel_layout_default(&p->ch_layout, f.channels);
        p->block_align = f.blockAlign;
        p->bits_per_coded_sample = f.bitsPerCodedSample;
        p->bits_per_raw_sample = f.bitsPerRawSample;
        p->format = f.sampleFormat;
        p->frame_size = f.frameSize;
        p->bit_rate = f.bitRate;
        if (f.extraSize > 0) {
            // libavcodec may read past the end of the extra data, so it needs zeroed padding
            // there. The memory has to come from an av_ allocator because avcodec_parameters_free
            // releases it.
            p->extradata = static_cast<uint8_t*>(av_mallocz(size_t(f.extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) {
                avcodec_parameters_free(&p);
                return E_OUTOFMEMORY;
            }
            std::memcpy(p->extradata, type->pbFormat + sizeof f, size_t(f.extraSize));
            p->extradata_size = f.extraSize;
        }
        // The context takes copies of the parameters, so they can be freed at once, whatever the
        // result.
        int r = avcodec_parameters_to_context(m_ctx, p);
        avcodec_parameters_free(&p);
        if (r >= 0) {
            // Tells the codec the unit of the packets' pts, and Window and DeliverFrame convert
            // times with it too. The fallback to 1 keeps a zero denominator out of those
            // conversions.
            m_ctx->pkt_timebase = AVRational{f.timeBaseNum > 0 ? f.timeBaseNum : 1, f.timeBaseDen > 0 ? f.timeBaseDen : 1};
            r = avcodec_open2(m_ctx, codec, nullptr);
        }
        if (r < 0) {
            Close();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        m_channels = f.channels;
        m_rate = f.sampleRate;
        m_mask = f.channelMask;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame) {
            Close();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // May be called again and again: the av_ free functions set the pointers to null. With
    // m_channels at 0, OutputType refuses, so the old rate and mask are not read.
    void Close() {
        if (m_ctx) avcodec_free_context(&m_ctx);
        if (m_packet) av_packet_free(&m_packet);
        if (m_frame) av_frame_free(&m_frame);
        m_channels = 0;
    }

    // The float type the decoder gives: plain below three channels, else with the speaker mask.
    HRESULT OutputType(AM_MEDIA_TYPE* type) const {
        if (!m_channels) return VFW_E_NOT_CONNECTED;
        // A mask that does not name each channel once gives no speakers.
        const DWORD mask = m_mask && av_popcount64(uint64_t(m_mask)) == m_channels ? DWORD(m_mask) : 0;
        CChannelMaskLayout layout(mask);
        return SetWaveMediaTypeFormat(type, m_channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_IEEE_FLOAT,
                                      WORD(m_channels), DWORD(m_rate), 32, &layout);
    }
    LONG Channels() const { return m_channels; }

    // Undoes DeliverPacket: reads the header, rebuilds the packet and sends it to the codec. The
    // window and the origin come with each packet, so no separate call is needed when a run uses
    // other limits.
    HRESULT Decode(IMediaSample* sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        PacketHeader h{};
        // A sample too short for a header is passed over without an error, while a header that
        // claims more payload than the sample holds fails below, before anything is copied.
        if (!data || length < LONG(sizeof h)) return S_OK;
        std::memcpy(&h, data, sizeof h);
        if (size_t(h.size) + sizeof h > size_t(length)) return VFW_E_INVALID_FILE_FORMAT;
        m_window = h.window;
        m_windowStart = h.windowStart;
        m_windowStop = h.windowStop;
        m_origin = h.origin;
        // The payload is copied because av_new_packet adds the padding the codec may read past the
        // end; a sample's buffer does not promise any.
        if (av_new_packet(m_packet, int(h.size)) < 0) return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, data + sizeof h, h.size);
        m_packet->pts = h.pts;
        if (h.hasSkip) {
            // libavcodec's layout for this side data: two 32-bit counts, then two reason bytes,
            // which stay 0.
            uint8_t* side = av_packet_new_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (side) {
                std::memset(side, 0, 10);
                std::memcpy(side, &h.skipStart, 4);
                std::memcpy(side + 4, &h.discardEnd, 4);
            }
        }
        const int r = avcodec_send_packet(m_ctx, m_packet);
        av_packet_unref(m_packet);
        // A damaged packet loses its frames only; decoding goes on with the next.
        if (r < 0 && r != AVERROR(EAGAIN)) ++m_errors;
        return Drain();
    }
    // A null packet starts draining, so the codec gives up the frames it was still holding back.
    // Stop has to reset the codec before it can decode again.
    HRESULT Flush() {
        if (!m_ctx) return S_OK;
        avcodec_send_packet(m_ctx, nullptr);
        return Drain();
    }
    // True only if there were errors and not a single frame came out. One decoded frame is enough
    // to count a damaged stream as playable, and an empty stream without errors is no failure.
    bool NothingDecoded() const { return m_frames == 0 && m_errors > 0; }

private:
    // Takes frames until the codec wants more input or is fully drained. One packet may give no
    // frame or several, so this runs after each packet. A decoding error is only counted, but a
    // failed delivery is returned.
    HRESULT Drain() {
        for (;;) {
            const int r = avcodec_receive_frame(m_ctx, m_frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) {
                ++m_errors;
                return S_OK;
            }
            const HRESULT hr = DeliverFrame(m_frame);
            av_frame_unref(m_frame);
            if (FAILED(hr)) return hr;
        }
    }

    // Returns one sample as a float with full scale at 1.0: 64 in unsigned 8-bit gives -0.5, 16384
    // in 16-bit gives 0.5. A format not listed gives silence.
    static float Value(const AVFrame* f, int channel, int i, int channels) {
        const auto fmt = AVSampleFormat(f->format);
        const bool planar = av_sample_fmt_is_planar(fmt);
        // Planar formats have one plane per channel, and extended_data also reaches those past the
        // eighth, which the frame's data array cannot hold.
        const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
        // Packed samples are interleaved: channel 1 of sample 10 in a stereo frame is at 10 * 2 +
        // 1 = 21.
        const size_t at = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(channel);
        switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_U8: return (float(base[at]) - 128.0f) / 128.0f;
            case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t*>(base)[at]) / 32768.0f;
            case AV_SAMPLE_FMT_S32: return float(double(reinterpret_cast<const int32_t*>(base)[at]) / 2147483648.0);
            case AV_SAMPLE_FMT_S64:
                return float(double(reinterpret_cast<const int64_t*>(base)[at]) / 9223372036854775808.0);
            case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
            case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(base)[at]);
            default: return 0.0f;
        }
    }

    // The frame's first and last sample to hand on, as the run's window leaves them.
    void Window(const AVFrame* frame, int* first, int* last) {
        *first = 0;
        *last = frame->nb_samples;
        const AVRational rate{1, frame->sample_rate > 0 ? frame->sample_rate : m_rate};
        // A frame's own time resets the running index. A frame without one continues where the
        // last ended, so after a 1024-sample frame at 48000 it is placed at 49024.
        if (frame->pts != AV_NOPTS_VALUE) {
            m_next = av_rescale_q(frame->pts, m_ctx->pkt_timebase, rate);
            m_timed = true;
        }
        const int64_t at = m_next;
        m_at = at;
        m_next += frame->nb_samples;
        // Until some frame has stated a time, the window cannot be placed against the samples, so
        // the whole frame is kept.
        if (!m_timed) return;
        // With the start at sample 48000, a 1024-sample frame at 47616 gets first = 384. A frame
        // wholly before the start gets first = 1024, equal to last, and nothing of it is
        // delivered.
        if (m_window & kWindowStart) {
            const int64_t begin = av_rescale_q(m_windowStart, m_ctx->pkt_timebase, rate);
            *first = int(std::clamp<int64_t>(begin - at, 0, frame->nb_samples));
        }
        // With the end at sample 96000, a frame at 95744 keeps its first 256 samples, and a frame
        // wholly after the end keeps none.
        if (m_window & kWindowStop) {
            const int64_t end = av_rescale_q(m_windowStop, m_ctx->pkt_timebase, rate);
            *last = int(std::clamp<int64_t>(end - at, 0, frame->nb_samples));
        }
    }

    HRESULT DeliverFrame(const AVFrame* frame) {
        const int have = frame->ch_layout.nb_channels;
        if (have <= 0 || frame->nb_samples <= 0) return S_OK;
        // Counted before trimming, so frames that decode well but lie outside the window still
        // keep NothingDecoded from reporting a failure.
        ++m_frames;
        int first = 0, last = 0;
        Window(frame, &first, &last);
        const int channels = m_channels;
        for (int at = first; at < last; at += kDecodedFrames) {
            // DecideBufferSize made each buffer large enough for kDecodedFrames frames of all
            // channels, and this limit is what keeps the copy inside it.
            const int n = std::min(kDecodedFrames, last - at);
            IMediaSample* out = nullptr;
            HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* data = nullptr;
            out->GetPointer(&data);
            float* dst = reinterpret_cast<float*>(data);
            // The connected type fixes the channel count, but a frame may bring another one:
            // missing channels are filled with silence and extra ones are left out.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    dst[size_t(i) * size_t(channels) + size_t(c)] = c < have ? Value(frame, c, at + i, have) : 0.0f;
            out->SetActualDataLength(LONG(size_t(n) * size_t(channels) * 4));
            if (m_timed) {
                // Media times of the frames handed on, from the stream's own times.
                const AVRational rate{1, frame->sample_rate > 0 ? frame->sample_rate : m_rate}, ref{1, 10000000};
                // Both times come from sample indexes and not from adding up lengths, so rounding
                // does not build up and each piece ends exactly where the next begins. At 48000 Hz
                // with origin 0, index 48384 gives 10080000.
                const int64_t zero = av_rescale_q(m_origin, m_ctx->pkt_timebase, rate);
                REFERENCE_TIME start = av_rescale_q(m_at + at - zero, rate, ref);
                REFERENCE_TIME end = av_rescale_q(m_at + at + n - zero, rate, ref);
                out->SetTime(&start, &end);
            }
            hr = m_out.Deliver(out);
            out->Release();
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    CRITICAL_SECTION m_cs{};
    HRESULT m_hr = S_OK;
    // Members are built in the order they are declared. This one has to follow m_cs, whose braces
    // would otherwise clear an initialized section, and precede the pins, which receive its
    // address.
    struct CsInit {
        explicit CsInit(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
    } m_csInit{&m_cs};
    CDecoderInput m_in;
    CDecoderOutput m_out;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    LONG m_channels = 0;
    LONG m_rate = 0;
    LONGLONG m_mask = 0;
    // This and m_frames cover one run; Stop sets them back to 0.
    LONG m_errors = 0;
    LONG m_frames = 0;
    // Which of the two limits below apply, as the last packet's header gave them. The limits are
    // in packet ticks and have no meaning while their bit is unset.
    DWORD m_window = 0;
    LONGLONG m_windowStart = 0;
    LONGLONG m_windowStop = 0;
    int64_t m_next = 0;  // the next decoded sample's index, from the frames' times
    int64_t m_at = 0;    // the index of the frame being handed on
    LONGLONG m_origin = 0;
    // Set once a frame of this run has stated a time. Before that, frames are neither trimmed nor
    // given media times.
    bool m_timed = false;

public:
    CDecoderOutput& Output() { return m_out; }
};

CDecoderInput::CDecoderInput(CMediaAudioDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CDecoderInput", filter, lock, hr, u"In"), m_decoder(filter) {}

HRESULT CDecoderInput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_CodedPackets ||
        type->formattype != FORMAT_CodedPackets || !type->pbFormat || type->cbFormat < sizeof(MediaCodedFormat))
        return S_FALSE;
    MediaCodedFormat f{};
    std::memcpy(&f, type->pbFormat, sizeof f);
    // The test above has made sure that cbFormat covers the fixed part, so the subtraction cannot
    // wrap. Open relies on this check when it copies the extra data.
    if (f.extraSize < 0 || size_t(f.extraSize) > type->cbFormat - sizeof f) return S_FALSE;
    if (f.channels <= 0 || f.channels > 32 || f.sampleRate <= 0) return S_FALSE;
    // A codec this libavcodec build cannot decode is refused at connection, not later in the run.
    return avcodec_find_decoder(AVCodecID(f.codecId)) ? S_OK : S_FALSE;
}

HRESULT CDecoderInput::SetMediaType(const AM_MEDIA_TYPE* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    // The codec opens at connection and not at run time, because the output pin needs its channels
    // and rate to offer a type. If it fails to open, setting the type fails.
    return m_decoder->Open(type);
}

HRESULT CDecoderInput::BreakConnect() {
    // Closing the codec also sets the channel count to 0, so the output pin stops offering the old
    // type.
    m_decoder->Close();
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CDecoderInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, including S_FALSE, goes back to the sender unchanged, and the sample is
    // not decoded.
    if (hr != S_OK) return hr;
    hr = m_decoder->Decode(sample);
    // A stopped receiver or buffers taken back mean the graph is stopping, not that the stream failed.
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
        m_bRunTimeError = TRUE;
        NotifyGraph(m_decoder, EC_ERRORABORT, LONG_PTR(hr));
    }
    return hr;
}

STDMETHODIMP CDecoderInput::EndOfStream() {
    if (CheckStreaming() != S_OK) return S_OK;
    // Frames still held in the codec have to go out before the end is passed on. If that fails, or
    // the stream gave nothing but errors, the graph is told to abort and the receiver gets no end
    // of stream.
    HRESULT hr = m_decoder->Flush();
    if (SUCCEEDED(hr) && m_decoder->NothingDecoded()) hr = VFW_E_INVALID_FILE_FORMAT;
    if (FAILED(hr)) {
        NotifyGraph(m_decoder, EC_ERRORABORT, LONG_PTR(hr));
        return hr;
    }
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->EndOfStream() : S_OK;
}

STDMETHODIMP CDecoderInput::BeginFlush() {
    // This pin enters its flushing state before the receiver is told. Without a connected receiver
    // there is nothing more to do.
    CBaseInputPin::BeginFlush();
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->BeginFlush() : S_OK;
}

STDMETHODIMP CDecoderInput::EndFlush() {
    CBaseInputPin::EndFlush();
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->EndFlush() : S_OK;
}

CDecoderOutput::CDecoderOutput(CMediaAudioDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("CDecoderOutput", filter, lock, hr, u"Out"), m_decoder(filter) {}

HRESULT CDecoderOutput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* w = WaveFormatOf(type);
    if (!w || w->nChannels != m_decoder->Channels()) return S_FALSE;
    AM_MEDIA_TYPE own{};
    if (FAILED(m_decoder->OutputType(&own))) return S_FALSE;
    // The filter converts nothing, so a proposed type has to match its own byte for byte; another
    // rate, sample size or speaker mask is refused.
    const bool same = type->cbFormat == own.cbFormat && std::memcmp(type->pbFormat, own.pbFormat, own.cbFormat) == 0;
    FreeMediaType(own);
    return same ? S_OK : S_FALSE;
}

HRESULT CDecoderOutput::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0 || !type) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return m_decoder->OutputType(type);
}

HRESULT CDecoderOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    // Four bytes per float sample: stereo needs 4096 * 4 * 2 = 32768 bytes. DeliverFrame fills
    // buffers up to this size without asking how large they are, so a smaller grant is refused
    // below.
    const LONG bytes = kDecodedFrames * 4 * std::max<LONG>(m_decoder->Channels(), 1);
    ALLOCATOR_PROPERTIES want{4, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

// Takes a reference for the caller, who has to release it.
template <class T>
HRESULT Hand(T* filter, IBaseFilter** out) {
    filter->NonDelegatingAddRef();
    *out = filter;
    return S_OK;
}

}  // namespace

HRESULT CreateMediaFileSource(LPCWSTR path, IBaseFilter** filter) {
    return CreateOpenedSource<CMediaFileSource>(path, filter);
}

HRESULT CreateMediaFileSourceOfClass(LPCWSTR path, REFCLSID classId, IBaseFilter** filter) {
    return CreateOpenedSource<CMediaFileSource>(path, filter, classId);
}

// Makes a source that has no pins yet; they appear when its Load is given a file.
HRESULT CreateUnloadedMediaFileSource(REFCLSID classId, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    auto* s = new (std::nothrow) CMediaFileSource(classId);
    if (!s) return E_OUTOFMEMORY;
    return Hand(s, filter);
}

// The same source under another class id; the file is read in the same way.
HRESULT CreateQuickTimeSource(LPCWSTR path, IBaseFilter** filter) {
    return CreateMediaFileSourceOfClass(path, CLSID_QuickTimeSource, filter);
}

HRESULT CreateMediaAudioDecoder(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    auto* d = new (std::nothrow) CMediaAudioDecoder();
    if (!d) return *filter = nullptr, E_OUTOFMEMORY;
    return Hand(d, filter);
}

SourceFilterMaker MediaFileSourceMaker() { return &CreateMediaFileSource; }
DecoderMaker MediaDecoderMaker() { return &CreateMediaAudioDecoder; }

// Scales integer samples to -1.0 up to just under 1.0 and returns floats as they are. The copies
// through memcpy allow p to be unaligned. Eight bytes are read as a double whatever isFloat says,
// and an unlisted size gives 0.
double ReadWaveSample(const BYTE* p, DWORD bytes, bool isFloat) {
    switch (bytes) {
        case 1: return (int(p[0]) - 128) / 128.0;  // 8-bit PCM is unsigned
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v / 32768.0;
        }
        // The three bytes go into the top of a 32-bit value, and the shift back down extends the
        // sign: FF FF FF becomes -1, not 16777215.
        case 3: return (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0;
        case 4: {
            if (isFloat) {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            }
            int32_t v;
            std::memcpy(&v, p, 4);
            return v / 2147483648.0;
        }
        case 8: {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        default: return 0.0;
    }
}

HRESULT SetWaveMediaType(AM_MEDIA_TYPE* type, const WAVEFORMATEX* format) {
    if (!type || !format) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    const bool ext = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    // The copy below reads a whole WAVEFORMATEXTENSIBLE from the caller's pointer, so the format
    // has to declare at least the 22 bytes that follow the basic part.
    if (ext && format->cbSize < 22) return E_INVALIDARG;
    const size_t size = ext ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!type->pbFormat) return E_OUTOFMEMORY;
    std::memset(type->pbFormat, 0, size);
    std::memcpy(type->pbFormat, format, size);
    // Only the basic part was copied, so the count of extra bytes must not promise any after it.
    if (!ext) reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->cbSize = 0;
    type->cbFormat = ULONG(size);
    type->majortype = MEDIATYPE_Audio;
    type->subtype = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT
                    : ext ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat
                          : MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = format->nBlockAlign;
    return S_OK;
}

// Returns a pointer into the type's own block, valid only as long as that block, or null if this
// is no usable wave format.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < WAVEFORMATEX_WIRE_SIZE)
        return nullptr;
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    // An extensible tag makes readers look at the mask and the subformat, so the block has to be
    // long enough to hold them.
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return nullptr;
    return w;
}

// Gives back a pin that delivers wave sound, with a reference the caller releases: out itself if
// it already offers that, else the output of a decoder added to the graph.
HRESULT ConnectToAudioDecoder(IGraphBuilder* graph, IPin* out, IPin** end) {
    if (!graph || !out || !end) return E_POINTER;
    *end = nullptr;
    IPin* peer = nullptr;
    if (SUCCEEDED(out->ConnectedTo(&peer))) {
        // ConnectedTo hands over a reference, which is not needed for a mere test.
        peer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    // The pin's own offer, asked through the base class when it is one of ours.
    auto* base = dynamic_cast<CBasePin*>(out);
    // Null for a pin of a foreign class, which then goes straight to the decoder without being
    // asked for its type.
    if (base) {
        AM_MEDIA_TYPE mt{};
        if (base->GetMediaType(0, &mt) == S_OK && WaveFormatOf(&mt)) {
            FreeMediaType(mt);
            out->AddRef();
            *end = out;
            return S_OK;
        }
        FreeMediaType(mt);
    }
    IBaseFilter* decoder = nullptr;
    HRESULT hr = CreateMediaAudioDecoder(&decoder);
    if (FAILED(hr)) return hr;
    hr = graph->AddFilter(decoder, u"Decoder");
    if (FAILED(hr)) {
        decoder->Release();
        return hr;
    }
    // The cast holds because CreateMediaAudioDecoder makes exactly this class.
    auto* d = static_cast<CMediaAudioDecoder*>(decoder);
    hr = graph->ConnectDirect(out, d->GetPin(0), nullptr);
    if (FAILED(hr)) {
        // Takes the decoder out again, so a failed attempt leaves no unconnected filter in the
        // graph.
        graph->RemoveFilter(decoder);
        decoder->Release();
        return VFW_E_CANNOT_CONNECT;
    }
    *end = &d->Output();
    (*end)->AddRef();
    // The graph has held its own reference since AddFilter, so the decoder outlives this one.
    decoder->Release();
    return S_OK;
}

// Describes the first sound stream with a usable rate and channel count by opening the file
// directly, so neither a graph nor a decoder is needed.
HRESULT DescribeMediaAudio(LPCWSTR path, MediaAudioDescription* out) {
    if (!path || !out) return E_POINTER;
    *out = MediaAudioDescription{};
    std::string native;
    if (!talvo::win::ResolveNativePath(path, &native) || access(native.c_str(), F_OK) != 0) return VFW_E_NOT_FOUND;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, native.c_str(), nullptr, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    // Closes the file on every return from here on; it is declared only after the open has
    // succeeded.
    struct Closer {
        AVFormatContext*& ctx;
        ~Closer() { avformat_close_input(&ctx); }
    } closer{ctx};
    if (avformat_find_stream_info(ctx, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* p = st->codecpar;
        // The upper limit is what the WORD that receives the channel count can hold.
        if (p->codec_type != AVMEDIA_TYPE_AUDIO || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0 ||
            p->ch_layout.nb_channels > 0xFFFF)
            continue;
        out->sampleRate = DWORD(p->sample_rate);
        out->channels = WORD(p->ch_layout.nb_channels);
        // The true sample precision is preferred to the stored width, so 24-bit sound kept in
        // 32-bit samples reports 24. A codec that states neither gives 0.
        const int bits = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : p->bits_per_coded_sample;
        out->bitsPerSample = WORD(std::clamp(bits, 0, 64));
        // The stream's own length is used first, such as 441000 ticks of 1/44100 s for 10 seconds,
        // then the container's. If both are unknown, the length stays 0.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            out->seconds = double(st->duration) * av_q2d(st->time_base);
        else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            out->seconds = double(ctx->duration) / AV_TIME_BASE;
        // A damaged header may state anything: a length past a year is none.
        if (!(out->seconds >= 0.0 && out->seconds < 3.2e7)) out->seconds = 0.0;
        // The descriptor depends only on the codec's id, so a codec can be named even if this
        // build has no decoder for it. The longer name is preferred.
        const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
        const char* name = d ? (d->long_name ? d->long_name : d->name) : nullptr;
        if (name) out->codecName.assign(name, name + std::strlen(name));
        return S_OK;
    }
    return VFW_E_UNSUPPORTED_STREAM;
}

