/*
 * Shows a time ruler above an editor's panes and turns mouse and key input on it into edits of the
 * now time, selection, markers, loop and punch range. Scale and scroll position belong to the
 * parent frame, reached through ITimeRulerHost, so each conversion between pixels and ticks asks
 * its axis afresh. A drag runs from OnLButtonDown, which picks a state, through OnMouseMove, which
 * shows an inverted band or line, to OnLButtonUp, which makes the edit. Inverted marks vanish when
 * drawn a second time at the same place, so they must be removed before the origin or their stored
 * position changes. EndDrag is the common way out of a drag.
 */
#include "app/views/ruler/TimeRulerView.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ruler/RulerFlags.h"
#include "app/views/tools/ToolHosts.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "app/views/track/ruler/TimeRulerScale.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoGroups.h"
#include "foundation/WindowUtil.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/WindowClass.h"
#include "ui/controls/NWControl.h"

using namespace rulerflags;
using rulerscale::RoundedTicks;

namespace {

// One tick in the model's fixed-point time, which has 16 fraction bits: 480 ticks are 31457280. It
// is 64 bits wide because a product from 32768 ticks up no longer fits a LONG.
constexpr LONGLONG kFixed = 65536;

HFONT FontOf(CFont* font) { return font ? reinterpret_cast<HFONT>(font->GetSafeHandle()) : nullptr; }

// Measures on the screen's DC, so it needs no window of its own. If no DC is to be had the metrics
// stay zero, and LineHeight and CharWidth fall back to their minimums.
TEXTMETRICW NormalFontMetrics() {
    TEXTMETRICW tm{};
    if (HDC dc = ::GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, FontOf(CNWControl::NormalFont()));
        GetTextMetricsW(dc, &tm);
        // The font has to leave the DC before the DC is released.
        SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
    }
    return tm;
}

// Null when the running application is not a CFenwirthApp or has no transport, so callers test the
// result.
CTransportCommands* Transport() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->TransportCommands() : nullptr;
}

}  // namespace

IMPLEMENT_DYNCREATE(CTimeRulerView, CView)

BEGIN_MESSAGE_MAP(CTimeRulerView, CView)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CONTEXTMENU()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CTimeRulerView::OnGetDlgCodeFor)
    ON_WM_CANCELMODE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

// ---- The host's axis ----

ITimeRulerHost* CTimeRulerView::GetHost() const { return dynamic_cast<ITimeRulerHost*>(GetParentFrame()); }

// Null while the view sits in a frame that is no ruler host. Drawing and mouse code test for that
// before they trust a conversion, since without an axis the conversions just return 0.
IToolUIHost* CTimeRulerView::GetAxis() const {
    ITimeRulerHost* host = GetHost();
    return host ? host->GetRulerAxis() : nullptr;
}

CFenwirthDoc* CTimeRulerView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(GetDocument()); }

CSeq* CTimeRulerView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

LONG CTimeRulerView::TicksToPixels(LONG ticks) const {
    IToolUIHost* axis = GetAxis();
    return axis ? axis->TicksToX(ticks) : 0;
}

LONG CTimeRulerView::PixelsToTicks(LONG pixels) const {
    LONG ticks = 0;
    if (IToolUIHost* axis = GetAxis()) axis->XToTicks(&ticks, pixels);
    return ticks;
}

LONG CTimeRulerView::GetOrigin() const {
    IToolUIHost* axis = GetAxis();
    return axis ? RoundedTicks(axis->GetOriginTime()) : 0;
}

LONG CTimeRulerView::SnapTicks(LONG ticks) const {
    // The const_cast is needed because GetSnapGrid sets the grid up on first use, even when a
    // const hit test or conversion asks for it.
    CSnapGrid& grid = const_cast<CTimeRulerView*>(this)->GetSnapGrid();
    // A step of one tick or less would change nothing in whole ticks, so the time passes through
    // as it is.
    return grid.IsSnapEnabled() && grid.GetSnapStep() > 1 ? grid.SnapTicks(ticks) : ticks;
}

CSnapGrid& CTimeRulerView::GetSnapGrid() {
    if (!m_snapReady)
        if (ITimeRulerHost* host = GetHost()) {
            // Set before the host is called, so the host fills the grid once. Without a host the
            // flag stays FALSE and the next call tries again.
            m_snapReady = TRUE;
            host->InitRulerSnap(&m_snap);
        }
    // Tested on each call, not just at setup, so a grid that was first used without a document
    // gets one later.
    if (!m_snap.GetSnapDocument()) m_snap.SetSnapDocument(GetProjectDocument());
    return m_snap;
}

int CTimeRulerView::LineHeight() {
    const TEXTMETRICW tm = NormalFontMetrics();
    // The floor of 8 also keeps the division by LineHeight in OnLButtonDown away from zero.
    return std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
}

int CTimeRulerView::CharWidth() {
    const TEXTMETRICW tm = NormalFontMetrics();
    // The fallback width keeps the flags' hit zones from shrinking to nothing.
    return tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 6;
}

