/*
 * Paints the buses' automation envelopes along a time axis and turns mouse input into envelope
 * edits, selections, now-time moves and menus. Row positions come from the strip state manager,
 * origin and zoom from the time ruler, so handlers call SyncTime before they convert between x and
 * time. A left press goes to the envelope tool first; only a press it declines can start the Alt
 * rubber band, which ends in SelectRange. OnDraw composes the rows off screen through PaintRows,
 * copies them and inverts the now column on top. m_nowShownX records which column is inverted at
 * present, so that MoveNowLine can undo it without repainting the rows.
 */
#include "app/views/track/panes/BusDataPane.h"

#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/strips/TVBusStrip.h"
#include "audio/graph/topology/TopologyManager.h"
#include "ui/controls/NWControl.h"
#include "ui/meters/NWMeterTextDisplay.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/DrawUtil.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/OleDragDrop.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Resource.h"
#include "ui/framework/WindowClass.h"

namespace {

// The colour table index of the pane's ground; the row separators are a darker and a lighter shade
// of the same colour.
constexpr int kPaneBackground = 39;
// Times here count 65536 units to a tick, while the now-time hint carries whole ticks: 960 ticks
// become 62914560.
constexpr LONGLONG kFixedPerTick = 65536;

}  // namespace

// The framework creates the pane through its default constructor, before there is a window or a
// frame, so the real set-up waits for OnCreate and OnInitialUpdate. A new message handler also
// needs its entry in the map below, or the message never reaches it.
IMPLEMENT_DYNCREATE(CMainsDataView, CView)

BEGIN_MESSAGE_MAP(CMainsDataView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CONTEXTMENU()
    ON_WM_DROPFILES()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CMainsDataView::CMainsDataView() { m_pRuler = &m_ruler; }

CMainsDataView::~CMainsDataView() = default;

CFenwirthDoc* CMainsDataView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CMainsDataView::GetProject() {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

CTrack* CMainsDataView::GetSystemTrack() {
    CSeq* seq = GetProject();
    CTrack* track = nullptr;
    return seq && seq->GetTrackById(CSeq::kSystemTrackId, &track) == S_OK ? track : nullptr;
}

CXTimeRulerView* CMainsDataView::Ruler() const { return m_frame ? m_frame->GetTimeRulerView() : nullptr; }
CMainsView* CMainsDataView::BusPane() const { return m_frame ? m_frame->GetBusView() : nullptr; }

// Without CS_DBLCLKS Windows would send a double-click as two plain presses, and OnLButtonDblClk
// and OnRButtonDblClk would never run.
BOOL CMainsDataView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CMainsDataView", CS_DBLCLKS, nullptr, nullptr, nullptr);
    cs.style |= WS_CLIPSIBLINGS;
    return CView::PreCreateWindow(cs);
}

// Returning -1 makes the window's creation fail, so a pane that exists has both a frame and a
// state manager. The base call comes first because the drop target registers an existing window.
// Other methods still test both pointers, as they start out null.
int CMainsDataView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (!m_dropTarget.Register(this)) return -1;
    m_frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (!m_frame || !m_frame->GetStateManager()) return -1;
    m_states = m_frame->GetStateManager();
    return 0;
}

void CMainsDataView::OnDestroy() {
    CView::OnDestroy();
    ::DragAcceptFiles(m_hWnd, FALSE);
}

void CMainsDataView::OnInitialUpdate() {
    CSeq* seq = GetProject();
    m_tNow = seq ? seq->GetNowTime() : 0;
    // A failed allocation leaves m_tool null instead of throwing, which is why the input handlers
    // test it. The class declares m_tool after m_envelopes, so the tool is destroyed before the
    // manager it was given.
    m_tool.reset(new (std::nothrow) CEnvelopeTool(static_cast<IEnvelopeRows&>(*this), m_envelopes));
    if (m_tool) {
        ApplyEnvelopeToolState();
        GetClientRect(&m_rcClient);
        SyncTime();
        CView::OnInitialUpdate();
        ::DragAcceptFiles(m_hWnd, TRUE);
    }
}

void CMainsDataView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    m_rcClient = RECT{0, 0, cx, cy};
    // The column is forgotten because the new size calls for a fresh paint; OnDraw sets it again.
    m_nowShownX = -1;
    m_back.Resize(m_hWnd, cx, cy);
}

// TRUE tells Windows that the background is dealt with. PaintRows fills it in the back buffer, so
// erasing here as well would only add flicker.
BOOL CMainsDataView::OnEraseBkgnd(CDC*) { return TRUE; }

