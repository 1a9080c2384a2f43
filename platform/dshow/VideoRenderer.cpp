#include "platform/dshow/VideoRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Thread.h"

namespace {

// Frames kept; older ones make room (a long playback keeps its latest frames).
constexpr size_t kLogFrames = 16384;
constexpr char16_t kWindowClass[] = u"TalvoVideoRenderer";
// Posted by the streaming thread: a new picture is in the buffer.
constexpr UINT kNewPicture = WM_APP + 0x3F1;

LRESULT CALLBACK RendererWindowProc(HWND, UINT, WPARAM, LPARAM);

bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RendererWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

class CVideoRenderer final : public CBaseRenderer, public IVideoWindow, public IBasicVideo, public IVideoFrameLog {
public:
    explicit CVideoRenderer(HRESULT* hr) : CBaseRenderer(CLSID_VideoRenderer, "Video Renderer", nullptr, hr), m_log(kLogFrames) {}
    ~CVideoRenderer() override { DestroyOwnWindow(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return NonDelegatingQueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
        if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), object);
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
        const LONG width = info->bmiHeader.biWidth;
        const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
        const size_t bytes = size_t(DibStride(width, info->bmiHeader.biBitCount)) * size_t(height);
        std::lock_guard<std::mutex> g(m_lock);
        // The picture buffer is made here, so that the streaming thread only copies into it.
        try {
            m_picture.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_header = info->bmiHeader;
        m_header.biSizeImage = DWORD(bytes);
        m_hasPicture = false;
        m_frameTime = info->AvgTimePerFrame;
        m_width = width;
        m_height = height;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = 0, end = 0;
        if (FAILED(sample->GetTime(&start, &end))) start = 0;
        // Stamped with the reading that let the frame through: a clock that follows a looping
        // engine may have gone back to the loop start since.
        REFERENCE_TIME now = 0;
        if (!ReleaseTime(&now) && m_pClock && FAILED(m_pClock->GetTime(&now))) now = 0;
        {
            std::lock_guard<std::mutex> g(m_lock);
            TakePicture(sample);
            const LONGLONG frame = m_frameTime > 0 ? (start + m_frameTime / 2) / m_frameTime : 0;
            m_log[m_next % kLogFrames] = {frame, start, now};
            ++m_next;
        }
        AskForRepaint();
        return S_OK;
    }
    // A paused graph shows the frame it stands on at once; a running one waits for its time.
    void OnReceiveFirstSample(IMediaSample* sample) override {
        if (State() != State_Paused) return;
        {
            std::lock_guard<std::mutex> g(m_lock);
            TakePicture(sample);
        }
        AskForRepaint();
    }