BOOL CTimeRulerView::Playing() const {
    CTransportCommands* transport = Transport();
    return transport && transport->IsPlaying();
}

BOOL CTimeRulerView::Recording() const {
    CTransportCommands* transport = Transport();
    return transport && transport->IsRecording();
}

// ---- Updates ----

BOOL CTimeRulerView::PreCreateWindow(CREATESTRUCT& cs) {
    // Without CS_DBLCLKS Windows sends no double-click messages, and OnLButtonDblClk would not
    // run. The class has no background brush; OnDraw fills both halves of the ruler itself.
    cs.lpszClass = RegisterWindowClass(u"CTimeRulerView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

void CTimeRulerView::OnInitialUpdate() {
    SetWindowText(u"Editor Time Ruler");
    // m_now must hold the real time before the first paint, because OnUpdate later removes the now
    // line at the place m_now names.
    if (CSeq* seq = GetProject()) seq->GetNowTicks(&m_now);
    CView::OnInitialUpdate();
}

// Gives the origin the view should have for now, or the same origin when no turn is due. With
// origin 0 and 1000 ticks visible, playing turns the page at 900, to origin 800. Stopped, 900
// stays in view and the turn waits until 1000. A playing loop that ends at 950 also keeps the page
// where it is.
LONG PageTurnOrigin(LONG origin, LONG visible, LONG now, BOOL playing, LONG loopEnd) {
    // The 5 rounds to the nearest tick, so 1996 gives 200. The sum is made in 64 bits so that a
    // very wide view can't overflow it.
    const LONG tenth = LONG((LONGLONG(visible) + 5) / 10);
    // The page is held only if the loop's end is itself in view and now has not passed it;
    // otherwise the page would stay put while playback ran out of sight.
    const BOOL held = playing && loopEnd >= 0 && now <= loopEnd && loopEnd >= origin && LONGLONG(loopEnd) < LONGLONG(origin) + visible;
    if (now >= origin && LONGLONG(now) < LONGLONG(origin) + visible - (playing && !held ? tenth : 0)) return origin;
    // A tenth of the view is left before now for context, but the origin never goes below 0.
    return std::max<LONG>(0, now - tenth);
}

void CTimeRulerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!GetSafeHwnd()) return;
    if (hint == kHintNowTime) {
        LONG ticks = CFenwirthDoc::HintValue(object);
        // A hint without an object carries no time, so the time is read from the sequence.
        if (CSeq* seq = GetProject(); !object && seq) seq->GetNowTicks(&ticks);
        if (ticks == m_now) return;
        // Two inverted lines move it: the old one goes, the new one shows.
        CClientDC dc(this);
        DrawNowLine(dc.GetSafeHdc(), m_now);
        m_now = ticks;
        DrawNowLine(dc.GetSafeHdc(), m_now);
        // Comes after both inversions, since a scroll changes the origin that the old line's x was
        // worked out from.
        TurnPageToNow();
        return;
    }
    Invalidate(FALSE);
}

// The host's panes follow a now time that leaves the view, unless Scroll Lock is on or, while
// playing, a pane of this frame has the mouse (a drag there would lose its place).
void CTimeRulerView::TurnPageToNow() {
    ITimeRulerHost* host = GetHost();
    CRect client;
    GetClientRect(&client);
    // The low bit of GetKeyState is the key's toggle state, not whether it is held down. An empty
    // client area has no page to turn.
    if (!host || !GetAxis() || client.Width() <= 0 || (GetKeyState(VK_SCROLL) & 1)) return;
    // A loop that plays (both of its switches on) holds the page up to its end.
    LONG loopEnd = -1;
    if (CSeq* seq = GetProject(); seq && seq->GetShuttleProps().m_loopEnable && seq->GetShuttleProps().m_loopArmed)
        loopEnd = RoundedTicks(seq->GetShuttleProps().m_loopEnd);
    const LONG origin = GetOrigin(), turned = PageTurnOrigin(origin, PixelsToTicks(client.Width()), m_now, Playing(), loopEnd);
    if (turned == origin) return;
    if (CWnd* captured = CWnd::GetCapture(); captured && Playing() && captured->GetParentFrame() == GetParentFrame()) return;
    host->ScrollRulerAxis(turned);
    // The whole ruler is repainted, because what is on screen was drawn for the old origin.
    Invalidate(FALSE);
}

// ---- Drawing ----

