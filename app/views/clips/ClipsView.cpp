/*
 * Maps the clip pane's rows and time axis to pixels, scrolls and zooms them, and turns document
 * hints into repaints. OnCreate finds the track frame and its strip state manager, and row
 * geometry reads as empty without that manager. Row order comes from the project's folder list,
 * while heights and tops come from the strips, measured from the first strip shown. Horizontally,
 * a pixel is a time less m_tOrigin, scaled by the ruler. The now line is an inverted column
 * remembered in m_nowShownX, so code that repaints the whole pane first resets that field to -1.
 * Rows waiting for waveform overviews are held by m_waveRedraw, which the pane's timer drives.
 */
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/ClipFxBinWnd.h"

#include "audio/files/refs/FileRef.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsCropTool.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsFadeTool.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackFrameSplitters.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "audio/clips/AudClip.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/OleDragDrop.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/win/Profile.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/WindowClass.h"

using namespace clipsgeom;

void CClipsTimeRuler::SetPixelsPerQuarter(double ppq) {
    // Only NaN differs from itself. It must be turned away here because std::clamp would hand it
    // back unchanged, and every later time and pixel conversion would then be NaN.
    if (!(ppq == ppq)) return;
    m_ppq = std::clamp(ppq, 0.25, 3200000.0);
}

void CClipsTimeRuler::EnsureSnapPoints() {
    const LONG mode = m_grid.GetSnapMode();
    // Only these three modes snap to collected points. Points that are still valid are kept, so a
    // drag that snaps on every mouse move does not collect them again.
    if ((mode == SnapMarkers || mode == SnapEvents || mode == SnapClips) && !m_grid.ArePointsValid()) {
        CFenwirthDoc* doc = m_grid.GetSnapDocument();
        // Without a document, -1 is passed in place of the current track.
        m_grid.RefreshSnapPoints(doc ? doc->GetCurrentTrack() : -1);
    }
}

LONGLONG CClipsTimeRuler::SnapTime(LONGLONG t) {
    if (!IsSnapOn()) return t;
    EnsureSnapPoints();
    return m_grid.SnapTime(t);
}

LONGLONG CClipsTimeRuler::SnapDragTime(LONGLONG from, LONGLONG to) {
    if (!IsSnapOn()) return to;
    EnsureSnapPoints();
    return m_grid.SnapDragTime(from, to);
}

LONGLONG CClipsTimeRuler::GetSnapStep(LONGLONG t) { return IsSnapOn() ? SnapStepOf(m_grid, t) : 0; }

// The grid counts in whole ticks, while times here carry 16 fraction bits. A time of 1920 << 16
// asks for the step at tick 1920, and a step of 240 ticks comes back as 240 << 16. Times before
// zero use tick 0, and the shift is done in 64 bits so that a long step cannot overflow.
LONGLONG CClipsTimeRuler::SnapStepOf(CSnapGrid& grid, LONGLONG t) {
    return LONGLONG(grid.GetSnapStepTicks(LONG(std::clamp<LONGLONG>(t >> 16, 0, INT32_MAX)))) << 16;
}

// The integer choices go through the ...From helpers rather than being stored as read. The
// switches become exactly TRUE or FALSE, whatever nonzero number was stored.
ClipsViewSettings ReadClipsViewSettings() {
    ClipsViewSettings s;
    {
        CAppRegKey key(u"Track View", FALSE);
        s.drawClipContents = key.ReadDWord(u"DrawClipContents", 1) ? TRUE : FALSE;
        s.drawClipNames = key.ReadDWord(u"DrawClipNames", 1) ? TRUE : FALSE;
        s.audioViewer = AudioViewerFrom(key.ReadDWord(u"AudioViewer", 1));
        s.midiViewer = MidiViewerFrom(key.ReadDWord(u"MidiViewer", 4));
        s.audioAsDb = key.ReadDWord(u"AudioAsDb", 0) ? TRUE : FALSE;
    }
    // If the application object is not a CBaseApp, these settings keep the defaults from the
    // struct.
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) {
        s.drawPlayingAudio = app->GetIniInt(u"DrawPlayingAudio", 1) ? TRUE : FALSE;
        s.scanBack = ScanBackFrom(app->GetIniInt(u"TrackViewScanBack", 128));
        s.blackClipContents = app->GetIniInt(u"BlackClipContents", 0) ? TRUE : FALSE;
        s.dragTransparent = DragTransparentFrom(app->GetIniInt(u"DragTransparent", 2));
        s.opacity = OpacityFrom(app->GetIniInt(u"Opacity", 170));
        s.showClipShadow = app->GetIniInt(u"ShowClipShadow", 0) ? TRUE : FALSE;
        s.prvUseForegroundColor = app->GetIniInt(u"PRVUseForegroundColor", 1) ? TRUE : FALSE;
    }
    // A null file name makes Windows read the user's win.ini settings, where drag and drop keeps
    // this inset. It is 11 pixels when not set.
    s.dragScrollInset = int(GetPrivateProfileIntW(u"windows", u"DragScrollInset", 11, nullptr));
    return s;
}