// Takes over the ruler's present zoom and origin, which TimeToX and XToTime depend on. Without a
// ruler the last values stay in force.
void CMainsDataView::SyncTime() {
    if (CXTimeRulerView* ruler = Ruler()) {
        m_ruler.SetPixelsPerQuarter(ruler->GetZoom());
        m_tOrigin = ruler->GetOrigin();
    }
}

BOOL CMainsDataView::TransportRunning() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

BOOL CMainsDataView::IsEnvelopeRecording() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsRecording() ? TRUE : FALSE;
}

// ---- Rows ----

LONG CMainsDataView::GetRowCount() { return m_states ? m_states->GetStripCount(1) : 0; }

// Starts from the whole client area, and that is what the caller gets for a negative row or one
// without a state. A strip with nonzero flags takes no room: its rectangle has bottom equal to
// top, which InvalidateRow uses to skip it.
void CMainsDataView::GetRowRect(RECT* out, LONG row, LONG) {
    *out = m_rcClient;
    StripState s;
    if (!m_states || row < 0 || m_states->GetStripStateAt(1, int(row), &s) != S_OK) return;
    // The state records count y from the bus pane's top strip, as the bus pane lays them out.
    out->top = s.y;
    out->bottom = s.y + (s.flags == 0 ? s.height : 0);
}

// Adds up strip heights from the first visible strip, so rows scrolled off above are never hit.
// With two rows of 60 and 40 pixels from top 0, y 60 gives the first row, 61 to 100 the second,
// and 101 or a negative y the row count. Callers must compare the result with GetRowCount before
// they use it as a row.
LONG CMainsDataView::RowFromY(LONG y) {
    const LONG n = GetRowCount();
    LONG top = m_rcClient.top;
    for (LONG row = m_states ? m_states->GetTopIndex(1) : 0; row < n; ++row) {
        StripState s;
        if (m_states->GetStripStateAt(1, int(row), &s) != S_OK) break;
        if (s.flags != 0) continue;
        if (y >= top && y <= top + s.height) return row;
        top += s.height;
    }
    return n;
}

void CMainsDataView::HitTestRow(LONG y, LONG* row, LONG* lane) {
    *row = RowFromY(y);
    if (lane) *lane = 0;
}

LONG CMainsDataView::GetRowTop(LONG row) {
    RECT r;
    GetRowRect(&r, row, 0);
    return r.top;
}

// Gives 0 for a strip that takes no room as well as for a missing one, so the sum in GetRowsHeight
// and the test in InvalidatePeakLabel need no case of their own.
LONG CMainsDataView::GetRowHeight(LONG row) {
    StripState s;
    if (!m_states || row < 0 || m_states->GetStripStateAt(1, int(row), &s) != S_OK || s.flags != 0) return 0;
    return s.height;
}

LONG CMainsDataView::GetRowsHeight(LONG n) {
    LONG h = 0;
    for (LONG row = 0; row < std::min(n, GetRowCount()); ++row) h += GetRowHeight(row);
    return h;
}

void CMainsDataView::InvalidateRow(LONG row) {
    if (!GetSafeHwnd() || row < 0 || row >= GetRowCount()) return;
    RECT r;
    GetRowRect(&r, row, 0);
    if (r.bottom > r.top) InvalidateRect(&r, FALSE);
}

// Rows are positions in the strip order and bus ids are the graph's numbers, so the two must not
// be mixed. This and BusIdToRow convert between them, and both give -1 when there is no match.
LONG CMainsDataView::RowToBusId(LONG row) {
    int id = -1;
    if (!m_states || row < 0 || FAILED(m_states->GetStripIdAt(1, int(row), &id))) return -1;
    return id;
}

LONG CMainsDataView::BusIdToRow(LONG busId) {
    int index = -1;
    if (!m_states || FAILED(m_states->GetStripIndex(1, int(busId), &index))) return -1;
    return index;
}

// *busId is written only when the answer is TRUE, so callers set their own default first. A null
// busId asks just whether the stream is a bus envelope.
BOOL CMainsDataView::IsBusEnvelope(CStream* s, LONG* busId) {
    if (!s || s->GetStreamKind() != 2 || CTrack::IsClipContainerEnvelope(s)) return FALSE;
    GUID container{}, parameter{};
    LONG number = 0;
    DWORD param = 0;
    if (!s->GetEnvelopeParameter(&container, &number, &parameter, &param) || !IsEqualGUID(container, CONTAINER_BUS))
        return FALSE;
    if (busId) *busId = number;
    return TRUE;
}

