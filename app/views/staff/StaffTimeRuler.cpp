/*
 * Draws a time ruler above the staff notation and turns mouse and key input on it into edits of
 * now time, markers, loop, punch range and time selection. Positions come from the view's laid-out
 * measures through XOfTime and TimeOfX, so painting and hit tests share one scale. A press stores
 * a mode and an anchor, moves turn a pressed mode into a dragged one or widen a selection, and the
 * release copies that state, calls EndDrag and then applies the edit. Cancelling, losing the
 * capture, Escape and Delete also go through EndDrag, which resets the shared drag state.
 */
#include "app/views/staff/StaffTimeRuler.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/FenwirthApp.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ruler/RulerFlags.h"
#include "app/views/ruler/TimeRulerView.h"
#include "app/views/staff/StaffView.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "app/views/track/ruler/TimeRulerScale.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoGroups.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/WindowClass.h"

using namespace rulerflags;
using rulerscale::RoundedTicks;

namespace {

// Project times carry 16 fraction bits. Whole ticks are multiplied by this on the way into the
// project, and RoundedTicks brings them back.
constexpr LONGLONG kRulerFixed = 65536;

HFONT RulerFont(CFont* font) { return font ? reinterpret_cast<HFONT>(font->GetSafeHandle()) : nullptr; }

int RulerLineHeight() { return CTimeRulerView::LineHeight(); }
int RulerCharWidth() { return CTimeRulerView::CharWidth(); }

// A right-angled flag 10 pixels each way with its top at `top`, and its line down to bottom.
void DrawFlagAt(HDC dc, int x, int top, COLORREF colour, int lineTop, int bottom, bool mirrored, bool filled, bool shadow) {
    rulerflags::DrawFlag(dc, x, colour, lineTop, bottom, mirrored, filled, shadow, top);
}

// A shadow line with a highlight one pixel after it (right of a vertical one, under a
// horizontal one).
void RulerEtch(HDC dc, int x0, int y0, int x1, int y1) {
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    // Equal x values mean a vertical line, whose highlight goes one pixel right. For other lines
    // it goes one pixel down.
    const bool vertical = x0 == x1;
    HGDIOBJ old = SelectObject(dc, shadow);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, light);
    MoveToEx(dc, x0 + (vertical ? 1 : 0), y0 + (vertical ? 0 : 1), nullptr);
    LineTo(dc, x1 + (vertical ? 1 : 0), y1 + (vertical ? 0 : 1));
    // The old pen goes back first, since GDI does not delete a pen that is still selected into a
    // DC.
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(light);
}

// Null when the application object is of another type, in which case Playing and Recording both
// answer false.
CTransportCommands* RulerTransport() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->TransportCommands() : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CStaffTimeRulerWnd, CControlBar)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CStaffTimeRulerWnd::OnGetDlgCodeFor)
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CStaffTimeRulerWnd::Create(CWnd* parent) {
    LPCWSTR cls = RegisterWindowClass(u"CStaffTimeRulerWnd", CS_HREDRAW | CS_VREDRAW, nullptr,
                                      GetSysColorBrush(COLOR_BTNFACE), nullptr);
    // The view has to be set before Create, which fails without one.
    if (!cls || !m_view) return FALSE;
    SetBarStyle(CBRS_ALIGN_TOP);
    // Named for what looks for it from outside.
    return CreateEx(0, cls, u"Staff Time Ruler", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, parent, kId, nullptr);
}

int CStaffTimeRulerWnd::UpperHeight() { return RulerLineHeight() * 5 / 4; }

// The lower band of one and a half lines plus the upper one of one and a quarter: a line height of
// 16 gives 24 + 20 pixels and two borders.
int CStaffTimeRulerWnd::Height() {
    const int h = RulerLineHeight();
    return h * 3 / 2 + h * 5 / 4 + 2 * GetSystemMetrics(SM_CYBORDER);
}

CSize CStaffTimeRulerWnd::CalcDynamicLayout(int, DWORD) { return CSize(0, Height()); }

CFenwirthDoc* CStaffTimeRulerWnd::Document() const { return m_view ? m_view->GetProjectDocument() : nullptr; }

CSeq* CStaffTimeRulerWnd::Project() const {
    CFenwirthDoc* doc = Document();
    return doc ? doc->GetSeq() : nullptr;
}

BOOL CStaffTimeRulerWnd::Playing() const {
    CTransportCommands* transport = RulerTransport();
    return transport && transport->IsPlaying();
}

BOOL CStaffTimeRulerWnd::Recording() const {
    CTransportCommands* transport = RulerTransport();
    return transport && transport->IsRecording();
}

