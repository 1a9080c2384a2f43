#include "platform/dshow/VideoCompressor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/dshow/VideoEncoding.h"
#include "platform/dshow/VideoInfo.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;

struct CompressorCodec {
    DWORD fourcc;
    const char16_t* name;
    LONG capabilities;
};

constexpr CompressorCodec kCodecs[] = {
    {0x31564646, u"FFV1", CompressionCaps_CanKeyFrame},                                                    // "FFV1"
    {0x47504A4D, u"Motion JPEG", CompressionCaps_CanQuality | CompressionCaps_CanCrunch},                  // "MJPG"
    {0x34504D46, u"MPEG-4", CompressionCaps_CanQuality | CompressionCaps_CanCrunch | CompressionCaps_CanKeyFrame},  // "FMP4"
};

// {fourcc-0000-0010-8000-00AA00389B71}
GUID FourccSubtype(DWORD fourcc) { return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

class CVideoCompressor;

class CCompressorInput final : public CBaseInputPin {
public:
    CCompressorInput(CVideoCompressor* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CVideoCompressor* m_compressor;
};

class CCompressorOutput final : public CBaseOutputPin {
public:
    CCompressorOutput(CVideoCompressor* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CVideoCompressor* m_compressor;
};

class CVideoCompressor final : public CBaseFilter, public IAMStreamConfig, public IAMVideoCompression {
public:
    explicit CVideoCompressor(LONG codec)
        : CBaseFilter("CVideoCompressor", nullptr, (InitializeCriticalSection(&m_cs), &m_cs), CLSID_MediaVideoCompressor),
          m_codec(codec),
          m_in(this, &m_cs, &m_hr),
          m_out(this, &m_cs, &m_hr) {}
    ~CVideoCompressor() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
        if (riid == IID_IAMVideoCompression) return GetInterface(static_cast<IAMVideoCompression*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
        return hr;
    }

    // ---- IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        CDsAutoLock lock(&m_cs);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!m_in.IsConnected() || !in) return VFW_E_NOT_CONNECTED;
        if (CompressedVideoCodec(type) != m_codec) return E_INVALIDARG;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        if (v->bmiHeader.biWidth != in->bmiHeader.biWidth || std::abs(v->bmiHeader.biHeight) != std::abs(in->bmiHeader.biHeight))
            return E_INVALIDARG;
        if (v->dwBitRate && !(Codec().capabilities & CompressionCaps_CanCrunch)) return E_INVALIDARG;
        m_dataRate = v->dwBitRate;
        return S_OK;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        CDsAutoLock lock(&m_cs);
        AM_MEDIA_TYPE t{};
        HRESULT hr = OutputType(&t);
        if (FAILED(hr)) return hr;
        *type = CreateMediaType(&t);
        FreeMediaType(t);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

    // ---- IAMVideoCompression
    STDMETHODIMP put_KeyFrameRate(LONG frames) override {
        CDsAutoLock lock(&m_cs);
        if (!(Codec().capabilities & CompressionCaps_CanKeyFrame)) return E_NOTIMPL;
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_keyFrames = frames < 0 ? -1 : frames;
        return S_OK;
    }
    STDMETHODIMP get_KeyFrameRate(LONG* frames) override {
        if (!frames) return E_POINTER;
        if (!(Codec().capabilities & CompressionCaps_CanKeyFrame)) return E_NOTIMPL;
        *frames = m_keyFrames;
        return S_OK;
    }
    STDMETHODIMP put_Quality(double quality) override {
        CDsAutoLock lock(&m_cs);
        if (!(Codec().capabilities & CompressionCaps_CanQuality)) return E_NOTIMPL;
        if (!(quality <= 1.0)) return E_INVALIDARG;
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_quality = quality < 0.0 ? -1.0 : quality;
        return S_OK;
    }
    STDMETHODIMP get_Quality(double* quality) override {
        if (!quality) return E_POINTER;
        if (!(Codec().capabilities & CompressionCaps_CanQuality)) return E_NOTIMPL;
        *quality = m_quality;
        return S_OK;
    }
    STDMETHODIMP GetInfo(LPWSTR version, int* versionBytes, LPWSTR description, int* descriptionBytes,
                         LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                         LONG* capabilities) override {
        CopyText(LIBAVCODEC_IDENT, version, versionBytes);
        CopyText(Codec().name, description, descriptionBytes);
        // The media libraries' own spacing of key frames.
        if (defaultKeyFrameRate) *defaultKeyFrameRate = Codec().capabilities & CompressionCaps_CanKeyFrame ? 12 : 1;
        if (defaultPFramesPerKey) *defaultPFramesPerKey = 0;
        if (defaultQuality) *defaultQuality = -1.0;
        if (capabilities) *capabilities = Codec().capabilities;
        return S_OK;
    }

    // ---- the pins' side
    HRESULT OutputType(AM_MEDIA_TYPE* type) const {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!m_in.IsConnected() || !in) return VFW_E_NOT_CONNECTED;
        HRESULT hr = SetVideoInfoType(type, in->bmiHeader.biWidth, std::abs(in->bmiHeader.biHeight), 24, in->AvgTimePerFrame);
        if (FAILED(hr)) return hr;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        v->dwBitRate = m_dataRate;
        v->bmiHeader.biCompression = Codec().fourcc;
        v->bmiHeader.biSizeImage = 0;
        type->subtype = FourccSubtype(Codec().fourcc);
        type->bFixedSizeSamples = FALSE;
        type->bTemporalCompression = m_codec == kAviMpeg4 ? TRUE : FALSE;
        type->lSampleSize = 0;
        return S_OK;
    }
    // A packet may outgrow its picture a little (FFV1 on noise).
    LONG LargestPacket() const {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        return in ? DibStride(in->bmiHeader.biWidth, 32) * std::abs(in->bmiHeader.biHeight) + 65536 : 0;
    }

    HRESULT Compress(IMediaSample* sample) {
        std::lock_guard<std::mutex> g(m_streamLock);
        if (!m_encoder) {
            const HRESULT hr = Open();
            if (FAILED(hr)) return hr;
        }
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        const LONG stride = DibStride(m_width, m_bits);
        if (sample->GetActualDataLength() < LONGLONG(stride) * m_height) return VFW_E_INVALIDMEDIATYPE;
        REFERENCE_TIME start = 0, end = 0;
        if (FAILED(sample->GetTime(&start, &end))) start = m_nextFrame * m_frameTime;
        if (av_frame_make_writable(m_frame) < 0) return E_OUTOFMEMORY;
        // A bottom-up DIB is read from its last row up.
        const uint8_t* src[1] = {m_bottomUp ? bits + size_t(stride) * size_t(m_height - 1) : bits};
        const int srcStride[1] = {m_bottomUp ? -stride : stride};
        sws_scale(m_scaler, src, srcStride, 0, m_height, m_frame->data, m_frame->linesize);
        LONGLONG pts = (start + m_frameTime / 2) / m_frameTime;
        // Two pictures at one frame time: the later takes the next frame's place.
        if (pts < m_nextFrame) pts = m_nextFrame;
        m_frame->pts = pts;
        MarkPictureQuality(m_encoder, m_frame);
        m_nextFrame = pts + 1;
        if (avcodec_send_frame(m_encoder, m_frame) < 0) return E_FAIL;
        return Drain();
    }
    HRESULT Flush() {
        std::lock_guard<std::mutex> g(m_streamLock);
        if (!m_encoder) return S_OK;
        if (avcodec_send_frame(m_encoder, nullptr) < 0) return E_FAIL;
        const HRESULT hr = Drain();
        Close();
        return hr;
    }
    void Discard() {
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
    }
    CCompressorOutput& Output() { return m_out; }

private:
    const CompressorCodec& Codec() const { return kCodecs[m_codec]; }

    static void CopyText(const char* text, LPWSTR out, int* bytes) {
        std::u16string t;
        for (const char* c = text; *c; ++c) t += char16_t(static_cast<unsigned char>(*c));
        CopyText(t.c_str(), out, bytes);
    }
    static void CopyText(const char16_t* text, LPWSTR out, int* bytes) {
        if (!bytes) return;
        const int need = int((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
        if (!out) {
            *bytes = need;
            return;
        }
        const int room = *bytes / int(sizeof(char16_t));
        if (room <= 0) return;
        const int n = std::min<int>(room - 1, need / int(sizeof(char16_t)) - 1);
        std::copy(text, text + n, out);
        out[n] = 0;
        *bytes = (n + 1) * int(sizeof(char16_t));
    }

    HRESULT Open() {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        const AVCodecID id = AviCodecId(m_codec);
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
        m_width = in->bmiHeader.biWidth;
        m_height = std::abs(in->bmiHeader.biHeight);
        m_bottomUp = in->bmiHeader.biHeight > 0;
        m_bits = in->bmiHeader.biBitCount;
        m_frameTime = in->AvgTimePerFrame > 0 ? in->AvgTimePerFrame : kUnitsPerSecond / 25;
        m_nextFrame = 0;
        m_encoder = avcodec_alloc_context3(codec);
        if (!m_encoder) return E_OUTOFMEMORY;
        const AVPixelFormat target = EncoderPixelFormat(id);
        m_encoder->codec_id = id;
        m_encoder->width = m_width;
        m_encoder->height = m_height;
        m_encoder->pix_fmt = target;
        if (m_dataRate) m_encoder->bit_rate = m_dataRate;
        av_reduce(&m_encoder->time_base.num, &m_encoder->time_base.den, m_frameTime, kUnitsPerSecond, 1 << 30);
        m_encoder->framerate = AVRational{m_encoder->time_base.den, m_encoder->time_base.num};
        ApplyEncoderChoices(m_encoder, id, m_keyFrames, m_quality);
        if (avcodec_open2(m_encoder, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        m_scaler = sws_getContext(m_width, m_height, m_bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, m_width, m_height,
                                  target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_scaler || !m_frame || !m_packet) return E_OUTOFMEMORY;
        m_frame->format = target;
        m_frame->width = m_width;
        m_frame->height = m_height;
        if (av_frame_get_buffer(m_frame, 0) < 0) return E_OUTOFMEMORY;
        return S_OK;
    }
    void Close() {
        if (m_encoder) avcodec_free_context(&m_encoder);
        if (m_frame) av_frame_free(&m_frame);
        if (m_packet) av_packet_free(&m_packet);
        if (m_scaler) sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    HRESULT Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            const HRESULT hr = Deliver(m_packet);
            av_packet_unref(m_packet);
            if (FAILED(hr)) return hr;
        }
    }
    HRESULT Deliver(const AVPacket* packet) {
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
        REFERENCE_TIME start = packet->pts * m_frameTime, stop = start + m_frameTime;
        out->SetTime(&start, &stop);
        out->SetSyncPoint(packet->flags & AV_PKT_FLAG_KEY ? TRUE : FALSE);
        hr = m_out.Deliver(out);
        out->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    // Made before the base takes it: not value-initialised here.
    CRITICAL_SECTION m_cs;
    HRESULT m_hr = S_OK;
    const LONG m_codec;
    CCompressorInput m_in;
    CCompressorOutput m_out;
    // The settings, changed while stopped.
    DWORD m_dataRate = 0;
    LONG m_keyFrames = -1;
    double m_quality = -1.0;
    // The streaming thread's.
    std::mutex m_streamLock;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    LONG m_width = 0, m_height = 0;
    WORD m_bits = 24;
    bool m_bottomUp = true;
    REFERENCE_TIME m_frameTime = kUnitsPerSecond / 25;
    LONGLONG m_nextFrame = 0;
};

CCompressorInput::CCompressorInput(CVideoCompressor* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CCompressorInput", filter, lock, hr, u"In"), m_compressor(filter) {}

HRESULT CCompressorInput::CheckMediaType(const AM_MEDIA_TYPE* type) { return VideoInfoOf(type) ? S_OK : S_FALSE; }

STDMETHODIMP CCompressorInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    hr = m_compressor->Compress(sample);
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
        m_bRunTimeError = TRUE;
        NotifyGraph(m_compressor, EC_ERRORABORT, LONG_PTR(hr));
    }
    return hr;
}

STDMETHODIMP CCompressorInput::EndOfStream() {
    if (CheckStreaming() != S_OK) return S_OK;
    // The codec's held pictures go out before the end.
    const HRESULT hr = m_compressor->Flush();
    if (FAILED(hr)) {
        NotifyGraph(m_compressor, EC_ERRORABORT, LONG_PTR(hr));
        return hr;
    }
    IPin* peer = m_compressor->Output().GetConnected();
    return peer ? peer->EndOfStream() : S_OK;
}

STDMETHODIMP CCompressorInput::BeginFlush() {
    CBaseInputPin::BeginFlush();
    IPin* peer = m_compressor->Output().GetConnected();
    return peer ? peer->BeginFlush() : S_OK;
}

// After a seek the codec starts again from a key frame.
STDMETHODIMP CCompressorInput::EndFlush() {
    m_compressor->Discard();
    CBaseInputPin::EndFlush();
    IPin* peer = m_compressor->Output().GetConnected();
    return peer ? peer->EndFlush() : S_OK;
}

CCompressorOutput::CCompressorOutput(CVideoCompressor* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("CCompressorOutput", filter, lock, hr, u"Out"), m_compressor(filter) {}

HRESULT CCompressorOutput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    AM_MEDIA_TYPE mine{};
    if (FAILED(m_compressor->OutputType(&mine))) return S_FALSE;
    const bool same = type && type->majortype == mine.majortype && type->subtype == mine.subtype &&
                      type->formattype == mine.formattype && type->cbFormat >= sizeof(VIDEOINFOHEADER) &&
                      std::memcmp(&reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader,
                                  &reinterpret_cast<const VIDEOINFOHEADER*>(mine.pbFormat)->bmiHeader, sizeof(BITMAPINFOHEADER)) == 0;
    FreeMediaType(mine);
    return same ? S_OK : S_FALSE;
}

HRESULT CCompressorOutput::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0 || !type) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return m_compressor->OutputType(type);
}

HRESULT CCompressorOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const LONG bytes = m_compressor->LargestPacket();
    ALLOCATOR_PROPERTIES want{2, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

}  // namespace

HRESULT CreateVideoCompressor(LONG codec, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (codec < kAviFfv1 || codec > kAviMpeg4) return E_INVALIDARG;
    if (!AviVideoCodecAvailable(codec)) return VFW_E_NO_ACCEPTABLE_TYPES;
    auto* c = new (std::nothrow) CVideoCompressor(codec);
    if (!c) return E_OUTOFMEMORY;
    c->NonDelegatingAddRef();
    *filter = c;
    return S_OK;
}

LONG CompressedVideoCodec(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER))
        return -1;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    if (v->bmiHeader.biWidth <= 0 || v->bmiHeader.biWidth > kMaxPictureSide || v->bmiHeader.biHeight == 0 ||
        std::abs(v->bmiHeader.biHeight) > kMaxPictureSide)
        return -1;
    for (LONG i = 0; i < LONG(std::size(kCodecs)); ++i)
        if (type->subtype == FourccSubtype(kCodecs[i].fourcc) && v->bmiHeader.biCompression == kCodecs[i].fourcc) return i;
    return -1;
}