// Appends to *out without clearing it. A row without a bus returns early and adds nothing.
void CMainsDataView::CollectRowEnvelopes(LONG row, std::vector<CStream*>* out) {
    CTrack* track = GetSystemTrack();
    const LONG bus = RowToBusId(row);
    if (!track || bus < 0) return;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        LONG id = -1;
        if (IsBusEnvelope(s, &id) && id == bus) out->push_back(s);
    }
}

// ---- The envelope tool's rows ----

BOOL CMainsDataView::EnvelopeRowAt(LONG y, LONG* row) {
    *row = RowFromY(y);
    return *row < GetRowCount() ? TRUE : FALSE;
}

CTrack* CMainsDataView::EnvelopeRowTrack(LONG) { return GetSystemTrack(); }

// The stream must belong to the row's bus, be shown and have at least one event. PaintRows uses
// the same test as the tool, so what can be edited is what is drawn.
BOOL CMainsDataView::IsRowEnvelope(LONG row, CStream* stream) {
    LONG id = -1;
    return IsBusEnvelope(stream, &id) && id == RowToBusId(row) && m_envelopes.IsShown(stream) &&
                   stream->GetEventCount() > 0
               ? TRUE
               : FALSE;
}

// The insets take 9 pixels off the row's height, so a row needs at least 11 for a band of 2. In a
// row of 10 the band would be 1 pixel high, and the answer is FALSE: nothing is drawn or edited
// there.
BOOL CMainsDataView::EnvelopeBand(LONG row, RECT* out) {
    if (row < 0 || row >= GetRowCount()) return FALSE;
    RECT r;
    GetRowRect(&r, row, 0);
    *out = BandOfRow(r);
    return out->bottom - out->top >= 2 ? TRUE : FALSE;
}

// Bottom is exclusive in a RECT, hence the inset less one. A row from 100 to 140 gives a band from
// 105 to 136, whose last pixel row is 135, that is 140 less 5.
RECT CMainsDataView::BandOfRow(const RECT& row) {
    // The band's last pixel row is the row's bottom less the inset, as its top is the top plus it.
    RECT band = row;
    band.top += kBandInset;
    band.bottom -= kBandInset - 1;
    return band;
}

// ---- Painting ----

void CMainsDataView::OnDraw(CDC* pDC) {
    HDC target = pDC ? pDC->GetSafeHdc() : nullptr;
    if (!target) return;
    RECT box;
    if (GetClipBox(target, &box) == NULLREGION) return;
    SyncTime();
    // Without a back buffer the rows go straight to the target, and the copy below is skipped.
    // Both use client coordinates, so PaintRows needs no offset.
    HDC dc = m_back.GetDC() ? m_back.GetDC() : target;
    PaintRows(dc, box);
    if (dc != target)
        BitBlt(target, box.left, box.top, box.right - box.left, box.bottom - box.top, dc, box.left, box.top, SRCCOPY);
    // The now line is inverted over what was copied.
    m_nowShownX = -1;
    // A now time left of the origin gets -1, the value for no line on screen.
    const LONG x = m_tNow >= m_tOrigin ? TimeToX(m_tNow) : -1;
    if (x >= 0 && x < m_rcClient.right) {
        RECT col{x, m_rcClient.top, x + 1, m_rcClient.bottom};
        InvertRect(target, &col);
        m_nowShownX = x;
    }
}

