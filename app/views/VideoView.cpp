/*
 * Shows the project's video in a view, with an optional time readout in a band above the picture.
 * The picture is a DirectShow renderer window that AttachVideo makes a child of the view and
 * DetachVideo gives back; the player behind it belongs to the application's audio engine. Anything
 * that changes size or mode sets m_layoutPending, and the next pass through LayoutInClient places
 * the renderer and clears the flag. While the transport is stopped, now-time hints from the
 * document cue the matching still, and stepping by frames moves the project's now time in turn.
 * The factory and the two frame classes at the end host the view docked or floating.
 */
#include "app/views/VideoView.h"

#include <algorithm>
#include <cmath>

#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ProgramVideo.h"
#include "app/ProjectEngineObjects.h"
#include "app/AppText.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/VideoFileImport.h"
#include "app/documents/VideoProperties.h"
#include "app/views/VideoViewState.h"
#include "app/views/ViewPlacementRecord.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "foundation/props/PropTime.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/dshow/TimeFormats.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Input.h"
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
               kCmdSkipForward = 34083, kCmdSkipBack = 34084, kCmdFullScreen = 33232, kCmdSmpte = 33234, kCmdMbt = 33235,
               kCmdFrames = 33236, kCmdNoReadout = 33237, kCmdReadoutFont = 33238;
constexpr UINT kAccelerators = 550, kReadoutFace = 16927, kReadoutFallbackFace = 16651;
// A COLORREF holds blue, green and red from high byte to low, so this is pure red.
constexpr COLORREF kDefaultColour = 0x0000FF;
// {DFD570C6-DB15-4365-ABBF-E7F2243F9A44}
constexpr GUID kVideoViewType = {0xDFD570C6, 0xDB15, 0x4365, {0xAB, 0xBF, 0xE7, 0xF2, 0x24, 0x3F, 0x9A, 0x44}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kVideoDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CString VideoViewText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// Accepts null and clears the pointer, so the destructor can call it again after DetachVideo
// without a second release.
template <class T>
void ReleaseVideoFace(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A missing application or transport counts as not playing.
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
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CVideoView::CVideoView() : CAppView(32904) {
    // The number of frames the two skip commands move, read once per view from the settings, with
    // 5 as the default.
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) m_skipCount = app->GetIniInt(u"FrameSkipDelta", 5, u"Video View");
}

// DetachVideo has usually released both interfaces by now; this covers a view that goes away
// without OnDestroy.
CVideoView::~CVideoView() {
    if (m_font) ::DeleteObject(m_font);
    ReleaseVideoFace(m_window);
    ReleaseVideoFace(m_basic);
}

CBaseAppViewFactory* CVideoView::GetFactory() { return &VideoViewFactory(); }

CFenwirthDoc* CVideoView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// Gives null if any link from the document to the engine is missing. Callers look it up afresh and
// test it each time instead of keeping the pointer.
CAudDocument* CVideoView::EngineDocument() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? CProjectEngineObjects::EngineDocument(seq->GetAudioDocument()) : nullptr;
}

// The object is a member of the audio engine and isn't owned here, so it must not be released or
// kept.
CProgramVideo* CVideoView::ProgramVideo() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CAppAudioEngine* audio = app ? app->GetAudioEngine() : nullptr;
    return audio ? &audio->Video() : nullptr;
}

CVideoPlayer* CVideoView::Player() {
    CProgramVideo* video = ProgramVideo();
    return video ? &video->Player() : nullptr;
}

// Clears *view before searching, so a caller that ignores the result still finds null rather than
// an old pointer.
BOOL CVideoView::FindForDocument(CFenwirthDoc* document, CVideoView** view) {
    if (!view) return FALSE;
    *view = nullptr;
    CBaseAppView* found = nullptr;
    auto* base = dynamic_cast<CBaseDocument*>(document);
    if (!base || !VideoViewFactory().LookupInstance(base, &found)) return FALSE;
    *view = dynamic_cast<CVideoView*>(found);
    return *view != nullptr;
}

// Where the video views' frames last stood undocked and docked, for the next view of the run.
static ViewPlacements& VideoViewPlacements() {
    // One record is shared by the video views of the run: SaveState and LoadState both write it.
    static ViewPlacements placements{EmptyPlacement(), EmptyPlacement(), FALSE};
    return placements;
}

