/*
 * Paints the whole project in miniature, with a tracker rectangle over the part the clip pane
 * shows, and turns clicks and drags into scrolls and zooms of that pane. The range travels both
 * ways: RefreshVisibleRange copies the pane's range in, and OnChangedRect sends a dragged
 * rectangle back out. While m_live is set the mouse owns m_tracker; otherwise each completed paint
 * derives it from the range. Client x is time less m_origin, scaled by m_ppu, while client y
 * counts shown rows only. Row flags are reread on demand, except during a paint, where m_inPaint
 * freezes them.
 */
#include "app/views/clips/MiniClipsView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/BaseDocument.h"

using namespace minigeom;

namespace {
// Must equal the constant of the same name in MiniClipsGeometry.cpp, or the bars drawn here and
// the origin KeepRangeInView works out would use different scales.
constexpr double kUnitsPerQuarter = 62914560.0;
constexpr int kBackground = 139, kTrackerColour = 140, kFolderColour = 192, kSelectedColour = 92;
// Shared by every navigator of the program, stored under "MiniClipsView".
int g_leftClickMovesRect = -1;

void FillSolid(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Every second pixel of the rectangle in the colour.
void Stipple(HDC dc, const RECT& r, COLORREF c) {
    // Sets the pixels whose x + y is even, whatever the rectangle's corner, so neighbouring
    // stipples join without a seam. For left 3 and y 4 the first x is 3 + 1 = 4.
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left + ((y + r.left) & 1); x < r.right; x += 2) SetPixelV(dc, x, y, c);
}
}  // namespace

IMPLEMENT_DYNCREATE(CMiniClipsView, CView)

namespace {
// Posted by OnUpdate to its own window, so that a burst of updates ends in one OnFitToProject.
constexpr UINT kFitMessage = WM_APP + 0x2A1;
}

BEGIN_MESSAGE_MAP(CMiniClipsView, CView)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_LBUTTONUP()
    ON_WM_CONTEXTMENU()
    ON_WM_SETCURSOR()
    ON_COMMAND_RANGE(CMiniClipsView::kCmdFirstZoomPreset, CMiniClipsView::kCmdLastZoomPreset, &CMiniClipsView::OnZoomPresetCommand)
    ON_COMMAND_RANGE(CMiniClipsView::kCmdFirstRowHeight, CMiniClipsView::kCmdLastRowHeight, &CMiniClipsView::OnRowHeightCommand)
    ON_COMMAND(CMiniClipsView::kCmdToggleLeftClickMovesRect, &CMiniClipsView::OnToggleLeftClickMovesRect)
    ON_UPDATE_COMMAND_UI(CMiniClipsView::kCmdToggleLeftClickMovesRect, &CMiniClipsView::OnUpdateToggleLeftClickMovesRect)
    ON_MESSAGE(kFitMessage, &CMiniClipsView::OnFitToProject)
END_MESSAGE_MAP()

CMiniClipsView::CMiniClipsView() {
    // Each new view reads the stored choice again into the shared variable, so it takes effect in
    // the views already open too.
    CAppRegKey key(u"MiniClipsView", FALSE);
    g_leftClickMovesRect = key.ReadDWord(u"LeftClickMovesRect", 1) ? 1 : 0;
    m_nowPen = CreatePen(PS_SOLID, 0, viewcolours::kNowLine);
    SetPixelsPerQuarter(20.0f);
}

CMiniClipsView::~CMiniClipsView() {
    if (m_nowPen) DeleteObject(m_nowPen);
}

BOOL CMiniClipsView::GetLeftClickMovesRect() {
    // Still -1 when no view has been built and nothing set; the value is then read from the
    // registry once and kept.
    if (g_leftClickMovesRect < 0) {
        CAppRegKey key(u"MiniClipsView", FALSE);
        g_leftClickMovesRect = key.ReadDWord(u"LeftClickMovesRect", 1) ? 1 : 0;
    }
    return g_leftClickMovesRect ? TRUE : FALSE;
}

void CMiniClipsView::SetLeftClickMovesRect(BOOL on) {
    // The shared variable changes before the registry, so the open views follow at once.
    g_leftClickMovesRect = on ? 1 : 0;
    CAppRegKey key(u"MiniClipsView", TRUE);
    key.WriteDWord(u"LeftClickMovesRect", on ? 1 : 0);
}

BOOL CMiniClipsView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // Borders and the scroll bar keep the cursors the base class gives them.
    if (hitTest != HTCLIENT) return CView::OnSetCursor(wnd, hitTest, message);
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(&p);
    // By the tracker's part: corners, edges, body; beside it the arrow.
    static const LPCWSTR kByHit[9] = {IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENS,
                                      IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,   IDC_SIZEALL};
    // The hit number indexes the table, 8 being the body; -1 falls outside it and gives the arrow.
    const int hit = HitTracker(p);
    SetCursor(LoadCursorW(nullptr, hit >= 0 && hit <= 8 ? kByHit[hit] : IDC_ARROW));
    return TRUE;
}

void CMiniClipsView::OnZoomPresetCommand(UINT id) { SetZoomPreset(int(id - kCmdFirstZoomPreset)); }
void CMiniClipsView::OnRowHeightCommand(UINT id) { SetRowHeightMode(int(id - kCmdFirstRowHeight)); }

void CMiniClipsView::OnContextMenu(CWnd*, CPoint screen) {
    // No menu opens while a window holds the mouse capture, as this view does during a drag.
    if (CWnd::GetCapture()) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_ownFrame ? kOverviewMenu : kMenu));
    if (!menu) return;
    UINT chosen = 0;
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        // From the keyboard the menu opens at the view's corner.
        if (screen.x == -1 && screen.y == -1) {
            POINT p{0, 0};
            ClientToScreen(&p);
            screen = CPoint(p.x, p.y);
        }
        ::CheckMenuRadioItem(popup, kCmdFirstZoomPreset, kCmdLastZoomPreset,
                             kCmdFirstZoomPreset + UINT(std::clamp(m_zoomPreset, 0, 5)), MF_BYCOMMAND);
        ::CheckMenuRadioItem(popup, kCmdFirstRowHeight, kCmdLastRowHeight,
                             kCmdFirstRowHeight + UINT(ModeForRowHeight(m_rowHeight)), MF_BYCOMMAND);
        ::CheckMenuItem(popup, kCmdToggleLeftClickMovesRect, MF_BYCOMMAND | (GetLeftClickMovesRect() ? MF_CHECKED : MF_UNCHECKED));
        // Owned by its own frame, the frame's update handlers mark and enable the items.
        HWND owner = m_ownFrame ? m_ownFrame->GetSafeHwnd() : m_hWnd;
        // TPM_RETURNCMD hands back the chosen id, or 0 when the menu is dismissed, instead of
        // posting a command. The menu can thus be destroyed first and the command routed by hand
        // below.
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
    }
    ::DestroyMenu(menu);
    // The click setting belongs to the view, so its command goes here even under an own frame; the
    // other commands go to that frame when there is one.
    if (chosen && chosen != kCmdToggleLeftClickMovesRect && m_ownFrame) m_ownFrame->SendMessage(WM_COMMAND, chosen, 0);
    else if (chosen) SendMessage(WM_COMMAND, chosen, 0);
}