// The notation's x: the view lays its measures out from its own left edge, which is the ruler's.
int CStaffTimeRulerWnd::XOfTime(LONG ticks) const {
    // With no measures laid out every time lies far to the left, out of reach of the hit tests.
    // Half of INT_MIN leaves room to subtract small margins without overflow.
    if (!m_view || m_view->Row().empty()) return INT_MIN / 2;
    // Far-off times are held to 16384 pixels either way, which keeps the sums on coordinates
    // small.
    return std::clamp(m_view->TimeToX(ticks), -0x4000, 0x4000);
}

LONG CStaffTimeRulerWnd::TimeOfX(int x) const {
    if (!m_view || m_view->Row().empty()) return 0;
    // Limited to 0 both before and after snapping, so neither the raw time nor the snapped one can
    // be negative.
    return std::max<LONG>(0, m_view->SnapTicks(std::max<LONG>(0, m_view->TimeAtX(x))));
}

int CStaffTimeRulerWnd::UsableWidth() const {
    RECT client{};
    GetClientRect(&client);
    // The strip above the view's vertical scroll bar and the frame edge does not count: flags past
    // it are not hit and presses there are ignored.
    return client.right - GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXFRAME);
}

void CStaffTimeRulerWnd::InvalidateRange(LONG a, LONG b) {
    if (!m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    const int xa = XOfTime(a), xb = XOfTime(b);
    // The 12 pixels on each side take in the flags, which reach 10 pixels from their line. The
    // background needs no erasing because OnPaint covers the whole client area.
    RECT strip{std::min(xa, xb) - 12, 0, std::max(xa, xb) + 12, client.bottom};
    InvalidateRect(&strip, FALSE);
}

// ---- Painting ----

void CStaffTimeRulerWnd::OnPaint() {
    PAINTSTRUCT ps;
    HDC screen = ::BeginPaint(m_hWnd, &ps);
    RECT client{};
    GetClientRect(&client);
    // Everything is composed in a memory bitmap and copied over at the end, so the layers drawn
    // over one another do not flicker on screen.
    HDC dc = CreateCompatibleDC(screen);
    // At least one pixel each way, also while the bar still has the empty size it was created
    // with.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const int h = RulerLineHeight(), w = RulerCharWidth(), upperBottom = UpperHeight(), width = UsableWidth();
    const COLORREF band = ProgramScreenColors().GetScreenColor(kBackgroundColour);
    RECT upper{0, 0, client.right, upperBottom}, lower{0, upperBottom, client.right, client.bottom};
    HBRUSH bandBrush = CreateSolidBrush(band);
    FillRect(dc, &upper, bandBrush);
    DeleteObject(bandBrush);
    FillRect(dc, &lower, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &upper, BDR_SUNKENOUTER, BF_RECT);
    CSeq* seq = Project();
    const int lineTop = h / 2, bottom = client.bottom, flagTop = h / 3;
    if (seq && m_view && !m_view->Row().empty()) {
        // Markers from the last one at or before the left time, until one lies past the width.
        if (CMarkerMap* markers = seq->GetMarkerMap(); markers && markers->GetCount() > 0) {
            HGDIOBJ oldFont = SelectObject(dc, RulerFont(CNWControl::SmallFont()));
            // Labels are drawn opaque in the band's colour, so a label blanks whatever it crosses
            // and stays readable.
            const int mode = SetBkMode(dc, OPAQUE);
            const COLORREF oldBk = SetBkColor(dc, band);
            const LONG left = m_view->Row().front().tick;
            // The search may answer below 0 when no marker lies that early, and then the walk
            // starts at the first one.
            for (LONG i = std::max<LONG>(0, markers->FindMarkerAtTicks(LONGLONG(left) * kRulerFixed)); i < markers->GetCount(); ++i) {
                const MarkerEntry& m = markers->GetMarker(i);
                const int x = XOfTime(RoundedTicks(markers->GetMarkerTicks(m)));
                // Markers left of the edge are passed over, but one past the width ends the walk.
                // This relies on the map keeping its markers in time order.
                if (x < 0) continue;
                if (x > width) break;
                const COLORREF colour = MarkerColour(m);
                DrawFlagAt(dc, x, flagTop, colour, lineTop, bottom, false, true, false);
                const std::u16string label = MarkerLabel(m);
                SetTextColor(dc, colour);
                TextOutW(dc, x + 12, std::max(0, flagTop - w / 3), label.c_str(), int(label.size()));
            }
            SetBkColor(dc, oldBk);
            SetBkMode(dc, mode);
            SelectObject(dc, oldFont);
        }
        const CSeqShuttleProps& loop = seq->GetShuttleProps();
        if (loop.m_loopEnable || loop.m_loopArmed) {
            const COLORREF colour = ProgramScreenColors().GetScreenColor(kLoopColour);
            // Filled flags mean the loop is both enabled and armed. With just one of the two set,
            // the flags are outlines.
            const bool filled = loop.m_loopEnable && loop.m_loopArmed;
            DrawFlagAt(dc, XOfTime(RoundedTicks(loop.m_loopStart)), flagTop, colour, lineTop, bottom, false, filled, false);
            DrawFlagAt(dc, XOfTime(RoundedTicks(loop.m_loopEnd)), flagTop, colour, lineTop, bottom, true, filled, false);
        }
        if (PunchRangeSet(seq)) {
            const COLORREF colour = ProgramScreenColors().GetScreenColor(kPunchColour);
            DrawFlagAt(dc, XOfTime(RoundedTicks(seq->GetFromTime())), flagTop, colour, lineTop, bottom, false, true, false);
            DrawFlagAt(dc, XOfTime(RoundedTicks(seq->GetThruTime())), flagTop, colour, lineTop, bottom, true, true, false);
        }
        LONG now = 0;
        seq->GetNowTicks(&now);
        // Drawn after the other flags, so the now marker lies on top where they meet.
        DrawFlagAt(dc, XOfTime(now), 2, ProgramScreenColors().GetScreenColor(kNowMarkerColour), lineTop, bottom, false, true, true);
        DrawMeasures(dc, client, ps.rcPaint);
        // Comes last because it inverts the pixels already in the bitmap, measure numbers and
        // ticks included.
        InvertSelection(dc);
    }
    // Just the invalid rectangle is copied, although the whole ruler was composed.
    BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top, dc,
           ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    // The first bitmap is selected back so that ours is free to be deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ::EndPaint(m_hWnd, &ps);
    // A repaint under a drag keeps its line.
    if (m_lineShown) {
        m_lineShown = FALSE;
        DrawDragLine(m_lineX);
    }
}

// Each laid-out measure: its number, its barline tick, a line along it and a tick at every beat
// after its first.
void CStaffTimeRulerWnd::DrawMeasures(HDC dc, const RECT& client, const RECT& clip) const {
    // Needs a view with measures, which OnPaint checks before calling.
    const std::vector<MeasureSpan>& row = m_view->Row();
    const int h = RulerLineHeight(), half = m_view->Metrics().halfNoteheadWidth;
    // A line height of 16 puts the bottom of the numbers (4 * 16 + 5) / 10 = 6 pixels above the
    // ruler's bottom edge. The beat ticks stand in that strip.
    const int numbersBottom = client.bottom - (4 * h + 5) / 10, numbersTop = numbersBottom - h;
    HGDIOBJ oldFont = SelectObject(dc, RulerFont(CNWControl::NormalFont()));
    const int mode = SetBkMode(dc, OPAQUE);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT)), oldBk = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    for (size_t k = 0; k < row.size(); ++k) {
        const MeasureSpan& m = row[k];
        // Shifted by half a notehead from the measure's origin, and the beats are measured from
        // here.
        const int x = m.originX + half;
        if (x > clip.right) break;
        const unsigned number = unsigned(m.measure) + 1;
        // The beat unit is a power of two: 2 is a quarter, 32 >> 2 = 8 thirty-seconds, and 3 is an
        // eighth, 4 of them. A unit outside 0..5 gives 0, and the measure then gets no beat ticks.
        const int thirtySeconds = m.beatUnit >= 0 && m.beatUnit <= 5 ? 32 >> m.beatUnit : 0;
        if (thirtySeconds > 0)
            for (int beat = 1; beat < m.beats; ++beat) {
                // Adding 16 before dividing by 32 rounds to the nearest pixel. With 390 pixels to
                // a whole note, the second quarter lies at (8 * 390 + 16) / 32 = 98, for an exact
                // 97.5.
                const int bx = x + (beat * thirtySeconds * m.pixelsPerWhole + 16) / 32;
                RulerEtch(dc, bx, numbersBottom, bx, client.bottom);
            }
        const std::u16string text = [&] {
            // The leading space keeps the number clear of the barline tick drawn at the same x.
            std::u16string s = u" ";
            for (char c : std::to_string(number)) s.push_back(char16_t(c));
            return s;
        }();
        RECT line{x, numbersTop, x + 1000, numbersBottom};
        DrawTextW(dc, text.c_str(), int(text.size()), &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        // The line runs to the next measure's origin. The last measure has no neighbour, so its
        // end comes from its meter: 4/4 at 400 pixels a whole note is 400 * 4 * 8 / 32 = 400
        // pixels on.
        const int end = k + 1 < row.size() ? row[k + 1].originX : x + m.pixelsPerWhole * m.beats * thirtySeconds / 32 + half;
        RulerEtch(dc, x + 2, numbersBottom, end, numbersBottom);
        // Starts a third of a line below the top of the number, which makes it taller than the
        // beat ticks.
        RulerEtch(dc, x, numbersTop + h / 3, x, client.bottom);
    }
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
}