// Refreshes the shared placement record before copying it into the block, so the state written
// holds where the frame stands now.
BOOL CVideoView::SaveState(CFile* file, int) {
    if (!file) return FALSE;
    ViewPlacements& placements = VideoViewPlacements();
    placements.wasDocked = RememberDockPlacement(this, GetHostFrame(), &placements.undocked, &placements.docked);
    VideoViewState state;
    state.placement = placements.undocked;
    state.docked = placements.wasDocked;
    state.dockedPlacement = placements.docked;
    state.timeFormat = m_timeFormat;
    state.sizingMode = m_sizingMode;
    state.background = m_background;
    state.pageIndex = m_pageIndex;
    // The picture size is asked for only while a video is attached. A failed query writes zeros
    // rather than half-filled values.
    if (m_attached && m_basic && FAILED(m_basic->GetVideoSize(&state.videoWidth, &state.videoHeight)))
        state.videoWidth = state.videoHeight = 0;
    state.pointSize = m_fontSize;
    state.colour = m_fontColor;
    state.face = std::u16string(m_fontFace.GetString(), size_t(m_fontFace.GetLength()));
    const std::vector<BYTE> block = WriteVideoViewState(state);
    file->Write(block.data(), UINT(block.size()));
    return TRUE;
}

// The whole block is read into a local state first, and members change only after that succeeds.
// The sizing mode goes through SetSizingMode so that m_windowedMode follows it.
BOOL CVideoView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another kind is none of this view's: nothing to read, nothing lost.
    if (!blockType || *blockType != kVideoViewType) return TRUE;
    VideoViewState state;
    // A damaged block changes nothing: the view keeps its defaults.
    if (!ReadVideoViewState(file, size, &state)) return FALSE;
    m_background = state.background;
    m_pageIndex = state.pageIndex;
    m_timeFormat = state.timeFormat;
    // Full screen is not where a reopened project should start.
    SetSizingMode(state.sizingMode == kFullScreen ? kNativeSize : state.sizingMode);
    // Size and colour are taken only along with a face. With an empty face all three stay as they
    // are, and OnInitialUpdate can fill in its defaults.
    if (!state.face.empty()) {
        m_fontFace = state.face.c_str();
        m_fontSize = state.pointSize;
        m_fontColor = state.colour;
        CreateReadoutFont();
    }
    ViewPlacements placements{state.placement, state.dockedPlacement, state.docked};
    ApplyViewPlacements(this, placements, mode);
    VideoViewPlacements() = placements;
    // Hidden until LayoutVideo has placed it, so the picture doesn't flash up at its old position.
    if (m_attached && m_window) m_window->put_Visible(OAFALSE);
    RecalcLayout();
    // RecalcLayout may have used up the flag already. Setting it again makes the next paint place
    // the renderer once more, after the frame has settled.
    m_layoutPending = TRUE;
    Invalidate(TRUE);
    return TRUE;
}

// Leaves the title untouched if there is no engine document or the single file isn't the current
// one. Several files share one general text instead of a name.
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
        // Splits at the last dot: "take.2.avi" gives the name "take.2" and the extension ".avi". A
        // name without a dot keeps an empty extension.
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
    // SaveState asks for this host frame when it records the placement.
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    ModifyStyle(0, WS_CLIPCHILDREN);
    // Registration is what lets FindForDocument reach the view. OnDestroy undoes it with the same
    // document.
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CVideoView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    // The renderer must let go of this window while it still exists, so the detaching comes before
    // the base's handling.
    DetachVideo();
    CView::OnDestroy();
}

void CVideoView::OnInitialUpdate() {
    // An empty face means that no saved state has set the font, so the defaults can't overwrite
    // loaded values.
    if (m_fontFace.IsEmpty()) {
        m_fontFace = LoadAppText(kReadoutFace);
        m_fontSize = 30;
        m_fontColor = kDefaultColour;
    }
    // Loaded once, even if the initial update runs again.
    if (!m_accel) m_accel = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAccelerators));
    CAudDocument* engine = EngineDocument();
    CVideoPlayer* player = Player();
    if (engine && player && engine->GetVideoFiles().GetCount() > 0) {
        AttachVideo(engine);
        // A video that isn't running is stopped and cued at the project's now time, converted to
        // samples, so that the view opens on the matching picture. Without a tempo map it cues at
        // the start. A running video is left alone.
        if (m_attached && !player->IsRunning(engine)) {
            LONG ticks = 0;
            if (CFenwirthDoc* doc = GetProjectDocument()) doc->GetSeq()->GetNowTicks(&ticks);
            CTempoMap* tempo = GetProjectDocument()->GetSeq()->GetTempoMap();
            player->Stop(engine);
            player->CueAt(engine, tempo ? tempo->TicksToSamples(ticks, engine->GetSampleRate()) : 0);
        }
    }
    CreateReadoutFont();
    RecalcLayout();
    if (m_window) m_window->put_Visible(OAFALSE);
    m_layoutPending = TRUE;
    CView::OnInitialUpdate();
}

