#include "app/views/VideoView.h"

#include <algorithm>
#include <cmath>

#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ProgramVideo.h"
#include "app/ProjectEngineObjects.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/VideoFileImport.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/dshow/TimeFormats.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"
#include "video/VideoPlayer.h"

namespace {

constexpr UINT kTitleVideo = 17342, kTitleNoVideo = 17355, kTitleClips = 17356;
constexpr UINT kContextMenu = 574;
constexpr UINT kCmdVideoEnabled = 33223, kCmdStretch = 33229, kCmdKeepAspect = 33230, kCmdIntegerZoom = 33231,
               kCmdNativeSize = 33233, kCmdBlack = 33240, kCmdWhite = 33241, kCmdStepForward = 34079, kCmdStepBack = 34080,
               kCmdSkipForward = 34083, kCmdSkipBack = 34084;
// {DFD570C6-DB15-4365-ABBF-E7F2243F9A44}
constexpr GUID kVideoViewType = {0xDFD570C6, 0xDB15, 0x4365, {0xAB, 0xBF, 0xE7, 0xF2, 0x24, 0x3F, 0x9A, 0x44}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kVideoDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CString VideoViewText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

template <class T>
void ReleaseVideoFace(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

BOOL VideoTransportPlaying() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

}  // namespace

IMPLEMENT_DYNCREATE(CVideoView, CView)

BEGIN_MESSAGE_MAP(CVideoView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_VIDEO_DETACH, &CVideoView::OnVideoDetach)
    ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CVideoView::CVideoView() : CAppView(32904) {
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) m_skipCount = app->GetIniInt(u"FrameSkipDelta", 5, u"Video View");
}

CVideoView::~CVideoView() {
    ReleaseVideoFace(m_window);
    ReleaseVideoFace(m_basic);
}

CBaseAppViewFactory* CVideoView::GetFactory() { return &VideoViewFactory(); }

CFenwirthDoc* CVideoView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CAudDocument* CVideoView::EngineDocument() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? CProjectEngineObjects::EngineDocument(seq->GetAudioDocument()) : nullptr;
}

CProgramVideo* CVideoView::ProgramVideo() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CAppAudioEngine* audio = app ? app->GetAudioEngine() : nullptr;
    return audio ? &audio->Video() : nullptr;
}

CVideoPlayer* CVideoView::Player() {
    CProgramVideo* video = ProgramVideo();
    return video ? &video->Player() : nullptr;
}

BOOL CVideoView::FindForDocument(CFenwirthDoc* document, CVideoView** view) {
    if (!view) return FALSE;
    *view = nullptr;
    CBaseAppView* found = nullptr;
    auto* base = dynamic_cast<CBaseDocument*>(document);
    if (!base || !VideoViewFactory().LookupInstance(base, &found)) return FALSE;
    *view = dynamic_cast<CVideoView*>(found);
    return *view != nullptr;
}

void CVideoView::GetViewTitle(CString& title) {
    CAudDocument* engine = EngineDocument();
    if (!engine) return;
    const CVideoFileList& files = engine->GetVideoFiles();
    CString what, extension;
    const LONG count = files.GetCount();
    if (count == 0) {
        what = VideoViewText(kTitleNoVideo);
    } else if (count == 1) {
        const LONG current = files.GetCurrentIndex();
        if (current < 0 || current >= count) return;
        const std::u16string& path = files.GetAt(current)->path;
        const size_t slash = path.find_last_of(u"/\\");
        std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.find_last_of(u'.');
        if (dot != std::u16string::npos) {
            extension = name.substr(dot).c_str();
            name.resize(dot);
        }
        what = name.c_str();
    } else {
        what = VideoViewText(kTitleClips);
    }
    title.Format(u"%s - %s [%s%s]", DocumentFrameTitle(m_pDocument).GetString(),
                 VideoViewText(kTitleVideo).GetString(), what.GetString(), extension.GetString());
}