void CMiniClipsView::OnToggleLeftClickMovesRect() { SetLeftClickMovesRect(!GetLeftClickMovesRect()); }
void CMiniClipsView::OnUpdateToggleLeftClickMovesRect(CCmdUI* cmd) { cmd->SetCheck(GetLeftClickMovesRect() ? 1 : 0); }

BOOL CMiniClipsView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_VSCROLL;
    // With CS_DBLCLKS a quick second press arrives as WM_LBUTTONDBLCLK rather than WM_LBUTTONDOWN,
    // which is why OnLButtonDblClk passes it on.
    cs.lpszClass = RegisterWindowClass(u"CMiniClipsView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

CFenwirthDoc* CMiniClipsView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CMiniClipsView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

CTrackViewFrame* CMiniClipsView::GetFrame() const {
    if (!GetSafeHwnd()) return nullptr;
    // Inside a track frame the parent is the answer. In a frame of its own the view has no such
    // parent, and the track view is looked up through the shared document below. Either way the
    // result may be null, so callers test it.
    if (!m_ownFrame) return dynamic_cast<CTrackViewFrame*>(const_cast<CMiniClipsView*>(this)->GetParentFrame());
    CBaseAppView* track = nullptr;
    auto* doc = dynamic_cast<CBaseDocument*>(m_pDocument);
    return doc && TrackViewFactory().LookupInstance(doc, &track) ? dynamic_cast<CTrackViewFrame*>(track) : nullptr;
}

CClipsView* CMiniClipsView::GetClipsView() const {
    CTrackViewFrame* frame = GetFrame();
    return frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
}

// ---- Scale ----

void CMiniClipsView::SetPixelsPerQuarter(float ppq) {
    // m_ppq and m_ppu are one scale in two units. Set them together through this method, or pixels
    // worked out from ticks and from fixed ticks would drift apart.
    m_ppq = ppq;
    m_ppu = double(ppq) / kUnitsPerQuarter;
}

LONG CMiniClipsView::TimeToPixel(LONGLONG t) const {
    // Gives a client x for a time relative to m_origin and an absolute pixel for a plain time;
    // PaintInto uses both. Fractions are cut towards zero, and times far off collapse onto the
    // limits, so two distant times can share a pixel.
    const double x = double(t) * m_ppu;
    return LONG(std::clamp(x, -32768.0, 32767.0));
}

// The result is an offset, to which callers add m_origin for a project time. The added half rounds
// properly for x of 0 or more.
LONGLONG CMiniClipsView::PixelToTime(LONG x) const { return m_ppu > 0 ? LONGLONG(double(x) / m_ppu + 0.5) : 0; }

LONG CMiniClipsView::PixelsToTicks(LONG x) const {
    // Whole ticks, not fixed ones: callers shift the result by 16. At 20 pixels a quarter one
    // pixel is 960 / 20 = 48 ticks.
    return m_ppq > 0 ? LONG(std::floor(double(x) * 960.0 / double(m_ppq) + 0.5)) : 0;
}

void CMiniClipsView::ZoomToFitTicks(LONG first, LONG last) {
    RECT rc{};
    // Without a window the width stays 0, and FitPpq then answers the minimum scale for any span
    // above zero.
    if (GetSafeHwnd()) GetClientRect(&rc);
    SetPixelsPerQuarter(FitPpq(rc.right - rc.left, std::max(1, CNWControl::CharsToPixels(1)), LONGLONG(last) - first,
                               m_minPpq, m_maxPpq));
}

void CMiniClipsView::ZoomToFitProject() {
    CSeq* seq = GetProject();
    const LONGLONG end = ProjectEndTime(seq);
    // A pane showing more time than a short project lasts still has to fit, so the longer of the
    // two spans sets the scale.
    const LONGLONG span = std::max(end, m_visibleEnd - m_visibleStart);
    // Fixed ticks are rounded to whole ones and capped at the largest LONG before the cast.
    ZoomToFitTicks(0, LONG(std::min<LONGLONG>((span + 32768) >> 16, 0x7FFFFFFF)));
}

void CMiniClipsView::SetZoomPreset(int preset) {
    const float minimum = ZoomPresetToMinPpq(preset);
    // Stored ahead of the early return, so the context menu marks the preset even when the scale
    // has no need to change.
    m_zoomPreset = preset;
    if (minimum == m_minPpq) return;
    m_minPpq = minimum;
    // The refit comes first, because KeepRangeInView measures the range in pixels of the new
    // scale.
    ZoomToFitProject();
    KeepRangeInView();
    if (GetSafeHwnd()) Invalidate(TRUE);
}

void CMiniClipsView::SetRowHeightMode(int mode) {
    m_rowHeightMode = mode;
    m_rowHeight = RowHeightForMode(mode);
    // The row height enters both the scroll limit and the test for showing the bar, so the bar is
    // worked out again before the redraw.
    UpdateScrollBar(m_scrollPos);
    if (GetSafeHwnd()) Invalidate(TRUE);
}

// ---- Rows ----

LONG CMiniClipsView::GetRowCount() {
    CSeq* seq = GetProject();
    CFolderTrackColl* order = seq ? seq->GetFolders() : nullptr;
    return order ? order->GetItemCount() : 0;
}

BOOL CMiniClipsView::IsRowShown(LONG row) {
    CTrackViewFrame* frame = GetFrame();
    CTVStateManager* states = frame ? frame->GetStateManager() : nullptr;
    // Without a state manager to ask, every row counts as shown.
    if (!states) return TRUE;
    StripState s;
    // A row whose state cannot be read counts as hidden, as does one with any flag set.
    return states->GetStripStateAt(0, int(row), &s) == S_OK && s.flags == 0 ? TRUE : FALSE;
}

void CMiniClipsView::RefreshShownRows() {
    const LONG n = GetRowCount();
    m_shown.resize(size_t(std::max<LONG>(0, n)));
    // Stores exactly 0 or 1; GetShownRowCount counts the ones and would miss any other value.
    for (LONG i = 0; i < n; ++i) m_shown[size_t(i)] = IsRowShown(i) ? 1 : 0;
}

LONG CMiniClipsView::RowToY(LONG row) {
    // Outside a paint the flags may be out of date, so each call reads them all again. Inside one
    // they stay fixed, which saves a pass over every row for each row drawn and keeps the picture
    // consistent.
    if (!m_inPaint) RefreshShownRows();
    return minigeom::RowToY(m_shown, m_rowHeight, row);
}

LONG CMiniClipsView::YToRow(LONG y) {
    if (!m_inPaint) RefreshShownRows();
    return minigeom::YToRow(m_shown, m_rowHeight, y);
}

LONG CMiniClipsView::GetShownRowCount() {
    if (!m_inPaint) RefreshShownRows();
    return LONG(std::count(m_shown.begin(), m_shown.end(), char(1)));
}

// ---- The vertical scroll bar ----

int CMiniClipsView::ScrollLimit() {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    const int visibleRows = m_rowHeight > 0 ? int(rc.bottom - rc.top) / m_rowHeight : 0;
    CClipsView* clips = GetClipsView();
    const int capacity = clips ? int(clips->GetVisibleRowCapacity()) : 0;
    // With 40 shown rows, room for 30 here and a pane that holds 10, the limit is 10 - 30 + 1 + 40
    // = 21. The pane's capacity adds empty room past the last row.
    return capacity - visibleRows + 1 + int(GetShownRowCount());
}

void CMiniClipsView::UpdateScrollBar(int position) {
    // Kept even without a window, so that a later call with m_scrollPos can set the bar.
    m_scrollPos = position;
    if (!GetSafeHwnd()) return;
    RECT rc{};
    GetClientRect(&rc);
    CClipsView* clips = GetClipsView();
    const int capacity = clips ? int(clips->GetVisibleRowCapacity()) : 0;
    const int m = ScrollLimit();
    // Windows lets the thumb travel to maximum - page + 1. With a maximum of 2m - 1 and a page of
    // m that is m, the value of ScrollLimit, so the bar and OnScroll stop at the same place.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, 2 * m - 1), UINT(std::max(0, m)), position, position};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, FALSE);
    // The bar shows only when the rows and the pane's extra capacity do not fit the height.
    // OnScroll refuses to move while it is hidden.
    m_scrollShown = (rc.bottom - rc.top) < LONG(m_rowHeight) * (capacity + GetShownRowCount()) ? TRUE : FALSE;
    ::ShowScrollBar(m_hWnd, SB_VERT, m_scrollShown);
}

BOOL CMiniClipsView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    if (!m_scrollShown || !GetSafeHwnd()) return FALSE;
    SCROLLINFO si{sizeof si, SIF_POS | SIF_PAGE, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, SB_VERT, &si);
    const int current = si.nPos, page = int(si.nPage), m = ScrollLimit();
    int next = current;
    // The scroll code sits in the second byte, where OnVScroll and OnMouseWheel put it; the low
    // byte is not looked at.
    switch ((code >> 8) & 0xFF) {
    case SB_LINEUP:
        if (current < 1) return FALSE;
        next = current - 1;
        break;
    case SB_LINEDOWN:
        if (current >= m) return FALSE;
        next = current + 1;
        break;
    case SB_PAGEUP: next = std::max(current - page, 0); break;
    case SB_PAGEDOWN: next = std::min(current + page, m); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        if (int(position) == current) return FALSE;
        next = std::min(int(position), m);
        break;
    case SB_TOP:
        if (current < 1) return FALSE;
        next = 0;
        break;
    case SB_BOTTOM:
        if (current >= m) return FALSE;
        next = m;
        break;
    default: return FALSE;
    }
    // With doScroll FALSE the call only answers whether this code is accepted, and changes
    // nothing.
    if (!doScroll) return TRUE;
    // One position is one row. Going from 5 to 3 at height 4 gives 20 - 12 = 8, so the picture
    // moves down. A page step already at its limit gives 0 and skips the redraw.
    const int dy = m_rowHeight * current - m_rowHeight * next;
    if (dy != 0) {
        ::SetScrollPos(m_hWnd, SB_VERT, next, TRUE);
        m_scrollPos = next;
        ::ScrollWindow(m_hWnd, 0, dy, nullptr, nullptr);
        // The whole client is redrawn, not just the strip ScrollWindow uncovers: during a drag the
        // tracker keeps its place while the rows move beneath it.
        InvalidateRect(nullptr, FALSE);
        UpdateWindow();
    }
    return TRUE;
}