IMPLEMENT_DYNCREATE(CClipsView, CView)

BEGIN_MESSAGE_MAP(CClipsView, CView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KEYDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CONTEXTMENU()
    ON_MESSAGE(kDropRefusedMessage, &CClipsView::OnDropRefused)
    ON_WM_DROPFILES()
    ON_COMMAND(CClipsView::kCmdTrackViewOptions, &CClipsView::OnTrackViewOptions)
    ON_UPDATE_COMMAND_UI(CClipsView::kCmdTrackViewOptions, &CClipsView::OnUpdateTrackViewOptions)
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
    ON_COMMAND(CClipsView::kCmdSplitAtNow, &CClipsView::OnSplitAtNow)
    ON_UPDATE_COMMAND_UI(CClipsView::kCmdSplitAtNow, &CClipsView::OnUpdateSplitAtNow)
    ON_COMMAND_RANGE(CClipsView::kCmdVolumeEnvelope, CClipsView::kCmdPanEnvelope, &CClipsView::OnShowTrackEnvelope)
    ON_UPDATE_COMMAND_UI_RANGE(CClipsView::kCmdVolumeEnvelope, CClipsView::kCmdPanEnvelope,
                               &CClipsView::OnUpdateShowTrackEnvelope)
END_MESSAGE_MAP()

CClipsView::CClipsView() {
    m_pRuler = &m_ruler;
    m_settings = ReadClipsViewSettings();
    // The virtual screen spans all monitors. A metric of 0 means the query failed, so the primary
    // screen's width is used instead, and the buffer never gets less than 640.
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    if (width <= 0) width = GetSystemMetrics(SM_CXSCREEN);
    m_peaks.Allocate(std::max(width, 640));
    // Paired with the release in the destructor. The pictures are shared between views, so the two
    // calls must stay balanced.
    AcquireClipBadgePictures();
}

CClipsView::~CClipsView() {
    // Takes the view out of the drag table before it dies, so that a clip drag's token cannot lead
    // to a destroyed view.
    ForgetDragView(this);
    ReleaseClipBadgePictures();
}

void CClipsView::OnSetFocus(CWnd* pOldWnd) {
    CView::OnSetFocus(pOldWnd);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

void CClipsView::OnKillFocus(CWnd* pNewWnd) {
    CView::OnKillFocus(pNewWnd);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

// Null when the view has no document or one of another type. Callers test for it.
CFenwirthDoc* CClipsView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CClipsView::GetProject() {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

BOOL CClipsView::PreCreateWindow(CREATESTRUCT& cs) {
    // CS_DBLCLKS is what makes Windows send double-click messages to the pane. There is no
    // background brush, in keeping with OnEraseBkgnd.
    cs.lpszClass = RegisterWindowClass(u"CClipsView", CS_DBLCLKS | CS_SAVEBITS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

int CClipsView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    m_frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    // Returning -1 makes window creation fail, so a pane that exists has a track frame and a state
    // manager, and its parent is the frame's splitter.
    if (!m_frame || !m_frame->GetStateManager()) return -1;
    m_states = m_frame->GetStateManager();
    if (!dynamic_cast<CTrackFrameSplitterWnd*>(GetParent())) return -1;
    m_dropTarget.Register(this);
    ::DragAcceptFiles(m_hWnd, TRUE);
    return 0;
}

void CClipsView::OnDropFiles(HANDLE drop) {
    // The frame gets the drop handle along with this window. With no frame, DragFinish must free
    // the handle's memory here.
    if (m_frame) m_frame->DropFiles(static_cast<HDROP>(drop), m_hWnd);
    else DragFinish(static_cast<HDROP>(drop));
}

void CClipsView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    m_rcClient = RECT{0, 0, cx, cy};
    m_back.Resize(m_hWnd, cx, cy);
    m_nowShownX = -1;
}

// TRUE tells Windows that the background is done. Painting copies a finished image over the pane,
// so erasing first would only make it flicker.
BOOL CClipsView::OnEraseBkgnd(CDC*) { return TRUE; }

void CClipsView::OnInitialUpdate() {
    m_ruler.GetSnapGrid().SetSnapDocument(GetProjectDocument());
    CSeq* seq = GetProject();
    m_tNow = seq ? seq->GetNowTime() : 0;
    RECT rc;
    GetClientRect(&rc);
    // Puts the now time in the middle of the pane. At 10 pixels per quarter, 800 pixels show 80
    // quarters: a now time at quarter 100 gives an origin at quarter 60, while one at quarter 20
    // would give -20 and is held at 0.
    const LONGLONG span = m_ruler.XToTime(rc.right - rc.left);
    m_tOrigin = std::max<LONGLONG>(0, m_tNow - span / 2);
    // The tools must exist before the base call, which runs OnUpdate, where hints can look up the
    // crop and fade tools.
    CreateTools();
    CView::OnInitialUpdate();
}

// ---- Rows ----

LONG CClipsView::GetRowCount() {
    CSeq* seq = GetProject();
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    return folders ? folders->GetItemCount() : 0;
}

LONG CClipsView::RowIndexToTrackId(LONG index, BOOL* isFolder) {
    CSeq* seq = GetProject();
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders || index < 0 || index >= folders->GetItemCount()) return -1;
    LONG id = -1;
    BOOL folder = FALSE;
    // The id and the flag go through locals, so a failed lookup leaves the caller's flag
    // untouched.
    if (FAILED(folders->GetFolderIdAt(index, &id, &folder))) return -1;
    if (isFolder) *isFolder = folder;
    return id;
}

LONG CClipsView::TrackIdToRowIndex(LONG id, BOOL folder) {
    const LONG n = GetRowCount();
    for (LONG i = 0; i < n; ++i) {
        BOOL isFolder = FALSE;
        // The flag is compared as well as the id because tracks and folders are looked up
        // separately, and a track may have the same number as a folder.
        if (RowIndexToTrackId(i, &isFolder) == id && isFolder == folder) return i;
    }
    return -1;
}

CTrack* CClipsView::GetRowTrack(LONG row) {
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(row, &folder);
    CFenwirthDoc* doc = GetProjectDocument();
    return id >= 0 && !folder && doc ? doc->GetTrack(id) : nullptr;
}

BOOL CClipsView::ClipsOfRowAt(LONG y, LONG* row, std::vector<CStream*>* clips) {
    // Cleared before any test, so the list is empty whenever FALSE is returned.
    clips->clear();
    LONG lane = 0;
    if (YToRow(y, row, &lane, nullptr) != S_OK) return FALSE;
    CTrack* track = GetRowTrack(*row);
    if (!track) return FALSE;
    // A row with a single lane gives all its clips. Otherwise clips in other lanes are left out,
    // even if they lie at the same time.
    const bool lanes = GetLaneCount(*row) > 1;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (s && (!lanes || ClipsRowLane(s) == lane)) clips->push_back(s);
    }
    return TRUE;
}

BOOL CClipsView::StripStateOfRow(LONG row, StripState* out) {
    return m_states && row >= 0 && m_states->GetStripStateAt(0, int(row), out) == S_OK ? TRUE : FALSE;
}

// The layout's y of the track pane's top strip: rows are placed below it as the track pane places
// its strips.
int CClipsView::FirstShownTop() {
    if (!m_states) return 0;
    StripState s;
    if (m_states->GetVisibleStripAt(0, m_states->GetTopIndex(0), &s, nullptr, nullptr, FALSE) == S_OK) return s.y;
    return 0;
}

LONG CClipsView::GetRowTop(LONG row) {
    if (!m_states) return 0;
    const LONG n = GetRowCount();
    int y = 0;
    // A row equal to the row count is let through, to ask for the position just past the last row.
    // Rows scrolled above the pane come out negative: with the top strip at y 300, a strip at 340
    // gives 40 and one at 260 gives -40.
    if (row < 0 || row > n || FAILED(m_states->GetStripTop(0, int(row), &y))) return 0;
    return LONG(y - FirstShownTop());
}

LONG CClipsView::GetRowHeight(LONG row) {
    StripState s;
    // A strip with any flag set takes no height, so its rectangle is empty and the invalidating
    // code skips it.
    if (row >= GetRowCount() || !StripStateOfRow(row, &s) || s.flags != 0) return 0;
    return std::max(0, s.height);
}

LONG CClipsView::GetRowsHeight(LONG n) {
    LONG h = 0;
    // Adds up heights without regard to scrolling, and stops at the last row if n is larger than
    // the row count.
    for (LONG i = 0; i < n && i < GetRowCount(); ++i) h += GetRowHeight(i);
    return h;
}

LONG CClipsView::GetLaneCount(LONG row) {
    CTrack* track = GetRowTrack(row);
    StripInfo* info = track && m_states ? m_states->FindStripInfo(int(RowIndexToTrackId(row, nullptr))) : nullptr;
    // Folder rows and tracks that are not expanded show one lane, however many layers the track
    // has.
    if (!track || !info || !info->expanded) return 1;
    return std::max<LONG>(1, track->GetLayerCount());
}

void CClipsView::GetRowRect(RECT* out, LONG row, LONG lane) {
    if (!out) return;
    RECT rc;
    GetClientRect(&rc);
    RECT r{rc.left, GetRowTop(row), rc.right, 0};
    // A negative lane asks for the whole row. A folder row gives its whole rectangle for any lane,
    // since it has no track to divide.
    r.bottom = r.top + GetRowHeight(row);
    *out = lane >= 0 && GetRowTrack(row) ? LaneRect(r, lane, GetLaneCount(row)) : r;
}

// A miss also gives 0, the same as the first row. HitTestRow tells them apart by giving the row
// count for a y that is on no strip.
LONG CClipsView::RowIndexAtY(LONG y) {
    if (!m_states) return 0;
    StripState s;
    int index = 0;
    if (m_states->FindStripAtY(0, int(y) + FirstShownTop(), &s, nullptr, &index) != S_OK) return 0;
    return index;
}

void CClipsView::HitTestRow(LONG y, LONG* row, LONG* lane) {
    const LONG n = GetRowCount();
    LONG r = n;
    StripState s;
    int index = 0;
    if (m_states && m_states->FindStripAtY(0, int(y) + FirstShownTop(), &s, nullptr, &index) == S_OK) r = index;
    if (row) *row = r;
    // Lanes are worked out only for a real row. Below the last row the lane is 0.
    if (lane) *lane = r < n ? YToLane(y, GetRowTop(r), GetRowHeight(r), GetLaneCount(r)) : 0;
}

void CClipsView::InvalidatePeakLabel(LONG trackId) {
    const LONG row = TrackIdToRowIndex(trackId);
    // Rows without height are skipped, since their label has nowhere to show.
    if (!GetSafeHwnd() || row < 0 || GetRowHeight(row) <= 0) return;
    RECT r;
    GetRowRect(&r, row, -1);
    const RECT box = CMainsDataView::PeakLabelRect(r);
    if (!IsRectEmpty(&box)) InvalidateRect(&box, FALSE);
}

void CClipsView::InvalidateRow(LONG row) {
    if (!GetSafeHwnd()) return;
    RECT r;
    GetRowRect(&r, row, -1);
    if (r.bottom > r.top) InvalidateRect(&r, FALSE);
    // A track inside a folder shows in the folder's row too.
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(row, &folder);
    CSeq* seq = GetProject();
    LONG folderId = -1;
    if (id >= 0 && !folder && seq && seq->GetFolders() && seq->GetFolders()->FindFolderOfTrack(id, &folderId) == S_OK) {
        const LONG folderRow = TrackIdToRowIndex(folderId, TRUE);
        if (folderRow >= 0 && folderRow != row) {
            GetRowRect(&r, folderRow, -1);
            if (r.bottom > r.top) InvalidateRect(&r, FALSE);
        }
    }
}

// ---- Time, scrolling and zoom ----

void CClipsView::SetOrigin(LONGLONG origin) {
    origin = std::max<LONGLONG>(0, origin);
    // An unchanged origin costs no bar update and no repaint.
    if (origin == m_tOrigin) return;
    m_tOrigin = origin;
    // The repaint wipes the inverted column. If the old x were kept, the next MoveNowLine would
    // invert a freshly painted column to take the line away, and so leave a stray line there.
    m_nowShownX = -1;
    UpdateHorzBar();
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CClipsView::SetTimeZoom(double ppq) {
    // The origin is not touched, so the time at the left edge stays put while the rest spreads or
    // shrinks around it.
    m_ruler.SetPixelsPerQuarter(ppq);
    m_nowShownX = -1;
    UpdateHorzBar();
    if (GetSafeHwnd()) Invalidate(FALSE);
}

// The splitter's horizontal bar of the pane's column, in quarter notes.
void CClipsView::UpdateHorzBar() {
    // With a time ruler in the frame, the ruler owns the bar. The code below serves a pane without
    // one.
    if (CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr) {
        ruler->UpdateScrollBar();
        return;
    }
    CWnd* parent = GetSafeHwnd() ? GetParent() : nullptr;
    CWnd* bar = parent ? parent->GetDlgItem(0xEA01) : nullptr;
    if (!bar) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    RECT rc;
    GetClientRect(&rc);
    const LONGLONG quarter = 960 * kFixedPerTick;
    const LONGLONG page = std::max<LONGLONG>(1, m_ruler.XToTime(rc.right - rc.left) / quarter);
    si.nMin = 0;
    // The range has no fixed end: it reaches four pages past the origin and grows as the pane
    // scrolls. With the origin at quarter 100 and 80 quarters shown, the maximum is 420. The cap
    // keeps very late times within the bar's 32-bit values.
    si.nMax = int(std::min<LONGLONG>(INT_MAX / 2, m_tOrigin / quarter + 4 * page));
    si.nPage = UINT(page);
    si.nPos = int(std::min<LONGLONG>(INT_MAX / 2, m_tOrigin / quarter));
    ::SetScrollInfo(bar->m_hWnd, SB_CTL, &si, TRUE);
}

BOOL CClipsView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    // The low byte is the horizontal scroll code and the high byte the vertical one, with 0xFF
    // meaning no scroll on that axis. With doScroll FALSE the method only answers whether there
    // would be a move.
    const UINT horz = code & 0xFF, vert = (code >> 8) & 0xFF;
    RECT rc;
    GetClientRect(&rc);
    const LONGLONG page = m_ruler.XToTime(std::max<LONG>(1, rc.right - rc.left));
    const LONGLONG line = std::max<LONGLONG>(1, page / 16);
    LONGLONG origin = m_tOrigin;
    // The column scrolls by the ruler's one rule, so every pane of it moves alike.
    CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr;
    if (ruler) ruler->ApplyScroll(horz, pos, TRUE, &origin);
    else switch (horz) {
    case SB_LINELEFT: origin -= line; break;
    case SB_LINERIGHT: origin += line; break;
    case SB_PAGELEFT: origin -= page; break;
    case SB_PAGERIGHT: origin += page; break;
    case SB_THUMBTRACK:
    // Thumb positions are in quarter notes, the unit UpdateHorzBar gives the bar. The two must
    // change together.
    case SB_THUMBPOSITION: origin = LONGLONG(pos) * 960 * kFixedPerTick; break;
    case SB_LEFT: origin = 0; break;
    default: break;
    }
    origin = std::max<LONGLONG>(0, origin);
    const BOOL movedH = origin != m_tOrigin;
    // The splitter scrolls the track pane of the row itself; the rows here follow its top strip.
    const BOOL movedV = vert != 0xFF;
    if (!movedH && !movedV) return FALSE;
    if (!doScroll) return TRUE;
    if (movedH) {
        // The span moves by as much as the origin, so it stays at the same pixels while the
        // content slides under it. This must come before SetOrigin, which overwrites the old
        // origin that the difference needs.
        for (LONGLONG* t : {&m_dragSpan.tStart, &m_dragSpan.tEnd}) *t += origin - m_tOrigin;
        SetOrigin(origin);
    }
    m_nowShownX = -1;
    Invalidate(FALSE);
    // Paints at once, before the other views are told about the new range.
    UpdateWindow();
    // The navigator follows the pane's range.
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(this, 37, movedV ? 2 : 1);
    return TRUE;
}

void CClipsView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS | SIF_TRACKPOS;
    if (bar && bar->GetSafeHwnd()) ::GetScrollInfo(bar->m_hWnd, SB_CTL, &si);
    // During a thumb drag the position comes from GetScrollInfo, because the scroll message itself
    // carries only 16 bits of it.
    OnScroll(MAKEWORD(code, 0xFF), code == SB_THUMBTRACK ? UINT(si.nTrackPos) : UINT(pos), TRUE);
}

void CClipsView::OnVScroll(UINT code, UINT pos, CScrollBar*) { OnScroll(MAKEWORD(0xFF, code), pos, TRUE); }

// A press gives the pane the keyboard's focus, and with it the wheel.

// The wheel scrolls rows as the track pane does; with Ctrl it zooms time around the pane's left.
BOOL CClipsView::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (flags & MK_CONTROL) {
        // Each wheel message doubles or halves the zoom, however large its delta: 10 pixels per
        // quarter become 20 or 5. Both ways of applying it hold the result between 0.25 and
        // 3200000.
        const double ppq = m_ruler.GetPixelsPerQuarter() * (delta > 0 ? 2.0 : 0.5);
        if (CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr)
            ruler->SetZoomKeepOrigin(float(std::clamp(ppq, 0.25, 3200000.0)));
        else
            SetTimeZoom(ppq);
        return TRUE;
    }
    // One message scrolls by one line step, towards earlier times when the wheel turns forward.
    if (flags & MK_SHIFT) return OnScroll(MAKEWORD(delta > 0 ? SB_LINELEFT : SB_LINERIGHT, 0xFF), 0, TRUE);
    CTrackView* tracks = m_frame ? m_frame->GetTrackView() : nullptr;
    if (!tracks) return FALSE;
    const int before = m_states ? m_states->GetTopIndex(0) : 0;
    tracks->OnScroll(MAKEWORD(0xFF, delta > 0 ? SB_LINEUP : SB_LINEDOWN), 0, TRUE);
    // FALSE means the top row did not change, as at either end of the list, and the pane is then
    // not repainted.
    if ((m_states ? m_states->GetTopIndex(0) : 0) == before) return FALSE;
    m_nowShownX = -1;
    Invalidate(FALSE);
    return TRUE;
}