int CVideoView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    ModifyStyle(0, WS_CLIPCHILDREN);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CVideoView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    DetachVideo();
    CView::OnDestroy();
}

void CVideoView::OnInitialUpdate() {
    CAudDocument* engine = EngineDocument();
    CVideoPlayer* player = Player();
    if (engine && player && engine->GetVideoFiles().GetCount() > 0) {
        AttachVideo(engine);
        if (m_attached && !player->IsRunning(engine)) {
            LONG ticks = 0;
            if (CFenwirthDoc* doc = GetProjectDocument()) doc->GetSeq()->GetNowTicks(&ticks);
            CTempoMap* tempo = GetProjectDocument()->GetSeq()->GetTempoMap();
            player->Stop(engine);
            player->CueAt(engine, tempo ? tempo->TicksToSamples(ticks, engine->GetSampleRate()) : 0);
        }
    }
    if (m_window) m_window->put_Visible(OAFALSE);
    RecalcLayout();
    m_layoutPending = TRUE;
    CView::OnInitialUpdate();
}

HRESULT CVideoView::AttachVideo(CAudDocument* document) {
    if (!document || document->GetVideoFiles().GetCount() == 0) return S_FALSE;
    CString title;
    GetViewTitle(title);
    if (CWnd* frame = GetParent()) frame->SetWindowText(title);
    HRESULT hr = DetachVideo();
    if (FAILED(hr)) return hr;
    CVideoPlayer* player = Player();
    if (!player) return E_NOINTERFACE;
    if (!m_hWnd) return E_POINTER;
    IVideoWindow* window = nullptr;
    hr = player->GetVideoInterfaces(document, &window);
    if (FAILED(hr)) return hr;
    IBasicVideo* basic = nullptr;
    if (FAILED(window->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)))) {
        window->Release();
        return E_NOINTERFACE;
    }
    m_window = window;
    m_basic = basic;
    hr = m_window->put_Owner(OAHWND(m_hWnd));
    if (SUCCEEDED(hr)) hr = m_window->put_MessageDrain(OAHWND(m_hWnd));
    if (FAILED(hr)) {
        m_window->put_Owner(0);
        ReleaseVideoFace(m_window);
        ReleaseVideoFace(m_basic);
        return hr;
    }
    hr = m_window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    m_attached = TRUE;
    LONG w = 0, h = 0;
    if (FAILED(m_basic->GetVideoSize(&w, &h))) w = h = 0;
    if (w != m_lastWidth || h != m_lastHeight) {
        m_lastWidth = w;
        m_lastHeight = h;
        RecalcLayout();
    }
    m_layoutPending = TRUE;
    LayoutInClient();
    return hr;
}

HRESULT CVideoView::DetachVideo() {
    if (m_hWnd) {
        CString title;
        GetViewTitle(title);
        if (CWnd* frame = GetParent()) frame->SetWindowText(title);
    }
    if (m_window) {
        m_window->put_Visible(OAFALSE);
        m_window->put_Owner(0);
        m_window->put_WindowStyle(LONG(WS_CLIPCHILDREN));
        ReleaseVideoFace(m_window);
    }
    ReleaseVideoFace(m_basic);
    m_attached = FALSE;
    return S_OK;
}

LRESULT CVideoView::OnVideoDetach(WPARAM, LPARAM) { return SUCCEEDED(DetachVideo()) ? TRUE : FALSE; }