// Returns S_FALSE, changing nothing, when the document has no video. On success the view holds one
// reference to each of the two interfaces, which DetachVideo releases.
HRESULT CVideoView::AttachVideo(CAudDocument* document) {
    if (!document || document->GetVideoFiles().GetCount() == 0) return S_FALSE;
    CString title;
    GetViewTitle(title);
    if (CWnd* frame = GetParent()) frame->SetWindowText(title);
    // Drops any earlier renderer first; assigning over m_window and m_basic would leak their
    // references.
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
    // Makes the renderer pass its mouse and keyboard messages to the view. Without it, clicks on
    // the picture wouldn't reach OnLButtonDown or OnRButtonDown.
    if (SUCCEEDED(hr)) hr = m_window->put_MessageDrain(OAHWND(m_hWnd));
    if (FAILED(hr)) {
        // The owner is reset before the release, so a renderer that outlives this call doesn't
        // keep the view as its parent.
        m_window->put_Owner(0);
        ReleaseVideoFace(m_window);
        ReleaseVideoFace(m_basic);
        return hr;
    }
    hr = m_window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    m_attached = TRUE;
    LONG w = 0, h = 0;
    if (FAILED(m_basic->GetVideoSize(&w, &h))) w = h = 0;
    // The frame is resized only if the picture size differs from the last one, so attaching a
    // video of the same size again keeps the frame size the user chose.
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
    // Must come first: SetSizingMode needs m_attached and m_window to switch the renderer back out
    // of full screen.
    if (m_sizingMode == kFullScreen) EndFullScreen();
    if (m_hWnd) {
        CString title;
        GetViewTitle(title);
        if (CWnd* frame = GetParent()) frame->SetWindowText(title);
    }
    if (m_window) {
        // The order matters: a renderer released while visible and still owned could stay on
        // screen or send messages to a window that is gone. The child style is removed as well,
        // since the window no longer has a parent.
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

// Measures the readout band, fits the frame around picture and band, then lays out the picture.
// The resize can send OnSize, which runs a layout of its own, so the flag is set again afterwards.
void CVideoView::RecalcLayout() {
    SIZE text{};
    // Without a readout or a font both measures stay zero, and the picture gets the whole client
    // area.
    if (m_timeFormat != kNoReadout && m_font) {
        CWnd* main = AfxGetMainWnd();
        HWND measured = main && main->m_hWnd ? main->m_hWnd : m_hWnd;
        if (HDC dc = ::GetDC(measured)) {
            HGDIOBJ old = ::SelectObject(dc, m_font);
            ::GetTextExtentPoint32W(dc, u"10000:99:000", 12, &text);
            ::SelectObject(dc, old);
            ::ReleaseDC(measured, dc);
        }
    }
    m_textWidth = text.cx;
    m_bandHeight = text.cy;
    LONG w = 0, h = 0;
    if (m_attached && m_window) {
        LONG left = 0, top = 0;
        if (FAILED(m_window->GetWindowPosition(&left, &top, &w, &h))) w = h = 0;
        // Here left and top receive the video's own width and height, not a position. In native
        // size they replace the current window size.
        if (m_basic && SUCCEEDED(m_basic->GetVideoSize(&left, &top)) && m_sizingMode == kNativeSize) {
            w = left;
            h = top;
        }
    }
    CWnd* frame = GetParent();
    // A maximized frame keeps its size and is only repainted.
    if (frame && (w > 0 || m_textWidth > 0) && !::IsZoomed(frame->m_hWnd)) {
        // With a 640 by 480 picture, a text 300 wide and 40 high, borders of 4 and a caption of
        // 20, the frame becomes 640 + 12 = 652 wide and 480 + 40 + 12 + 20 = 552 high. A text
        // wider than the picture sets the width instead.
        frame->SetWindowPos(nullptr, 0, 0, std::max<LONG>(w, m_textWidth) + 3 * GetSystemMetrics(SM_CXFRAME),
                            h + m_bandHeight + 3 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION),
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (frame) {
        Invalidate(TRUE);
    }
    m_layoutPending = TRUE;
    LayoutInClient();
    InvalidateReadout(TRUE);
}

void CVideoView::LayoutInClient() {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // The picture's area starts below the readout band, whose height is zero when there is no
    // readout.
    LayoutVideo(client.left, m_bandHeight, client.Width() + 1, client.bottom - m_bandHeight + 1);
}

// Works out the picture size for an area of cx by cy from the video's own size w by h. On FALSE
// the outputs are untouched, and LayoutVideo keeps the renderer's current size.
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
        // Fits the width first, then the height if that is too tall: 640 by 480 in an area of 800
        // by 500 would be 800 by 600, so it becomes 666 by 500.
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
            // The largest whole factor that fits both ways: 320 by 240 in 1000 by 700 allows 3 and
            // 2, so the picture is 640 by 480.
            const LONG k = std::min(cx / w, cy / h);
            *width = k * w;
            *height = k * h;
        } else if (cx > 0 && cy > 0) {
            // The quotients are truncated, so one is added to make the result fit: 1920 by 1080 in
            // 800 by 600 gives 2 and 1, the divisor is 3 and the picture 640 by 360.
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
    // OnDraw comes here on every paint; the pending flag keeps an ordinary repaint from moving the
    // renderer.
    if (!m_attached || !m_layoutPending || !m_window || !m_basic) return;
    // The renderer covers the screen itself.
    if (m_sizingMode == kFullScreen) {
        m_layoutPending = FALSE;
        return;
    }
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    LONG w = 0, h = 0;
    if (FAILED(m_basic->GetVideoSize(&w, &h))) w = h = 0;
    LONG left = 0, top = 0, aw = 0, ah = 0;
    // The current size serves as the fallback when the mode can't give one, for instance when the
    // video's size is unknown.
    m_window->GetWindowPosition(&left, &top, &aw, &ah);
    LONG width = aw, height = ah;
    if (SizeForMode(m_sizingMode, w, h, cx, cy, &width, &height)) {
        aw = width;
        ah = height;
    }
    // Centres the picture. One larger than the area, as native size allows, gets negative offsets
    // and is cropped evenly by the view.
    m_window->SetWindowPosition(x + (cx - aw) / 2, y + (cy - ah) / 2, aw, ah);
    // This is where the renderer appears again after LoadState or OnInitialUpdate has hidden it.
    m_window->put_Visible(OATRUE);
    m_layoutPending = FALSE;
}

// An unknown mode becomes native size. Full screen is ignored unless a video is attached, and it
// leaves m_windowedMode alone, so that mode is there to return to.
void CVideoView::SetSizingMode(int mode) {
    if (mode < kNativeSize || mode > kFullScreen) mode = kNativeSize;
    if (mode == kFullScreen) {
        if (!m_attached || !m_window) return;
        CVideoPlayer* player = Player();
        CAudDocument* engine = EngineDocument();
        // Set before the switch, so a layout triggered during it finds full screen and leaves the
        // renderer alone.
        m_sizingMode = kFullScreen;
        // A stopped graph has no picture to show.
        if (player && engine && player->IsStopped(engine)) player->Pause(engine);
        LONG left = 0, top = 0, w = 0, h = 0;
        if (SUCCEEDED(m_window->GetWindowPosition(&left, &top, &w, &h))) m_window->SetWindowPosition(left, top, w, h);
        // If the renderer refuses, the mode goes back to the last windowed one, so that menu and
        // layout match the screen.
        if (FAILED(m_window->put_FullScreenMode(OATRUE))) m_sizingMode = m_windowedMode;
        return;
    }
    m_sizingMode = mode;
    m_windowedMode = mode;
    // Sent on every change to a windowed mode, which also covers the way out of full screen.
    if (m_attached && m_window) m_window->put_FullScreenMode(OAFALSE);
    m_layoutPending = TRUE;
    LayoutInClient();
}

void CVideoView::OnSize(UINT nType, int cx, int cy) {
    // DrawReadout and OnUpdate skip their drawing while this is set.
    m_minimized = nType == SIZE_MINIMIZED;
    m_layoutPending = TRUE;
    CView::OnSize(nType, cx, cy);
    LayoutInClient();
}

// Returns TRUE in all cases, so no default erasing follows. The brushes are stock objects and must
// not be deleted.
BOOL CVideoView::OnEraseBkgnd(CDC* pDC) {
    if (!pDC) return TRUE;
    CRect client;
    GetClientRect(&client);
    ::FillRect(pDC->GetSafeHdc(), &client, HBRUSH(GetStockObject(m_background == 1 ? WHITE_BRUSH : BLACK_BRUSH)));
    return TRUE;
}

void CVideoView::OnDraw(CDC* pDC) {
    CVideoPlayer* player = Player();
    // The readout is left out while the player scrubs, since the project's now time need not match
    // the picture then.
    if (pDC && m_timeFormat != kNoReadout && !(player && player->IsScrubbing())) {
        LONG ticks = 0;
        if (CFenwirthDoc* doc = GetProjectDocument()) doc->GetSeq()->GetNowTicks(&ticks);
        DrawReadout(pDC->GetSafeHdc(), ticks, EngineDocument());
    }
    // Carries out a layout still pending from a load, an attach or a resize.
    LayoutInClient();
}

// The MBT and SMPTE properties in ReadoutText receive this view as their host and format with the
// project's time settings. Null without a project.
ITimePropertyHost* CVideoView::GetTimePropertyHost() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

// Makes up to two attempts: the chosen face, then 8 points in the fallback face. The fallback
// overwrites the members, so it is also what SaveState stores later. The band's height isn't
// updated here; RecalcLayout must follow.
void CVideoView::CreateReadoutFont() {
    if (m_font) ::DeleteObject(m_font);
    m_font = nullptr;
    HDC display = ::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const int dpi = display ? ::GetDeviceCaps(display, LOGPIXELSY) : 96;
    if (display) ::DeleteDC(display);
    for (int attempt = 0; attempt < 2 && !m_font; ++attempt) {
        LOGFONTW lf{};
        // Points become pixels: 30 points at 96 dpi give -40. The negative sign asks for the
        // character height rather than the cell height.
        lf.lfHeight = -MulDiv(m_fontSize, dpi, 72);
        lf.lfWeight = 900;
        lf.lfCharSet = DEFAULT_CHARSET;
        // The face field holds 31 characters and its end.
        const int n = std::min(m_fontFace.GetLength(), 31);
        for (int i = 0; i < n; ++i) lf.lfFaceName[i] = m_fontFace[i];
        m_font = ::CreateFontIndirectW(&lf);
        if (!m_font) {
            m_fontSize = 8;
            m_fontFace = LoadAppText(kReadoutFallbackFace);
        }
    }
}

void CVideoView::ChooseReadoutFont() {
    LOGFONTW lf{};
    HDC dc = ::GetDC(m_hWnd);
    lf.lfHeight = -MulDiv(m_fontSize, dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96, 72);
    if (dc) ::ReleaseDC(m_hWnd, dc);
    const int n = std::min(m_fontFace.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = m_fontFace[i];
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = m_hWnd;
    cf.lpLogFont = &lf;
    // CF_LIMITSIZE puts the size bounds below into force, CF_INITTOLOGFONTSTRUCT preselects the
    // current font, and CF_EFFECTS brings in the colour.
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_NOVECTORFONTS | CF_LIMITSIZE | CF_FORCEFONTEXIST |
               CF_SCRIPTSONLY;
    cf.rgbColors = m_fontColor;
    cf.nFontType = SCREEN_FONTTYPE;
    cf.nSizeMin = 18;
    cf.nSizeMax = 96;
    // Cancelling, or a dialog that fails, changes nothing.
    if (!::ChooseFontW(&cf)) return;
    m_fontFace = lf.lfFaceName;
    // The dialog reports tenths of a point, so 240 means 24.
    m_fontSize = cf.iPointSize / 10;
    m_fontColor = cf.rgbColors;
    CreateReadoutFont();
    // The new font changes the text's measures, so band and frame are fitted again.
    RecalcLayout();
    InvalidateReadout(TRUE);
}

// Up to the end of the video the player's own position is the answer, or 0 if it is unknown. Past
// the end the count is extended at the average rate: 250 frames over 100,000,000 units and a time
// of 120,000,000 give frame 300.
LONGLONG CVideoView::ReadoutFrameNumber(LONGLONG t, LONGLONG length, LONG frames, const LONGLONG* position) {
    if (length <= 0) return 0;
    if (t > length) {
        // 64-bit products: a long film at a high rate still counts on.
        __int128 n = __int128(frames) * t / length;
        return LONGLONG(n);
    }
    return position ? *position : 0;
}

// Returns an empty text when the readout is off, which DrawReadout takes as nothing to draw. The
// two musical and clock formats need only the ticks; the frame format also asks the player.
CString CVideoView::ReadoutText(LONG ticks, CAudDocument* document) {
    CString text;
    const LONG lo = 0, hi = 0x7FFFFFFF;
    switch (m_timeFormat) {
    case kMbtReadout: CPropMBT(this, &ticks, &lo, &hi).Format(text); break;
    case kSmpteReadout: CPropHMSF(this, ticks, lo, hi, FALSE).Format(text); break;
    case kFrameReadout: {
        CFenwirthDoc* doc = GetProjectDocument();
        CTempoMap* tempo = doc ? doc->GetSeq()->GetTempoMap() : nullptr;
        const LONGLONG t = tempo ? tempo->TicksToRefTime(ticks) : 0;
        const CVideoFileList* files = document ? &document->GetVideoFiles() : nullptr;
        const LONGLONG length = files ? files->SumFileLengths(FALSE) : 0;
        LONGLONG position = 0;
        CVideoPlayer* player = Player();
        // If the position can't be read, null is passed on and the readout shows frame 0 within
        // the video.
        const BOOL known = player && document && SUCCEEDED(player->GetPosition(document, &position, TIME_FORMAT_FRAME));
        const LONGLONG n = ReadoutFrameNumber(t, length, files ? files->SumFrameCounts(FALSE) : 0, known ? &position : nullptr);
        text.Format(u"%ld", long(n));
        break;
    }
    default: break;
    }
    return text;
}

// Draws the whole band in memory and copies it to the target in one step, so a fast-changing time
// doesn't flicker. It is used for painting and for direct redraws, so it does its own checks.
void CVideoView::DrawReadout(HDC target, LONG ticks, CAudDocument* document) {
    if (m_minimized || !target || m_timeFormat == kNoReadout || m_bandHeight <= 0) return;
    const CString text = ReadoutText(ticks, document);
    if (text.IsEmpty()) return;
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    HDC memory = ::CreateCompatibleDC(target);
    // Made compatible with the target, not with the memory context: a new memory context holds a
    // one-pixel monochrome bitmap and would yield a black and white band.
    HBITMAP bitmap = memory ? ::CreateCompatibleBitmap(target, width, m_bandHeight) : nullptr;
    if (!bitmap) {
        if (memory) ::DeleteDC(memory);
        return;
    }
    // The former objects are kept to be selected back at the end, because a bitmap can't be
    // deleted while it is selected and m_font must survive the context.
    HGDIOBJ oldBitmap = ::SelectObject(memory, bitmap);
    HGDIOBJ oldFont = ::SelectObject(memory, m_font);
    const COLORREF ground = m_background == 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    ::SetBkColor(memory, ground);
    ::SetTextColor(memory, m_fontColor);
    RECT band{0, 0, width, m_bandHeight};
    // Centred by the text drawn: the widest text the band was sized for would leave a short
    // time at its left edge.
    SIZE extent{};
    if (!::GetTextExtentPoint32W(memory, text.GetString(), text.GetLength(), &extent)) extent.cx = m_textWidth;
    ::ExtTextOutW(memory, (width - extent.cx) / 2, 0, ETO_OPAQUE, &band, text.GetString(), UINT(text.GetLength()), nullptr);
    ::BitBlt(target, 0, 0, width, m_bandHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, oldFont);
    ::SelectObject(memory, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
}

// Draws at once with the caller's ticks, without waiting for a paint message.
void CVideoView::RedrawReadout(LONG ticks, CAudDocument* document) {
    if (m_timeFormat == kNoReadout || !m_hWnd) return;
    if (HDC dc = ::GetDC(m_hWnd)) {
        DrawReadout(dc, ticks, document);
        ::ReleaseDC(m_hWnd, dc);
    }
}

void CVideoView::InvalidateReadout(BOOL erase) {
    if (m_timeFormat == kNoReadout || !m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // The whole band: a text shorter than the sized-for one is centred anywhere in it.
    RECT r{0, 0, client.Width(), m_bandHeight};
    ::InvalidateRect(m_hWnd, &r, erase);
}

// An unknown format becomes MBT. The frame is fitted again only when the band appears or
// disappears; a change between formats keeps the band and just repaints it.
void CVideoView::SetTimeFormat(int format) {
    if (format < kNoReadout || format > kFrameReadout) format = kMbtReadout;
    const BOOL bandChanges = (m_timeFormat == kNoReadout) != (format == kNoReadout);
    m_timeFormat = format;
    if (bandChanges) RecalcLayout();
    else InvalidateReadout(FALSE);
}

// Goes from MBT to SMPTE to frames and back. The band is sized for one fixed sample text, so no
// new layout is needed.
void CVideoView::CycleTimeFormat() {
    m_timeFormat = m_timeFormat == kMbtReadout ? kSmpteReadout : m_timeFormat == kSmpteReadout ? kFrameReadout : kMbtReadout;
    InvalidateReadout(TRUE);
}

void CVideoView::EndFullScreen() {
    if (m_sizingMode != kFullScreen) return;
    // Guards against a stored mode that is itself full screen, which would keep the view there.
    const int mode = m_windowedMode == kFullScreen ? kNativeSize : m_windowedMode;
    SetSizingMode(mode);
}

// In full screen a click just leaves it; the same click doesn't also change the readout.
void CVideoView::OnLButtonDown(UINT, CPoint point) {
    if (m_sizingMode == kFullScreen) {
        EndFullScreen();
        return;
    }
    if (m_timeFormat != kNoReadout && point.y >= 0 && point.y < m_bandHeight) CycleTimeFormat();
}

void CVideoView::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_ESCAPE) EndFullScreen();
}

BOOL CVideoView::PreTranslateMessage(MSG* msg) {
    // Handled before the accelerators, so that Escape leaves full screen whatever the table holds.
    // Outside full screen it passes on as an ordinary key.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && m_sizingMode == kFullScreen) {
        EndFullScreen();
        return TRUE;
    }
    if (m_accel && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
        ::TranslateAcceleratorW(m_hWnd, m_accel, msg))
        return TRUE;
    return CView::PreTranslateMessage(msg);
}

// Turns a time t in seconds into a seek position in 100-nanosecond units, in the middle of a frame
// at rate r. Aiming at the middle keeps rounding from landing on a neighbouring frame. A rate that
// is zero, negative or not a number gives FALSE.
BOOL CVideoView::FrameSeekTarget(double t, double r, LONGLONG* target) {
    if (!(r > 0.0)) return FALSE;
    const double n = t * r;
    const double lower = std::floor(n), upper = std::ceil(n);
    // The nearer whole frame, ties going up.
    double s = (n - lower < upper - n ? lower : upper) / r;
    // Keeps the upper frame only if it starts less than a hundredth of a frame later. At 25 frames
    // a second, 1.03 s rounds up to 1.04, which is too far ahead, so it falls back to 1.00 and the
    // target is 10,200,000. But 1.0398 s stays at 1.04, with the target 10,600,000.
    if (s - t >= 1.0 / (100.0 * r)) s = std::floor(t * r) / r;
    *target = LONGLONG(LONGLONG(s * 10000000.0 + 0.5) + (10000000.0 / r) * 0.5);
    return TRUE;
}

// Shows the still for the given now time. It does nothing without a project, an engine or a video
// of some length.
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

void CVideoView::OnRButtonDown(UINT, CPoint point) {
    // The menu's place and its check marks refer to the windowed view, so full screen ends first.
    EndFullScreen();
    ShowContextMenu(point);
}

// The menu greys its step commands by this, and StepFrames tests it again because accelerators
// reach it without the menu.
BOOL CVideoView::CanStep() {
    CVideoPlayer* player = Player();
    CAudDocument* engine = EngineDocument();
    return player && engine && !player->IsRunning(engine) && !player->IsScrubbing() && !VideoTransportPlaying() ? TRUE : FALSE;
}

void CVideoView::ShowContextMenu(CPoint point) {
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        // Destroying the loaded menu also frees its popup, so the popup is not destroyed
        // separately here or below.
        if (menu) ::DestroyMenu(menu);
        return;
    }
    CVideoPlayer* player = Player();
    CAudDocument* engine = EngineDocument();
    const BOOL enabled = player && engine && player->IsVideoEnabled(engine);
    // The engine moves the video while it plays: the switch waits for it to stop.
    ::EnableMenuItem(popup, kCmdVideoEnabled, MF_BYCOMMAND | (player && engine && !VideoTransportPlaying() ? MF_ENABLED : MF_GRAYED));
    ::CheckMenuItem(popup, kCmdVideoEnabled, MF_BYCOMMAND | (enabled ? MF_CHECKED : MF_UNCHECKED));
    // Pairs commands with modes so that one loop sets or clears each check mark.
    const struct {
        UINT id;
        int mode;
    } modes[] = {{kCmdNativeSize, kNativeSize}, {kCmdStretch, kStretch}, {kCmdKeepAspect, kKeepAspect}, {kCmdIntegerZoom, kIntegerZoom}};
    for (const auto& m : modes) ::CheckMenuItem(popup, m.id, MF_BYCOMMAND | (m_sizingMode == m.mode ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(popup, kCmdFullScreen, MF_BYCOMMAND | (m_sizingMode == kFullScreen ? MF_CHECKED : MF_UNCHECKED));
    ::EnableMenuItem(popup, kCmdFullScreen, MF_BYCOMMAND | (m_attached ? MF_ENABLED : MF_GRAYED));
    const struct {
        UINT id;
        int format;
    } formats[] = {{kCmdSmpte, kSmpteReadout}, {kCmdMbt, kMbtReadout}, {kCmdFrames, kFrameReadout}, {kCmdNoReadout, kNoReadout}};
    for (const auto& f : formats) ::CheckMenuItem(popup, f.id, MF_BYCOMMAND | (m_timeFormat == f.format ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(popup, kCmdBlack, MF_BYCOMMAND | (m_background == 0 ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(popup, kCmdWhite, MF_BYCOMMAND | (m_background == 1 ? MF_CHECKED : MF_UNCHECKED));
    const UINT step = CanStep() ? MF_ENABLED : MF_GRAYED;
    for (UINT id : {kCmdStepForward, kCmdStepBack, kCmdSkipForward, kCmdSkipBack}) ::EnableMenuItem(popup, id, MF_BYCOMMAND | step);
    ::EnableMenuItem(popup, kImportVideoCommand, MF_BYCOMMAND | (VideoTransportPlaying() ? MF_GRAYED : MF_ENABLED));
    ::EnableMenuItem(popup, kRemoveVideoCommand,
                     MF_BYCOMMAND | (engine && engine->GetVideoFiles().GetCurrentIndex() >= 0 && !VideoTransportPlaying() ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(popup, kVideoPropertiesCommand,
                     MF_BYCOMMAND | (engine && engine->GetVideoFiles().GetCurrentIndex() >= 0 && !VideoTransportPlaying() ? MF_ENABLED : MF_GRAYED));
    ClientToScreen(&point);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message, so
    // it is passed on directly below. Zero means that the menu was dismissed.
    const UINT chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen) OnContextCommand(chosen);
}

BOOL CVideoView::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The high word is 0 for a menu and 1 for an accelerator, and lParam is zero for both;
    // notifications from controls go to the base.
    if (HIWORD(wParam) <= 1 && lParam == 0 && OnContextCommand(LOWORD(wParam))) return TRUE;
    return CView::OnCommand(wParam, lParam);
}

// The single place where commands from the context menu, the main menu and the accelerators are
// carried out. TRUE means that the id is known, even if a missing player or document meant nothing
// could be done.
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
    case kCmdFullScreen: SetSizingMode(kFullScreen); return TRUE;
    case kCmdSmpte: SetTimeFormat(kSmpteReadout); return TRUE;
    case kCmdMbt: SetTimeFormat(kMbtReadout); return TRUE;
    case kCmdFrames: SetTimeFormat(kFrameReadout); return TRUE;
    case kCmdNoReadout: SetTimeFormat(kNoReadout); return TRUE;
    case kCmdReadoutFont: ChooseReadoutFont(); return TRUE;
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
    case kVideoPropertiesCommand: {
        int page = 0;
        ShowVideoProperties(GetProjectDocument(), &page);
        return TRUE;
    }
    default: return FALSE;
    }
}

void CVideoView::SetBackground(int background) {
    // Any value but 1 becomes black, which keeps the menu's check marks and the drawing code in
    // agreement.
    m_background = background == 1 ? 1 : 0;
    Invalidate(TRUE);
}

// Moves by n whole frames from the one now showing, backwards if n is negative, and then takes the
// project's now time along.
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
    // Goes back to the start of the current frame: at 25 frames a second a frame is 400,000 units,
    // so position 1,050,000 gives 800,000. One step forward leads to 1,200,000, and the seek aims
    // at its middle, 1,400,000.
    const LONGLONG start = LONGLONG(std::floor(double(position) / frame) * frame);
    LONGLONG to = LONGLONG(double(start) + n * frame);
    if (to < 0) to = 0;
    else if (to >= length) to = length - 10;
    // If the seek or the cue fails, the project's now time stays where it was.
    if (FAILED(player->Seek(engine, LONGLONG(frame * 0.5 + double(to)), TIME_FORMAT_MEDIA_TIME)) || FAILED(player->Cue(engine))) return;
    // The now time at the frame's start: its hint cues the same frame.
    ITimeConvert* conv = doc->GetSeq()->GetTimeServer();
    CXTime now(conv, 0);
    now.InitSeconds(conv, double(to) / 10000000.0);
    doc->SetNowTime(now);
}

void CVideoView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // The readout is skipped while minimized, but the video is still cued, so the right picture is
    // there when the view is restored.
    if (hint == kHintNowTime) {
        if (!m_minimized) InvalidateReadout(FALSE);
        CueAtNow(NowTicksOfHint(object));
        return;
    }
    // These hints repaint the band alone; any other one repaints the whole view, without erasing.
    if (hint == 2 || hint == 3 || hint == 16) {
        InvalidateReadout(FALSE);
        return;
    }
    Invalidate(FALSE);
}

// ---- Factory and frames ------------------------------------------------------------------------

void CVideoViewFactory::GetViewType(GUID* out) { *out = kVideoViewType; }

CRuntimeClass* CVideoViewFactory::GetFrameClass(const GUID* host) {
    // A null host stands for the preferred one. Only the floating host gets the floating frame;
    // any other gets the MDI child frame.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CVideoViewFloatingFrame) : RUNTIME_CLASS(CVideoViewMDIFrame);
}

CRuntimeClass* CVideoViewFactory::GetViewClass() { return RUNTIME_CLASS(CVideoView); }

void CVideoViewFactory::GetDefaultHost(GUID* out) { *out = kVideoDockPosition; }

// The one factory of the run, created on first use. Lookups, frame titles and rehosting all go
// through it.
CVideoViewFactory& VideoViewFactory() {
    static CVideoViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CVideoViewMDIFrame, CChildFrame)

CVideoViewMDIFrame::CVideoViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // The same identifier that the factory gives as its default host, so the frame and the factory
    // agree on where the view docks.
    SetDockPosition(&kVideoDockPosition);
    CBaseAppFrame::SetTitle(VideoViewText(VideoViewFactory().GetNameStringId()));
}

void CVideoViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // Moves the view from this MDI frame to the floating host, at the given rectangle and docked
    // or not as asked.
    MoveViewToHost(&VideoViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CVideoViewFloatingFrame, CFloatingFrame)

CVideoViewFloatingFrame::CVideoViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kVideoDockPosition);
    CBaseAppFrame::SetTitle(VideoViewText(VideoViewFactory().GetNameStringId()));
}