void CTimeRulerView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    RECT clip{}, client{};
    GetClipBox(dc, &clip);
    GetClientRect(&client);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    const LONG half = client.bottom / 2;
    // The upper half takes the ruler's background colour and the lower half the button face. Both
    // parts are cut to the clip, and an empty part is skipped.
    RECT upper = clip, lower = clip;
    upper.bottom = std::min(clip.bottom, half);
    lower.top = std::max(clip.top, half);
    if (upper.bottom > upper.top) pDC->FillSolidRect(&upper, ProgramScreenColors().GetScreenColor(kBackgroundColour));
    if (lower.bottom > lower.top) pDC->FillSolidRect(&lower, GetSysColor(COLOR_BTNFACE));
    CSeq* seq = GetProject();
    if (!seq || !GetAxis()) return;
    // Later calls paint over earlier ones: the opaque measure numbers cover flag lines they meet,
    // and the now marker's flag goes on top of those. The inverted marks must follow them all, as
    // they flip the pixels already there.
    DrawMarkers(dc, seq, clip);
    DrawLoopFlags(dc, seq, clip);
    DrawPunchFlags(dc, seq, clip);
    DrawMeasures(dc, seq, client, clip);
    DrawNowMarkerFlag(dc, seq, clip);
    CFenwirthDoc* doc = GetProjectDocument();
    // While a new range is dragged the old selection is left out, so that the band is the one
    // highlight.
    if (m_dragState != kSelecting && doc && doc->GetSelection()) {
        CTrkEvtSelection* sel = doc->GetSelection();
        if (sel->GetThru() > sel->GetFrom()) InvertRange(dc, XOfTicks(RoundedTicks(sel->GetFrom())), XOfTicks(RoundedTicks(sel->GetThru())));
    }
    if (m_dragState == kSelecting && m_bandShown) {
        // Uses the same arithmetic as InvertBand. If the two differed, the next InvertBand would
        // leave stray strips behind.
        InvertRange(dc, XOfTicks(SnapTicks(std::max<LONG>(0, TicksAtX(m_bandFrom)))), XOfTicks(SnapTicks(TicksAtX(m_bandTo))));
    }
    DrawNowLine(dc, m_now);
    if (m_lineShown) {
        // A repaint under a drag keeps its line.
        m_lineShown = FALSE;
        DrawDragLine(m_dragX);
    }
}

void CTimeRulerView::DrawMarkers(HDC dc, CSeq* seq, const RECT& clip) {
    CMarkerMap* markers = seq->GetMarkerMap();
    if (!markers || markers->GetCount() == 0) return;
    // The lines start halfway down the text row, or at the clip's top if that is lower. The right
    // limit is turned into ticks to compare with marker times.
    const LONG lineTop = std::max<LONG>(clip.top, LineHeight() / 2), right = TicksAtX(clip.right);
    const int mode = SetBkMode(dc, OPAQUE);
    // The font is selected before the loop because GetTextExtentPoint32W measures with the DC's
    // current font.
    HGDIOBJ oldFont = SelectObject(dc, FontOf(CNWControl::SmallFont()));
    const COLORREF oldText = GetTextColor(dc), oldBk = SetBkColor(dc, ProgramScreenColors().GetScreenColor(kBackgroundColour));
    // Markers that share a column: a later one's flag covers an earlier one's whole, and its
    // label's opaque box covers an earlier label no wider, so only the rest are drawn (in order,
    // which gives the same pixels as drawing them all).
    struct Shown {
        // Set to -1 by drawColumn once a later label hides this one.
        LONG index;
        COLORREF colour;
        std::u16string label;
        LONG width;
    };
    std::vector<Shown> column;
    const auto drawColumn = [&](LONG x) {
        LONG widest = -1;
        // Walks from the last marker back, keeping a label only if it is wider than those drawn
        // after it. Widths 30, 50 and 20 in marker order keep 20 and 50 and drop 30.
        for (auto it = column.rbegin(); it != column.rend(); ++it) {
            const LONG width = it->width;
            if (width <= widest) it->index = -1;
            else widest = width;
        }
        for (size_t k = 0; k < column.size(); ++k) {
            const Shown& m = column[k];
            const bool last = k + 1 == column.size();
            // The flag is drawn once for the column, in the colour of its last marker.
            if (last) DrawFlag(dc, x, m.colour, lineTop, clip.bottom, FALSE, TRUE, FALSE);
            if (m.index < 0) continue;
            SetTextColor(dc, m.colour);
            TextOutW(dc, x + 12, 1, m.label.c_str(), int(m.label.size()));
        }
        column.clear();
    };
    LONG columnX = 0;
    // Starts from the marker at or before the origin, so a label that begins left of the view
    // still shows its visible part.
    for (LONG i = markers->FindMarkerAtTicks(LONGLONG(GetOrigin()) * kFixed); i < markers->GetCount(); ++i) {
        const MarkerEntry& m = markers->GetMarker(i);
        const LONG t = RoundedTicks(markers->GetMarkerTicks(m));
        // Stopping here relies on the marker map being in time order.
        if (t > right) break;
        const LONG x = XOfTicks(t);
        // A change of x closes the column collected so far. Markers at different times can still
        // share an x when the view is zoomed out.
        if (!column.empty() && x != columnX) drawColumn(columnX);
        columnX = x;
        Shown shown{i, MarkerColour(m), MarkerLabel(m), 0};
        SIZE extent{};
        GetTextExtentPoint32W(dc, shown.label.c_str(), int(shown.label.size()), &extent);
        shown.width = extent.cx;
        column.push_back(std::move(shown));
    }
    // The loop closes a column only when the next one starts, so the last is still waiting.
    if (!column.empty()) drawColumn(columnX);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(dc, oldFont);
    SetBkMode(dc, mode);
}

