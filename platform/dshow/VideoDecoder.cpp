/*
 * Decodes coded video packets into RGB24 or RGB32 samples, with libavcodec for decoding and
 * libswscale for conversion and scaling, inside a filter of one input and one output pin.
 * Connecting the input opens the codec; agreeing the output type then fixes the size, depth and
 * row order of the pictures, from which the buffer size follows. While running, the input pin
 * passes each sample to the filter, which sends it to the codec, collects whatever frames are
 * ready and delivers them downstream within the same call. The pins keep no decoding state of
 * their own: they check types, report errors and forward stream events.
 */
#include "platform/dshow/VideoInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CodedPacket.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/StreamingSource.h"

#include "platform/dshow/AvCalls.h"

DEFINE_GUID_VALUE(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID_VALUE(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID_VALUE(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

// The result points into the type's own format block, so it lasts only as long as that block. Any
// other subtype leaves bits at 0 and is refused. A negative height, meaning top-down rows, is
// accepted within the same limit.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    const BITMAPINFOHEADER& b = v->bmiHeader;
    const WORD bits = type->subtype == MEDIASUBTYPE_RGB24 ? 24 : type->subtype == MEDIASUBTYPE_RGB32 ? 32 : 0;
    if (!bits || b.biBitCount != bits || b.biWidth <= 0 || b.biWidth > kMaxPictureSide || b.biHeight == 0 ||
        b.biHeight > kMaxPictureSide || b.biHeight < -kMaxPictureSide)
        return nullptr;
    return v;
}

// The old contents of *type are overwritten, not freed, so pass one that owns no format block.
// After a refused size or a failed allocation it is left empty; after success the caller owns the
// new block.
HRESULT SetVideoInfoType(AM_MEDIA_TYPE* type, LONG width, LONG height, WORD bits, REFERENCE_TIME timePerFrame) {
    if (!type) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || (bits != 24 && bits != 32))
        return E_INVALIDARG;
    // The block comes from the COM task allocator because media type format blocks are released
    // with CoTaskMemFree.
    auto* v = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!v) return E_OUTOFMEMORY;
    *v = VIDEOINFOHEADER{};
    v->rcSource = RECT{0, 0, width, height};
    v->rcTarget = v->rcSource;
    v->AvgTimePerFrame = timePerFrame;
    BITMAPINFOHEADER& b = v->bmiHeader;
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = 0;  // BI_RGB
    // A row 3 pixels wide at 24 bits takes 72 bits, rounded up to 12 bytes. The largest picture,
    // 16384 x 16384 at 32 bits, is 1073741824 bytes, which still fits a LONG.
    b.biSizeImage = DWORD(DibStride(width, bits)) * DWORD(height);
    // Worked out in double and capped, since large pictures exceed 32 bits. 640 x 480 at 32 bits
    // and 400000 units a frame gives 1228800 x 8 x 25 = 245760000 bits a second.
    if (timePerFrame > 0) v->dwBitRate = DWORD(std::min<double>(4294967295.0, b.biSizeImage * 8.0 * 1e7 / timePerFrame));
    type->majortype = MEDIATYPE_Video;
    type->subtype = bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
    type->formattype = FORMAT_VideoInfo;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = b.biSizeImage;
    type->pbFormat = reinterpret_cast<BYTE*>(v);
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    return S_OK;
}

namespace {

class CVideoDecoder;

class CVideoDecoderInput final : public CBaseInputPin {
public:
    CVideoDecoderInput(CVideoDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    // Not a counted reference: the pin is a member of this filter and so cannot outlive it.
    CVideoDecoder* m_decoder;
};

class CVideoDecoderOutput final : public CBaseOutputPin {
public:
    CVideoDecoderOutput(CVideoDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CVideoDecoder* m_decoder;
};

// Owns both pins and the whole decoding state. A nonzero m_width marks an open codec, and the
// output pin's answers depend on it.
class CVideoDecoder final : public CBaseFilter, public IVideoFrameSkip {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IVideoFrameSkip) return GetInterface(static_cast<IVideoFrameSkip*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    // Takes no lock, so it can be called while a frame is being decoded; the atomic value takes
    // effect at the next frame that reaches the test in DeliverFrame.
    STDMETHODIMP SkipUntil(REFERENCE_TIME time) override {
        m_skipUntil = time;
        return S_OK;
    }

    CVideoDecoder()
        : CBaseFilter("CVideoDecoder", nullptr, &m_cs, CLSID_MediaVideoDecoder), m_in(this, &m_cs, &m_hr),
          m_out(this, &m_cs, &m_hr) {}
    ~CVideoDecoder() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        // Drops the frames held from this run and also ends the draining state that Flush puts the
        // codec in; without it the next run's packets would be refused after an end of stream.
        if (m_ctx) avcodec_flush_buffers(m_ctx);
        m_errors = 0;
        m_frames = 0;
        m_skipUntil = -1;
        return hr;
    }

