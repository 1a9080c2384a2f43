/*
 * Supplies one video stream of RGB frames built from a plan of tracks and clips. DeliverNext turns
 * the frame number m_next into a time, finds the clip showing then, fills a sample with its
 * picture or with black, and sends it through the single output pin. Each clip reads its file
 * through its own detector, opened on demand and reused while open. The pin takes its media type
 * and buffer size from the filter's plan, so Open has to succeed before the filter is handed out.
 */
#include "platform/dshow/TimelineSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/dshow/VideoInfo.h"

namespace {

// {A7B1C3FA-5D41-4F0A-9C63-2E8F1B7D4A10}
constexpr CLSID CLSID_TimelineVideoSource = {0xA7B1C3FA, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

// A source's file, read through a media detector of its own.
struct ClipReader {
    // There is no destructor and a copy would share the detector's single reference, so readers
    // are put in their vectors while det is null and released only through Close.
    TimelineClip clip;
    IMediaDet* det = nullptr;

    // Leaves the first video stream current on the detector, which is the one Picture then reads.
    // A reader already open returns at once; a failure closes it again, so a later call starts
    // afresh. A file without video gives VFW_E_UNSUPPORTED_STREAM.
    HRESULT Open() {
        if (det) return S_OK;
        HRESULT hr = CreateMediaDet(&det);
        if (FAILED(hr)) return hr;
        hr = det->put_Filename(clip.file.c_str());
        LONG streams = 0;
        if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
        bool found = false;
        for (LONG i = 0; SUCCEEDED(hr) && !found && i < streams; ++i) {
            GUID type{};
            hr = det->put_CurrentStream(i);
            if (SUCCEEDED(hr)) hr = det->get_StreamType(&type);
            found = SUCCEEDED(hr) && type == MEDIATYPE_Video;
        }
        if (SUCCEEDED(hr) && !found) hr = VFW_E_UNSUPPORTED_STREAM;
        if (FAILED(hr)) Close();
        return hr;
    }
    void Close() {
        if (det) det->Release();
        det = nullptr;
    }
};

class CTimelineVideoSource;

class CTimelineVideoPin final : public CBaseOutputPin {
public:
    CTimelineVideoPin(CTimelineVideoSource* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CTimelineVideoSource* m_source;
};

class CTimelineVideoSource final : public CStreamingSource {
public:
    CTimelineVideoSource(const TimelineVideoPlan& plan, HRESULT* hr)
        : CStreamingSource("CTimelineVideoSource", CLSID_TimelineVideoSource), m_plan(plan), m_pin(this, &m_cs, hr) {
        // Frame times stay exact for rates given to a thousandth (29.97 as 29970 / 1000).
        m_rateNum = std::max<LONGLONG>(1, std::llround(plan.fps * 1000.0));
        m_rateDen = 1000;
        for (const auto& track : plan.tracks) {
            m_tracks.emplace_back();
            for (const TimelineClip& c : track) m_tracks.back().push_back(ClipReader{c, nullptr});
        }
    }
    ~CTimelineVideoSource() override {
        // The streaming thread uses the readers, so it has to end before they are closed.
        EndThread();
        for (auto& track : m_tracks)
            for (ClipReader& r : track) r.Close();
    }

    // Each file is read once to check it; without dynamic sources it stays open.
    HRESULT Open() {
        if (m_plan.width <= 0 || m_plan.height <= 0 || !(m_plan.fps > 0.0) || (m_plan.bits != 24 && m_plan.bits != 32))
            return VFW_E_INVALIDMEDIATYPE;
        // DecideBufferSize and DeliverNext both rely on this size, which uses the output depth, 24
        // or 32 bits.
        m_frameBytes = size_t(DibStride(m_plan.width, m_plan.bits)) * size_t(m_plan.height);
        try {
            // GetBitmapBits writes a bitmap header followed by 24-bit rows, so this buffer keeps
            // that layout even when the output is 32-bit.
            m_scratch.resize(sizeof(BITMAPINFOHEADER) + size_t(DibStride(m_plan.width, 24)) * size_t(m_plan.height));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (auto& track : m_tracks)
            for (ClipReader& r : track) {
                const HRESULT hr = r.Open();
                if (FAILED(hr)) return hr;
                if (m_plan.dynamic) r.Close();
            }
        return S_OK;
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    const TimelineVideoPlan& Plan() const { return m_plan; }
    size_t FrameBytes() const { return m_frameBytes; }
    // Computed from the frame number rather than by adding up a rounded length, so rounding does
    // not build up: at 30 fps frame 1 is at 333333 and frame 3 at 1000000, not 999999.
    REFERENCE_TIME FrameTime(LONGLONG n) const { return REFERENCE_TIME(n * 10000000 * m_rateDen / m_rateNum); }

protected:
    HRESULT DeliverNext() override {
        const REFERENCE_TIME t = FrameTime(m_next);
        REFERENCE_TIME end = m_plan.duration;
        if (StopPosition() >= 0) end = std::min(end, StopPosition());
        // The end is exclusive: at 25 fps and a duration of 10000000, frame 24 at 9600000 is the
        // last one sent, and frame 25 falls on the end.
        if (t >= end) return S_FALSE;
        ClipReader* showing = Showing(t);
        if (m_plan.dynamic) {
            // Only the file showing now stays open.
            for (auto& track : m_tracks)
                for (ClipReader& r : track)
                    if (&r != showing) r.Close();
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (!data || size_t(sample->GetSize()) < m_frameBytes) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = showing ? Picture(*showing, t, data) : Black(data);
        if (SUCCEEDED(hr)) {
            sample->SetActualDataLength(LONG(m_frameBytes));
            REFERENCE_TIME start = t, stop = FrameTime(m_next + 1);
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            hr = m_pin.Deliver(sample);
        }
        sample->Release();
        if (FAILED(hr)) return hr;
        // The last frame may run past the end, so the position is capped there. m_next moves only
        // after a successful delivery, and after this line has used it.
        AdvancePosition(std::min(FrameTime(m_next + 1), end));
        ++m_next;
        return S_OK;
    }
    // Rounds down to the frame under the start position: at 25 fps, 500000 * 25000 / 10000000000
    // is 1.25, so frame 1, which begins at 400000, comes first.
    void Rewind() override { m_next = StartPosition() * m_rateNum / (m_rateDen * 10000000); }
    HRESULT CanStartAt(LONGLONG) override { return S_OK; }
    HRESULT Duration(LONGLONG* duration) override {
        *duration = m_plan.duration;
        return S_OK;
    }
    // The rate is m_rateNum frames in m_rateDen seconds; for other formats the outputs are left
    // untouched.
    bool FormatRate(const GUID& format, LONGLONG* num, LONGLONG* den) override {
        if (format != TIME_FORMAT_FRAME) return false;
        *num = m_rateNum;
        *den = m_rateDen;
        return true;
    }

private:
    // The source of the top track that shows at t.
    ClipReader* Showing(REFERENCE_TIME t) {
        // Goes from the last track down, since the last is on top. A clip's stop is exclusive, so
        // of two that meet, the later one shows at the join; within a track the first match wins.
        for (auto track = m_tracks.rbegin(); track != m_tracks.rend(); ++track)
            for (ClipReader& r : *track)
                if (r.clip.start <= t && t < r.clip.stop) return &r;
        return nullptr;
    }
    HRESULT Black(BYTE* data) {
        std::memset(data, 0, m_frameBytes);
        return S_OK;
    }
    HRESULT Picture(ClipReader& r, REFERENCE_TIME t, BYTE* data) {
        HRESULT hr = r.Open();
        if (FAILED(hr)) return hr;
        // The file's stretch plays at its own speed from the source's start.
        REFERENCE_TIME media = r.clip.mediaStart + (t - r.clip.start);
        // Keeps the read inside the clip's stretch when it lasts longer on the timeline than in
        // the file: the last moment before mediaStop is repeated, and an empty stretch gives
        // mediaStart.
        if (media >= r.clip.mediaStop) media = std::max(r.clip.mediaStart, r.clip.mediaStop - 1);
        LONG size = LONG(m_scratch.size());
        // The detector takes seconds: with a clip start of 20000000 and mediaStart of 50000000, t
        // = 30000000 reads the file at 6.0.
        hr = r.det->GetBitmapBits(double(media) / 1e7, &size, reinterpret_cast<char*>(m_scratch.data()), m_plan.width,
                                  m_plan.height);
        if (FAILED(hr)) return hr;
        const BYTE* rows = m_scratch.data() + sizeof(BITMAPINFOHEADER);
        if (m_plan.bits == 24) {
            std::memcpy(data, rows, m_frameBytes);
            return S_OK;
        }
        // Rows are padded to four bytes, so the two depths need separate strides: a width of 5
        // takes 16 bytes a row at 24 bits and 20 at 32.
        const size_t from = size_t(DibStride(m_plan.width, 24)), to = size_t(DibStride(m_plan.width, 32));
        for (LONG y = 0; y < m_plan.height; ++y) {
            const BYTE* s = rows + size_t(y) * from;
            BYTE* d = data + size_t(y) * to;
            for (LONG x = 0; x < m_plan.width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
        return S_OK;
    }

    TimelineVideoPlan m_plan;
    CTimelineVideoPin m_pin;
    std::vector<std::vector<ClipReader>> m_tracks;
    std::vector<BYTE> m_scratch;
    size_t m_frameBytes = 0;
    LONGLONG m_rateNum = 1, m_rateDen = 1;
    LONGLONG m_next = 0;  // the next frame's number
};

CTimelineVideoPin::CTimelineVideoPin(CTimelineVideoSource* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("CTimelineVideoPin", filter, lock, hr, u"Output"), m_source(filter) {}

HRESULT CTimelineVideoPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const VIDEOINFOHEADER* v = VideoInfoOf(type);
    const TimelineVideoPlan& p = m_source->Plan();
    // The height must match in sign too, so a top-down type with a negative height is refused.
    return v && v->bmiHeader.biWidth == p.width && v->bmiHeader.biHeight == p.height && v->bmiHeader.biBitCount == p.bits
               ? S_OK
               : S_FALSE;
}

HRESULT CTimelineVideoPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0 || !type) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const TimelineVideoPlan& p = m_source->Plan();
    return SetVideoInfoType(type, p.width, p.height, p.bits, m_source->FrameTime(1));
}

HRESULT CTimelineVideoPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const LONG bytes = LONG(m_source->FrameBytes());
    ALLOCATOR_PROPERTIES want{m_source->Plan().buffers, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant something other than what was asked; a buffer smaller than one frame
    // is refused here because DeliverNext writes whole frames.
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

}  // namespace

HRESULT CreateTimelineVideoSource(const TimelineVideoPlan& plan, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) CTimelineVideoSource(plan, &hr);
    if (!source) return E_OUTOFMEMORY;
    // This reference becomes the caller's on success. On failure, releasing it destroys the filter
    // along with any readers already opened, and *filter stays null.
    source->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = source->Open();
    if (FAILED(hr)) {
        source->NonDelegatingRelease();
        return hr;
    }
    *filter = source;
    return S_OK;
}