void CTimeRulerView::DrawRangeFlags(HDC dc, LONG start, LONG end, COLORREF colour, const RECT& clip, BOOL filled) {
    const LONG xs = XOfTicks(start), xe = XOfTicks(end), lineTop = std::max<LONG>(clip.top, LineHeight() / 2);
    // Boxes around the two triangles, the second pointing back into the range. For x 100 to 300
    // they span 100 to 110 and 290 to 300.
    const RECT first{xs, 2, xs + 10, 12}, last{xe - 10, 2, xe, 12};
    if (RectVisible(dc, &first)) DrawFlag(dc, xs, colour, lineTop, clip.bottom, FALSE, filled, FALSE);
    if (RectVisible(dc, &last)) DrawFlag(dc, xe, colour, lineTop, clip.bottom, TRUE, filled, FALSE);
}

// Outlines while only one of the loop's switches is on, filled with both.
void CTimeRulerView::DrawLoopFlags(HDC dc, CSeq* seq, const RECT& clip) {
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.m_loopEnable && !loop.m_loopArmed) return;
    DrawRangeFlags(dc, RoundedTicks(loop.m_loopStart), RoundedTicks(loop.m_loopEnd), ProgramScreenColors().GetScreenColor(kLoopColour),
                   clip, loop.m_loopEnable && loop.m_loopArmed);
}

void CTimeRulerView::DrawPunchFlags(HDC dc, CSeq* seq, const RECT& clip) {
    if (!PunchRangeSet(seq)) return;
    DrawRangeFlags(dc, RoundedTicks(seq->GetFromTime()), RoundedTicks(seq->GetThruTime()),
                   ProgramScreenColors().GetScreenColor(kPunchColour), clip, TRUE);
}

// Boxes of n measures, n as many as a four-digit number needs at 3840 ticks a measure, each
// numbered by its first measure and framed raised.
void CTimeRulerView::DrawMeasures(HDC dc, CSeq* seq, const RECT& client, const RECT& clip) {
    CMeterMap* meters = seq->GetMeterMap();
    if (!meters) return;
    const LONG half = client.bottom / 2, height = client.bottom;
    HGDIOBJ oldFont = SelectObject(dc, FontOf(CNWControl::NormalFont()));
    const int mode = SetBkMode(dc, OPAQUE);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT)), oldBk = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SIZE four{};
    GetTextExtentPoint32W(dc, u"0000", 4, &four);
    // The floor of 1 guards the division below when a measure is narrower than a pixel.
    const LONG p = std::max<LONG>(1, TicksToPixels(3840));
    // With a four-digit number 28 pixels wide and 20 pixels a measure, 48 / 20 gives boxes of 2
    // measures; at 40 pixels a measure one is enough.
    const LONG n = std::max<LONG>(1, (four.cx + p) / p);
    const LONG m0 = std::max<LONG>(1, meters->TicksToMeasure(GetOrigin()));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CDC* cdc = CDC::FromHandle(dc);
    // Gives ticks, not pixels: the start of the measure, found through the meter map so that meter
    // changes are respected. XOfTicks then turns it into a position.
    auto measureX = [&](LONG measure) {
        LONG ticks = 0;
        meters->MbtToTicks(&ticks, measure, 1, 0);
        return ticks;
    };
    // Rounds down to the first measure of a box, so box numbers don't shift as the view scrolls.
    // With n = 4 and m0 = 6 the box starts at measure 5.
    LONG first = (m0 - 1) / n * n + 1, firstTicks = measureX(first);
    for (int guard = 0; guard < 100000; ++guard) {
        const LONG x = XOfTicks(firstTicks);
        if (x > clip.right) break;
        const LONG nextTicks = measureX(first + n);
        // Ends the loop if the meter map no longer moves forward, where it would otherwise draw
        // the same box until the guard ran out.
        if (nextTicks <= firstTicks) break;
        const LONG nextX = XOfTicks(nextTicks);
        HGDIOBJ old = SelectObject(dc, shadow);
        // The measures inside a box get short strokes in the bottom quarter of the ruler; the
        // first is marked by the frame.
        for (LONG j = first + 1; j < first + n; ++j) {
            const LONG xj = XOfTicks(measureX(j));
            MoveToEx(dc, xj, height * 3 / 4, nullptr);
            LineTo(dc, xj, height);
        }
        SelectObject(dc, old);
        const std::u16string text = [&] {
            std::u16string s;
            for (char c : std::to_string(first)) s.push_back(char16_t(c));
            return s;
        }();
        TextOutW(dc, x + 1, half, text.c_str(), int(text.size()));
        const RECT box{x, half, nextX, height};
        // Framed after the number is written, so the text's opaque background can't wipe out the
        // edge.
        cdc->Draw3dRect(&box, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        first += n;
        firstTicks = nextTicks;
    }
    DeleteObject(shadow);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
}