// ---- Hints ----

BOOL CClipsView::TransportRunning() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

// Gives -1 for a time left of the pane. A time past the right edge still gives its real x, which
// MoveNowLine checks against the client width.
LONG CClipsView::NowX() { return m_tNow < m_tOrigin ? -1 : AbsTimeToX(m_tNow); }

void CClipsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // Runs on every hint and before the reload below, so that bins whose clips are gone are closed
    // before the others follow their chains again.
    if (!m_fxBins.empty()) CloseGoneClipFxBins();
    // Another bin over the same clip (the clip's properties) changed its chain.
    if (hint == LPARAM(kFxHintEffectsChanged)) ReloadClipFxBins();
    // The takes of a recording that ended come as clips: its preview goes.
    if (m_recordPreviewOn && !IsProgramRecording()) {
        RefreshAfterRecording();
        EndRecordPreview();
    }
    if (m_wavePreviewOn && !IsProgramPlaying()) EndWaveformPreview();
    const LONG value = LONG(CFenwirthDoc::HintValue(object));
    const HintAnswer answer = AnswerHint(LONG(hint), value);
    // Done before the switch, since the focus can need clearing whichever action follows,
    // including none.
    if (answer.clearFocus) m_focus = nullptr;
    switch (answer.action) {
    case HintAction::Nothing: return;
    case HintAction::NowLine:
        MoveNowLine(LONGLONG(NowTicksOfHint(object)) * kFixedPerTick);
        // Comes after MoveNowLine, which has just stored the new time in m_tNow.
        RefreshRecordPreview(m_tNow);
        return;
    case HintAction::ForgetStream:
        // For this action the hint's object is the stream itself, so it is cast straight back
        // instead of being read as a value. The focus pointer must go, or later painting and
        // commands would use a removed clip. The crop and fade tools are told for the same reason.
        if (reinterpret_cast<CStream*>(object) == m_focus) m_focus = nullptr;
        if (auto* crop = dynamic_cast<CCropTool*>(GetTool(CMouseTool::kCrop)))
            crop->OnClipRemoved(this, reinterpret_cast<CStream*>(object));
        if (auto* fade = dynamic_cast<CFadeTool*>(GetTool(CMouseTool::kFade)))
            fade->OnStreamRemoved(this, reinterpret_cast<CStream*>(object));
        return;
    case HintAction::DropPeaks:
        // Stops waiting for this track's overview. A number that is not a track of the document
        // leaves the list alone.
        if (GetProjectDocument() && GetProjectDocument()->GetTrack(value)) m_waveRedraw.Remove(value);
        return;
    case HintAction::TrackRow: {
        const LONG row = GetProjectDocument() && GetProjectDocument()->GetTrack(value) ? TrackIdToRowIndex(value) : -1;
        if (row >= 0) InvalidateRow(row);
        return;
    }
    case HintAction::Repaint:
        m_nowShownX = -1;
        if (GetSafeHwnd()) Invalidate(FALSE);
        return;
    }
}