// Within a row the order of drawing matters, as each step lies over the one before: selection
// shade, envelopes, peak label, silent wash, separators. Without a system track or state manager
// only the background is painted.
void CMainsDataView::PaintRows(HDC dc, const RECT& box) {
    HBRUSH back = CreateSolidBrush(ProgramScreenColor(kPaneBackground));
    FillRect(dc, &box, back);
    DeleteObject(back);
    CTrack* track = GetSystemTrack();
    if (!track || !m_states) return;
    CMainsView* buses = BusPane();
    const BOOL separators = m_frame && m_frame->GetTrackSeparators();
    const BOOL peakLabels = m_frame && m_frame->GetBusPeakLabels();
    CTopologyManager* topology = BusTopologyOf(GetProjectDocument());
    const BOOL soloInUse = topology && !topology->IsSoloSetEmpty();
    const LONG n = GetRowCount();
    for (LONG row = m_states->GetTopIndex(1); row < n; ++row) {
        StripState s;
        if (m_states->GetStripStateAt(1, int(row), &s) != S_OK) break;
        if (s.flags != 0) continue;
        // Strips follow one another downwards, so the first one below the update box ends the
        // loop, while those above it are only skipped.
        if (s.y >= box.bottom) break;
        const RECT rowRect{0, s.y, m_rcClient.right, s.y + s.height};
        if (rowRect.bottom <= box.top) continue;
        const LONG bus = RowToBusId(row);
        SelectionBand(dc, bus, rowRect);
        RECT band;
        if (EnvelopeBand(row, &band))
            for (LONG i = 0; i < track->GetClipCount(); ++i)
                if (CStream* e = track->GetClipAt(i); IsRowEnvelope(row, e))
                    DrawEnvelopeLines(dc, *this, e, band, box, m_rcClient.right, EnvelopeColour(e), TRUE,
                                      m_envelopes.SelectedNodes(e));
        // The strip is looked up by bus id in the bus pane. When there is none, the row is drawn
        // without a peak label and counts as not muted.
        auto* strip = buses ? dynamic_cast<CTVBusStrip*>(buses->FindStripOfBus(int(bus))) : nullptr;
        if (peakLabels) DrawPeakLabel(dc, strip, rowRect);
        // A muted bus, and while some buses are soloed every other one, is silent: washed grey.
        if ((strip && strip->IsBusMuted()) || (soloInUse && topology->IsSoloed(bus) != S_OK)) {
            CPatternFill wash(dc, 32, 32, 0, 0, 2, 100, viewcolours::kSilentWash);
            wash.Fill(dc, &rowRect);
        }
        if (separators) {
            const COLORREF ground = ProgramScreenColor(kPaneBackground);
            // A negative f darkens towards 0 and a positive one lightens towards 255: a component
            // of 100 becomes 80 with -0.2 and 131 with 0.2.
            auto scale = [&](double f) {
                auto c = [f](int v) { return std::clamp(int(f < 0 ? v * (1.0 + f) : v + (255 - v) * f), 0, 255); };
                return RGB(c(GetRValue(ground)), c(GetGValue(ground)), c(GetBValue(ground)));
            };
            HBRUSH dark = CreateSolidBrush(scale(-0.2)), light = CreateSolidBrush(scale(0.2));
            // The dark line is the row's last pixel row and the light one the first of the row
            // beneath, so each separator reaches one pixel beyond its own row.
            const RECT a{0, rowRect.bottom - 1, m_rcClient.right, rowRect.bottom},
                b{0, rowRect.bottom, m_rcClient.right, rowRect.bottom + 1};
            FillRect(dc, &a, dark);
            FillRect(dc, &b, light);
            DeleteObject(dark);
            DeleteObject(light);
        }
    }
    if (CSeq* seq = GetProject(); seq && m_frame && m_frame->GetVerticalRules() && Ruler())
        DrawVerticalRules(dc, seq->GetMeterMap(), m_rcClient, XToTime(m_rcClient.right, FALSE), ProgramScreenColor(kPaneBackground));
}

// For a row from 100 to 140 that ends at x 500 the box is 458 to 498 by 102 to 115. With the
// margin kept below as well, a row under 17 pixels high gets the empty rectangle, which callers
// test with IsRectEmpty.
RECT CMainsDataView::PeakLabelRect(const RECT& row) {
    constexpr LONG kWidth = 40, kHeight = 13, kMargin = 2;
    const RECT r{row.right - kMargin - kWidth, row.top + kMargin, row.right - kMargin, row.top + kMargin + kHeight};
    if (r.left < row.left || r.bottom > row.bottom - kMargin) return RECT{0, 0, 0, 0};
    return r;
}

void CMainsDataView::DrawPeakLabel(HDC dc, CTVBusStrip* strip, const RECT& row) {
    if (!strip) return;
    float db = 0.0f;
    const BOOL measured = strip->GetHighestPeak(&db);
    PaintPeakLabel(dc, row, measured, double(db));
}

void CMainsDataView::PaintPeakLabel(HDC dc, const RECT& row, BOOL measured, double db) {
    RECT box = PeakLabelRect(row);
    if (IsRectEmpty(&box)) return;
    CString text;
    if (measured) text.Format(u"%.1f", db);
    else text = u"-INF";
    HBRUSH black = CreateSolidBrush(viewcolours::kBlack);
    FillRect(dc, &box, black);
    DeleteObject(black);
    // The font comes from the control class and is only selected here, never deleted. The DC's
    // font, text colour and background mode are put back because PaintRows goes on drawing in the
    // same DC.
    CFont* font = CNWControl::SmallFont();
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font->GetSafeHandle()) : nullptr;
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF old = ::SetTextColor(dc, measured ? CNWMeterTextDisplay::DefaultColourFor(db) : viewcolours::kWhite);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SetTextColor(dc, old);
    ::SetBkMode(dc, mode);
    if (oldFont) ::SelectObject(dc, oldFont);
}