// The band of the time being dragged, else of the project's selection, inverted at the bottom.
void CStaffTimeRulerWnd::InvertSelection(HDC dc) const {
    // During a drag these two times are the unordered anchor and pointer, hence the min and max
    // below.
    LONG a = m_selStart, b = m_selEnd;
    if (!m_selecting) {
        CFenwirthDoc* doc = Document();
        CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
        if (!sel) return;
        a = RoundedTicks(sel->GetFrom());
        b = RoundedTicks(sel->GetThru());
    }
    if (a == b) return;
    RECT client{};
    GetClientRect(&client);
    const int xa = XOfTime(std::min(a, b)), xb = XOfTime(std::max(a, b)), width = UsableWidth();
    if (xb < 0 || xa > width) return;
    // Cut to one pixel beyond the usable width on either side. Each paint starts from a fresh
    // bitmap, so a single inversion shows the band and no earlier one has to be undone.
    RECT rc{std::max(xa, -1), client.bottom - RulerLineHeight() * 3 / 2, std::min(xb, width + 1), client.bottom};
    if (rc.right > rc.left) InvertRect(dc, &rc);
}

// Across the frame's client area from the ruler's top down, drawn twice it is gone.
void CStaffTimeRulerWnd::DrawDragLine(int x) {
    CWnd* frame = GetParent();
    if (!frame) return;
    RECT ruler{}, area{};
    // The ruler's rectangle is converted to the frame's client coordinates, because x counts from
    // the ruler's left edge while the line is drawn in the frame.
    GetWindowRect(&ruler);
    frame->ScreenToClient(&ruler);
    frame->GetClientRect(&area);
    // Asked for without DCX_CLIPCHILDREN, so the line also runs over the child windows, the ruler
    // and the view among them.
    HDC dc = ::GetDCEx(frame->m_hWnd, nullptr, DCX_CACHE);
    if (!dc) return;
    // R2_NOT inverts what is on the screen whatever the pen's colour, which is why a second pass
    // at the same x restores it.
    const int rop = SetROP2(dc, R2_NOT);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, ruler.left + x, ruler.top, nullptr);
    LineTo(dc, ruler.left + x, area.bottom);
    SelectObject(dc, old);
    SetROP2(dc, rop);
    ::ReleaseDC(frame->m_hWnd, dc);
    // The x is kept for the erasing pass and the flag flips with each call. To remove the line,
    // callers pass m_lineX while m_lineShown is set.
    m_lineX = x;
    m_lineShown = !m_lineShown;
}