void CTimeRulerView::DrawNowMarkerFlag(HDC dc, CSeq* seq, const RECT& clip) {
    // The flag stands at the play start time, which is separate from the now time that DrawNowLine
    // shows.
    const LONG x = XOfTicks(RoundedTicks(seq->GetPlayStartTime()));
    // One pixel wider than the plain flags' boxes, because this flag has a shadow edge on its
    // right.
    const RECT triangle{x, 2, x + 11, 12};
    if (!RectVisible(dc, &triangle)) return;
    DrawFlag(dc, x, ProgramScreenColors().GetScreenColor(kNowMarkerColour), std::max<LONG>(clip.top, LineHeight() / 2), clip.bottom,
             FALSE, TRUE, TRUE);
}

void CTimeRulerView::InvertRange(HDC dc, LONG a, LONG b) {
    RECT client{};
    GetClientRect(&client);
    // Takes the ends in either order and cuts them to one pixel outside the client area. In a
    // client 500 wide, 700 and -50 become -1 to 501. Equal ends invert nothing.
    RECT rc{std::max<LONG>(std::min(a, b), -1), client.bottom / 2, std::min<LONG>(std::max(a, b), client.right + 1), client.bottom};
    if (rc.right > rc.left) InvertRect(dc, &rc);
}

void CTimeRulerView::InvertColumn(HDC dc, LONG x) {
    RECT client{};
    GetClientRect(&client);
    // R2_NOT flips the pixels whatever the pen's colour, so a second call at the same x brings
    // back what was there.
    const int rop = SetROP2(dc, R2_NOT);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, client.bottom);
    SelectObject(dc, old);
    SetROP2(dc, rop);
}

void CTimeRulerView::DrawNowLine(HDC dc, LONG ticks) {
    RECT client{};
    GetClientRect(&client);
    const LONG origin = GetOrigin();
    // A time outside the view draws nothing. Removing a line therefore needs the same ticks,
    // origin and scale it was drawn with.
    if (GetAxis() && ticks >= origin && ticks <= origin + PixelsToTicks(client.right)) InvertColumn(dc, XOfTicks(ticks));
}

// At the snapped time's x when the host snaps; drawn twice it is gone.
void CTimeRulerView::DrawDragLine(LONG x) {
    CClientDC dc(this);
    // A snapped time left of the view is held at column 0, so the line stays in sight during a
    // drag.
    InvertColumn(dc.GetSafeHdc(), std::max<LONG>(0, XOfTicks(SnapTicks(TicksAtX(x)))));
    m_lineShown = !m_lineShown;
}

void CTimeRulerView::InvertBand() {
    CClientDC dc(this);
    // Reads m_bandFrom and m_bandTo as they stand, so a shown band must be inverted away before
    // either of them changes.
    InvertRange(dc.GetSafeHdc(), XOfTicks(SnapTicks(std::max<LONG>(0, TicksAtX(m_bandFrom)))), XOfTicks(SnapTicks(TicksAtX(m_bandTo))));
    m_bandShown = !m_bandShown;
}

// ---- Hit tests ----

LONG CTimeRulerView::HitMarker(LONG x) const {
    CSeq* seq = GetProject();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers) return -1;
    const LONG t = TicksAtX(x), reach = PixelsToTicks(2 * CharWidth());
    for (LONG i = 0; i < markers->GetCount(); ++i) {
        const LONG m = RoundedTicks(markers->GetMarkerTicks(markers->GetMarker(i)));
        if (t < m) break;
        // The loop finds out whether a flag's reach covers t; the lookup then picks the last
        // marker at or before t. With markers at 100 and 110 and a reach of 20, t = 115 is in
        // reach of the first but yields the second, whose flag lies on top.
        if (t <= m + reach) return markers->FindMarkerAtTicks(LONGLONG(t) * kFixed);
    }
    return -1;
}

BOOL CTimeRulerView::HitNowMarker(LONG x) const {
    CSeq* seq = GetProject();
    if (!seq) return FALSE;
    const LONG t = TicksAtX(x), p = RoundedTicks(seq->GetPlayStartTime());
    // The reach goes only to the right, the way the flag points, and is as wide as a marker's.
    return p <= t && t <= p + PixelsToTicks(2 * CharWidth());
}

// ---- Mouse ----