void CMainsDataView::ToggleStripFlag() {
    if (m_frame) m_frame->ToggleBusPeakLabels();
}

void CMainsDataView::InvalidatePeakLabels() {
    if (!GetSafeHwnd()) return;
    for (LONG row = 0; row < GetRowCount(); ++row) InvalidatePeakLabel(RowToBusId(row));
}

// Repaints just the label's box, so a changed peak does not redraw the row's envelopes.
void CMainsDataView::InvalidatePeakLabel(LONG busId) {
    const LONG row = BusIdToRow(busId);
    if (!GetSafeHwnd() || row < 0 || GetRowHeight(row) <= 0) return;
    RECT r;
    GetRowRect(&r, row, 0);
    r.right = m_rcClient.right;
    const RECT box = PeakLabelRect(r);
    if (!IsRectEmpty(&box)) InvalidateRect(&box, FALSE);
}

// Shades the selected time range in a row if one of its shown envelopes is selected, or if the bus
// is selected and has a shown envelope. A selected bus whose envelopes are all hidden gets no
// shade.
void CMainsDataView::SelectionBand(HDC dc, LONG busId, const RECT& row) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    std::vector<CStream*> mine;
    CollectRowEnvelopes(BusIdToRow(busId), &mine);
    const bool any = std::any_of(mine.begin(), mine.end(), [&](CStream* s) {
        return m_envelopes.IsShown(s) && (sel->IsStreamSelected(s) || sel->IsBusSelected(busId));
    });
    if (!any) return;
    // The range is cut to the visible times. If the selection lies wholly off screen, to comes out
    // before from and nothing is drawn.
    const LONGLONG from = std::max(m_tOrigin, sel->GetFrom()), to = std::min(XToTime(m_rcClient.right, FALSE), sel->GetThru());
    if (to < from) return;
    const RECT shade{TimeToX(from), row.top, TimeToX(to), row.bottom};
    CPatternFill fill(dc, 64, std::max<LONG>(1, row.bottom - row.top), TimeToX(0), 0, 2, 35, viewcolours::kBlack);
    fill.Fill(dc, &shade);
}

// The time is stored even without a window, so that the first paint shows it. Inverting a column
// twice restores it, so the old line is removed and the new one drawn without a repaint. This
// holds only while m_nowShownX matches the screen; code that repaints the whole pane therefore
// resets it to -1.
void CMainsDataView::MoveNowLine(LONGLONG now) {
    m_tNow = now;
    if (!GetSafeHwnd()) return;
    SyncTime();
    const LONG x = now >= m_tOrigin ? TimeToX(now) : -1;
    const LONG shown = x >= 0 && x < m_rcClient.right ? x : -1;
    // At low zoom many time steps fall in the same pixel column, and then there is nothing to
    // redraw.
    if (shown == m_nowShownX) return;
    InvertNowColumns(this, m_nowShownX, shown);
    m_nowShownX = shown;
}

// ---- Scrolling and hints ----

BOOL CMainsDataView::OnScroll(UINT code, UINT, BOOL doScroll) {
    // The column's ruler moves the origin and the bus pane the rows; the pane follows both.
    if ((code & 0xFF) == 0xFF && ((code >> 8) & 0xFF) == 0xFF) return FALSE;
    // With doScroll FALSE the caller only asks whether scrolling is possible, so nothing is
    // repainted.
    if (doScroll) {
        m_nowShownX = -1;
        Invalidate(FALSE);
    }
    return TRUE;
}

void CMainsDataView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    const LONG value = LONG(CFenwirthDoc::HintValue(object));
    // Hints in the first group do not affect this pane, and hint 14 moves only the now line.
    // Whatever reaches the end of the switch, unknown hints included, repaints the whole pane.
    switch (LONG(hint)) {
    case 1: case 4: case 6: case 10: case 11: case 18: case 25: case 29: case 30: case 35: case 38: case 39: case 41:
        return;
    case 14:
        // While the transport runs the time comes with the hint, in ticks; when it is stopped the
        // ruler's now time counts, or the last known one without a ruler.
        MoveNowLine(TransportRunning() ? LONGLONG(NowTicksOfHint(object)) * kFixedPerTick
                                       : (Ruler() ? Ruler()->GetNow() : m_tNow));
        return;
    case 15:
    case 37:
        // Any other value is taken as a bus id, and only that bus's row is repainted. The system
        // track, -1 and a bus without a row fall through to the full repaint.
        if (value != CSeq::kSystemTrackId && value != -1) {
            const LONG row = BusIdToRow(value);
            if (row >= 0) {
                InvalidateRow(row);
                return;
            }
        }
        break;
    case 17:
    case 19:
        // A stream or a bus went: nothing of it is kept here, the rows repaint.
        break;
    default:
        break;
    }
    m_nowShownX = -1;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

