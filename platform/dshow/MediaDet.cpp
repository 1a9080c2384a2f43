/*
 * Describes the video and audio streams of a media source and takes still pictures from them by
 * running a filter graph. Setting a filter or a file name builds a graph and records each usable
 * pin with its first offered type in m_streams, which the property getters then read.
 * GetBitmapBits connects a CFrameGrabber to the current pin on first use, lets Grab choose between
 * the picture in hand, the held run and a new seek, then copies or scales the result. The
 * grabber's mutex guards what the caller and the streaming thread share; CMediaDet itself has no
 * lock, so calls on one detector must not overlap.
 */
#include "platform/dshow/MediaDet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaFileSource.h"

#include "platform/dshow/AvCalls.h"

DEFINE_GUID_VALUE(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

namespace {

// {A7B1C3E9-5D41-4F0A-9C63-2E8F1B7D4A10}
constexpr CLSID CLSID_FrameGrabber = {0xA7B1C3E9, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// A grab that takes longer than this has stalled.
constexpr auto kGrabLimit = std::chrono::seconds(60);
constexpr LONG kHeaderBytes = sizeof(BITMAPINFOHEADER);
// A held run goes on to a time this much later; beyond it a seek is cheaper.
constexpr LONGLONG kGoOnFor = 40000000;

// Takes the first picture of a run that is still showing at the target time (or, when asked,
// the last picture of the run), bottom-up 24-bit rows. When it holds, the streaming thread waits
// in it after the picture, so that a later target goes on from there instead of seeking again;
// it waits outside the render lock, which the graph's run (that may come after the picture, the
// graph pausing first) takes.
class CFrameGrabber final : public CBaseRenderer {
public:
    explicit CFrameGrabber(HRESULT* hr) : CBaseRenderer(CLSID_FrameGrabber, "CFrameGrabber", nullptr, hr) {}

    // A positive height means bottom-up rows. DoRenderSample copies the rows as they come, so a
    // top-down or other depth must be turned away here.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const VIDEOINFOHEADER* v = VideoInfoOf(type);
        return v && v->bmiHeader.biBitCount == 24 && v->bmiHeader.biHeight > 0 ? S_OK : S_FALSE;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        const VIDEOINFOHEADER* v = VideoInfoOf(type);
        if (!v) return VFW_E_TYPE_NOT_ACCEPTED;
        // The size is read from the caller's thread through Size and Take, hence the lock.
        std::lock_guard<std::mutex> g(m_lock);
        m_width = v->bmiHeader.biWidth;
        m_height = v->bmiHeader.biHeight;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        REFERENCE_TIME start = 0, end = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
        std::unique_lock<std::mutex> g(m_lock);
        // DIB rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels in a
        // row of 16.
        const LONG bytes = DibStride(m_width, 24) * m_height;
        // Samples that are not wanted are accepted and dropped, so the stream keeps flowing. With
        // keepLast, later pictures go on replacing the earlier one.
        if (m_released || !m_armed || (m_got && !m_keepLast)) return S_OK;
        // The end time is exclusive: for a target of 400000, a picture of 0 to 400000 is passed
        // over and one of 400000 to 800000 is taken. A sample without times cannot be judged and
        // is taken at once.
        if (timed && !m_keepLast && end <= m_target) return S_OK;  // before the target
        if (!data || sample->GetActualDataLength() < bytes) return VFW_E_INVALID_FILE_FORMAT;
        m_frame.assign(data, data + bytes);
        m_got = true;
        m_start = timed ? start : -1;
        m_end = timed ? end : -1;
        // There is no wake and no hold here, since a picture is known to be the last only when the
        // stream ends; WaitBriefly waits for that end instead.
        if (m_keepLast) return S_OK;
        m_wake.notify_all();
        m_holdNow = m_hold;
        return S_OK;
    }
    // Held until a new target or the end of holding.
    void OnRendered(IMediaSample*) override {
        std::unique_lock<std::mutex> g(m_lock);
        if (!m_holdNow) return;
        // Cleared before the wait, so one picture holds the thread once. Rearm ends the wait by
        // clearing m_got, LetGo by setting m_released.
        m_holdNow = false;
        m_wake.wait(g, [&] { return m_released || !m_got; });
    }
    void OnEndOfStream() override {
        std::lock_guard<std::mutex> g(m_lock);
        // Wakes the caller even if no picture came, so a target past the last picture does not use
        // up the time limit.
        m_ended = true;
        m_wake.notify_all();
    }

    // A new run: the first picture still showing at target, or with keepLast the last one.
    void Arm(REFERENCE_TIME target, bool keepLast, bool hold) {
        // Called with the graph stopped and before Run. It also undoes LetGo, whose m_released
        // would otherwise make the new run drop its samples.
        std::lock_guard<std::mutex> g(m_lock);
        m_armed = true;
        m_released = false;
        m_target = target;
        m_keepLast = keepLast;
        m_hold = hold && !keepLast;
        m_got = m_ended = false;
        m_frame.clear();
    }
    // The held run goes on to a later target.
    void Rearm(REFERENCE_TIME target) {
        // m_hold stays as Arm set it, so the streaming thread is held again after the next
        // picture.
        std::lock_guard<std::mutex> g(m_lock);
        m_target = target;
        m_got = false;
        m_frame.clear();
        m_wake.notify_all();
    }
    // Lets a held streaming thread go and takes nothing more; before the graph stops.
    void LetGo() {
        // m_got and the frame are left as they are: Grab asks for the picture after StopGraph has
        // already been through here.
        std::lock_guard<std::mutex> g(m_lock);
        m_released = true;
        m_armed = false;
        m_wake.notify_all();
    }
    // Waits a little for the picture or the end; true once either came.
    bool WaitBriefly() {
        // The wait is kept to 20 ms so that AwaitPicture can look at the graph's events between
        // waits. A picture under keepLast does not satisfy it, only the end does.
        std::unique_lock<std::mutex> g(m_lock);
        return m_wake.wait_for(g, std::chrono::milliseconds(20), [&] { return (m_got && !m_keepLast) || m_ended; });
    }
    bool Got() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_got;
    }
    void Size(LONG* width, LONG* height) {
        std::lock_guard<std::mutex> g(m_lock);
        *width = m_width;
        *height = m_height;
    }
    bool Ended() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ended;
    }
    // A copy: a held thread keeps its picture until it is rearmed.
    void Take(std::vector<BYTE>* frame, LONG* width, LONG* height, REFERENCE_TIME* start, REFERENCE_TIME* end) {
        std::lock_guard<std::mutex> g(m_lock);
        *frame = m_frame;
        *width = m_width;
        *height = m_height;
        *start = m_start;
        *end = m_end;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<BYTE> m_frame;
    LONG m_width = 0, m_height = 0;
    // A start or end of -1 marks a picture that came without times.
    REFERENCE_TIME m_target = 0, m_start = -1, m_end = -1;
    bool m_armed = false, m_keepLast = false, m_hold = false, m_got = false, m_ended = false, m_released = false;
    bool m_holdNow = false;  // the picture just taken keeps the streaming thread
};

// A plain record whose copies share the pin reference and the format block. The entry in m_streams
// owns both, and Reset frees them once.
struct Stream {
    IPin* pin = nullptr;
    AM_MEDIA_TYPE type{};  // the pin's offer
    bool coded = false;
    MediaCodedFormat format{};
};

template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Owns the graph, the source, the pins in m_streams and the grabber. The graph and the stream list
// live until the source changes, the grabber until the stream or the source changes.
class CMediaDet final : public IMediaDet {
public:
    ~CMediaDet() { Reset(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMediaDet) {
            *object = static_cast<IMediaDet*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (!n) delete this;
        return n;
    }

    STDMETHODIMP put_Filter(IUnknown* unknown) override {
        if (!unknown) return E_POINTER;
        IBaseFilter* filter = nullptr;
        // Asked before Start, whose first step is Reset, so an object that is not a filter leaves
        // the present source in place.
        HRESULT hr = unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        if (FAILED(hr)) return hr;
        hr = Start(filter);
        filter->Release();
        return hr;
    }
    STDMETHODIMP put_Filename(LPCWSTR path) override {
        if (!path) return E_POINTER;
        // The earlier source is given up at once, so it is gone even if the new path cannot be
        // opened.
        Reset();
        HRESULT hr = NewGraph();
        if (FAILED(hr)) return hr;
        IBaseFilter* source = nullptr;
        hr = m_graph->AddSourceFilter(path, nullptr, &source);
        if (FAILED(hr)) {
            Reset();
            return hr;
        }
        // The reference from AddSourceFilter is kept as it is; Start, which is handed a borrowed
        // filter, has to add its own.
        m_source = source;
        hr = ReadStreams();
        if (FAILED(hr)) Reset();
        return hr;
    }
    STDMETHODIMP get_OutputStreams(LONG* count) override {
        if (!count) return E_POINTER;
        if (!m_source) return E_INVALIDARG;
        *count = LONG(m_streams.size());
        return S_OK;
    }
    STDMETHODIMP get_CurrentStream(LONG* stream) override {
        if (!stream) return E_POINTER;
        *stream = m_current;
        return S_OK;
    }
    STDMETHODIMP put_CurrentStream(LONG stream) override {
        if (!m_source || stream < 0 || size_t(stream) >= m_streams.size()) return E_INVALIDARG;
        // The grabber is connected to the old stream's pin, so a change takes it down, while
        // choosing the same stream again keeps the connection and the picture.
        if (stream != m_current) {
            Disconnect();
            m_current = stream;
            m_haveFrame = false;
        }
        return S_OK;
    }
    STDMETHODIMP get_StreamType(GUID* type) override {
        if (!type) return E_POINTER;
        const Stream* s = Current();
        if (!s) return E_INVALIDARG;
        *type = s->type.majortype;
        return S_OK;
    }
    STDMETHODIMP get_StreamLength(double* seconds) override {
        if (!seconds) return E_POINTER;
        *seconds = 0.0;
        const Stream* s = Current();
        if (!s) return E_INVALIDARG;
        // The stream's own duration comes first, in units of 100 ns: 25000000 gives 2.5 seconds.
        // Without one, the graph's duration is used.
        if (s->coded && s->format.streamDuration > 0) {
            *seconds = double(s->format.streamDuration) / 1e7;
            return S_OK;
        }
        LONGLONG d = 0;
        const HRESULT hr = m_seeking ? m_seeking->GetDuration(&d) : E_NOTIMPL;
        if (FAILED(hr)) return hr;
        *seconds = double(d) / 1e7;
        return S_OK;
    }
    STDMETHODIMP get_FrameRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = 0.0;
        const Stream* s = Current();
        if (!s) return E_INVALIDARG;
        if (s->type.majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
        // A coded stream gives its rate as a fraction, so 30000 over 1001 gives about 29.97.
        if (s->coded) {
            if (s->format.frameRateNum <= 0 || s->format.frameRateDen <= 0) return VFW_E_INVALID_FILE_FORMAT;
            *rate = double(s->format.frameRateNum) / s->format.frameRateDen;
            return S_OK;
        }
        const VIDEOINFOHEADER* v = VideoInfoOf(&s->type);
        // The frame time is in 100 ns units: 400000 gives 10000000 / 400000 = 25 frames a second.
        // Zero is refused, as it would divide by zero.
        if (!v || v->AvgTimePerFrame <= 0) return VFW_E_INVALID_FILE_FORMAT;
        *rate = 1e7 / double(v->AvgTimePerFrame);
        return S_OK;
    }
    STDMETHODIMP get_StreamMediaType(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        *type = AM_MEDIA_TYPE{};
        const Stream* s = Current();
        if (!s) return E_INVALIDARG;
        // A type that is not coded packets already describes its samples and is copied with its
        // format block. For a coded one a type is built from the fields of MediaCodedFormat.
        if (!s->coded) return CopyMediaType(type, &s->type);
        const MediaCodedFormat& f = s->format;
        if (s->type.majortype == MEDIATYPE_Video) {
            REFERENCE_TIME perFrame = 0;
            // At 30000/1001 frames a second this is 333666, the fraction being cut off. An unknown
            // rate leaves zero.
            if (f.frameRateNum > 0 && f.frameRateDen > 0) perFrame = REFERENCE_TIME(1e7 * f.frameRateDen / f.frameRateNum);
            // The 24 bits are a placeholder to get a filled format block; depth, compression and
            // sizes are overwritten below.
            HRESULT hr = SetVideoInfoType(type, f.width, f.height, 24, perFrame);
            if (FAILED(hr)) return hr;
            auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
            // The decoded pixels' depth; a container's stated depth only when the format is unknown.
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f.pixelFormat));
            // This is the average over the planes, so 4:2:0 video with 8-bit samples gives 12. An
            // unknown format gives 0 and falls through to the container's figure.
            int bits = d ? av_get_bits_per_pixel(d) : 0;
            if (bits <= 0) bits = f.bitsPerCodedSample;
            v->bmiHeader.biBitCount = WORD(std::clamp(bits, 0, 64));
            v->bmiHeader.biCompression = DWORD(f.codecTag);
            v->dwBitRate = DWORD(std::clamp<LONGLONG>(f.bitRate, 0, 0xFFFFFFFFLL));
            // The coded stream's own subtype: its codec's tag in the FOURCC family.
            type->subtype = GUID{DWORD(f.codecTag), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
            // Coded packets vary in length and depend on one another, so the fixed sample size is
            // taken back.
            type->bFixedSizeSamples = FALSE;
            type->bTemporalCompression = TRUE;
            type->lSampleSize = 0;
            return S_OK;
        }
        WAVEFORMATEX w{};
        w.wFormatTag = WAVE_FORMAT_PCM;
        w.nChannels = WORD(std::clamp<LONG>(f.channels, 0, 0xFFFF));
        w.nSamplesPerSec = DWORD(f.sampleRate);
        // The raw sample depth wins, then the coded one, then 16.
        const int bits = f.bitsPerRawSample > 0 ? f.bitsPerRawSample : f.bitsPerCodedSample > 0 ? f.bitsPerCodedSample : 16;
        w.wBitsPerSample = WORD(std::clamp(bits, 8, 64));
        // Bits are rounded up to whole bytes: 20 bits in two channels take 2 * 3 = 6 bytes a
        // block, or 288000 bytes a second at 48000 Hz.
        w.nBlockAlign = WORD(w.nChannels * ((w.wBitsPerSample + 7) / 8));
        w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
        return SetWaveMediaType(type, &w);
    }
    // Works in two modes: with a null buffer it answers the size needed and runs nothing,
    // otherwise it writes a BITMAPINFOHEADER followed by bottom-up 24-bit rows.
    STDMETHODIMP GetBitmapBits(double seconds, LONG* size, char* buffer, LONG width, LONG height) override {
        const Stream* s = Current();
        if (!s) return E_INVALIDARG;
        if (s->type.majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
        // Written as a negated comparison so that NaN is refused along with negative times.
        if (!(seconds >= 0.0) || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
            return E_INVALIDARG;
        // Worked out in 64 bits and then held to what a LONG can carry. 320 x 240 gives 40 + 960 *
        // 240 = 230440.
        const LONGLONG bytes = kHeaderBytes + LONGLONG(DibStride(width, 24)) * height;
        if (bytes > 0x7FFFFFFF) return E_INVALIDARG;
        if (!buffer) {
            if (!size) return E_POINTER;
            *size = LONG(bytes);
            return S_OK;
        }
        // A null size, or one of zero or less, skips this check, so the buffer must then have room
        // for the full amount.
        if (size && *size > 0 && *size < bytes) return E_INVALIDARG;
        HRESULT hr = Grab(seconds, width, height);
        if (FAILED(hr)) return hr;
        BITMAPINFOHEADER h{};
        h.biSize = kHeaderBytes;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biSizeImage = DWORD(bytes - kHeaderBytes);
        std::memcpy(buffer, &h, kHeaderBytes);
        // The usual case when a decoder took the requested size in Resize: both layouts are the
        // same and the rows are copied whole.
        if (m_frameWidth == width && m_frameHeight == height) {
            if (m_frame.size() != size_t(bytes - kHeaderBytes)) return E_FAIL;
            std::memcpy(buffer + kHeaderBytes, m_frame.data(), m_frame.size());
            if (size) *size = LONG(bytes);
            return S_OK;
        }
        // A stream that cannot be scaled before the grabber is scaled here.
        m_sws = sws_getCachedContext(m_sws, m_frameWidth, m_frameHeight, AV_PIX_FMT_BGR24, width, height,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The call frees the old context when the sizes have changed, so m_sws holds either a live
        // context for Reset to free or null.
        if (!m_sws) return E_OUTOFMEMORY;
        const uint8_t* src[4] = {m_frame.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {DibStride(m_frameWidth, 24), 0, 0, 0};
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(buffer) + kHeaderBytes, nullptr, nullptr, nullptr};
        const int dstStride[4] = {DibStride(width, 24), 0, 0, 0};
        // Both are bottom-up, so rows keep their order; the rows' padding is zero (the scaler may
        // write past a row's pixels).
        sws_scale(m_sws, src, srcStride, 0, m_frameHeight, dst, dstStride);
        // For a width of 5, 15 bytes of each row are pixels and the sixteenth is cleared.
        const size_t used = size_t(width) * 3;
        for (LONG y = 0; y < height; ++y) std::memset(dst[0] + size_t(y) * size_t(dstStride[0]) + used, 0, size_t(dstStride[0]) - used);
        if (size) *size = LONG(bytes);
        return S_OK;
    }

private:
    // The pointer leads into m_streams and holds until the next Reset. Null means no source, as
    // m_current is then -1.
    const Stream* Current() const {
        return m_current >= 0 && size_t(m_current) < m_streams.size() ? &m_streams[size_t(m_current)] : nullptr;
    }

    HRESULT NewGraph() {
        HRESULT hr = CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
        if (FAILED(hr)) return hr;
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
        m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
        m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
        // The three queries are judged together by their pointers, since the rest of the class
        // needs all of them.
        return m_control && m_seeking && m_events ? S_OK : E_NOINTERFACE;
    }

    HRESULT Start(IBaseFilter* filter) {
        Reset();
        HRESULT hr = NewGraph();
        if (SUCCEEDED(hr)) hr = m_graph->AddFilter(filter, u"Source");
        if (FAILED(hr)) {
            Reset();
            return hr;
        }
        // put_Filter releases its reference after this returns, so the detector needs one of its
        // own.
        filter->AddRef();
        m_source = filter;
        hr = ReadStreams();
        if (FAILED(hr)) Reset();
        return hr;
    }

    // Keeps output pins whose first offered type is video or audio. Stream numbers count just
    // those: with text, video and audio pins in that order, video is 0 and audio is 1.
    HRESULT ReadStreams() {
        IEnumPins* pins = nullptr;
        HRESULT hr = m_source->EnumPins(&pins);
        if (FAILED(hr)) return hr;
        IPin* pin = nullptr;
        ULONG got = 0;
        while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            pin->QueryDirection(&dir);
            Stream s;
            IEnumMediaTypes* types = nullptr;
            AM_MEDIA_TYPE* first = nullptr;
            if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
                ULONG n = 0;
                if (types->Next(1, &first, &n) != S_OK || n != 1) first = nullptr;
                types->Release();
            }
            if (!first || (first->majortype != MEDIATYPE_Video && first->majortype != MEDIATYPE_Audio)) {
                DeleteMediaType(first);
                pin->Release();
                continue;
            }
            // The reference from the enumerator passes into the record and is not released here,
            // unlike that of a skipped pin.
            s.pin = pin;
            s.type = *first;
            CoTaskMemFree(first);  // the record only: its format block moved into s.type
            // The block is read as a MediaCodedFormat only if it is at least that long; a shorter
            // one leaves the stream treated as uncoded.
            s.coded = s.type.subtype == MEDIASUBTYPE_CodedPackets && s.type.pbFormat &&
                      s.type.cbFormat >= sizeof(MediaCodedFormat);
            if (s.coded) std::memcpy(&s.format, s.type.pbFormat, sizeof s.format);
            const bool bad = s.type.majortype == MEDIATYPE_Video && s.coded &&
                             (s.format.width <= 0 || s.format.height <= 0 || s.format.width > kMaxPictureSide ||
                              s.format.height > kMaxPictureSide);
            // Stored before a bad size is reported, so that the caller's Reset also frees this pin
            // and type.
            m_streams.push_back(s);
            if (bad) {
                pins->Release();
                return VFW_E_INVALID_FILE_FORMAT;
            }
        }
        pins->Release();
        if (m_streams.empty()) return VFW_E_UNSUPPORTED_STREAM;
        m_current = 0;
        return S_OK;
    }

    // Done on the first grab for a stream. On failure m_grabber stays null, so a later grab tries
    // again.
    HRESULT Connect() {
        if (m_grabber) return S_OK;
        HRESULT hr = S_OK;
        auto* grabber = new (std::nothrow) CFrameGrabber(&hr);
        if (!grabber) return E_OUTOFMEMORY;
        // The detector's own reference, which keeps the grabber alive when the graph removes it;
        // Disconnect gives it back.
        grabber->NonDelegatingAddRef();
        if (SUCCEEDED(hr)) hr = m_graph->AddFilter(grabber, u"Frame Grabber");
        if (SUCCEEDED(hr)) hr = m_graph->Connect(m_streams[size_t(m_current)].pin, grabber->InputPin());
        if (FAILED(hr)) {
            m_graph->RemoveFilter(grabber);
            grabber->NonDelegatingRelease();
            return hr;
        }
        m_grabber = grabber;
        // The decoder before the grabber, when there is one, skips what a held run goes past.
        IPin* peer = nullptr;
        PIN_INFO info{};
        if (SUCCEEDED(grabber->InputPin()->ConnectedTo(&peer)) && peer && SUCCEEDED(peer->QueryPinInfo(&info)) &&
            info.pFilter) {
            // m_skip stays null if the filter has no such interface, and Grab then goes on without
            // skipping. QueryPinInfo hands out a reference to the filter, released on the next
            // line.
            info.pFilter->QueryInterface(IID_IVideoFrameSkip, reinterpret_cast<void**>(&m_skip));
            info.pFilter->Release();
        }
        if (peer) peer->Release();
        return S_OK;
    }
    // A held streaming thread is let go first: the graph stops its source before the grabber.
    void StopGraph() {
        if (m_grabber) m_grabber->LetGo();
        if (m_control) m_control->Stop();
        m_holding = false;
        // Events of the run go with it.
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Drained without waiting. A completion left from this run would otherwise be read by the
        // next AwaitPicture as the end of the new one.
        while (m_events && m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        }
    }
    void Disconnect() {
        if (!m_grabber) return;
        StopGraph();
        // The decoders the graph put between the source and the grabber go with it.
        IEnumFilters* filters = nullptr;
        // The filters are gathered first and removed afterwards, because changing the graph puts
        // its enumerator out of step.
        std::vector<IBaseFilter*> others;
        if (SUCCEEDED(m_graph->EnumFilters(&filters)) && filters) {
            IBaseFilter* f = nullptr;
            ULONG n = 0;
            while (filters->Next(1, &f, &n) == S_OK && n == 1) {
                // The source stays in the graph for the next stream. The grabber is among the
                // others and outlives its removal through the detector's own reference.
                if (f != m_source) others.push_back(f);
                else f->Release();
            }
            filters->Release();
        }
        for (IBaseFilter* f : others) {
            m_graph->RemoveFilter(f);
            f->Release();
        }
        SafeRelease(m_skip);
        m_grabber->NonDelegatingRelease();
        m_grabber = nullptr;
    }

    // The grabber takes pictures of width × height when the pin before it can give them (a
    // decoder scales them); else it stays at the size it had.
    void Resize(LONG width, LONG height) {
        LONG w = 0, h = 0;
        m_grabber->Size(&w, &h);
        if (w == width && h == height) return;
        // Pins can be reconnected only in a stopped graph, and this also ends a held run. The
        // picture in hand is dropped too, as it has the former size.
        StopGraph();
        m_haveFrame = false;
        IPin* in = m_grabber->InputPin();
        IPin* peer = nullptr;
        if (FAILED(in->ConnectedTo(&peer)) || !peer) return;
        AM_MEDIA_TYPE want{}, old{};
        if (SUCCEEDED(SetVideoInfoType(&want, width, height, 24, 0)) && SUCCEEDED(SetVideoInfoType(&old, w, h, 24, 0)) &&
            peer->QueryAccept(&want) == S_OK) {
            // Each end of a connection is disconnected separately. The new type was accepted
            // beforehand, and if the direct connection still fails, the old type is tried again to
            // restore the former size.
            m_graph->Disconnect(peer);
            m_graph->Disconnect(in);
            if (FAILED(m_graph->ConnectDirect(peer, in, &want))) m_graph->ConnectDirect(peer, in, &old);
        }
        FreeMediaType(want);
        FreeMediaType(old);
        peer->Release();
    }

    // Waits until the grabber has its picture, the run ended, or the graph reported a failure.
    HRESULT AwaitPicture() {
        // A steady clock is used, so a change of the system time neither shortens nor stretches
        // the limit.
        const auto until = std::chrono::steady_clock::now() + kGrabLimit;
        while (!m_grabber->WaitBriefly()) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                // The event carries the failure in its first parameter; a value that is not a
                // failure code becomes E_FAIL, so the caller cannot take it for success.
                if (code == EC_ERRORABORT) return FAILED(HRESULT(p1)) ? HRESULT(p1) : E_FAIL;
                if (code == EC_USERABORT) return E_ABORT;
                // S_FALSE means the run completed without the grabber having reported first. The
                // caller then looks at Got, since a last picture may still be there.
                if (code == EC_COMPLETE) return S_FALSE;
            }
            if (std::chrono::steady_clock::now() > until) return E_ABORT;
        }
        return S_OK;
    }
    HRESULT TakePicture(double seconds) {
        m_grabber->Take(&m_frame, &m_frameWidth, &m_frameHeight, &m_frameStart, &m_frameEnd);
        m_haveFrame = !m_frame.empty();
        // The time asked for is stored, not the picture's start, so the same request is met again
        // even by a picture without times.
        m_frameSeconds = seconds;
        return m_haveFrame ? S_OK : E_FAIL;
    }

    // The picture showing at seconds: the one held when it still shows then, else the held run
    // goes on when the time is a little later, else the graph runs from the time.
    HRESULT Grab(double seconds, LONG width, LONG height) {
        HRESULT hr = Connect();
        if (FAILED(hr)) return hr;
        // Comes before the picture in hand is considered, because a new size makes Resize discard
        // it.
        Resize(width, height);
        // Catches an exact repeat, which the range test below would miss for a picture without
        // times or for a time past the end.
        if (m_haveFrame && seconds == m_frameSeconds) return S_OK;
        LONGLONG at = std::llround(seconds * 1e7);
        // The end is exclusive, as in the grabber: a picture of 400000 to 800000 answers 400000
        // but not 800000.
        if (m_haveFrame && m_frameStart >= 0 && at >= m_frameStart && at < m_frameEnd) {
            m_frameSeconds = seconds;
            return S_OK;
        }
        // The limit is 4 seconds from the picture's end. With an end at 10000000, a time of
        // 30000000 goes on with the run, while 60000000 is 50000000 later and seeks.
        if (m_holding && m_haveFrame && m_frameEnd >= 0 && at >= m_frameEnd && at - m_frameEnd <= kGoOnFor) {
            // Set while the streaming thread is still held; after Rearm the next sample could
            // already be on its way.
            if (m_skip) m_skip->SkipUntil(at);
            m_grabber->Rearm(at);
            hr = AwaitPicture();
            if (hr == S_OK && m_grabber->Got()) return TakePicture(seconds);
            // Ended or failed on the way: from the time afresh.
        }
        // Lets the held thread go and stops the graph, so that the seek and Arm meet no samples of
        // the old run.
        StopGraph();
        LONGLONG length = 0;
        // At or past the end: the last picture, looked for from a second before the end.
        const bool pastEnd = SUCCEEDED(m_seeking->GetDuration(&length)) && length > 0 && at >= length;
        if (pastEnd) at = length;
        // The first attempt takes the picture showing at the time. If the stream ends without one,
        // the second starts a second earlier and keeps the last picture; a time past the end goes
        // straight to it.
        for (int attempt = pastEnd ? 1 : 0; attempt < 2; ++attempt) {
            const bool last = attempt == 1;
            // For a 90 second stream asked at 95, the time becomes 900000000 and the start
            // 890000000. In the first second the start is held at zero.
            LONGLONG start = last ? std::max<LONGLONG>(at - 10000000, 0) : at;
            hr = m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            if (FAILED(hr)) return hr;
            // Armed before Run, because samples may reach the grabber as soon as the graph starts.
            m_grabber->Arm(start, last, true);
            hr = m_control->Run();
            if (FAILED(hr)) {
                StopGraph();
                return hr;
            }
            const HRESULT waited = AwaitPicture();
            if (waited == S_OK && m_grabber->Got() && !last) {
                // The run stays, held, for a later time.
                m_holding = true;
                return TakePicture(seconds);
            }
            StopGraph();
            // Asked after the stop, when no further sample can replace the picture; LetGo has left
            // it in place.
            if (m_grabber->Got()) return TakePicture(seconds);
            // A reported failure or a stall ends the search, while a run that merely ended empty
            // goes on to the second attempt.
            if (FAILED(waited)) return waited;
        }
        return VFW_E_INVALID_FILE_FORMAT;  // the stream held no picture
    }

    void Reset() {
        // Called by itself because Disconnect returns at once when there is no grabber. Both need
        // the graph and its interfaces, so these are released last; on an empty detector the null
        // checks make it all a no-op.
        StopGraph();
        Disconnect();
        for (Stream& s : m_streams) {
            SafeRelease(s.pin);
            FreeMediaType(s.type);
        }
        m_streams.clear();
        m_current = -1;
        m_haveFrame = false;
        m_frame.clear();
        if (m_sws) sws_freeContext(m_sws);
        m_sws = nullptr;
        if (m_graph) DismantleGraph(m_graph);
        SafeRelease(m_source);
        SafeRelease(m_events);
        SafeRelease(m_seeking);
        SafeRelease(m_control);
        SafeRelease(m_graph);
    }

    // Starts at one, the reference CreateMediaDet hands to its caller.
    std::atomic<ULONG> m_refs{1};
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IMediaEvent* m_events = nullptr;
    IBaseFilter* m_source = nullptr;
    CFrameGrabber* m_grabber = nullptr;
    std::vector<Stream> m_streams;
    LONG m_current = -1;
    std::vector<BYTE> m_frame;
    LONG m_frameWidth = 0, m_frameHeight = 0;
    // No request equals -1, since GetBitmapBits refuses negative times.
    double m_frameSeconds = -1.0;
    REFERENCE_TIME m_frameStart = -1, m_frameEnd = -1;
    // True while a run is left going with its streaming thread held in the grabber; Grab may rearm
    // only then.
    bool m_holding = false;
    IVideoFrameSkip* m_skip = nullptr;
    bool m_haveFrame = false;
    SwsContext* m_sws = nullptr;
};

}  // namespace

HRESULT CreateMediaDet(IMediaDet** detector) {
    if (!detector) return E_POINTER;
    *detector = new (std::nothrow) CMediaDet();
    return *detector ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The detector's face the class registry asks for.
HRESULT CreateMediaDetFace(REFIID riid, void** object) {
    IMediaDet* det = nullptr;
    HRESULT hr = CreateMediaDet(&det);
    if (FAILED(hr)) return hr;
    // The interface adds its own reference, so the release below leaves the caller's, or deletes
    // the detector if riid was refused.
    hr = det->QueryInterface(riid, object);
    det->Release();
    return hr;
}

}  // namespace

HRESULT RegisterMediaDetClass() {
    // Static because the class registry is given its address. The registration is tried once, and
    // its result, good or bad, answers later calls too.
    static CStaticClassFactory<CreateMediaDetFace> factory;
    static std::once_flag once;
    static HRESULT result = S_OK;
    std::call_once(once, [] {
        DWORD cookie = 0;
        result = CoRegisterClassObject(CLSID_MediaDet, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    return result;
}