void CMiniClipsView::OnVScroll(UINT code, UINT position, CScrollBar*) { OnScroll((code << 8) | 0xFF, position, TRUE); }

BOOL CMiniClipsView::OnMouseWheel(UINT flags, short delta, CPoint) {
    const bool page = (flags & MK_SHIFT) != 0;
    // Each wheel message moves one row, or one page with Shift, whatever the size of delta; a
    // delta of 0 counts as down.
    const UINT code = delta <= 0 ? (page ? SB_PAGEDOWN : SB_LINEDOWN) : (page ? SB_PAGEUP : SB_LINEUP);
    OnScroll((code << 8) | 0xFF, 0, TRUE);
    UpdateWindow();
    return TRUE;
}

BOOL CMiniClipsView::GetFolderSpans(LONG folderId, std::vector<Span>* out) {
    CSeq* seq = GetProject();
    CFolderTrackColl* order = seq ? seq->GetFolders() : nullptr;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!order || !doc || !out) return FALSE;
    // Collecting a folder's clips visits every track in it, so the merged spans are kept by folder
    // id. OnUpdate drops them on hint 20.
    if (m_folderValid[folderId]) {
        *out = m_folderSpans[folderId];
        return TRUE;
    }
    CFolderTrack* folder = nullptr;
    if (FAILED(order->GetFolderById(folderId, &folder)) || !folder) return FALSE;
    std::set<LONG> ids;
    folder->GetTracks(&ids);
    std::vector<Span> spans;
    for (LONG id : ids) {
        CTrack* track = doc->GetTrack(id);
        // An id without a track yields a count of 0 and is passed over. Clips of kind 2 are left
        // out, as they are from the track rows.
        for (LONG i = 0, n = track ? track->GetClipCount() : 0; i < n; ++i)
            if (CStream* clip = track->GetClipAt(i); clip && clip->GetStreamKind() != 2)
                spans.push_back({clip->GetAbsStart().GetFixedTicks(), clip->GetAbsEnd().GetFixedTicks()});
    }
    // The paint counts on the order this leaves: it stops at the first span beyond the right edge.
    MergeSpans(&spans);
    // Copied into the cache before the list is moved out to the caller.
    m_folderSpans[folderId] = spans;
    m_folderValid[folderId] = true;
    *out = std::move(spans);
    return TRUE;
}

