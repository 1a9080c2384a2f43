#include "platform/dshow/VideoRenderer.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/VideoInfo.h"

namespace {

// Frames kept; older ones make room (a long playback keeps its latest frames).
constexpr size_t kLogFrames = 16384;

class CVideoRenderer final : public CBaseRenderer, public IVideoWindow, public IVideoFrameLog {
public:
    explicit CVideoRenderer(HRESULT* hr) : CBaseRenderer(CLSID_VideoRenderer, "Video Renderer", nullptr, hr), m_log(kLogFrames) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return NonDelegatingQueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
        if (riid == IID_IVideoFrameLog) return GetInterface(static_cast<IVideoFrameLog*>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        return VideoInfoOf(type) ? S_OK : S_FALSE;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        const VIDEOINFOHEADER* info = VideoInfoOf(type);
        if (!info) return VFW_E_TYPE_NOT_ACCEPTED;
        std::lock_guard<std::mutex> g(m_lock);
        m_frameTime = info->AvgTimePerFrame;
        m_width = info->bmiHeader.biWidth;
        m_height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = 0, end = 0;
        if (FAILED(sample->GetTime(&start, &end))) start = 0;
        REFERENCE_TIME now = 0;
        if (m_pClock && FAILED(m_pClock->GetTime(&now))) now = 0;
        std::lock_guard<std::mutex> g(m_lock);
        const LONGLONG frame = m_frameTime > 0 ? (start + m_frameTime / 2) / m_frameTime : 0;
        m_log[m_next % kLogFrames] = {frame, start, now};
        ++m_next;
        return S_OK;
    }

    // ---- IVideoWindow
    STDMETHODIMP put_AutoShow(LONG autoShow) override {
        m_autoShow = autoShow ? OATRUE : OAFALSE;
        return S_OK;
    }
    STDMETHODIMP get_AutoShow(LONG* autoShow) override { return Out(autoShow, m_autoShow); }
    STDMETHODIMP put_Visible(LONG visible) override {
        m_visible = visible ? OATRUE : OAFALSE;
        return S_OK;
    }
    STDMETHODIMP get_Visible(LONG* visible) override { return Out(visible, m_visible); }
    STDMETHODIMP put_Owner(OAHWND owner) override {
        m_owner = owner;
        return S_OK;
    }
    STDMETHODIMP get_Owner(OAHWND* owner) override {
        if (!owner) return E_POINTER;
        *owner = m_owner;
        return S_OK;
    }
    STDMETHODIMP put_FullScreenMode(LONG mode) override {
        m_fullScreen = mode ? OATRUE : OAFALSE;
        return S_OK;
    }
    STDMETHODIMP get_FullScreenMode(LONG* mode) override { return Out(mode, m_fullScreen); }
    STDMETHODIMP get_Width(LONG* width) override {
        std::lock_guard<std::mutex> g(m_lock);
        return Out(width, m_width);
    }
    STDMETHODIMP get_Height(LONG* height) override {
        std::lock_guard<std::mutex> g(m_lock);
        return Out(height, m_height);
    }

    // ---- IVideoFrameLog
    STDMETHODIMP GetShownFrames(VideoFrameRecord* records, LONG max, LONG* count) override {
        if (!count || (max > 0 && !records)) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        const size_t held = m_next < kLogFrames ? m_next : kLogFrames;
        const size_t first = m_next - held;
        *count = LONG(held);
        for (size_t i = 0; i < held && LONG(i) < max; ++i) records[i] = m_log[(first + i) % kLogFrames];
        return S_OK;
    }
    STDMETHODIMP ClearShownFrames() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_next = 0;
        return S_OK;
    }

private:
    static HRESULT Out(LONG* out, LONG value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }

    std::mutex m_lock;
    std::vector<VideoFrameRecord> m_log;
    size_t m_next = 0;
    REFERENCE_TIME m_frameTime = 0;
    LONG m_width = 0, m_height = 0;
    LONG m_autoShow = OATRUE, m_visible = OAFALSE, m_fullScreen = OAFALSE;
    OAHWND m_owner = 0;
};

}  // namespace

HRESULT CreateVideoRenderer(IBaseFilter** filter) { return CreateRendererFilter<CVideoRenderer>(filter); }