void CVideoView::RecalcLayout() {
    LONG w = 0, h = 0;
    if (m_attached && m_window) {
        LONG left = 0, top = 0;
        if (FAILED(m_window->GetWindowPosition(&left, &top, &w, &h))) w = h = 0;
        if (m_basic && SUCCEEDED(m_basic->GetVideoSize(&left, &top)) && m_sizingMode == kNativeSize) {
            w = left;
            h = top;
        }
    }
    CWnd* frame = GetParent();
    if (frame && w > 0 && h > 0 && !::IsZoomed(frame->m_hWnd)) {
        frame->SetWindowPos(nullptr, 0, 0, w + 3 * GetSystemMetrics(SM_CXFRAME),
                            h + 3 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION),
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (frame) {
        Invalidate(TRUE);
    }
    m_layoutPending = TRUE;
    LayoutInClient();
}

void CVideoView::LayoutInClient() {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    LayoutVideo(client.left, 0, client.Width() + 1, client.bottom + 1);
}

BOOL CVideoView::SizeForMode(int mode, LONG w, LONG h, int cx, int cy, LONG* width, LONG* height) {
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    switch (mode) {
    case kNativeSize:
        *width = w;
        *height = h;
        return TRUE;
    case kStretch:
        *width = cx;
        *height = cy;
        return TRUE;
    case kKeepAspect: {
        if (w <= 0 || h <= 0) return FALSE;
        const double r = double(w) / double(h);
        *width = cx;
        *height = LONG(cx / r);
        if (*height > cy) {
            *height = cy;
            *width = LONG(cy * r);
        }
        return TRUE;
    }
    case kIntegerZoom:
        if (w <= 0 || h <= 0) return FALSE;
        if (cx >= w && cy >= h) {
            const LONG k = std::min(cx / w, cy / h);
            *width = k * w;
            *height = k * h;
        } else if (cx > 0 && cy > 0) {
            const LONG d = std::max(w / cx, h / cy) + 1;
            *width = w / d;
            *height = h / d;
        } else {
            *width = *height = 0;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void CVideoView::LayoutVideo(int x, int y, int cx, int cy) {
    if (!m_attached || !m_layoutPending || !m_window || !m_basic) return;
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    LONG w = 0, h = 0;
    if (FAILED(m_basic->GetVideoSize(&w, &h))) w = h = 0;
    LONG left = 0, top = 0, aw = 0, ah = 0;
    m_window->GetWindowPosition(&left, &top, &aw, &ah);
    LONG width = aw, height = ah;
    if (SizeForMode(m_sizingMode, w, h, cx, cy, &width, &height)) {
        aw = width;
        ah = height;
    }
    m_window->SetWindowPosition(x + (cx - aw) / 2, y + (cy - ah) / 2, aw, ah);
    m_window->put_Visible(OATRUE);
    m_layoutPending = FALSE;
}

void CVideoView::SetSizingMode(int mode) {
    if (mode < kNativeSize || mode > kIntegerZoom) mode = kNativeSize;
    m_sizingMode = mode;
    if (m_attached && m_window) m_window->put_FullScreenMode(OAFALSE);
    m_layoutPending = TRUE;
    LayoutInClient();
}

void CVideoView::OnSize(UINT nType, int cx, int cy) {
    m_minimized = nType == SIZE_MINIMIZED;
    m_layoutPending = TRUE;
    CView::OnSize(nType, cx, cy);
    LayoutInClient();
}

BOOL CVideoView::OnEraseBkgnd(CDC* pDC) {
    if (!pDC) return TRUE;
    CRect client;
    GetClientRect(&client);
    ::FillRect(pDC->GetSafeHdc(), &client, HBRUSH(GetStockObject(m_background == 1 ? WHITE_BRUSH : BLACK_BRUSH)));
    return TRUE;
}

void CVideoView::OnDraw(CDC*) { LayoutInClient(); }

BOOL CVideoView::FrameSeekTarget(double t, double r, LONGLONG* target) {
    if (!(r > 0.0)) return FALSE;
    const double n = t * r;
    const double lower = std::floor(n), upper = std::ceil(n);
    // The nearer whole frame, ties going up.
    double s = (n - lower < upper - n ? lower : upper) / r;
    if (s - t >= 1.0 / (100.0 * r)) s = std::floor(t * r) / r;
    *target = LONGLONG(LONGLONG(s * 10000000.0 + 0.5) + (10000000.0 / r) * 0.5);
    return TRUE;
}

void CVideoView::CueAtNow(LONG ticks) {
    CProgramVideo* video = ProgramVideo();
    CAudDocument* engine = EngineDocument();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!video || !engine || !doc) return;
    if (engine->GetVideoFiles().SumFileLengths(FALSE) <= 0) return;
    // The engine moves the video itself while it plays this project.
    if (VideoTransportPlaying()) return;
    CTempoMap* tempo = doc->GetSeq()->GetTempoMap();
    const double seconds = tempo ? double(tempo->TicksToRefTime(ticks)) / 10000000.0 : 0.0;
    LONGLONG target = 0;
    if (!FrameSeekTarget(seconds, engine->GetVideoFiles().GetMaxFrameRate(), &target)) return;
    // A run still going is the transport's stop not yet seen by the video: the still stops it,
    // through the program's video, which then knows the run is over.
    video->ShowStill(engine, target);
}

void CVideoView::OnRButtonDown(UINT, CPoint point) { ShowContextMenu(point); }

BOOL CVideoView::CanStep() {
    CVideoPlayer* player = Player();
    CAudDocument* engine = EngineDocument();
    return player && engine && !player->IsRunning(engine) && !player->IsScrubbing() && !VideoTransportPlaying() ? TRUE : FALSE;
}

void CVideoView::ShowContextMenu(CPoint point) {
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    CVideoPlayer* player = Player();
    CAudDocument* engine = EngineDocument();
    const BOOL enabled = player && engine && player->IsVideoEnabled(engine);
    // The engine moves the video while it plays: the switch waits for it to stop.
    ::EnableMenuItem(popup, kCmdVideoEnabled, MF_BYCOMMAND | (player && engine && !VideoTransportPlaying() ? MF_ENABLED : MF_GRAYED));
    ::CheckMenuItem(popup, kCmdVideoEnabled, MF_BYCOMMAND | (enabled ? MF_CHECKED : MF_UNCHECKED));
    const struct {
        UINT id;
        int mode;
    } modes[] = {{kCmdNativeSize, kNativeSize}, {kCmdStretch, kStretch}, {kCmdKeepAspect, kKeepAspect}, {kCmdIntegerZoom, kIntegerZoom}};
    for (const auto& m : modes) ::CheckMenuItem(popup, m.id, MF_BYCOMMAND | (m_sizingMode == m.mode ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(popup, kCmdBlack, MF_BYCOMMAND | (m_background == 0 ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(popup, kCmdWhite, MF_BYCOMMAND | (m_background == 1 ? MF_CHECKED : MF_UNCHECKED));
    const UINT step = CanStep() ? MF_ENABLED : MF_GRAYED;
    for (UINT id : {kCmdStepForward, kCmdStepBack, kCmdSkipForward, kCmdSkipBack}) ::EnableMenuItem(popup, id, MF_BYCOMMAND | step);
    ::EnableMenuItem(popup, kImportVideoCommand, MF_BYCOMMAND | (VideoTransportPlaying() ? MF_GRAYED : MF_ENABLED));
    ::EnableMenuItem(popup, kRemoveVideoCommand,
                     MF_BYCOMMAND | (engine && engine->GetVideoFiles().GetCurrentIndex() >= 0 && !VideoTransportPlaying() ? MF_ENABLED : MF_GRAYED));
    ClientToScreen(&point);
    const UINT chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen) OnContextCommand(chosen);
}

BOOL CVideoView::OnContextCommand(UINT id) {
    switch (id) {
    case kCmdVideoEnabled:
        if (CVideoPlayer* player = Player())
            if (CAudDocument* engine = EngineDocument()) player->EnableVideo(engine, !player->IsVideoEnabled(engine));
        return TRUE;
    case kCmdNativeSize: SetSizingMode(kNativeSize); return TRUE;
    case kCmdStretch: SetSizingMode(kStretch); return TRUE;
    case kCmdKeepAspect: SetSizingMode(kKeepAspect); return TRUE;
    case kCmdIntegerZoom: SetSizingMode(kIntegerZoom); return TRUE;
    case kCmdBlack: SetBackground(0); return TRUE;
    case kCmdWhite: SetBackground(1); return TRUE;
    case kCmdStepForward: StepFrames(1); return TRUE;
    case kCmdStepBack: StepFrames(-1); return TRUE;
    case kCmdSkipForward: StepFrames(m_skipCount); return TRUE;
    case kCmdSkipBack: StepFrames(-m_skipCount); return TRUE;
    case kImportVideoCommand:
        if (ImportVideoFile(GetProjectDocument())) GetProjectDocument()->UpdateAllViews(this, 15, nullptr);
        return TRUE;
    case kRemoveVideoCommand:
        if (CAudDocument* engine = EngineDocument())
            RemoveVideoFile(GetProjectDocument(), nullptr, engine->GetVideoFiles().GetCurrentIndex());
        return TRUE;
    default: return FALSE;
    }
}

void CVideoView::SetBackground(int background) {
    m_background = background == 1 ? 1 : 0;
    Invalidate(TRUE);
}

void CVideoView::StepFrames(int n) {
    CVideoPlayer* player = Player();
    CAudDocument* engine = EngineDocument();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!player || !engine || !doc || !CanStep()) return;
    const LONGLONG length = engine->GetVideoFiles().SumFileLengths(FALSE);
    const double rate = engine->GetVideoFiles().GetMaxFrameRate();
    if (length <= 0 || !(rate > 0.0)) return;
    LONGLONG position = 0;
    if (FAILED(player->GetPosition(engine, &position, TIME_FORMAT_MEDIA_TIME))) position = 0;
    const double frame = 10000000.0 / rate;
    const LONGLONG start = LONGLONG(std::floor(double(position) / frame) * frame);
    LONGLONG to = LONGLONG(double(start) + n * frame);
    if (to < 0) to = 0;
    else if (to >= length) to = length - 10;
    if (FAILED(player->Seek(engine, LONGLONG(frame * 0.5 + double(to)), TIME_FORMAT_MEDIA_TIME)) || FAILED(player->Cue(engine))) return;
    // The now time at the frame's start: its hint cues the same frame.
    ITimeConvert* conv = doc->GetSeq()->GetTimeServer();
    CXTime now(conv, 0);
    now.InitSeconds(conv, double(to) / 10000000.0);
    doc->SetNowTime(now);
}

void CVideoView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (hint == kHintNowTime) {
        CueAtNow(NowTicksOfHint(object));
        return;
    }
    Invalidate(FALSE);
}

// ---- Factory and frames ------------------------------------------------------------------------

void CVideoViewFactory::GetViewType(GUID* out) { *out = kVideoViewType; }

CRuntimeClass* CVideoViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CVideoViewFloatingFrame) : RUNTIME_CLASS(CVideoViewMDIFrame);
}

CRuntimeClass* CVideoViewFactory::GetViewClass() { return RUNTIME_CLASS(CVideoView); }

void CVideoViewFactory::GetDefaultHost(GUID* out) { *out = kVideoDockPosition; }

CVideoViewFactory& VideoViewFactory() {
    static CVideoViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CVideoViewMDIFrame, CChildFrame)

CVideoViewMDIFrame::CVideoViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&kVideoDockPosition);
    CBaseAppFrame::SetTitle(VideoViewText(VideoViewFactory().GetNameStringId()));
}

void CVideoViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&VideoViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CVideoViewFloatingFrame, CFloatingFrame)

CVideoViewFloatingFrame::CVideoViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kVideoDockPosition);
    CBaseAppFrame::SetTitle(VideoViewText(VideoViewFactory().GetNameStringId()));
}