void CTimeRulerView::OnLButtonDown(UINT flags, CPoint point) {
    CView::OnLButtonDown(flags, point);
    // Kept in client pixels and left alone by scrolling, so OnLButtonUp can tell a click from a
    // drag.
    m_down = point;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !GetAxis() || point.y < 0) return;
    const int row = point.y / LineHeight();
    // Row 0 holds the flags; anything below it selects time.
    if (row >= 1) {
        const LONG t = SnapTicks(TicksAtX(point.x));
        if ((flags & (MK_SHIFT | MK_CONTROL)) == 0) {
            // The selection's highlight goes while the new range is dragged.
            m_dragState = kSelecting;
            Invalidate(FALSE);
            // Forces the repaint now. The old highlight has to be off the screen before the first
            // band is inverted over it.
            UpdateWindow();
            m_bandFrom = m_bandTo = point.x;
            m_bandShown = FALSE;
            SetCapture();
            return;
        }
        LONG from = RoundedTicks(sel->GetFrom()), thru = RoundedTicks(sel->GetThru());
        // With Shift or Ctrl the click moves the nearer end of the selection. For 1000 to 2000, a
        // click at 1600 gives 1000 to 1600, and one at exactly 1500 moves the start.
        if (t > (from + thru) / 2)
            thru = t;
        else
            from = t;
        SelectTime(from, thru);
        return;
    }
    const LONG marker = HitMarker(point.x);
    if (marker >= 0) {
        m_grabbed = marker;
        // Where a marker and the now marker overlap, the now marker is the one dragged.
        m_dragState = HitNowMarker(point.x) ? kNowMarkerPressed : kMarkerPressed;
    } else if (HitNowMarker(point.x)) {
        if (Playing()) return;
        m_dragState = kNowMarkerPressed;
    } else if (const int end = HitLoopFlag(GetProject(), LONGLONG(TicksAtX(point.x)) * kFixed,
                                           LONGLONG(PixelsToTicks(2 * CharWidth())) * kFixed)) {
        // The loop can't be grabbed while recording, and the click is used up here instead of
        // falling through to the region.
        if (Recording()) return;
        m_rangeEnd = end;
        m_dragState = kLoopPressed;
    } else if (const int end = HitPunchFlag(GetProject(), LONGLONG(TicksAtX(point.x)) * kFixed,
                                            LONGLONG(PixelsToTicks(CharWidth())) * kFixed)) {
        if (Recording()) return;
        m_rangeEnd = end;
        m_dragState = kPunchPressed;
    } else if (flags & MK_CONTROL) {
        // Ctrl on an empty spot is treated as a press on a marker that doesn't exist yet; -1 makes
        // OnLButtonUp insert one.
        m_grabbed = -1;
        m_dragState = kMarkerPressed;
    } else {
        LONGLONG a = 0, b = 0;
        if (!RegionAt(GetProject(), LONGLONG(TicksAtX(point.x)) * kFixed, &a, &b)) {
            MessageBeep(0);
            return;
        }
        // A click in the flag row that hits no flag selects the span around it at once, with no
        // drag, so it returns before the capture.
        sel->SetTimes(a, b, FALSE);
        doc->NotifySelectionChanged(this);
        Invalidate(FALSE);
        return;
    }
    // Reached only by the pressed states. The focus is taken as well so that Escape and Delete
    // arrive during the drag.
    SetCapture();
    SetFocus();
    m_downX = m_dragX = point.x;
}

// A drag past either end scrolls the host a line that way (not before 0) and asks for another
// look at the pointer a little later, so that holding it there goes on scrolling.
BOOL CTimeRulerView::AutoScrollAt(LONG x) {
    ITimeRulerHost* host = GetHost();
    CRect client;
    GetClientRect(&client);
    const LONG origin = GetOrigin();
    // Scrolling left stops at origin 0, and a pointer inside the client area asks for none.
    const LONG step = x < 0 && origin >= 1 ? -1 : x > client.right ? 1 : 0;
    if (!host || !GetAxis() || step == 0) return FALSE;
    // Moves at least one tick, or a close zoom could round the step to 0 and the scroll would
    // stall.
    const LONG turned = std::max<LONG>(0, origin + step * std::max<LONG>(1, PixelsToTicks(kAutoScrollPixels)));
    // Measured from the origin really reached, so a step cut short at 0 moves the anchor by just
    // that much. An anchor at x 40 with a move of 16 goes to 24.
    const LONG moved = TicksToPixels(turned) - TicksToPixels(origin);
    host->ScrollRulerAxis(turned);
    // The band keeps its anchor's time.
    if (m_dragState == kSelecting) m_bandFrom -= moved;
    Invalidate(FALSE);
    // Setting the same timer id again restarts the timer, so a burst of mouse moves doesn't pile
    // up timers.
    SetTimer(kAutoScrollTimer, kAutoScrollMs, nullptr);
    return TRUE;
}

void CTimeRulerView::OnTimer(UINT_PTR id) {
    if (id != kAutoScrollTimer) {
        CView::OnTimer(id);
        return;
    }
    // Makes the timer fire once; AutoScrollAt sets it again if the pointer is still outside.
    KillTimer(kAutoScrollTimer);
    // The drag may have ended between the timer's expiry and this message.
    if (GetCapture() != this || m_dragState == kIdle) return;
    POINT p;
    if (!GetCursorPos(&p)) return;
    ScreenToClient(&p);
    // Replays a move at the pointer's present place, as Windows sends no moves while the mouse is
    // held still.
    OnMouseMove(MK_LBUTTON, CPoint(p.x, p.y));
}