// ---- Hit tests (upper band) ----

BOOL CStaffTimeRulerWnd::HitNow(int x) const {
    CSeq* seq = Project();
    if (!seq) return FALSE;
    LONG now = 0;
    seq->GetNowTicks(&now);
    const int nx = XOfTime(now);
    // The flag hangs to the right of its line, so the reach starts at the line and goes two
    // character widths that way.
    return nx <= x && x <= nx + 2 * RulerCharWidth();
}

LONG CStaffTimeRulerWnd::HitMarker(int x) const {
    CSeq* seq = Project();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || !m_view || m_view->Row().empty()) return -1;
    const int width = UsableWidth(), reach = 2 * RulerCharWidth();
    // Walks the same stretch of markers as OnPaint, so those outside the drawn part are not hit.
    // Where flags overlap, the earlier index wins. The result is -1 when none is near.
    for (LONG i = std::max<LONG>(0, markers->FindMarkerAtTicks(LONGLONG(m_view->Row().front().tick) * kRulerFixed));
         i < markers->GetCount(); ++i) {
        const int mx = XOfTime(RoundedTicks(markers->GetMarkerTicks(markers->GetMarker(i))));
        if (mx < 0) continue;
        if (mx > width) break;
        if (mx <= x && x <= mx + reach) return i;
    }
    return -1;
}