// One inverted column moves: the old one inverted back, the new one inverted; a time outside the
// pane shows none.
void CClipsView::MoveNowLine(LONGLONG now) {
    // Stored even when nothing is redrawn, because other code reads the time from here.
    m_tNow = now;
    const LONG x = NowX();
    RECT rc;
    GetClientRect(&rc);
    const LONG shown = x >= 0 && x < rc.right ? x : -1;
    // Several time changes can fall on one pixel and then draw nothing. At 10 pixels per quarter
    // of 960 ticks, a column covers 96 ticks. Two positions outside the pane are both -1 and also
    // count as equal.
    if (shown == m_nowShownX || !GetSafeHwnd()) return;
    InvertNowColumns(this, m_nowShownX, shown);
    m_nowShownX = shown;
}

void CClipsView::WatchPendingPeaks(LONG trackId, CFileRef* overview) {
    if (trackId >= 0) m_waveRedraw.Add(trackId, overview);
}

BOOL CClipsView::StartWaveTimer(UINT_PTR id, UINT ms) { return GetSafeHwnd() && SetTimer(id, ms, nullptr) != 0; }

void CClipsView::StopWaveTimer(UINT_PTR id) {
    if (GetSafeHwnd()) KillTimer(id);
}

// Waiting rows are held back while the transport runs, unless the user has chosen to draw audio
// during playback.
BOOL CClipsView::HoldWaveRedraws() { return !m_settings.drawPlayingAudio && TransportRunning(); }

// The overview must not be null here. It is ready once it has left the queue.
BOOL CClipsView::IsOverviewReady(CFileRef* overview) { return !overview->IsOverviewQueued(); }

// The reference keeps the file alive while a row waits for it. Each hold needs its own
// ReleaseOverview.
void CClipsView::HoldOverview(CFileRef* overview) { overview->AddRef(); }

void CClipsView::ReleaseOverview(CFileRef* overview) { overview->Release(); }

void CClipsView::RedrawTrackRow(LONG trackId) {
    CFenwirthDoc* doc = GetProjectDocument();
    // The track is looked up again because it may have been deleted while its row was waiting. A
    // track without a row is skipped too.
    const LONG row = doc && doc->GetTrack(trackId) ? TrackIdToRowIndex(trackId) : -1;
    if (row >= 0) InvalidateRow(row);
}

void CClipsView::OnTimer(UINT_PTR id) {
    // The tools see each timer first, and one that takes it ends the handling, so a tool's timer
    // must not share the id kPeaksTimer.
    if (ToolsTimer(id)) return;
    if (id == kPeaksTimer) m_waveRedraw.OnTimer();
}