// ---- The clip pane's range ----

BOOL CMiniClipsView::RefreshVisibleRange() {
    CClipsView* clips = GetClipsView();
    if (!clips) return FALSE;
    LONGLONG start = 0, end = 0;
    LONG first = 0, last = 0;
    clips->GetVisibleRange(&start, &end, &first, &last);
    // A set bit keeps that part as the drag left it, so the range the pane answers after its own
    // zoom cannot pull the other edges along. Dragging the top edge has mask 11 = 1 + 2 + 8:
    // start, end and last row stay, and only the first row is taken from the pane.
    if (!(m_freezeMask & 1)) m_visibleStart = start;
    if (!(m_freezeMask & 2)) m_visibleEnd = end;
    if (!(m_freezeMask & 4)) m_firstRow = first;
    if (!(m_freezeMask & 8)) m_lastRow = last;
    return TRUE;
}

BOOL CMiniClipsView::KeepRangeInView() {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    return minigeom::KeepRangeInView(&m_origin, m_visibleStart, m_visibleEnd, rc.right - rc.left, m_ppq);
}

RECT CMiniClipsView::GetRangeRect() {
    return RangeRect(TimeToPixel(m_visibleStart - m_origin), TimeToPixel(m_visibleEnd - m_origin),
                     ClientYOfRow(std::max<LONG>(0, m_firstRow)), ClientYOfRow(std::max<LONG>(0, m_lastRow)), m_rowHeight);
}

// ---- Window ----

void CMiniClipsView::OnInitialUpdate() {
    if (CSeq* seq = GetProject()) {
        // Begins at the largest scale; without a clip pane to give a range, this scale stays.
        SetPixelsPerQuarter(m_maxPpq);
        LONG ticks = 0;
        seq->GetNowTicks(&ticks);
        // Whole ticks become fixed ones, the unit of m_now and m_origin.
        m_now = LONGLONG(ticks) << 16;
        m_origin = 0;
        // The rows are known only now; the size came before them.
        UpdateScrollBar(m_scrollPos);
        if (RefreshVisibleRange()) {
            ZoomToFitProject();
            KeepRangeInView();
        }
        Invalidate(TRUE);
    }
    CView::OnInitialUpdate();
}

void CMiniClipsView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // Showing or hiding the bar changes the client width, so it comes before ZoomToFitProject,
    // which measures the client afresh.
    UpdateScrollBar(m_scrollPos);
    m_back.Resize(m_hWnd, cx, cy);
    ZoomToFitProject();
    KeepRangeInView();
    Invalidate(TRUE);
}

// PaintInto fills the background in the off-screen picture; erasing the window first would
// flicker.
BOOL CMiniClipsView::OnEraseBkgnd(CDC*) { return TRUE; }

void CMiniClipsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    const LONG value = LONG(CFenwirthDoc::HintValue(object));
    switch (hint) {
    case 1: case 4: case 9: case 10: case 11: case 17: case 19: case 21: case 22: case 24: case 25: case 29: case 30:
    case 31: case 35: case 39: case 41:
        return;
    case 14: {
        const LONGLONG now = LONGLONG(NowTicksOfHint(object)) << 16;
        RECT rc{};
        if (GetSafeHwnd()) GetClientRect(&rc);
        const LONGLONG end = m_origin + PixelToTime(rc.right);
        const bool newIn = m_origin <= now && now < end, oldIn = m_origin <= m_now && m_now < end;
        // Compares the two times as rounded pixels, the rounding DrawNowLine uses, so a now time
        // that advances within one pixel draws nothing.
        const bool moved = LONGLONG(std::llround(double(now) * m_ppu)) != LONGLONG(std::llround(double(m_now) * m_ppu));
        // Three cases draw: the line moves to another pixel, enters the view, or leaves it. An
        // entering line has no old one to remove, and a leaving one has no new one to add.
        if (GetSafeHwnd() && ((newIn && (moved || !oldIn)) || (!newIn && oldIn))) {
            if (HDC dc = GetDCEx(m_hWnd, nullptr, DCX_CLIPCHILDREN | DCX_PARENTCLIP)) {
                // The pen works by XOR, so drawing at the old place again takes the line away
                // without a repaint. This needs m_now to be the time last drawn.
                if (oldIn) DrawNowLine(dc, m_now);
                if (newIn) DrawNowLine(dc, now);
                ::ReleaseDC(m_hWnd, dc);
            }
        }
        m_now = now;
        return;
    }
    case 18:
    case 20:
        // The folders' cached spans go first, so the repaint requested below collects them again.
        if (hint == 20) InvalidateFolderSpans();
        // The value -1 repaints, 2047 does not, and any other value repaints only if it is a track
        // of this document.
        if (value == -1 || (value != 2047 && GetProjectDocument() && GetProjectDocument()->HasTrack(value)))
            if (GetSafeHwnd()) Invalidate(TRUE);
        return;
    case 15:
    case 38:
        // These two hints also bring the scroll bar up to date, then share the refit with every
        // hint not listed above.
        UpdateScrollBar(m_scrollPos);
        [[fallthrough]];
    default:
        // One edit can send an update for every track it changed: the project's end is measured
        // once, after them all.
        if (GetSafeHwnd()) {
            // While one message is waiting, later updates add no second. If posting fails the flag
            // stays false and the work is done directly below.
            if (!m_fitPosted) m_fitPosted = PostMessage(kFitMessage) != FALSE;
            if (m_fitPosted) return;
        }
        OnFitToProject(0, 0);
        return;
    }
}