    // Relies on CheckMediaType of the input pin: the format block and extraSize are read here
    // without further checks. Every failure after the first Close leaves the codec closed and
    // m_width at 0.
    HRESULT Open(const AM_MEDIA_TYPE* type) {
        Close();
        std::memcpy(&m_format, type->pbFormat, sizeof m_format);
        const MediaCodedFormat& f = m_format;
        const AVCodec* codec = avcodec_find_decoder(AVCodecID(f.codecId));
        if (!codec) return VFW_E_TYPE_NOT_ACCEPTED;
        m_ctx = avcodec_alloc_context3(codec);
        AVCodecParameters* p = avcodec_parameters_alloc();
        if (!m_ctx || !p) {
            avcodec_parameters_free(&p);
            Close();
            return E_OUTOFMEMORY;
        }
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AVCodecID(f.codecId);
        p->codec_tag = uint32_t(f.codecTag);
        p->width = f.width;
        p->height = f.height;
        p->format = f.pixelFormat;
        p->bits_per_coded_sample = f.bitsPerCodedSample;
        p->bits_per_raw_sample = f.bitsPerRawSample;
        p->bit_rate = f.bitRate;
        if (f.extraSize > 0) {
            // avcodec_parameters_free releases this block, so it must come from the av_malloc
            // family. The zeroed padding is required because bitstream readers may read past the
            // end of the data.
            p->extradata = static_cast<uint8_t*>(av_mallocz(size_t(f.extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) {
                avcodec_parameters_free(&p);
                Close();
                return E_OUTOFMEMORY;
            }
            std::memcpy(p->extradata, type->pbFormat + sizeof f, size_t(f.extraSize));
            p->extradata_size = f.extraSize;
        }
        int r = avcodec_parameters_to_context(m_ctx, p);
        // The context has its own copy by now, so the parameters are freed whether or not the
        // copying succeeded.
        avcodec_parameters_free(&p);
        if (r >= 0) {
            // DeliverFrame converts all its times with this time base; replacing a part that is
            // not positive by 1 keeps a zero out of those divisions.
            m_ctx->pkt_timebase = AVRational{f.timeBaseNum > 0 ? f.timeBaseNum : 1, f.timeBaseDen > 0 ? f.timeBaseDen : 1};
            // As many decoding threads as the machine offers, as the media tools use.
            m_ctx->thread_count = 0;
            r = avcodec_open2(m_ctx, codec, nullptr);
        }
        if (r < 0) {
            Close();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame) {
            Close();
            return E_OUTOFMEMORY;
        }
        // Set last, once everything is allocated, because a nonzero width tells the output pin
        // that it can offer types. The output size starts as the stream's until SetOutput changes
        // it.
        m_width = m_outWidth = f.width;
        m_height = m_outHeight = f.height;
        return S_OK;
    }
    // Can be called repeatedly and on a half-opened codec. The av_ functions null the pointers
    // they free; sws_freeContext does not, hence the assignment after it.
    void Close() {
        if (m_ctx) avcodec_free_context(&m_ctx);
        if (m_packet) av_packet_free(&m_packet);
        if (m_frame) av_frame_free(&m_frame);
        if (m_sws) sws_freeContext(m_sws);
        m_sws = nullptr;
        m_width = m_height = 0;
    }

    // Frame duration in 100-ns units, rounded to the nearest: 30000/1001 frames a second gives
    // 333667. A rate that is not stated gives 0, which SetVideoInfoType takes as unknown.
    REFERENCE_TIME TimePerFrame() const {
        if (m_format.frameRateNum <= 0 || m_format.frameRateDen <= 0) return 0;
        return REFERENCE_TIME(av_rescale(10000000, m_format.frameRateDen, m_format.frameRateNum));
    }
    HRESULT OutputType(int position, AM_MEDIA_TYPE* type) const {
        if (!m_width) return VFW_E_NOT_CONNECTED;
        return SetVideoInfoType(type, m_width, m_height, position == 0 ? 32 : 24, TimePerFrame());
    }
    // Any size: a receiver that wants other sizes gets them scaled here.
    bool Fits(const VIDEOINFOHEADER* v) const { return v && m_width; }
    // Needs a header that VideoInfoOf accepted, so the depth is 24 or 32. A height of -480 is
    // stored as 480 rows, top-down. FrameBytes depends on these values, so they must be set before
    // buffers are sized.
    void SetOutput(const VIDEOINFOHEADER* v) {
        m_bits = v->bmiHeader.biBitCount;
        m_topDown = v->bmiHeader.biHeight < 0;
        m_outWidth = v->bmiHeader.biWidth;
        m_outHeight = std::abs(v->bmiHeader.biHeight);
    }
    LONG FrameBytes() const { return DibStride(m_outWidth, m_bits) * m_outHeight; }

    // A sample is a PacketHeader followed by h.size bytes of coded data. One too short for the
    // header is passed over; one whose stated size runs past its end is an error that Receive
    // reports to the graph.
    HRESULT Decode(IMediaSample* sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        PacketHeader h{};
        if (!data || length < LONG(sizeof h)) return S_OK;
        std::memcpy(&h, data, sizeof h);
        if (size_t(h.size) + sizeof h > size_t(length)) return VFW_E_INVALID_FILE_FORMAT;
        // The run's limits and origin arrive with every packet and are kept for DeliverFrame.
        // Frames the codec has held back are therefore judged by the latest packet's values.
        m_window = h.window;
        m_windowStart = h.windowStart;
        m_windowStop = h.windowStop;
        m_origin = h.origin;
        // The data is copied into a reference-counted, padded packet, so the codec can hold on to
        // it after the sample has gone back to its allocator.
        if (av_new_packet(m_packet, int(h.size)) < 0) return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, data + sizeof h, h.size);
        m_packet->pts = h.pts;
        if (sample->IsSyncPoint() == S_OK) m_packet->flags |= AV_PKT_FLAG_KEY;
        const int r = avcodec_send_packet(m_ctx, m_packet);
        av_packet_unref(m_packet);
        // A damaged packet loses its picture only; decoding goes on with the next.
        if (r < 0 && r != AVERROR(EAGAIN)) ++m_errors;
        // One packet may yield no frame, one or several. Emptying the codec each time leaves it
        // ready to take the next packet.
        return Drain();
    }
    // The null packet switches the codec to draining, so it gives up the frames it held for
    // reordering or threading. It takes no more packets until Stop flushes it or Open replaces it.
    HRESULT Flush() {
        if (!m_ctx) return S_OK;
        avcodec_send_packet(m_ctx, nullptr);
        return Drain();
    }
    // Tells a wholly undecodable stream from a damaged one: 3 errors and no frame is true, 3
    // errors and one frame is false. An empty run has no errors and is false too.
    bool NothingDecoded() const { return m_frames == 0 && m_errors > 0; }
    CVideoDecoderOutput& Output() { return m_out; }

private:
    // EAGAIN means the codec wants another packet and EOF that draining is complete; both end the
    // loop normally. Decoding errors are only counted, while a failed delivery is returned to the
    // caller.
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

    HRESULT DeliverFrame(const AVFrame* frame) {
        if (frame->width <= 0 || frame->height <= 0) return S_OK;
        // Counted before any frame is dropped, so a run whose pictures all fall outside the window
        // still counts as decoded.
        ++m_frames;
        const int64_t pts = frame->best_effort_timestamp;
        // The frame's span in the stream's time base, from the stream's rate when it states one.
        int64_t span = 0;
        if (m_format.frameRateNum > 0 && m_format.frameRateDen > 0)
            span = av_rescale_q(1, AVRational{m_format.frameRateDen, m_format.frameRateNum}, m_ctx->pkt_timebase);
        if (pts != AV_NOPTS_VALUE) {
            // A frame is dropped only if it ends at or before the start. With 3600 ticks a frame
            // and a start of 5000, the frame at 0 goes and the one at 3600 stays, as it shows
            // until 7200. An unknown span counts as one tick.
            if ((m_window & kWindowStart) && pts + std::max<int64_t>(span, 1) <= m_windowStart) return S_OK;
            if ((m_window & kWindowStop) && pts >= m_windowStop) return S_OK;
        }
        if (!m_out.IsConnected()) return S_OK;
        const AVRational ref{1, 10000000};
        REFERENCE_TIME start = 0, stop = 0;
        if (pts != AV_NOPTS_VALUE) {
            // Times are relative to the origin. With a 1/90000 time base, origin 90000, pts 93600
            // and a span of 3600, the sample runs from 400000 to 800000.
            start = av_rescale_q(pts - m_origin, m_ctx->pkt_timebase, ref);
            stop = av_rescale_q(pts - m_origin + std::max<int64_t>(span, 1), m_ctx->pkt_timebase, ref);
            // Tested before scaling and before a buffer is requested, so skipped frames cost only
            // their decoding. A frame stopping at 800000 is dropped by a limit of 800000 but not
            // by 799999.
            if (stop <= m_skipUntil.load()) return S_OK;
        }
        const AVPixelFormat to = m_bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        // One pass from the picture's own pixel format and size to the connection's, as the media
        // tools scale.
        m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format), m_outWidth,
                                     m_outHeight, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The cached call keeps the context while sizes and formats match, and otherwise frees it
        // and builds another, so a stream may change its picture size midway. After a failure
        // m_sws is null and Close has nothing left to free.
        if (!m_sws) return VFW_E_TYPE_NOT_ACCEPTED;
        IMediaSample* out = nullptr;
        // May wait for a free buffer. It fails once the allocator is decommitted, which Receive
        // treats as a stop and not as an error.
        HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        const LONG stride = DibStride(m_outWidth, m_bits);
        if (!dst || out->GetSize() < FrameBytes()) {
            out->Release();
            return E_FAIL;
        }
        // The scaler writes top-down (its upward writing misplaces the chroma of an odd number of
        // rows); bottom-up rows are then turned over.
        uint8_t* rows[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, rows, strides);
        // The rows' padding is zero (the scaler may write past a row's pixels).
        const size_t used = size_t(m_outWidth) * size_t(m_bits / 8);
        // At 24 bits a row 3 pixels wide uses 9 of its 12 bytes, so 3 are cleared. Rows of 32-bit
        // pixels have no padding.
        if (used < size_t(stride))
            for (LONG y = 0; y < m_outHeight; ++y) std::memset(dst + size_t(y) * size_t(stride) + used, 0, size_t(stride) - used);
        if (!m_topDown) {
            m_row.resize(size_t(stride));
            // Swaps rows from both ends inwards through one spare row. Of 5 rows, 0 and 4 then 1
            // and 3 change places, and row 2 stays.
            for (LONG top = 0, bottom = m_outHeight - 1; top < bottom; ++top, --bottom) {
                BYTE* a = dst + size_t(top) * size_t(stride);
                BYTE* b = dst + size_t(bottom) * size_t(stride);
                std::memcpy(m_row.data(), a, size_t(stride));
                std::memcpy(a, b, size_t(stride));
                std::memcpy(b, m_row.data(), size_t(stride));
            }
        }
        out->SetActualDataLength(FrameBytes());
        // A frame without a timestamp passes the window and skip tests untested and is sent with
        // no time set.
        if (pts != AV_NOPTS_VALUE) out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        hr = m_out.Deliver(out);
        out->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    CRITICAL_SECTION m_cs{};
    HRESULT m_hr = S_OK;
    // Members are initialised in declaration order, so this must stay above the pins: it readies
    // the critical section before their constructors receive its address.
    struct CsInit {
        explicit CsInit(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
    } m_csInit{&m_cs};
    CVideoDecoderInput m_in;
    CVideoDecoderOutput m_out;
    MediaCodedFormat m_format{};
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    LONG m_width = 0, m_height = 0;
    LONG m_outWidth = 0, m_outHeight = 0;
    WORD m_bits = 32;
    bool m_topDown = false;
    LONG m_errors = 0;
    LONG m_frames = 0;
    DWORD m_window = 0;
    LONGLONG m_windowStart = 0, m_windowStop = 0, m_origin = 0;
    std::atomic<LONGLONG> m_skipUntil{-1};
    std::vector<BYTE> m_row;
};

CVideoDecoderInput::CVideoDecoderInput(CVideoDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CVideoDecoderInput", filter, lock, hr, u"In"), m_decoder(filter) {}

HRESULT CVideoDecoderInput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_CodedPackets ||
        type->formattype != FORMAT_CodedPackets || !type->pbFormat || type->cbFormat < sizeof(MediaCodedFormat))
        return S_FALSE;
    MediaCodedFormat f{};
    std::memcpy(&f, type->pbFormat, sizeof f);
    // The sign is tested first, and the header size was checked above, so neither the cast nor the
    // subtraction can wrap. This is what lets Open copy the extra data unchecked.
    if (f.extraSize < 0 || size_t(f.extraSize) > type->cbFormat - sizeof f) return S_FALSE;
    if (f.width <= 0 || f.height <= 0 || f.width > kMaxPictureSide || f.height > kMaxPictureSide) return S_FALSE;
    return avcodec_find_decoder(AVCodecID(f.codecId)) ? S_OK : S_FALSE;
}

HRESULT CVideoDecoderInput::SetMediaType(const AM_MEDIA_TYPE* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    // The codec is opened while connecting, so a stream it cannot open fails the connection and
    // not the run.
    return m_decoder->Open(type);
}

HRESULT CVideoDecoderInput::BreakConnect() {
    // From here on m_width is 0, so the output pin refuses every type and offers none until the
    // input is connected again.
    m_decoder->Close();
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CVideoDecoderInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    hr = m_decoder->Decode(sample);
    // The two excepted codes are what a stop in mid-delivery produces; they go back upstream
    // without an abort event.
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
        m_bRunTimeError = TRUE;
        NotifyGraph(m_decoder, EC_ERRORABORT, LONG_PTR(hr));
    }
    return hr;
}

STDMETHODIMP CVideoDecoderInput::EndOfStream() {
    if (CheckStreaming() != S_OK) return S_OK;
    // Held frames must go out before the end of stream is passed on, or the last pictures would
    // follow it. If draining fails or nothing was decodable, the graph gets an abort event and the
    // end is not forwarded.
    HRESULT hr = m_decoder->Flush();
    if (SUCCEEDED(hr) && m_decoder->NothingDecoded()) hr = VFW_E_INVALID_FILE_FORMAT;
    if (FAILED(hr)) {
        NotifyGraph(m_decoder, EC_ERRORABORT, LONG_PTR(hr));
        return hr;
    }
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->EndOfStream() : S_OK;
}

STDMETHODIMP CVideoDecoderInput::BeginFlush() {
    CBaseInputPin::BeginFlush();
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->BeginFlush() : S_OK;
}

STDMETHODIMP CVideoDecoderInput::EndFlush() {
    CBaseInputPin::EndFlush();
    IPin* peer = m_decoder->Output().GetConnected();
    return peer ? peer->EndFlush() : S_OK;
}

CVideoDecoderOutput::CVideoDecoderOutput(CVideoDecoder* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("CVideoDecoderOutput", filter, lock, hr, u"Out"), m_decoder(filter) {}

HRESULT CVideoDecoderOutput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    return m_decoder->Fits(VideoInfoOf(type)) ? S_OK : S_FALSE;
}

HRESULT CVideoDecoderOutput::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0 || !type) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    return m_decoder->OutputType(position, type);
}

HRESULT CVideoDecoderOutput::SetMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = CBaseOutputPin::SetMediaType(type);
    // Stored only after the base class has accepted the type, so a refused type leaves the earlier
    // size and depth in force.
    if (SUCCEEDED(hr)) m_decoder->SetOutput(VideoInfoOf(type));
    return hr;
}

HRESULT CVideoDecoderOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const LONG bytes = m_decoder->FrameBytes();
    // Asks for two buffers of one whole picture each, keeping the requested alignment but at least
    // 1. An allocator that grants smaller buffers is refused here, since DeliverFrame could not
    // fill them.
    ALLOCATOR_PROPERTIES want{2, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

}  // namespace

HRESULT CreateMediaVideoDecoder(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    auto* d = new (std::nothrow) CVideoDecoder();
    if (!d) return *filter = nullptr, E_OUTOFMEMORY;
    // Takes the reference that is handed to the caller, who releases it.
    d->NonDelegatingAddRef();
    *filter = d;
    return S_OK;
}

DecoderMaker MediaVideoDecoderMaker() { return &CreateMediaVideoDecoder; }