// ---- Input ----

BOOL CMainsDataView::OnSetCursor(CWnd*, UINT, UINT) {
    // The arrow is set only when the tool shows no cursor of its own. Returning TRUE without the
    // base call keeps default handling from replacing either one.
    if (!m_tool || !m_tool->ShowCursor()) ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void CMainsDataView::OnLButtonDown(UINT flags, CPoint point) {
    CView::OnLButtonDown(flags, point);
    m_leftPressed = TRUE;
    SyncTime();
    m_press = POINT{point.x, point.y};
    m_pressTime = XToTime(point.x, FALSE);
    m_pressRow = RowFromY(point.y);
    if (!Ruler()) return;
    if (m_tool && m_tool->Press(flags, point.x, point.y)) return;
    const BOOL alt = GetKeyState(VK_MENU) < 0 ? TRUE : FALSE;
    m_rubberBand = alt;
    CFenwirthDoc* doc = GetProjectDocument();
    // A plain press clears the selection, and so does an Alt press, even with Shift or Ctrl held.
    // Shift or Ctrl without Alt leaves it alone.
    if (alt || !(flags & (MK_SHIFT | MK_CONTROL))) {
        if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) {
            if (!sel->IsEmpty()) {
                sel->Clear();
                Invalidate(FALSE);
            }
            doc->NotifySelectionChanged(nullptr);
        }
    }
    if (!alt) return;
    m_envelopes.ClearNodeSelection();
    RECT r;
    GetRowRect(&r, m_pressRow, 0);
    m_dragSpan.Set(m_pressTime, r.top, m_pressTime, r.bottom);
    SetCapture();
    // Clearing the selection may have left a repaint pending. It is done now, before the drag
    // rectangle is drawn, because a later one would paint over it.
    UpdateWindow();
    SnapSpan(&m_dragSpan, 3);
    DrawDragRect(this, nullptr, m_dragSpan);
}

void CMainsDataView::OnMouseMove(UINT flags, CPoint point) {
    CView::OnMouseMove(flags, point);
    if (!Ruler()) return;
    SyncTime();
    if (!m_rubberBand) {
        if (m_tool && m_tool->Move(flags, point.x, point.y)) return;
        return;
    }
    const CTimeSpanRect old = m_dragSpan;
    CTimeSpanRect next;
    // Whole rows from the press row to the row under the pointer.
    const LONG here = std::min(RowFromY(std::clamp<LONG>(point.y, 0, m_rcClient.bottom)), std::max<LONG>(0, GetRowCount() - 1));
    RECT a, b;
    GetRowRect(&a, std::min(m_pressRow, here), 0);
    GetRowRect(&b, std::max(m_pressRow, here), 0);
    const LONGLONG t = XToTime(point.x, FALSE);
    // Each step starts again from the unsnapped press time, so snapping does not build up during
    // the drag. Min and max let the drag run left or upwards as well.
    next.Set(std::min(m_pressTime, t), a.top, std::max(m_pressTime, t), b.bottom);
    SnapSpan(&next, 3);
    if (next.tStart == old.tStart && next.tEnd == old.tEnd && next.nTop == old.nTop && next.nBottom == old.nBottom) return;
    m_dragSpan = next;
    DrawDragRect(this, &old, m_dragSpan);
    AutoScrollDrag(this, POINT{point.x, point.y}, TRUE, FALSE, 0);
}