void CTimeRulerView::OnMouseMove(UINT flags, CPoint point) {
    CView::OnMouseMove(flags, point);
    if (GetCapture() != this) return;
    CRect client;
    GetClientRect(&client);
    switch (m_dragState) {
    case kSelecting:
        // Removed before AutoScrollAt, which changes both the origin and m_bandFrom.
        if (m_bandShown) InvertBand();
        if (AutoScrollAt(point.x)) {
            // The repaint draws the band at the edge it reached.
            m_bandTo = std::clamp<LONG>(point.x, 0, client.right);
            // Nothing is drawn here: the flag tells OnDraw to include the band in the repaint that
            // UpdateWindow forces.
            m_bandShown = TRUE;
            UpdateWindow();
            return;
        }
        m_bandTo = point.x;
        InvertBand();
        return;
    case kNowMarkerPressed:
    case kMarkerPressed:
    case kLoopPressed:
    case kPunchPressed:
        // Sideways movement under 3 pixels still counts as a click, and vertical movement doesn't
        // count at all.
        if (std::abs(point.x - m_downX) < 3) return;
        // Turns a pressed state into its drag state, which requires each drag value to follow its
        // pressed value directly in the enumeration.
        ++m_dragState;
        break;
    case kNowMarkerDrag:
    case kMarkerDrag:
    case kLoopDrag:
    case kPunchDrag:
        // The old line goes while the origin it was drawn for still holds.
        if (m_lineShown) DrawDragLine(m_dragX);
        if (AutoScrollAt(point.x)) {
            m_dragX = std::clamp<LONG>(point.x, 0, client.right);
            m_lineShown = TRUE;
            UpdateWindow();
            return;
        }
        break;
    default: return;
    }
    m_dragX = std::max<LONG>(point.x, 0);
    DrawDragLine(m_dragX);
}

void CTimeRulerView::OnLButtonUp(UINT flags, CPoint point) {
    CView::OnLButtonUp(flags, point);
    if (GetCapture() != this) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    const LONG x = std::max<LONG>(point.x, 0);
    const BOOL ctrl = (flags & MK_CONTROL) != 0;
    // Copied out because EndDrag resets the state, the grabbed marker and the range end.
    const int state = m_dragState;
    const LONG bandFrom = m_bandFrom, downX = m_downX, grabbed = m_grabbed;
    const int rangeEnd = m_rangeEnd;
    // Takes the line off the screen and frees the mouse before an edit repaints views or opens a
    // dialog.
    EndDrag();
    if (!doc || !seq) return;
    switch (state) {
    case kSelecting: {
        // An anchor scrolled out of sight on the left still holds its time.
        const LONG left = std::min(bandFrom, x), right = std::max(bandFrom, x);
        const LONG a = SnapTicks(std::max<LONG>(TicksAtX(left), 0));
        // Less than 2 pixels either way is a click, which sets the now time instead of selecting.
        // The test uses m_down because scrolling shifts m_bandFrom.
        if (std::abs(point.x - m_down.x) < 2 && std::abs(point.y - m_down.y) < 2) {
            LONG now = 0;
            seq->GetNowTicks(&now);
            if (!Recording() && a != now) SetNowTime(a);
        } else {
            SelectTime(a, SnapTicks(TicksAtX(right)));
        }
        return;
    }
    case kNowMarkerDrag: {
        const LONG t = SnapTicks(TicksAtX(x));
        // Moves the now time along with the play start time, so both end at the drop point.
        SetNowTime(t);
        seq->SetPlayStartTime(LONGLONG(t) * kFixed);
        Invalidate(FALSE);
        return;
    }
    case kMarkerPressed:
        // Inserts at the spot pressed, not where the button came up. A plain click on an existing
        // marker changes nothing.
        if (ctrl || grabbed < 0) InsertMarkerAt(doc, LONGLONG(SnapTicks(TicksAtX(downX))) * kFixed, nullptr, Playing(), this);
        return;
    case kMarkerDrag: {
        CMarkerMap* markers = seq->GetMarkerMap();
        const LONG t = SnapTicks(TicksAtX(x));
        // The index dates from the button press, so it is checked again against the map's present
        // count.
        const BOOL have = markers && grabbed >= 0 && grabbed < markers->GetCount();
        if (have && !ctrl) {
            // The new time goes into a copy; the map itself changes through the undoable command.
            MarkerEntry entry = markers->GetMarker(grabbed);
            markers->SetMarkerTime(&entry, LONGLONG(t) * kFixed);
            if (ModifyMarkerUndoable(doc->GetSelection(), grabbed, entry)) doc->NotifyViews(nullptr, 1, -1);
        } else {
            MarkerEntry copy;
            // A Ctrl drag leaves the grabbed marker in place and inserts a copy at the drop time.
            // Without a grabbed marker a new one is inserted there.
            if (have) copy = markers->GetMarker(grabbed);
            InsertMarkerAt(doc, LONGLONG(t) * kFixed, have ? &copy : nullptr, Playing(), this);
        }
        return;
    }
    case kLoopDrag: {
        // In whole ticks: a later end drops a tick before the time.
        const CSeqShuttleProps& loop = seq->GetShuttleProps();
        const rulerscale::LoopDrop drop =
            rulerscale::DropLoopEnd(RoundedTicks(loop.m_loopStart), RoundedTicks(loop.m_loopEnd), rangeEnd, SnapTicks(TicksAtX(x)));
        ApplyLoop(doc, drop.start * kFixed, drop.end * kFixed);
        return;
    }
    case kPunchDrag: {
        const rulerscale::LoopDrop drop = rulerscale::DropPunchEnd(RoundedTicks(seq->GetFromTime()), RoundedTicks(seq->GetThruTime()),
                                                                   rangeEnd, SnapTicks(TicksAtX(x)));
        // The moved end is taken from the drop's result, not from the end that was grabbed.
        ApplyPunch(doc, drop.start * kFixed, drop.end * kFixed, drop.rangeEnd == 2);
        return;
    }
    default: return;
    }
}