LRESULT CMiniClipsView::OnFitToProject(WPARAM, LPARAM) {
    // Cleared before the work, so an update arriving while it runs can post a fresh message.
    m_fitPosted = false;
    if (RefreshVisibleRange()) {
        ZoomToFitProject();
        KeepRangeInView();
    }
    if (GetSafeHwnd()) Invalidate(TRUE);
    return 0;
}

void CMiniClipsView::DrawNowLine(HDC dc, LONGLONG t) {
    RECT rc{};
    GetClientRect(&rc);
    // The time and the origin are rounded separately, so a given time and origin give the same x
    // on every call. Were it otherwise, the second XOR could miss the first line and leave both on
    // screen.
    const LONG x = LONG(std::clamp<LONGLONG>(std::llround(double(t) * m_ppu) - std::llround(double(m_origin) * m_ppu),
                                             -32768, 32767));
    const int rop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ old = SelectObject(dc, m_nowPen);
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, rc.bottom);
    SelectObject(dc, old);
    SetROP2(dc, rop);
}

// The outline one pixel outside the rectangle, the handles inside it.
void CMiniClipsView::DrawTracker(HDC dc, const RECT& r) {
    const COLORREF c = ProgramScreenColor(kTrackerColour);
    HBRUSH brush = CreateSolidBrush(c);
    RECT outline{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    FrameRect(dc, &outline, brush);
    // The handles are 4 pixels square. Their order, the corners clockwise from the top left and
    // then top, right, bottom and left, is the handle number used by HitTracker, the cursor table
    // and FreezeMaskForHandle.
    const LONG h = 4, mx = (r.left + r.right) / 2 - h / 2, my = (r.top + r.bottom) / 2 - h / 2;
    const POINT at[8] = {{r.left, r.top}, {r.right - h, r.top}, {r.right - h, r.bottom - h}, {r.left, r.bottom - h},
                         {mx, r.top}, {r.right - h, my}, {mx, r.bottom - h}, {r.left, my}};
    for (const POINT& p : at) {
        RECT handle{p.x, p.y, p.x + h, p.y + h};
        FillRect(dc, &handle, brush);
    }
    DeleteObject(brush);
}

int CMiniClipsView::HitTracker(POINT p) const {
    const RECT& r = m_tracker;
    // The same places as in DrawTracker; change both together, or the mouse would take hold beside
    // the handles drawn.
    const LONG h = 4, mx = (r.left + r.right) / 2 - h / 2, my = (r.top + r.bottom) / 2 - h / 2;
    const POINT at[8] = {{r.left, r.top}, {r.right - h, r.top}, {r.right - h, r.bottom - h}, {r.left, r.bottom - h},
                         {mx, r.top}, {r.right - h, my}, {mx, r.bottom - h}, {r.left, my}};
    for (int i = 0; i < 8; ++i)
        if (p.x >= at[i].x && p.x < at[i].x + h && p.y >= at[i].y && p.y < at[i].y + h) return i;
    // Handles are tested before the body, and in number order, so where they overlap on a small
    // rectangle a corner wins over an edge. 8 is the body, -1 outside.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? 8 : -1;
}

void CMiniClipsView::OnDraw(CDC* pDC) {
    if (!pDC) return;
    RECT box{};
    // If the clip box cannot be had, the whole client is painted.
    if (GetClipBox(pDC->GetSafeHdc(), &box) == ERROR) GetClientRect(&box);
    PaintInto(pDC->GetSafeHdc(), box);
}

BOOL CMiniClipsView::PaintInto(HDC target, const RECT& boxIn) {
    RECT client{};
    GetClientRect(&client);
    RECT box = boxIn;
    IntersectRect(&box, &box, &client);
    HDC dc = m_back.GetDC();
    HDC own = nullptr;
    HBITMAP ownBitmap = nullptr;
    HGDIOBJ ownOld = nullptr;
    // Without a lasting back buffer the paint makes a bitmap for this one call; it is freed at the
    // end. If that fails too, nothing is drawn and the result is FALSE.
    if (!dc) {
        own = CreateCompatibleDC(target);
        // At least 1 each way, since a zero size would give a one-pixel monochrome bitmap.
        ownBitmap = own ? CreateCompatibleBitmap(target, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)) : nullptr;
        if (!own || !ownBitmap) {
            if (own) DeleteDC(own);
            return FALSE;
        }
        ownOld = SelectObject(own, ownBitmap);
        dc = own;
    }
    // Read on each paint, so the rectangle follows the pane however the pane was moved.
    RefreshVisibleRange();
    // The rows' shown flags are read once for the whole paint.
    RefreshShownRows();
    // From here the row methods use the flags just read. No return may come before the flag is
    // cleared below, or later calls would go on using these rows.
    m_inPaint = TRUE;
    FillSolid(dc, box, ProgramScreenColor(kBackground));
    BOOL whole = TRUE;
    CSeq* seq = GetProject();
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* order = seq ? seq->GetFolders() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    LONGLONG from = sel ? sel->GetFrom() : 0, thru = sel ? sel->GetThru() : 0;
    // Puts the ends of a selection made backwards in time order.
    if (thru < from) std::swap(from, thru);
    const LONGLONG visibleEnd = m_origin + PixelToTime(client.right);
    HPEN black = CreatePen(PS_SOLID, 0, viewcolours::kBlack), white = CreatePen(PS_SOLID, 0, viewcolours::kWhite);
    HBRUSH folderBrush = CreateSolidBrush(ProgramScreenColor(kFolderColour));
    HBRUSH bodyBrush = CreateSolidBrush(kClipBodyColour), selectedBrush = CreateSolidBrush(ProgramScreenColor(kSelectedColour));
    const HGDIOBJ oldPen = SelectObject(dc, black);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (!order || !doc) {
        whole = FALSE;
    } else {
        const LONG n = GetRowCount();
        const LONG first = std::max<LONG>(0, RowAtClientY(box.top)), last = RowAtClientY(box.bottom);
        // The list's y of the first visible row; taking it off turns each row's y into a client y.
        const LONG firstShownY = minigeom::RowToY(m_shown, m_rowHeight, GetFirstVisibleRow());
        std::vector<Span> spans;
        for (LONG row = first; row <= last && row < n; ++row) {
            if (!m_shown[size_t(row)]) continue;
            LONG id = -1;
            BOOL isFolder = FALSE;
            if (FAILED(order->GetFolderIdAt(row, &id, &isFolder))) {
                // A row that cannot be read ends the rows but not the paint: the cleanup, the
                // tracker and the copy to the window still run.
                whole = FALSE;
                break;
            }
            const LONG top = minigeom::RowToY(m_shown, m_rowHeight, row) - firstShownY, bottom = top + m_rowHeight;
            if (isFolder) {
                if (!GetFolderSpans(id, &spans)) continue;
                SelectObject(dc, black);
                SelectObject(dc, folderBrush);
                for (const Span& s : spans) {
                    const LONG x1 = TimeToPixel(s.second - m_origin);
                    if (x1 < box.left) continue;
                    const LONG x0 = TimeToPixel(s.first - m_origin);
                    if (x0 > box.right) break;
                    // Rectangle leaves out its right and bottom edges, hence the added pixels; the
                    // lower border lands on the next row's first line.
                    Rectangle(dc, x0, top, x1 + 1, bottom + 1);
                }
                // Back to the hollow brush, or the outlines of the clips in later rows would be
                // filled over.
                SelectObject(dc, GetStockObject(NULL_BRUSH));
                continue;
            }
            CTrack* track = doc->GetTrack(id);
            RECT band{client.left, top, client.right, bottom};
            if (!track || !RectVisible(dc, &band)) continue;
            const bool trackSelected = sel && sel->IsTrackInSelection(id);
            // Selected time of the row where no clip lies, in absolute pixels.
            std::vector<std::pair<LONG, LONG>> gaps;
            // Starts as the whole selected time; each clip then cuts its own stretch out, and what
            // remains is stippled after the loop.
            if (trackSelected && thru > from) gaps.push_back({TimeToPixel(from), TimeToPixel(thru) + 1});
            for (LONG i = 0, count = track->GetClipCount(); i < count; ++i) {
                CStream* clip = track->GetClipAt(i);
                if (!clip || clip->GetStreamKind() == 2 || clip->GetEventCount() <= 0) continue;
                const LONGLONG start = clip->GetAbsStart().GetFixedTicks(), end = clip->GetAbsEnd().GetFixedTicks();
                LONG left = std::max<LONG>(-2000, TimeToPixel(start - m_origin));
                // A clip reaching more than 8 pixels past the view is cut off at 8 pixels past,
                // which keeps its right border out of sight.
                LONG right = end > visibleEnd + LONGLONG(8.0 / m_ppu + 0.5) ? client.right + 8 : TimeToPixel(end - m_origin) + 1;
                if (right < box.left) continue;
                const LONG a = TimeToPixel(start), b = TimeToPixel(end) + 1;
                for (size_t k = 0; k < gaps.size();) {
                    // Copied rather than referenced, because the erase below removes the element.
                    auto [g0, g1] = gaps[k];
                    if (b <= g0 || a >= g1) {
                        ++k;
                        continue;
                    }
                    // A gap 10 .. 100 under a clip 30 .. 50 becomes 10 .. 30 and 50 .. 100. The
                    // right piece goes in first and the left before it, so they end in order, and
                    // k steps over as many pieces as were put back.
                    gaps.erase(gaps.begin() + long(k));
                    if (b < g1) gaps.insert(gaps.begin() + long(k), {b, g1});
                    if (g0 < a) gaps.insert(gaps.begin() + long(k), {g0, a});
                    k += (g0 < a) + (b < g1);
                }
                // Leaving the loop here takes the clips as coming in time order; the cutting above
                // has already been done for this one.
                if (left >= box.right) break;
                if (end < m_origin || start > visibleEnd) continue;
                const bool selected = trackSelected && sel->IsStreamSelected(clip);
                RECT bar{left, top, right, bottom + 1};
                FillRect(dc, &bar, selected ? selectedBrush : bodyBrush);
                if (trackSelected && thru > from) {
                    // The selected time inside the clip's border, held to the view at both sides.
                    // The stipple goes over the fill and under the outline.
                    RECT part{std::max(bar.left + 1, TimeToPixel(std::max<LONGLONG>(from - m_origin, 0))), bar.top + 1,
                              std::min(bar.right - 1, TimeToPixel(std::min(thru - m_origin, visibleEnd - m_origin))),
                              bar.bottom - 1};
                    if (part.right > part.left && part.bottom > part.top) Stipple(dc, part, viewcolours::kBlack);
                }
                SelectObject(dc, selected ? white : black);
                Rectangle(dc, bar.left, bar.top, bar.right, bar.bottom);
                if (start > visibleEnd) break;
            }
            // The gaps are in absolute pixels, so the origin's pixel is taken off to place them in
            // the client.
            const LONG originX = TimeToPixel(m_origin);
            for (auto [g0, g1] : gaps) {
                RECT g{std::max(client.left, g0 - originX), top, std::min(client.right, g1 - originX), bottom};
                if (g.right > g.left) Stipple(dc, g, viewcolours::kBlack);
            }
        }
    }
    // The old pen and brush go back first, as GDI objects must not be deleted while selected into
    // a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(black);
    DeleteObject(white);
    DeleteObject(folderBrush);
    DeleteObject(bodyBrush);
    DeleteObject(selectedBrush);
    // A paint that ended early still shows what it drew, with the rectangle and the now line.
    if (!m_live) m_tracker = GetRangeRect();
    // Cleared only here, because GetRangeRect above still works with this paint's row flags.
    m_inPaint = FALSE;
    DrawTracker(dc, m_tracker);
    // Drawn last, over the finished picture, so that the next XOR at this time from OnUpdate
    // restores what lies beneath.
    if (m_now >= m_origin) DrawNowLine(dc, m_now);
    BitBlt(target, box.left, box.top, box.right - box.left, box.bottom - box.top, dc, box.left, box.top, SRCCOPY);
    if (own) {
        SelectObject(own, ownOld);
        DeleteObject(ownBitmap);
        DeleteDC(own);
    }
    return whole;
}