void CMainsDataView::OnLButtonUp(UINT flags, CPoint point) {
    CView::OnLButtonUp(flags, point);
    const BOOL pressed = m_leftPressed;
    m_leftPressed = FALSE;
    if (!Ruler()) return;
    SyncTime();
    // The tool gets the release first, as it did the press. A release it takes moves no now time.
    if (!m_rubberBand && m_tool && m_tool->Release()) return;
    // A click moves the now time, unless Shift or Ctrl is held or the transport plays.
    if (pressed && !m_rubberBand && !(flags & (MK_SHIFT | MK_CONTROL)) && !TransportRunning() && m_frame &&
        m_frame->GetSetNowOnLeftClick()) {
        const LONGLONG t = XToTime(point.x, TRUE);
        if (CSeq* seq = GetProject(); seq && t != seq->GetNowTime()) Ruler()->SetNowTime(t);
    }
    if (m_rubberBand && ::GetCapture() == m_hWnd) {
        // Runs the move once more for the release point, so that m_dragSpan is up to date when
        // SelectRange reads it. If the capture was lost during the drag, this block is skipped and
        // nothing is selected.
        OnMouseMove(flags, point);
        ReleaseCapture();
        const LONG release = RowFromY(std::clamp<LONG>(point.y, 0, m_rcClient.bottom));
        const LONG last = std::max<LONG>(0, GetRowCount() - 1);
        SelectRange(std::min(std::min(m_pressRow, release), last), std::min(std::max(m_pressRow, release), last),
                    std::max<LONGLONG>(0, m_dragSpan.tStart), std::max<LONGLONG>(0, m_dragSpan.tEnd));
    }
    EndRubberBand();
}

void CMainsDataView::SelectRange(LONG first, LONG last, LONGLONG from, LONGLONG thru) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || GetRowCount() == 0) return;
    // The range must be set first, since the loop below compares against GetFrom and GetThru. Both
    // ends count: an event exactly at either one is selected.
    sel->SetTimes(from, thru, FALSE);
    for (LONG row = first; row <= last; ++row) {
        std::vector<CStream*> streams;
        CollectRowEnvelopes(row, &streams);
        for (CStream* s : streams) {
            if (!m_envelopes.IsShown(s)) continue;
            for (LONG i = 0; i < s->GetEventCount(); ++i) {
                LONGLONG t = 0;
                if (s->GetEventAt(i, &t) && t >= sel->GetFrom() && t <= sel->GetThru()) sel->SelectEvent(s, i);
            }
            // The same nodes are the tool's selection: drawn as selected, dragged together.
            std::vector<EnvelopeSegment> segments;
            // Node indices are kept apart from the event indices used above: nodes are built from
            // the envelope's segments and numbered on their own.
            std::set<size_t> chosen;
            if (ReadEnvelopeSegments(s, &segments)) {
                const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
                for (size_t k = 0; k < nodes.size(); ++k)
                    if (nodes[k].time >= sel->GetFrom() && nodes[k].time <= sel->GetThru()) chosen.insert(k);
            }
            m_envelopes.SelectNodes(s, std::move(chosen));
        }
        const LONG bus = RowToBusId(row);
        // A bus the graph no longer holds has no row, so no id.
        if (bus >= 0) sel->SelectBus(bus, TRUE);
    }
    // Set again after the events and buses were added, so that the selection ends with the
    // requested range whatever those calls did to it.
    sel->SetTimes(from, thru, FALSE);
    doc->NotifySelectionChanged(this);
    Invalidate(FALSE);
}

void CMainsDataView::EndRubberBand() { m_rubberBand = FALSE; }

// Ends a drag that the system interrupts, for instance when a dialog opens. The rubber band is
// dropped without SelectRange, so nothing new is selected.
void CMainsDataView::OnCancelMode() {
    CView::OnCancelMode();
    if (m_tool) m_tool->Cancel();
    if (m_rubberBand) {
        DrawDragRect(this, &m_dragSpan, m_dragSpan);
        Invalidate(FALSE);
    }
    EndRubberBand();
}

void CMainsDataView::OnLButtonDblClk(UINT flags, CPoint point) {
    // The second press of a double-click arrives here and not in OnLButtonDown, so the flag is set
    // here too; otherwise its release would not count as a click.
    m_leftPressed = TRUE;
    SyncTime();
    if (m_tool) m_tool->DoubleClick(flags, point.x, point.y);
    CView::OnLButtonDblClk(flags, point);
}

void CMainsDataView::OnRButtonDown(UINT flags, CPoint point) {
    SyncTime();
    if (m_tool && m_tool->RightPress(flags, point.x, point.y)) return;
    CView::OnRButtonDown(flags, point);
}