int CStaffTimeRulerWnd::HitLoop(int x) const {
    CSeq* seq = Project();
    if (!seq) return 0;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.m_loopEnable && !loop.m_loopArmed) return 0;
    const int w = RulerCharWidth(), sx = XOfTime(RoundedTicks(loop.m_loopStart)), ex = XOfTime(RoundedTicks(loop.m_loopEnd));
    // Returns 1 for the start and 2 for the end, and the start wins where both match. With a
    // character width of 6, a start at 100 takes 100..112 and an end at 200 takes 194..206.
    if (sx <= x && x <= sx + 2 * w) return 1;
    if (ex - w <= x && x <= ex + w) return 2;
    return 0;
}

int CStaffTimeRulerWnd::HitRange(int x) const {
    CSeq* seq = Project();
    if (!PunchRangeSet(seq)) return 0;
    const int w = RulerCharWidth(), fx = XOfTime(RoundedTicks(seq->GetFromTime())), tx = XOfTime(RoundedTicks(seq->GetThruTime()));
    // The same 1 and 2 as HitLoop, but here both ends take one character width on either side.
    if (fx - w <= x && x <= fx + w) return 1;
    if (tx - w <= x && x <= tx + w) return 2;
    return 0;
}

// ---- Mouse ----

void CStaffTimeRulerWnd::OnLButtonDown(UINT flags, CPoint point) {
    // An edit under way in the bar's entry ends first.
    if (CWnd* focus = CWnd::GetFocus(); focus && focus != this && GetParent() && GetParent()->IsChild(focus))
        focus->SendMessage(WM_CANCELMODE, 0, 0);
    m_grabbedPoint = 0;
    CFenwirthDoc* doc = Document();
    CSeq* seq = Project();
    // Returns before the capture is taken, so the moves and the release that follow such a press
    // start no edit.
    if (!doc || !seq || !m_view || m_view->Row().empty() || point.x < 0 || point.x > UsableWidth()) return;
    const LONG t = TimeOfX(point.x);
    if (point.y < UpperHeight()) {
        // If this is still kNone after the tests, a flag was hit but refused. The tests run in
        // order of priority: marker, now, loop, punch range, then Ctrl on an empty spot.
        m_mode = kNone;
        m_grabbedMarker = -1;
        bool take = true;
        if (const LONG marker = HitMarker(point.x); marker >= 0) {
            m_grabbedMarker = marker;
            // Where the now flag covers a marker, the press takes the now flag.
            m_mode = HitNow(point.x) ? kNowPressed : kMarkerPressed;
        } else if (HitNow(point.x)) {
            if (!Playing()) m_mode = kNowPressed;
        } else if (const int end = HitLoop(point.x)) {
            // The loop's ends, and the punch range's below, cannot be taken while recording.
            if (!Recording()) {
                m_mode = kLoopPressed;
                m_grabbedPoint = end;
            }
        } else if (const int end = HitRange(point.x)) {
            if (!Recording()) {
                m_mode = kRangePressed;
                m_grabbedPoint = end;
            }
        } else if (flags & MK_CONTROL) {
            // Ctrl on an empty spot is a marker press without a marker: the index stays -1, which
            // makes the release insert a new one.
            m_mode = kMarkerPressed;
        } else {
            take = false;
        }
        if (!take) {
            // A press on an empty spot acts at once and takes no capture, so no drag follows.
            SelectSection(t);
            return;
        }
        // A press that took nothing (a flag refused) selects time when dragged.
        m_maySelect = m_mode == kNone;
        SetCapture();
        SetFocus();
        m_pressX = point.x;
        // Both ends begin at the press time. A drag then moves m_selEnd alone.
        m_pressTime = m_selStart = m_selEnd = t;
        m_selecting = FALSE;
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        Invalidate(FALSE);
        UpdateWindow();
        return;
    }
    // Extending the selection is complete with the press, so it needs neither capture nor drag
    // state.
    if (flags & (MK_SHIFT | MK_CONTROL)) {
        MoveNearerEnd(t);
        return;
    }
    // The pointer stays on the ruler's band, across every screen, while the button is held.
    SetCapture();
    SetFocus();
    RECT band{};
    GetWindowRect(&band);
    band.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    band.right = band.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    band.top += UpperHeight();
    // The result is kept so that EndDrag frees the pointer if this press confined it.
    m_confined = ClipCursor(&band);
    m_mode = kNone;
    m_maySelect = TRUE;
    m_selecting = FALSE;
    m_pressX = point.x;
    m_pressTime = m_selStart = m_selEnd = t;
    // One move is run straight away, so a press on the leftmost pixel already starts scrolling.
    OnMouseMove(flags, point);
}