// ---- Mouse ----

BOOL CMiniClipsView::AutoScrollForRect(const RECT& r) {
    RECT rc{};
    GetClientRect(&rc);
    if (r.left < rc.left) {
        if (m_origin <= 0) return FALSE;
        // At most 16 pixels a step, which is 768 ticks at 20 pixels a quarter, and no more than
        // the origin has left before time 0.
        const LONGLONG ticks = std::min<LONGLONG>(PixelsToTicks(std::min<LONG>(rc.left - r.left, 16)), (m_origin + 32768) >> 16);
        m_origin = std::max<LONGLONG>(0, m_origin - (ticks << 16));
    } else if (r.right > rc.right) {
        m_origin += LONGLONG(PixelsToTicks(std::min<LONG>(r.right - rc.right, 16))) << 16;
    } else {
        return FALSE;
    }
    // The loop goes on scrolling while the mouse rests outside: one move queued at a time.
    MSG queued;
    if (CWnd::GetCapture() == this && !PeekMessageW(&queued, m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(&p);
        PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    }
    return TRUE;
}

void CMiniClipsView::OnChangedRect(const RECT& old, int hit) {
    CClipsView* clips = GetClipsView();
    if (!clips) return;
    const BOOL moved = AutoScrollForRect(m_tracker);
    if (!m_live) return;
    RECT rc{};
    GetClientRect(&rc);
    if (hit == 8) {
        // Pulled back to the client's edge, the rectangle differs from what the next posted move
        // asks for, so TrackTracker calls again and the scrolling goes on.
        if (m_tracker.left < 0) OffsetRect(&m_tracker, -m_tracker.left, 0);
        else if (m_tracker.right > rc.right) OffsetRect(&m_tracker, rc.right - m_tracker.right, 0);
    }
    if (moved) Invalidate(TRUE);
    if (EqualRect(&m_tracker, &old)) return;
    const LONG lastRow = GetRowCount() - 1;
    RECT r = m_tracker;
    // RangeRect makes 101 .. 199 of a range 100 .. 200. Adding 1 here and taking 1 off the left
    // below gives 100 .. 200 again.
    r.right += 1;
    // The rectangle lies one pixel inside the range it shows.
    const LONG rangeLeft = r.left - 1;
    if (hit == 8) {
        // With Shift the first movement locks the axis it did not move along.
        if (GetAsyncKeyState(VK_SHIFT) < 0) {
            // Each flag names the axis left free: m_lockVertical lets only rows scroll,
            // m_lockHorizontal only time. A first step that moves both ways counts as horizontal,
            // and releasing Shift frees both.
            if (!m_lockHorizontal && !m_lockVertical) {
                if (m_tracker.left == old.left || m_tracker.right == old.right) {
                    if (m_tracker.top != old.top && m_tracker.bottom != old.bottom) m_lockVertical = TRUE;
                } else {
                    m_lockHorizontal = TRUE;
                }
            }
        } else {
            m_lockHorizontal = m_lockVertical = FALSE;
        }
        SetCursor(LoadCursorW(nullptr, m_lockVertical ? IDC_SIZENS : m_lockHorizontal ? IDC_SIZEWE : IDC_SIZEALL));
        if (!m_lockVertical) clips->ScrollToTime(PixelToTime(rangeLeft) + m_origin);
        // The top edge is held at the last row's y, so a rectangle dragged below the rows asks for
        // the last one.
        if (!m_lockHorizontal && lastRow >= 0)
            clips->ScrollToRow(ClampRow(RowAtClientY(std::min(r.top, ClientYOfRow(lastRow))), lastRow));
        // Wholly above or below the view, the rectangle takes the view along by the rows it moved,
        // so rows the view does not show can be reached.
        RECT meet{};
        if (!m_lockHorizontal && lastRow >= 0 && !IntersectRect(&meet, &m_tracker, &rc)) {
            const LONG rows = RowAtClientY(m_tracker.top) - RowAtClientY(old.top);
            const int position = int(std::clamp<LONG>(m_scrollPos + rows, 0, lastRow));
            OnScroll(UINT(SB_THUMBTRACK) << 8 | 0xFF, UINT(position), TRUE);
        }
        RECT dirty = old;
        // The outline lies one pixel outside the rectangle, so both the old and the new place need
        // a margin to leave no trace.
        InflateRect(&dirty, 1, 1);
        UnionRect(&dirty, &dirty, &m_tracker);
        InflateRect(&dirty, 1, 1);
        InvalidateRect(&dirty, FALSE);
        UpdateWindow();
        return;
    }
    LONGLONG start = m_visibleStart, end = m_visibleEnd;
    // Edges dragged out of the client count as lying on its border; the time beyond is reached
    // through the auto-scroll.
    if (HandleMovesStart(hit)) start = PixelToTime(std::max<LONG>(rangeLeft, 0)) + m_origin;
    if (HandleMovesEnd(hit)) end = PixelToTime(std::min<LONG>(r.right, rc.right)) + m_origin;
    // Set before the pane is asked to zoom, so that a refresh this causes already leaves the
    // undragged parts alone.
    m_freezeMask = FreezeMaskForHandle(hit);
    RECT dirty = old;
    InflateRect(&dirty, 1, 1);
    InvalidateRect(&dirty, FALSE);
    // An empty or reversed time range is not sent to the pane.
    if ((HandleMovesStart(hit) || HandleMovesEnd(hit)) && start < end) {
        m_visibleStart = start;
        m_visibleEnd = end;
        clips->ZoomToTimeRange(start, end);
    }
    if ((HandleMovesFirstRow(hit) || HandleMovesLastRow(hit)) && lastRow >= 0) {
        LONG first = m_firstRow, last = m_lastRow;
        // The first row cannot go above the one at the top of this view.
        if (HandleMovesFirstRow(hit)) first = ClampRow(std::max(RowAtClientY(std::max<LONG>(r.top, 0)), GetFirstVisibleRow()), lastRow);
        if (HandleMovesLastRow(hit)) last = ClampRow(RowAtClientY(r.bottom), lastRow);
        // Needs at least two rows, and a change, so small moves within a row do not zoom the pane
        // again.
        if (first < last && (first != m_firstRow || last != m_lastRow)) {
            m_firstRow = first;
            m_lastRow = last;
            clips->ZoomToRows(first, last);
        }
    }
    InvalidateRect(&m_tracker, FALSE);
    UpdateWindow();
}

BOOL CMiniClipsView::TrackTracker(int hit, POINT start) {
    SetCapture();
    // Each move is measured from this rectangle and the press point, not from the last step, so
    // clamping and auto-scroll leave no error that adds up.
    const RECT orig = m_tracker;
    for (;;) {
        MSG msg;
        // The release ends the loop even while the auto-scroll's posted moves keep coming.
        if (PeekMessageW(&msg, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) {
            ReleaseCapture();
            return TRUE;
        }
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // The quit message was taken out of the queue here, so it is posted again for the
            // program's main loop.
            PostQuitMessage(int(msg.wParam));
            return FALSE;
        }
        // Another window has taken the capture, which ends the drag.
        if (CWnd::GetCapture() != this) return FALSE;
        if (msg.hwnd == m_hWnd && msg.message == WM_MOUSEMOVE) {
            const LONG dx = GET_X_LPARAM(msg.lParam) - start.x, dy = GET_Y_LPARAM(msg.lParam) - start.y;
            RECT r = orig;
            if (hit == 8) {
                OffsetRect(&r, dx, dy);
            } else {
                // A dragged edge stops 10 pixels from the opposite one: with the edges at 100 and
                // 150, the left goes no further than 140.
                if (hit == 0 || hit == 3 || hit == 7) r.left = std::min(orig.left + dx, orig.right - 10);
                if (hit == 1 || hit == 2 || hit == 5) r.right = std::max(orig.right + dx, orig.left + 10);
                if (hit == 0 || hit == 1 || hit == 4) r.top = std::min(orig.top + dy, orig.bottom - 10);
                if (hit == 2 || hit == 3 || hit == 6) r.bottom = std::max(orig.bottom + dy, orig.top + 10);
            }
            const RECT old = m_tracker;
            if (!EqualRect(&r, &old)) {
                m_tracker = r;
                OnChangedRect(old, hit);
            }
            continue;
        }
        if (msg.message == WM_LBUTTONUP) {
            ReleaseCapture();
            return TRUE;
        }
        // Escape only stops the drag. The pane has been scrolled or zoomed along the way, and
        // nothing is put back.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            ReleaseCapture();
            return FALSE;
        }
        if (msg.message == WM_RBUTTONDOWN) continue;
        // Other messages still go out, so windows keep painting during the drag.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

BOOL CMiniClipsView::TrackBand(POINT start, RECT* band) {
    SetCapture();
    // Unlike the tracker's drag, nothing is drawn or sent to the pane meanwhile; the caller acts
    // once on the finished band.
    RECT r{start.x, start.y, start.x, start.y};
    for (;;) {
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam));
            return FALSE;
        }
        if (CWnd::GetCapture() != this) return FALSE;
        if (msg.hwnd == m_hWnd && msg.message == WM_MOUSEMOVE) {
            r.right = GET_X_LPARAM(msg.lParam);
            r.bottom = GET_Y_LPARAM(msg.lParam);
            continue;
        }
        if (msg.message == WM_LBUTTONUP) {
            // A release given to another window carries that window's coordinates, so the place of
            // the last move is kept instead.
            if (msg.hwnd == m_hWnd) {
                r.right = GET_X_LPARAM(msg.lParam);
                r.bottom = GET_Y_LPARAM(msg.lParam);
            }
            ReleaseCapture();
            *band = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                         std::max(r.top, r.bottom)};
            // A click without movement gives FALSE. A band along one axis alone counts, and the
            // caller checks time and rows separately.
            return band->right > band->left || band->bottom > band->top;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            ReleaseCapture();
            return FALSE;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CMiniClipsView::OnLButtonDown(UINT, CPoint point) {
    m_clickMode = 0;
    m_lockHorizontal = m_lockVertical = FALSE;
    const bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0, alt = GetAsyncKeyState(VK_MENU) < 0;
    CClipsView* clips = GetClipsView();
    if (alt && !ctrl) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        RECT band{};
        if (!TrackBand(POINT{point.x, point.y}, &band)) return;
        if (clips) {
            RECT rc{};
            GetClientRect(&rc);
            const LONGLONG start = PixelToTime(std::max<LONG>(band.left, 0)) + m_origin;
            const LONGLONG end = PixelToTime(std::min<LONG>(band.right, rc.right)) + m_origin;
            if (start < end) clips->ZoomToTimeRange(start, end);
            // Without rows there is nothing to zoom to.
            const LONG lastRow = GetRowCount() - 1;
            if (lastRow >= 0) {
                const LONG top = ClampRow(RowAtClientY(std::min(band.top, ClientYOfRow(lastRow))), lastRow);
                const LONG bottom = ClampRow(RowAtClientY(band.bottom), lastRow);
                if (top <= bottom) clips->ZoomToRows(top, bottom);
            }
        }
        Invalidate(TRUE);
        return;
    }
    const int hit = HitTracker(POINT{point.x, point.y});
    // Ctrl alone passes over the tracker, so that a Ctrl click inside it can still set the now
    // time. With Alt held as well, the tracker is dragged.
    if ((!ctrl || alt) && hit >= 0) {
        // Until this is cleared, paints leave m_tracker to the mouse instead of deriving it from
        // the pane's range.
        m_live = TRUE;
        TrackTracker(hit, POINT{point.x, point.y});
        m_live = FALSE;
        m_lockHorizontal = m_lockVertical = FALSE;
        // Must come before the refresh, or the frozen parts would keep the drag's values rather
        // than the pane's.
        m_freezeMask = 0;
        RefreshVisibleRange();
        KeepRangeInView();
        Invalidate(TRUE);
        return;
    }
    // 1 sets the now time, 2 moves the pane, 0 does nothing. The action waits for OnLButtonUp, and
    // the capture brings the release here even from outside the view.
    m_clickMode = ctrl ? 1 : GetLeftClickMovesRect() ? 2 : 0;
    if (m_clickMode) SetCapture();
}