// The first click of the pair has set the now time: the second plays from there.
void CTimeRulerView::OnLButtonDblClk(UINT flags, CPoint point) {
    CView::OnLButtonDblClk(flags, point);
    if (Playing()) return;
    // Posted, not sent, so this mouse message finishes before playback starts.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kCmdPlay, 0);
}

void CTimeRulerView::OnContextMenu(CWnd*, CPoint screen) {
    if (GetCapture() == this) return;
    CPoint point = screen;
    ScreenToClient(&point);
    CSeq* seq = GetProject();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    CFenwirthDoc* doc = GetProjectDocument();
    if (point.y >= 0 && point.y < LineHeight() && markers && doc) {
        const LONG index = HitMarker(point.x);
        if (index >= 0) {
            MarkerEntry entry = markers->GetMarker(index);
            // The dialog edits a copy, and the undoable change is made only if EditMarker reports
            // success, so cancelling leaves no undo step.
            if (EditMarker(markers, &entry, seq, this) && ModifyMarkerUndoable(doc->GetSelection(), index, entry))
                doc->NotifyViews(nullptr, 1, -1);
            // Returns after a cancelled dialog too, so the menu doesn't open on top of it.
            return;
        }
    }
    rulerflags::TrackMenu(kContextMenu, screen, GetSafeHwnd());
}

LRESULT CTimeRulerView::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerKeptKeys(message, {VK_DELETE}); }

// Delete removes the marker under the pointer (one undo step); a drag under way ends with it.
void CTimeRulerView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_DELETE) {
        CPoint point;
        GetCursorPos(&point);
        ScreenToClient(&point);
        CFenwirthDoc* doc = GetProjectDocument();
        const LONG index = point.y >= 0 && point.y < LineHeight() ? HitMarker(point.x) : -1;
        if (doc && index >= 0 && RemoveMarkerUndoable(doc->GetSelection(), index)) doc->NotifyViews(nullptr, 1, -1);
        // Runs after the removal because a grabbed index may no longer name the same marker.
        EndDrag();
    }
    // Abandons the drag without an edit: once the capture is gone, OnLButtonUp returns early.
    if (key == VK_ESCAPE) EndDrag();
    CView::OnKeyDown(key, repeat, flags);
}

void CTimeRulerView::OnCancelMode() {
    EndDrag();
    CView::OnCancelMode();
}

void CTimeRulerView::EndDrag() {
    KillTimer(kAutoScrollTimer);
    // The band is removed by a repaint, which also brings back the selection's highlight.
    if (m_dragState == kSelecting) Invalidate(FALSE);
    // Must come while m_dragX still names the column where the line was drawn.
    if (m_lineShown) DrawDragLine(m_dragX);
    m_dragState = kIdle;
    m_bandShown = FALSE;
    m_grabbed = -1;
    m_rangeEnd = 0;
    if (GetCapture() == this) ReleaseCapture();
}

// ---- Edits ----

void CTimeRulerView::SetNowTime(LONG ticks) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (doc && seq) doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(ticks) * kFixed));
}

// The host's tracks take the time; the ruler and every pane of the document repaint it.
void CTimeRulerView::SelectTime(LONG from, LONG thru) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    ITimeRulerHost* host = GetHost();
    if (!sel) return;
    std::vector<LONG> tracks;
    if (host) host->GetRulerTracks(&tracks);
    // The ends may come in either order, as a Shift click can carry one past the other.
    const LONGLONG a = LONGLONG(std::min(from, thru)) * kFixed, b = LONGLONG(std::max(from, thru)) * kFixed;
    if (!tracks.empty()) {
        // Cleared first so that tracks outside the host's list drop out; the tracks are then
        // marked before the range is applied to them.
        sel->Clear();
        for (LONG id : tracks) sel->SelectTrack(id, TRUE);
        sel->SelectTracksInRange(a, b);
    } else {
        sel->SetTimes(a, b, FALSE);
    }
    doc->NotifySelectionChanged(this);
    Invalidate(FALSE);
}