void CMainsDataView::OnRButtonUp(UINT flags, CPoint point) {
    // The release of a press that opened an envelope's menu was that menu's.
    if (m_tool && m_tool->TakeRightRelease()) return;
    if (m_frame && m_frame->GetSetNowOnRightClick() && !TransportRunning() && Ruler()) {
        SyncTime();
        const LONGLONG t = XToTime(point.x, TRUE);
        if (CSeq* seq = GetProject(); seq && t != seq->GetNowTime()) Ruler()->SetNowTime(t);
    }
    // The default handling of this message sends WM_CONTEXTMENU, so the now time has moved before
    // the bus menu opens. The early return above skips this call, which keeps a second menu from
    // following the envelope's own.
    CView::OnRButtonUp(flags, point);
}

void CMainsDataView::OnContextMenu(CWnd*, CPoint point) {
    // While a window of this thread has the mouse captured, as during a drag, no menu opens.
    if (::GetCapture()) return;
    SyncTime();
    // An envelope's node or line has opened its own menu at the right press already.
    POINT p{point.x, point.y};
    // Only the row test needs client coordinates; TrackPopupMenu below takes the original screen
    // point.
    ScreenToClient(&p);
    const LONG row = RowFromY(p.y);
    if (row >= GetRowCount()) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMenu));
    HMENU first = menu ? ::GetSubMenu(menu, 0) : nullptr;
    HMENU envelopes = first ? ::CreatePopupMenu() : nullptr;
    if (!envelopes) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    m_contextRow = row;
    WCHAR text[128] = {};
    ::GetMenuStringW(first, kEnvelopesItem, text, 127, MF_BYCOMMAND);
    // Once ModifyMenuW succeeds the submenu belongs to the main menu and goes with it in
    // DestroyMenu. If either step fails it is still separate and is destroyed here. The item's
    // text was read beforehand because ModifyMenuW replaces the text too.
    if (!m_envelopes.BuildBusMenu(GetSystemTrack(), RowToBusId(row), envelopes, kFirstEnvelopeItem, kLastEnvelopeItem) ||
        !::ModifyMenuW(first, kEnvelopesItem, MF_BYCOMMAND | MF_POPUP, UINT_PTR(envelopes), text))
        ::DestroyMenu(envelopes);
    // Notifying, so that the highlighted item's prompt reaches the status bar.
    const UINT chosen =
        UINT(::TrackPopupMenu(first, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    // With TPM_RETURNCMD the choice is returned instead of sent as WM_COMMAND, so it is passed on
    // by hand: envelope items are handled in the pane, others go to the frame, and 0 means that
    // nothing was chosen.
    if (chosen >= kFirstEnvelopeItem && chosen <= kLastEnvelopeItem) OnEnvelopeMenuCommand(chosen);
    else if (chosen && m_frame) m_frame->SendMessage(WM_COMMAND, chosen, 0);
}

BOOL CMainsDataView::GetMenuItemPrompt(UINT id, CString& prompt) const {
    return m_envelopes.GetMenuItemPrompt(id, prompt);
}

// The bus menu's envelope items draw their swatches through the pane.
void CMainsDataView::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure) {
    if (!m_envelopes.MeasureMenuItem(measure)) CView::OnMeasureItem(id, measure);
}

void CMainsDataView::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (!m_envelopes.DrawMenuItem(draw)) CView::OnDrawItem(id, draw);
}

// The id means something only through the manager's record of the last menu built. Plug-in items
// are looked up first, then parameter items. The repainted row is the one OnContextMenu stored.
void CMainsDataView::OnEnvelopeMenuCommand(UINT id) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = GetSystemTrack();
    if (track && doc && m_envelopes.LookupPlugInCommand(id, nullptr)) m_envelopes.EditPlugInEnvelopes(doc, track, id, this);
    else if (track && doc && m_envelopes.LookupParameterCommand(id, nullptr)) m_envelopes.RunParameterCommand(doc, track, id);
    InvalidateRow(m_contextRow);
}

void CMainsDataView::ShowAllEnvelopes(BOOL show) {
    CTrack* track = GetSystemTrack();
    if (!track) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (!IsBusEnvelope(s, nullptr)) continue;
        m_envelopes.SetShown(s, show);
        // A hidden envelope is also taken out of the selection, so that later commands do not act
        // on something the user cannot see.
        if (!show && sel && sel->IsStreamSelected(s)) sel->DeselectStream(s);
    }
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CMainsDataView::ApplyEnvelopeToolState() {
    if (m_tool) m_tool->SetActive(TRUE);
}

// Without a frame nobody else handles the drop, so its memory is released here with DragFinish.
void CMainsDataView::OnDropFiles(HANDLE drop) {
    if (m_frame) m_frame->DropFiles(static_cast<HDROP>(drop), m_hWnd);
    else DragFinish(static_cast<HDROP>(drop));
}