// Scrolls the view one step when x is at or past an edge of the ruler. Returns FALSE when nothing
// moved, and then no timer is set, so the scrolling stops at the end of the notation.
BOOL CStaffTimeRulerWnd::AutoScroll(int x) {
    RECT client{};
    GetClientRect(&client);
    const int step = x <= 0 ? -1 : x >= client.right ? 1 : 0;
    if (!step || !m_view) return FALSE;
    const int before = XOfTime(m_pressTime);
    if (!m_view->ScrollStep(step, 0)) return FALSE;
    // The press point travels with its time. Pressed at 200, with the notation moving 50 pixels
    // left, it becomes 150, and later distances are still measured from the same musical spot.
    m_pressX += XOfTime(m_pressTime) - before;
    Invalidate(FALSE);
    // Both windows repaint now, before OnMouseMove draws its line again, because an inverted line
    // needs the final pixels beneath it.
    UpdateWindow();
    m_view->UpdateWindow();
    // Held there it goes on scrolling.
    SetTimer(kScrollTimer, kScrollDelayMs, nullptr);
    return TRUE;
}

void CStaffTimeRulerWnd::OnTimer(UINT_PTR id) {
    if (id != kScrollTimer) {
        CControlBar::OnTimer(id);
        return;
    }
    // Each timer fires once. The move below sets a new one if the pointer is still past the edge.
    KillTimer(kScrollTimer);
    // If the drag has ended in the meantime, the scrolling ends with it.
    if (GetCapture() != this) return;
    POINT p;
    if (!GetCursorPos(&p)) return;
    ScreenToClient(&p);
    OnMouseMove(MK_LBUTTON, CPoint(p.x, p.y));
}

void CStaffTimeRulerWnd::OnMouseMove(UINT flags, CPoint point) {
    if (GetCapture() != this) {
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return;
    }
    if (m_mode == kNowPressed || m_mode == kMarkerPressed || m_mode == kLoopPressed || m_mode == kRangePressed) {
        // Less than 3 pixels of movement still counts as a click.
        if (std::abs(point.x - m_pressX) < 3) return;
        // Steps from a pressed mode to its dragged one, so in the enum each dragged value must
        // directly follow its pressed value.
        ++m_mode;
    } else if (m_lineShown) {
        // The old line is erased before any scrolling, while the pixels it inverted are still
        // there.
        DrawDragLine(m_lineX);
    }
    const BOOL scrolled = AutoScroll(point.x);
    if (m_mode == kNone) {
        if (!m_maySelect) return;
        // Scrolling starts the selection even if the pointer itself has hardly moved.
        if (!m_selecting && (scrolled || std::abs(point.x - m_pressX) >= 3)) {
            m_selecting = TRUE;
            Invalidate(FALSE);
        }
        if (!m_selecting) return;
        const LONG t = TimeOfX(point.x);
        // Repaints when the snapped time changes, not with each pixel. After a scroll it repaints
        // too, since the same time then has another x.
        if (t != m_selEnd || scrolled) {
            m_selEnd = t;
            Invalidate(FALSE);
            UpdateWindow();
        }
        return;
    }
    // The line at the snapped time under the pointer.
    RECT client{};
    GetClientRect(&client);
    // Going from x to time and back puts the line on the snap grid. The second clamp holds it
    // inside the ruler when the snapped time falls outside.
    const int x = std::clamp(XOfTime(TimeOfX(std::clamp<int>(point.x, 0, client.right))), 0, int(client.right));
    DrawDragLine(x);
}