    // ---- IVideoWindow
    STDMETHODIMP put_AutoShow(LONG autoShow) override {
        m_autoShow = autoShow ? OATRUE : OAFALSE;
        return S_OK;
    }
    STDMETHODIMP get_AutoShow(LONG* autoShow) override { return Out(autoShow, m_autoShow); }
    STDMETHODIMP put_Visible(LONG visible) override {
        m_visible = visible ? OATRUE : OAFALSE;
        if (HWND w = m_window.load()) ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    STDMETHODIMP get_Visible(LONG* visible) override { return Out(visible, m_visible); }
    STDMETHODIMP put_Owner(OAHWND owner) override {
        const HWND parent = HWND(owner);
        if (parent && !IsWindow(parent)) return E_INVALIDARG;
        if (HWND(m_owner) == parent && (m_window.load() || !parent)) return S_OK;
        DestroyOwnWindow();
        m_owner = owner;
        if (!parent) return S_OK;
        if (!RegisterWindowClass()) return E_FAIL;
        LONG width = 0, height = 0;
        {
            std::lock_guard<std::mutex> g(m_lock);
            width = m_placed ? m_place.right - m_place.left : m_width;
            height = m_placed ? m_place.bottom - m_place.top : m_height;
        }
        const int left = m_placed ? m_place.left : 0, top = m_placed ? m_place.top : 0;
        const HWND window = CreateWindowExW(0, kWindowClass, u"Video Renderer",
                                            WS_CHILD | WS_CLIPSIBLINGS | (m_visible ? WS_VISIBLE : 0), left, top,
                                            width, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window) {
            m_owner = 0;
            return E_FAIL;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
        m_window.store(window);
        return S_OK;
    }
    STDMETHODIMP get_Owner(OAHWND* owner) override {
        if (!owner) return E_POINTER;
        *owner = m_owner;
        return S_OK;
    }
    STDMETHODIMP put_FullScreenMode(LONG mode) override {
        const LONG want = mode ? OATRUE : OAFALSE;
        if (want == m_fullScreen) return S_OK;
        m_fullScreen = want;
        const HWND window = m_window.load();
        if (!window) return S_OK;  // the next window is made in its owner
        if (want == OATRUE) {
            // The picture leaves its owner and covers the screen.
            SetParent(window, nullptr);
            SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(WS_POPUP | WS_VISIBLE));
            SetWindowPos(window, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                         SWP_SHOWWINDOW);
        } else {
            SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(WS_CHILD | WS_CLIPSIBLINGS | (m_visible ? WS_VISIBLE : 0)));
            SetParent(window, HWND(m_owner));
            RECT at{};
            LONG l = 0, t = 0, w = 0, h = 0;
            GetWindowPosition(&l, &t, &w, &h);
            at = RECT{l, t, l + w, t + h};
            MoveWindow(window, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
        }
        return S_OK;
    }
    STDMETHODIMP get_FullScreenMode(LONG* mode) override { return Out(mode, m_fullScreen); }
    STDMETHODIMP get_Width(LONG* width) override {
        LONG left = 0, top = 0, height = 0;
        return GetWindowPosition(&left, &top, width, &height);
    }
    STDMETHODIMP get_Height(LONG* height) override {
        LONG left = 0, top = 0, width = 0;
        return GetWindowPosition(&left, &top, &width, height);
    }
    STDMETHODIMP put_WindowStyle(LONG style) override {
        m_style = style;
        return S_OK;
    }
    STDMETHODIMP get_WindowStyle(LONG* style) override { return Out(style, m_style); }
    STDMETHODIMP put_MessageDrain(OAHWND drain) override {
        m_drain.store(drain);
        return S_OK;
    }
    STDMETHODIMP get_MessageDrain(OAHWND* drain) override {
        if (!drain) return E_POINTER;
        *drain = m_drain.load();
        return S_OK;
    }
    STDMETHODIMP SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        if (width < 0 || height < 0) return E_INVALIDARG;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_place = RECT{left, top, left + width, top + height};
            m_placed = true;
        }
        if (HWND w = m_window.load()) MoveWindow(w, left, top, width, height, TRUE);
        return S_OK;
    }
    STDMETHODIMP GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_placed) {
            *left = m_place.left;
            *top = m_place.top;
            *width = m_place.right - m_place.left;
            *height = m_place.bottom - m_place.top;
        } else {
            *left = *top = 0;
            *width = m_width;
            *height = m_height;
        }
        return S_OK;
    }

    // ---- IBasicVideo
    STDMETHODIMP GetVideoSize(LONG* width, LONG* height) override {
        if (!width || !height) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_picture.empty()) return VFW_E_NOT_CONNECTED;
        *width = m_width;
        *height = m_height;
        return S_OK;
    }
    STDMETHODIMP get_AvgTimePerFrame(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_picture.empty()) return VFW_E_NOT_CONNECTED;
        *time = m_frameTime;
        return S_OK;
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

    // ---- The window (its owner's thread)
    void Paint(HWND window) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return;
        RECT client{};
        GetClientRect(window, &client);
        bool drawn = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_hasPicture) {
                BITMAPINFO info{};
                info.bmiHeader = m_header;
                drawn = StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, m_width, m_height,
                                      m_picture.data(), &info, DIB_RGB_COLORS, SRCCOPY) != 0;
            }
        }
        if (!drawn) FillRect(dc, &client, HBRUSH(GetStockObject(BLACK_BRUSH)));
        EndPaint(window, &ps);
    }
    void NewPicture(HWND window) {
        m_repaintAsked.store(false);
        InvalidateRect(window, nullptr, FALSE);
    }
    void Forward(UINT message, WPARAM wParam, LPARAM lParam, HWND window) {
        const HWND drain = HWND(m_drain.load());
        if (!drain) return;
        if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
            // In the drain's coordinates, as if the drain had been clicked.
            POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
            MapWindowPoints(window, drain, &pt, 1);
            lParam = MAKELPARAM(pt.x, pt.y);
        }
        PostMessageW(drain, message, wParam, lParam);
    }
    void Forgotten() { m_window.store(nullptr); }

private:
    static HRESULT Out(LONG* out, LONG value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // With the lock held.
    void TakePicture(IMediaSample* sample) {
        BYTE* bits = nullptr;
        if (m_picture.empty() || FAILED(sample->GetPointer(&bits)) || !bits) return;
        const LONG length = sample->GetActualDataLength();
        const size_t n = length > 0 ? std::min(size_t(length), m_picture.size()) : 0;
        std::memcpy(m_picture.data(), bits, n);
        m_hasPicture = n == m_picture.size();
    }
    // From the streaming thread: one request waits at a time.
    void AskForRepaint() {
        const HWND window = m_window.load();
        if (window && !m_repaintAsked.exchange(true) && !PostMessageW(window, kNewPicture, 0, 0))
            m_repaintAsked.store(false);
    }
    void DestroyOwnWindow() {
        const HWND window = m_window.exchange(nullptr);
        if (!window) return;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Only the window's thread may destroy it; from another one it is asked to close.
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) DestroyWindow(window);
        else PostMessageW(window, WM_CLOSE, 0, 0);
    }

    std::mutex m_lock;
    std::vector<VideoFrameRecord> m_log;
    size_t m_next = 0;
    std::vector<BYTE> m_picture;
    BITMAPINFOHEADER m_header{};
    bool m_hasPicture = false;
    REFERENCE_TIME m_frameTime = 0;
    LONG m_width = 0, m_height = 0;
    RECT m_place{};
    bool m_placed = false;
    LONG m_autoShow = OATRUE, m_visible = OAFALSE, m_fullScreen = OAFALSE;
    LONG m_style = LONG(WS_CHILD | WS_CLIPSIBLINGS);
    OAHWND m_owner = 0;
    std::atomic<OAHWND> m_drain{0};
    std::atomic<HWND> m_window{nullptr};
    std::atomic<bool> m_repaintAsked{false};
};

LRESULT CALLBACK RendererWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* renderer = reinterpret_cast<CVideoRenderer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        if (renderer) {
            renderer->Paint(window);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // the picture covers the whole window
    case kNewPicture:
        if (renderer) renderer->NewPicture(window);
        return 0;
    case WM_NCDESTROY:
        if (renderer) renderer->Forgotten();
        break;
    default:
        if (renderer && ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST)))
            renderer->Forward(message, wParam, lParam, window);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HRESULT CreateVideoRenderer(IBaseFilter** filter) { return CreateRendererFilter<CVideoRenderer>(filter); }