// A quick second press is a press like the first.
void CMiniClipsView::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CMiniClipsView::OnLButtonUp(UINT, CPoint point) {
    if (CWnd::GetCapture() == this) ReleaseCapture();
    // Taken and cleared at once, so no later release can repeat the action, even when the frame is
    // missing below.
    const int mode = m_clickMode;
    m_clickMode = 0;
    CTrackViewFrame* frame = GetFrame();
    if (!frame) return;
    // The now time moves only when Ctrl is still held at the release.
    if (mode == 1 && GetAsyncKeyState(VK_CONTROL) < 0) {
        if (CXTimeRulerView* ruler = frame->GetTimeRulerView()) ruler->SetNowTime(PixelToTime(point.x) + m_origin);
    } else if (mode == 2 && GetLeftClickMovesRect()) {
        if (CClipsView* clips = GetClipsView()) {
            // The pane is asked to scroll to the time and row clicked; the repaint then reads back
            // the range it settled on.
            clips->ScrollToTime(PixelToTime(point.x) + m_origin);
            const LONG lastRow = GetRowCount() - 1;
            if (lastRow >= 0) clips->ScrollToRow(ClampRow(RowAtClientY(std::min<LONG>(point.y, ClientYOfRow(lastRow))), lastRow));
            Invalidate(TRUE);
        }
    }
}