void CStaffTimeRulerWnd::OnLButtonUp(UINT flags, CPoint point) {
    if (GetCapture() != this) return;
    CFenwirthDoc* doc = Document();
    CSeq* seq = Project();
    // The drag state is copied here because EndDrag resets the mode and the grabbed items before
    // the edit runs.
    const int mode = m_mode, grabbedPoint = m_grabbedPoint;
    const LONG grabbed = m_grabbedMarker, pressTime = m_pressTime, selStart = m_selStart, selEnd = m_selEnd;
    const BOOL selecting = m_selecting, ctrl = (flags & MK_CONTROL) != 0;
    // With either of these two flag values the default case below changes nothing.
    const BOOL cancelled = flags == 0xFFFE || flags == 0xFFFF;
    RECT client{};
    GetClientRect(&client);
    const LONG t = TimeOfX(std::clamp<int>(point.x, 0, client.right));
    EndDrag();
    if (!doc || !seq) return;
    switch (mode) {
        case kNowDragged: SetNowTime(t); break;
        case kMarkerPressed:
            // A plain click on an existing marker does nothing. With Ctrl, or with no marker
            // grabbed, a new marker goes in at the press time.
            if (grabbed < 0 || ctrl) InsertMarkerAt(doc, LONGLONG(pressTime) * kRulerFixed, nullptr, Playing(), this);
            break;
        case kMarkerDragged: {
            CMarkerMap* markers = seq->GetMarkerMap();
            // The index is checked again, as the number of markers may have changed during the
            // drag.
            const BOOL have = markers && grabbed >= 0 && grabbed < markers->GetCount();
            if (have && !ctrl) {
                // The drag works on a copy of the entry. The map takes it through
                // ModifyMarkerUndoable, and the views are told if that succeeds.
                MarkerEntry entry = markers->GetMarker(grabbed);
                markers->SetMarkerTime(&entry, LONGLONG(t) * kRulerFixed);
                if (ModifyMarkerUndoable(doc->GetSelection(), grabbed, entry)) doc->NotifyViews(nullptr, 1, -1);
            } else {
                // Ctrl leaves the dragged marker in place and inserts a copy at the drop. When
                // none was grabbed, the new marker has no entry to copy from.
                MarkerEntry copy;
                if (have) copy = markers->GetMarker(grabbed);
                InsertMarkerAt(doc, LONGLONG(t) * kRulerFixed, have ? &copy : nullptr, Playing(), this);
            }
            break;
        }
        case kLoopDragged: {
            const CSeqShuttleProps& loop = seq->GetShuttleProps();
            const rulerscale::LoopDrop drop =
                rulerscale::DropLoopEnd(RoundedTicks(loop.m_loopStart), RoundedTicks(loop.m_loopEnd), grabbedPoint, t);
            ApplyLoop(doc, drop.start * kRulerFixed, drop.end * kRulerFixed);
            break;
        }
        case kRangeDragged: {
            const rulerscale::LoopDrop drop =
                rulerscale::DropPunchEnd(RoundedTicks(seq->GetFromTime()), RoundedTicks(seq->GetThruTime()), grabbedPoint, t);
            ApplyPunch(doc, drop.start * kRulerFixed, drop.end * kRulerFixed, drop.rangeEnd == 2);
            break;
        }
        default:
            // Besides kNone this takes the now, loop and range presses that never moved 3 pixels:
            // such a click sets the now time to the press time, unless recording.
            if (cancelled) break;
            if (!selecting) {
                if (!Recording()) SetNowTime(pressTime);
            } else {
                SelectTime(selStart, selEnd);
            }
            break;
    }
    Invalidate(FALSE);
}

void CStaffTimeRulerWnd::OnRButtonDown(UINT, CPoint point) {
    if (GetCapture() == this || point.y >= UpperHeight()) return;
    CFenwirthDoc* doc = Document();
    CSeq* seq = Project();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    const LONG index = HitMarker(point.x);
    if (!doc || !markers || index < 0) return;
    // Edited as a copy, so the map keeps its entry unless both the edit and the undoable change
    // succeed.
    MarkerEntry entry = markers->GetMarker(index);
    if (EditMarker(markers, &entry, seq, this) && ModifyMarkerUndoable(doc->GetSelection(), index, entry))
        doc->NotifyViews(nullptr, 1, -1);
}

LRESULT CStaffTimeRulerWnd::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerKeptKeys(message, {VK_DELETE, VK_ESCAPE}); }

// While the ruler has the mouse its keys are its own, ahead of the view's and the program's.
BOOL CStaffTimeRulerWnd::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_DELETE) &&
        (GetCapture() == this || CWnd::GetFocus() == this)) {
        OnKeyDown(UINT(msg->wParam), 1, 0);
        return TRUE;
    }
    return CControlBar::PreTranslateMessage(msg);
}

void CStaffTimeRulerWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_DELETE) {
        // A key message carries no pointer position, so the marker to delete is looked up under
        // the cursor, and just in the upper band.
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(&p);
        CFenwirthDoc* doc = Document();
        const LONG index = p.y >= 0 && p.y < UpperHeight() ? HitMarker(p.x) : -1;
        if (doc && index >= 0 && RemoveMarkerUndoable(doc->GetSelection(), index)) doc->NotifyViews(nullptr, 1, -1);
    }
    if (key == VK_DELETE || key == VK_ESCAPE) {
        // Read before EndDrag clears it: an abandoned selection has to be repainted without its
        // band.
        const BOOL selecting = m_selecting;
        EndDrag();
        if (selecting) Invalidate(FALSE);
        return;
    }
    CControlBar::OnKeyDown(key, repeat, flags);
}

void CStaffTimeRulerWnd::OnCancelMode() {
    EndDrag();
    Invalidate(FALSE);
    CControlBar::OnCancelMode();
}

void CStaffTimeRulerWnd::OnCaptureChanged(CWnd* other) {
    // ReleaseCapture in EndDrag sends this message before it returns, and m_ending keeps that from
    // calling EndDrag a second time.
    if (other != this && !m_ending) {
        EndDrag();
        Invalidate(FALSE);
    }
    CControlBar::OnCaptureChanged(other);
}

// Puts every drag field back to rest and can be called when no drag is under way: the line, the
// capture and the pointer's confinement are each tested before they are undone.
void CStaffTimeRulerWnd::EndDrag() {
    m_ending = TRUE;
    KillTimer(kScrollTimer);
    if (m_lineShown) DrawDragLine(m_lineX);
    m_mode = kNone;
    m_selecting = FALSE;
    m_maySelect = FALSE;
    m_grabbedMarker = -1;
    m_grabbedPoint = 0;
    if (GetCapture() == this) ReleaseCapture();
    if (m_confined) ClipCursor(nullptr);
    m_confined = FALSE;
    m_ending = FALSE;
}

// ---- Edits ----

void CStaffTimeRulerWnd::SetNowTime(LONG ticks) {
    CFenwirthDoc* doc = Document();
    CSeq* seq = Project();
    // Widened to 64 bits before the multiplication, since from 32768 ticks on the product no
    // longer fits a LONG.
    if (doc && seq) doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(ticks) * kRulerFixed));
}

// Every shown track takes the time, the views hear of it.
void CStaffTimeRulerWnd::SelectTime(LONG from, LONG thru) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !m_view) return;
    // The two times may come in either order, as a drag can run to the left.
    const LONGLONG a = LONGLONG(std::min(from, thru)) * kRulerFixed, b = LONGLONG(std::max(from, thru)) * kRulerFixed;
    // Earlier track choices are dropped and the staves' tracks selected afresh. A staff with a
    // negative track number is left out.
    sel->Clear();
    for (const StaffRecord& staff : m_view->Staves())
        if (staff.track >= 0) sel->SelectTrack(staff.track, TRUE);
    sel->SetTimes(a, b, FALSE);
    doc->NotifySelectionChanged(nullptr);
    Invalidate(FALSE);
}

// The section between markers about t, narrowed to the loop or the From and Thru range about it.
void CStaffTimeRulerWnd::SelectSection(LONG t) {
    CFenwirthDoc* doc = Document();
    CSeq* seq = Project();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    LONGLONG a = 0, b = 0;
    if (!sel || !seq || !RegionAt(seq, LONGLONG(t) * kRulerFixed, &a, &b)) {
        // Without a document, a selection or a region around t, a beep is the one effect.
        MessageBeep(0);
        return;
    }
    CMarkerMap* markers = seq->GetMarkerMap();
    // With markers the section selects the shown staves' tracks as well. Without them just the
    // times change and the selected tracks stay as they are.
    if (markers && markers->GetCount() > 0) {
        SelectTime(RoundedTicks(a), RoundedTicks(b));
        return;
    }
    sel->SetTimes(a, b, FALSE);
    doc->NotifySelectionChanged(nullptr);
    Invalidate(FALSE);
}

// Shift or Ctrl in the lower band: the nearer end of the selection goes to t.
void CStaffTimeRulerWnd::MoveNearerEnd(LONG t) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    LONG from = RoundedTicks(sel->GetFrom()), thru = RoundedTicks(sel->GetThru());
    // For a selection of 960..3840, t = 1920 moves the start and t = 4800 the end. At 2400 both
    // ends are 1440 away, and the tie moves the end.
    if (t < from) from = t;
    else if (t > thru) thru = t;
    else if (t - from < thru - t) from = t;
    else thru = t;
    SelectTime(from, thru);
}

BOOL CreateStaffTimeRuler(CFrameWnd* frame) {
    // The ruler works just with a staff view in the frame's first pane. For another kind of view
    // nothing is created.
    auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
    if (!view) return FALSE;
    auto* ruler = new CStaffTimeRulerWnd;
    ruler->SetView(view);
    if (!ruler->Create(frame)) {
        // After a failed Create no window refers to the object, so it is deleted here. After a
        // successful one it is found again by its control id, through StaffTimeRulerOf.
        delete ruler;
        return FALSE;
    }
    // The bar was created with an empty rectangle, and this layout pass gives it its place and
    // height.
    frame->RecalcLayout();
    return TRUE;
}

CStaffTimeRulerWnd* StaffTimeRulerOf(CWnd* frame) {
    return frame ? dynamic_cast<CStaffTimeRulerWnd*>(frame->GetDlgItem(CStaffTimeRulerWnd::kId)) : nullptr;
}
