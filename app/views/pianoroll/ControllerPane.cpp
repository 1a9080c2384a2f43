/*
 * Draws a track's velocities and controller values in a pane and lets mouse tools edit them. The
 * view passes each press, move and release to its current tool; the draw tool collects a stroke,
 * line or erase and calls back into the view's edit methods, while dragged markers are committed
 * by the tool itself. Painting, hit testing and editing share one mapping between values and rows,
 * so they must change together. A drag changes working copies and writes the clips on release,
 * whereas an erase removes events as the pointer passes. Each gesture's actions gather in one undo
 * group. Time comes from the note grid and the edited kind from the frame.
 */
#include "app/views/pianoroll/ControllerPane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "app/IdleUpdate.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/ColorUtil.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/framework/BaseApp.h"

namespace {

constexpr LONGLONG kTick = xtime::kFixedPerTick;
constexpr UINT kDrawVelocitiesName = 17195, kDrawControllersName = 17196, kEraseName = 16542;
// The kinds' colours, by their colour index; the current track's velocities take its own.
constexpr COLORREF kKindColours[8] = {RGB(0x40, 0x40, 0x40), RGB(0xC0, 0x50, 0x30), RGB(0x30, 0x90, 0x50),
                                      RGB(0x50, 0x60, 0xC0), RGB(0xB0, 0x90, 0x20), RGB(0x90, 0x40, 0xB0),
                                      RGB(0x20, 0x90, 0xA0), RGB(0xA0, 0x30, 0x60)};
constexpr COLORREF kPaneBackground = viewcolours::kNotesGround;
constexpr COLORREF kBandLine = viewcolours::kNoteRowLine;
constexpr COLORREF kBeatLine = viewcolours::kBeatLine;
constexpr COLORREF kStrokeColour = RGB(0x30, 0x30, 0x30);
constexpr COLORREF kHitColour = RGB(0xE0, 0x20, 0x20);

// Rounds to the nearest tick. The shift stands for 65536 units a tick, so 98304 units (1.5 ticks)
// give 2. Comparisons and columns in this code use whole ticks, so an event just short of a tick
// counts as on it.
LONG WholeTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + kTick / 2) >> 16); }

void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The width of a solid velocity bar: "VelocitySolidWidth" kept to 2..4, read once.
int SolidBarWidth() {
    // Zero means not read yet, which works because the clamp never gives less than 2. A missing
    // setting reads as 1 and becomes 2.
    static int width = 0;
    if (width == 0) {
        auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
        width = std::clamp(app ? app->GetIniInt(u"VelocitySolidWidth", 1) : 1, 2, 4);
    }
    return width;
}

// Several numbers share a colour, as there are only eight: controllers 7 and 15 both give 0, since
// 24 and 32 divide evenly by 8. The result stays within 0 to 7 and indexes kKindColours.
int ColourIndex(const ControllerSpec& k) {
    switch (k.kind) {
    case 3: return (k.number + 17) % 8;
    case 4: return (k.number + 9) % 8;
    case 5: return (k.number + 11) % 8;
    case 2: return 6;
    case 1: return 7;
    default: return 0;
    }
}

BOOL AutoshrinkBars() {
    // The value -1 means not read yet, since both 0 and 1 are answers. Only a setting of 0 turns
    // shrinking off; without an application object it is on.
    static int on = -1;
    if (on < 0) {
        auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
        on = app && app->GetIniInt(u"VelocityAutoshrinkWidth", 1) == 0 ? 0 : 1;
    }
    return on != 0;
}

constexpr UINT kMoveName = 17947, kCopyName = 17948;

// Clamps to the range of the event's own kind, so callers may pass a value plus any drag distance.
// RPN, NRPN and wheel take 14 bits, the others 7. An event of another kind is left as it is.
void SetEventValue(CEvent* e, int value) {
    switch (e->GetKind()) {
    case EventKind::RPN:
    case EventKind::NRPN: e->SetCtrlVal(std::clamp(value, 0, 16383)); break;
    case EventKind::NOTE: e->SetData2(std::clamp(value, 0, 127)); break;
    case EventKind::CONTROL: e->SetCtrlVal(std::clamp(value, 0, 127)); break;
    case EventKind::CHANAFT: e->SetAftVal(std::clamp(value, 0, 127)); break;
    case EventKind::WHEEL: e->SetValue14(std::clamp(value, 0, 16383)); break;
    default: break;
    }
}

// Each event of the track's clips in their order, with its clip, index and time in the song (fixed-
// point ticks); f returns false to leave the clip for the next one.
template <class F>
void ForEachEvent(CTrack* track, F f) {
    // A null track has no clips here, so callers need not test it. Returning false leaves only the
    // current clip. A search that is finished has to return false again at the first event of each
    // clip that follows.
    for (LONG c = 0, n = track ? track->GetClipCount() : 0; c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0, m = clip ? clip->GetEventCount() : 0; i < m; ++i) {
            LONGLONG abs = 0;
            CEvent* e = clip->GetEventAt(i, &abs);
            if (e && !f(clip, i, *e, abs)) break;
        }
    }
}

// As ForEachEvent, from the first event of each clip at or after the ticks.
template <class F>
void ForEachEventFrom(CTrack* track, LONG fromTicks, F f) {
    for (LONG c = 0, n = track ? track->GetClipCount() : 0; c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        // Starts at the insert position for the tick before fromTicks, which skips the earlier
        // events without visiting them. The index is found again for each clip.
        for (LONG i = clip && fromTicks > 0 ? EventInsertIndex(clip, fromTicks - 1) : 0, m = clip ? clip->GetEventCount() : 0;
             i < m; ++i) {
            LONGLONG abs = 0;
            CEvent* e = clip->GetEventAt(i, &abs);
            if (e && !f(clip, i, *e, abs)) break;
        }
    }
}

}  // namespace

// ---- mapping ----

namespace valuepane {

int GetMaxValue(int kind) { return kind == 1 || kind == 4 || kind == 5 ? 16383 : 127; }

// Four pixels stay free above and below the band. In a pane from 0 to 108 the band is 100 high: of
// 127, value 0 lands on row 104, 64 on row 54 and 127 on row 4. The fraction is cut off, not
// rounded.
int ValueToY(int value, const RECT& pane, int max) {
    const double band = std::max<LONG>(0, pane.bottom - pane.top - 8);
    if (max <= 0) return pane.bottom - 4;
    return pane.bottom - 4 - static_cast<int>(std::trunc(value * band / max));
}

// The inverse of ValueToY, rounded to the nearest value and clamped, so rows outside the band give
// 0 or the maximum. In a pane from 0 to 108, row 54 is half the band and gives 64 of 127.
int YToValue(int y, const RECT& pane, int max, bool wheelDetent) {
    const LONG band = pane.bottom - pane.top - 8;
    if (max <= 0) return 0;
    // No band to measure against: the wheel rests at its centre, the rest at 0.
    if (band <= 0) return wheelDetent ? (max + 1) / 2 : 0;
    double d = (pane.bottom - y - 4) / static_cast<double>(band);
    // One row of a short pane spans many wheel values, so the centre could be missed. Between 49
    // and 51 percent of the band counts as exactly half, which rounds to 8192.
    if (wheelDetent && d > 0.49 && d < 0.51) d = 0.5;
    const double v = std::trunc(max * d + 0.5);
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(max)));
}

// Gives the row of a straight line at column x. From (10, 100) to (20, 50), column 13 gives 100 -
// 15 = 85. The ends may come in either order, as the signs cancel. The product is 64 bits wide so
// that it cannot overflow, and a vertical line returns y0 instead of dividing by zero.
int LineInterpolate(int x, int x0, int x1, int y0, int y1) {
    if (x0 == x1 || y0 == y1) return y0;
    return y0 + static_cast<int>(static_cast<LONGLONG>(x - x0) * (y1 - y0) / (x1 - x0));
}

// The kind numbers set here are the ones the other functions switch on. A note gets channel -1, so
// velocities form one kind over all channels. The out value is written only on success.
bool KindOfEvent(const CEvent& e, ControllerSpec* out) {
    if (!e.IsChannelEvent()) return false;
    ControllerSpec k;
    k.channel = e.GetChannel();
    switch (e.GetKind()) {
    case EventKind::RPN: k.kind = 4; k.number = e.GetCtrlNum(); break;
    case EventKind::NRPN: k.kind = 5; k.number = e.GetCtrlNum(); break;
    case EventKind::NOTE: k.kind = 0; k.channel = -1; break;
    case EventKind::CONTROL: k.kind = 3; k.number = e.GetCtrlNum(); break;
    case EventKind::CHANAFT: k.kind = 2; break;
    case EventKind::WHEEL: k.kind = 1; break;
    default: return false;
    }
    if (out) *out = k;
    return true;
}

// A negative channel on either side matches every channel, so this is not an equality. Channels 0
// and 1 of a controller both match its channel -1 form but not each other. Code that looks for
// duplicates needs an exact comparison.
bool SameKind(const ControllerSpec& a, const ControllerSpec& b) {
    return a.kind == b.kind && a.number == b.number && (a.channel == b.channel || a.channel < 0 || b.channel < 0);
}

// Gives an event's value with the top of its scale, which the mapping needs because events of
// several kinds are drawn in one pane. An event without a value gives false, 0 and 127. Either
// pointer may be null.
bool EventValue(const CEvent& e, int* value, int* max) {
    int v = 0, m = 127;
    bool ok = true;
    switch (e.GetKind()) {
    case EventKind::RPN:
    case EventKind::NRPN: v = e.GetCtrlVal(); m = 16383; break;
    case EventKind::NOTE: v = e.GetVelocity(); break;
    case EventKind::CONTROL: v = e.GetCtrlVal(); break;
    case EventKind::CHANAFT: v = e.GetAftVal(); break;
    case EventKind::WHEEL: v = e.GetValue14(); m = 16383; break;
    default: ok = false; break;
    }
    if (value) *value = ok ? v : 0;
    if (max) *max = m;
    return ok;
}

CEvent MakeEvent(const ControllerSpec& kind, int channel, int value) {
    // The table follows the kind numbers 0 to 5, so its order must stay that of KindOfEvent. The
    // kind, channel and value are each clamped before use.
    static const BYTE kinds[] = {EventKind::NOTE, EventKind::WHEEL, EventKind::CHANAFT, EventKind::CONTROL,
                                 EventKind::RPN, EventKind::NRPN};
    CEvent e(kinds[std::clamp<LONG>(kind.kind, 0, 5)]);
    e.SetChannel(static_cast<BYTE>(std::clamp(channel, 0, 15)));
    const int v = std::clamp(value, 0, GetMaxValue(kind.kind));
    switch (kind.kind) {
    case 1: e.SetValue14(v); break;
    case 2: e.SetAftVal(v); break;
    case 3:
    case 4:
    case 5:
        e.SetCtrlNum(kind.number);
        e.SetCtrlVal(v);
        break;
    default: e.SetData2(v); break;
    }
    return e;
}

}  // namespace valuepane

// ---- CValueToolDraw ----

CValueToolDraw::CValueToolDraw(CControllerView* pane)
    : CValueTool(pane, CTool::GetSharedCursor(CTool::kDraw), CControllerView::kToolDraw) {
    // The shared cursors load while a tool lives: take the draw cursor now that one does.
    if (!m_hCursor) m_hCursor = CTool::GetSharedCursor(CTool::kDraw);
}

BOOL CValueToolDraw::CanAutoScroll(BOOL* horizontal, BOOL* vertical) {
    if (vertical) *vertical = FALSE;
    // A stroke is stored by client column, so scrolling sideways would put the columns already
    // drawn at other times. Scrolling is therefore allowed only while no stroke is held.
    if (horizontal) *horizontal = m_columns.empty();
    return TRUE;
}

void CValueToolDraw::DrawLineFeedback(CWnd* window, POINT to) {
    if (!window || to.x == kNoPoint || to.y == kNoPoint) return;
    CClientDC dc(window);
    HDC h = dc.GetSafeHdc();
    HPEN pen = CreatePen(PS_SOLID, 2, viewcolours::kBlack);
    HGDIOBJ old = SelectObject(h, pen);
    // R2_NOT inverts what is on the screen, so drawing the same line a second time removes it. The
    // callers depend on this: each line drawn must be drawn once more from the same points before
    // it is moved or dropped.
    const int rop = SetROP2(h, R2_NOT);
    Line(h, m_strokeStart.x, m_strokeStart.y, to.x, to.y);
    SetROP2(h, rop);
    SelectObject(h, old);
    DeleteObject(pen);
}

CValueToolDraw::~CValueToolDraw() {
    // An erase that was never filed is put back when the tool goes. Cancel files it instead, so
    // the order of calls decides whether the events return.
    if (m_eraseGroup) m_eraseGroup->Revert();
}

void CValueToolDraw::FinishErase() {
    // The pane takes the group over, drops it when nothing was erased and otherwise files it as
    // one undo step.
    if (m_eraseGroup) m_pane->FileEraseGroup(std::move(m_eraseGroup));
    m_eraseGroup.reset();
    m_bActive = false;
}

// Decides what the gesture will be. A marker of another kind makes that kind the edited one, a
// marker of the current kind is dragged or, with Alt, starts an erase, and an empty place starts a
// stroke or, with Shift, a straight line. The move and release handlers tell these apart by which
// members are filled.
void CValueToolDraw::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CEventTool::OnLButtonDown(window, flags, x, y);
    CStream* stream = nullptr;
    LONG index = -1;
    ControllerSpec hit;
    if (m_pane->HitMarker(x, y, &stream, &index, &hit)) {
        const ControllerSpec current = m_pane->GetKind();
        // The channel is compared exactly as well, because SameKind lets a negative channel match
        // any. A pane set to every channel narrows to the channel of the marker that was pressed.
        if (!valuepane::SameKind(hit, current) || hit.channel != current.channel) {
            // Another kind's marker: that kind is the one the pane edits now.
            if (CPianoRollViewFrame* frame = m_pane->GetFrame()) {
                frame->ShowLane(hit);
                frame->SetControllerSpec(hit);
            }
            CTool::OnCancelMode(window);
            m_pane->Invalidate(FALSE);
            if (CPianoRollViewFrame* frame = m_pane->GetFrame())
                if (CWnd* scale = frame->GetControllerScale()) scale->Invalidate(FALSE);
            return;
        }
        if (!m_dwAlt) {
            // A marker of the current kind: its value follows the pointer.
            CEvent pressed;
            // The hit holds the event at its time in the song, not in its clip, so moves and
            // inserts can use song ticks directly.
            AddHit(stream, index, stream->GetAbsoluteEventRef(pressed, index));
            AddSelectedHits();
            if (window) window->SetCapture();
            return;
        }
        {
            // Alt on a marker of the current kind: the kind's events go as the pointer passes.
            m_eraseGroup.reset(m_pane->NewEraseGroup());
            if (!m_eraseGroup) return;
            m_bActive = true;
            LONGLONG abs = 0;
            stream->GetEventAt(index, &abs);
            m_eraseAnchor = WholeTicks(abs);
            if (window) window->SetCapture();
            // An empty range at the marker's own tick removes it at once, without waiting for a
            // move.
            m_pane->EraseRange(m_eraseAnchor, m_eraseAnchor, m_eraseGroup.get());
            return;
        }
    }
    m_strokeStart = POINT{x, y};
    // The no-point value says that no feedback line is on the screen yet and that the stroke has
    // no earlier column.
    m_strokeLast = POINT{kNoPoint, kNoPoint};
    m_line = (flags & kShiftFlag) != 0;
    if (window) window->SetCapture();
    if (m_line) return;
    // A stroke: one entry per pixel column of the pane.
    const RECT pane = m_pane->GetPaneRect();
    const int width = pane.right - pane.left;
    if (width <= 0) return;
    try {
        // An entry of 0 means the column was not drawn. Rows are stored plus one so that row 0 can
        // be told from that: row 0 is kept as 1. Without memory the columns stay empty, and the
        // later handlers then do nothing.
        m_columns.assign(static_cast<size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        m_columns.clear();
        return;
    }
    // The limits start crossed over, so the first column drawn sets both.
    m_minColumn = width - 1;
    m_maxColumn = 0;
    // The press counts as the stroke's first point, so a click without a move still writes one
    // column.
    OnMouseMove(window, 1, x, y);
}

void CValueToolDraw::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    if (!m_bLButtonDown) {
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    const RECT pane = m_pane->GetPaneRect();
    if (!m_hits.empty()) {
        // The first hit takes the row's value, the others keep their distance from it.
        int before = 0;
        valuepane::EventValue(m_hits.front().evBefore, &before, nullptr);
        // The distance is measured from the value before the drag, never from the last move. Hits
        // at 100 and 120 dragged up by 20 show 120 and 127, and dragging back gives 100 and 120
        // again, so clamping does not lose their spacing.
        const int delta = m_pane->YToValue(y) - before;
        for (CEventHit& hit : m_hits) {
            int value = 0;
            valuepane::EventValue(hit.evBefore, &value, nullptr);
            hit.evWorking = hit.evBefore;
            SetEventValue(&hit.evWorking, value + delta);
        }
        m_pane->Invalidate(FALSE);
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    if (m_eraseGroup) {
        const LONG t = m_pane->ClientXToTicks(std::max(0, x));
        // The range runs from the last pointer time to this one, so a fast move leaves no events
        // standing between two mouse messages.
        m_pane->EraseRange(m_eraseAnchor, t, m_eraseGroup.get());
        m_eraseAnchor = t;
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    if (m_line) {
        // The old line goes by being inverted a second time, which must happen before m_strokeLast
        // takes the new point.
        DrawLineFeedback(window, m_strokeLast);
        m_strokeLast = POINT{x, y};
        DrawLineFeedback(window, m_strokeLast);
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    if (m_columns.empty()) return;
    const int count = static_cast<int>(m_columns.size());
    const int column = std::clamp(x, 0, count - 1);
    const int cy = std::clamp<int>(y, 0, pane.bottom);
    // The first point has no predecessor and stands in for its own, so nothing is filled in
    // between.
    const POINT last = m_strokeLast.x == kNoPoint ? POINT{column, cy} : m_strokeLast;
    m_columns[static_cast<size_t>(column)] = cy + 1;
    m_minColumn = std::min(m_minColumn, column);
    m_maxColumn = std::max(m_maxColumn, column);
    // Velocities hold between the columns the pointer skipped: the leftmost of the two rules.
    const int from = std::min<int>(last.x, column), to = std::max<int>(last.x, column);
    // A jump from column 10 to 14 fills 11 to 13 with the row of column 10, whichever way the
    // pointer went. Other kinds leave the gap empty, because their last event holds until the next
    // one.
    if (m_pane->GetKind().kind == 0 && to - from > 1) {
        const int held = m_columns[static_cast<size_t>(from)];
        for (int c = from + 1; c < to; ++c) m_columns[static_cast<size_t>(c)] = held;
    }
    if (window) {
        RECT strip{from - 2, pane.top, to + 3, pane.bottom};
        window->InvalidateRect(&strip, FALSE);
    }
    m_strokeLast = POINT{column, cy};
    CEventTool::OnMouseMove(window, flags, x, y);
}

// Finishes whichever gesture the press began, tested in the same order as in OnMouseMove. A
// gesture already cancelled has no button down and ends here without an edit.
void CValueToolDraw::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    if (!m_bLButtonDown) return;
    const RECT pane = m_pane->GetPaneRect();
    if (!m_hits.empty()) {
        // A drag that changed nothing gives S_FALSE, which is no failure and makes no sound.
        if (FAILED(CommitMove(FALSE))) MessageBeep(0);
        CEventTool::OnLButtonUp(window, flags, x, y);
        m_pane->Invalidate(FALSE);
        return;
    }
    if (m_eraseGroup || m_bActive) {
        CEventTool::OnLButtonUp(window, flags, x, y);
        FinishErase();
        return;
    }
    if (m_line) {
        // Takes the feedback line off the screen before the edit repaints the pane, or inverting
        // it later would leave a trace.
        DrawLineFeedback(window, m_strokeLast);
        m_strokeLast = POINT{kNoPoint, kNoPoint};
        // The end is brought into the pane because the captured mouse can be released outside it.
        const POINT to{std::clamp<LONG>(x, 0, std::max<LONG>(0, pane.right - 1)), std::clamp<LONG>(y, 0, pane.bottom)};
        m_line = FALSE;
        CEventTool::OnLButtonUp(window, flags, x, y);
        m_pane->ApplyLine(m_strokeStart, to);
        return;
    }
    std::vector<int> columns;
    // The swap leaves the tool without a stroke before the edit sends its notices. The edit works
    // on this local copy, which a Cancel on the way cannot clear.
    columns.swap(m_columns);
    CEventTool::OnLButtonUp(window, flags, x, y);
    if (!columns.empty() && m_minColumn <= m_maxColumn) m_pane->ApplyColumns(columns, m_minColumn, m_maxColumn);
    if (window) window->Invalidate(FALSE);
}

void CValueToolDraw::Cancel(CWnd* window) {
    // What an erase removed so far stays removed, as one undo step.
    FinishErase();
    if (m_line) DrawLineFeedback(window, m_strokeLast);
    m_strokeLast = POINT{kNoPoint, kNoPoint};
    m_line = FALSE;
    m_columns.clear();
    // Dropping the hits is enough to take a drag back, as only their working copies were changed.
    ClearHits();
    CTool::OnCancelMode(window);
    ReleaseCaptureOf(window);
    if (window) window->Invalidate(FALSE);
}

void CValueToolDraw::OnCancelMode(CWnd* window) { Cancel(window); }

// ---- CValueToolSelect ----


CValueToolSelect::CValueToolSelect(CControllerView* pane)
    : CValueTool(pane, LoadCursorW(nullptr, IDC_ARROW), CControllerView::kToolSelect) {}

void CValueTool::AddSelectedHits() {
    CPianoRollView* grid = m_pane->GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    CPianoRollViewFrame* frame = m_pane->GetFrame();
    // Runs right after the pressed marker became the only hit. When that marker is not selected it
    // is dragged alone; otherwise the selected events of the shown lanes join it. They may be of
    // other kinds than the current one.
    if (m_hits.size() != 1 || !sel || !frame || !sel->IsEventInSelection(m_hits[0].pStream, m_hits[0].nIndex)) return;
    CTrack* track = grid->GetTrack(m_pane->GetTrackKey());
    ForEachEvent(track, [&](CStream* clip, LONG i, const CEvent& e, LONGLONG) {
        // HasHit keeps the pressed marker from being added twice, which would remove and insert it
        // twice on release.
        if (!sel->IsEventInSelection(clip, i) || !frame->IsLaneShown(e) || HasHit(clip, i)) return true;
        CEvent absolute;
        AddHit(clip, i, clip->GetAbsoluteEventRef(absolute, i));
        return true;
    });
}

// A press on a marker of the current kind selects it and waits for a drag. Elsewhere it starts a
// selection band. The state goes from kPending to kDragging by a clear move or by the timer, and a
// release while pending changes only the selection.
void CValueToolSelect::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CEventTool::OnLButtonDown(window, flags, x, y);
    CPianoRollView* grid = m_pane->GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    CFenwirthDoc* doc = m_pane->GetProjectDocument();
    // Velocities belong to notes, so their time is not moved from this pane.
    m_moveTime = m_pane->GetKind().kind != 0;
    m_moveValue = TRUE;
    m_band = RECT{x, y, x, y};
    m_previous = POINT{x, y};
    ClearHits();
    CStream* stream = nullptr;
    LONG index = -1;
    if (!sel || !m_pane->HitMarker(x, y, &stream, &index, nullptr, TRUE)) {
        m_nDragState = kBand;
        m_bandShown = FALSE;
        if (window) window->SetCapture();
        // Without Ctrl or Shift the old selection goes at the press. The views are told only if
        // there was one.
        if (sel && !(flags & (kCtrlFlag | kShiftFlag))) {
            const BOOL had = sel->HasSelectedTracksOrStreams();
            sel->Clear();
            if (had && doc) doc->NotifySelectionChanged(nullptr);
        }
        m_pane->Invalidate(FALSE);
        return;
    }
    CEvent pressed;
    AddHit(stream, index, stream->GetAbsoluteEventRef(pressed, index));
    // The hits are gathered before the selection changes below. Pressing an unselected marker with
    // Shift adds it to the selection but still drags it alone.
    AddSelectedHits();
    if (sel->IsEventInSelection(stream, index)) {
        if (flags & kCtrlFlag) sel->DeselectEvent(stream, index);
    } else {
        if (!(flags & (kCtrlFlag | kShiftFlag))) sel->Clear();
        sel->SelectEvent(stream, index);
    }
    if (doc) doc->NotifySelectionChanged(nullptr);
    m_nDragState = kPending;
    if (window) {
        // After 300 milliseconds OnTimer turns the press into a drag, so holding the button is
        // enough even when the pointer has hardly moved.
        window->SetTimer(kTimer, 300, nullptr);
        window->SetCapture();
    }
    m_pane->Invalidate(FALSE);
}

void CValueToolSelect::OnTimer(CWnd*, UINT_PTR id) {
    if (id == kTimer && m_nDragState == kPending && m_bLButtonDown && !m_hits.empty()) m_nDragState = kDragging;
}

void CValueToolSelect::DrawFeedback(CWnd* window) {
    if (m_nDragState != kBand || !window) return;
    CClientDC dc(window);
    // The corners are put in order because the band can be pulled in any direction. The extra
    // pixel makes up for the right and bottom edges not belonging to a rectangle.
    const RECT r{std::min(m_band.left, m_band.right), std::min(m_band.top, m_band.bottom),
                 std::max(m_band.left, m_band.right) + 1, std::max(m_band.top, m_band.bottom) + 1};
    DrawFocusRect(dc.GetSafeHdc(), &r);
    // DrawFocusRect inverts, so each call with the same band toggles it. This flag tells whether
    // the next call shows or removes it.
    m_bandShown = !m_bandShown;
}

void CValueToolSelect::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    x = std::max(0, x);
    if (!m_bLButtonDown) {
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    CPianoRollView* grid = m_pane->GetGrid();
    if (m_nDragState == kPending) {
        if (m_hits.empty()) return;
        // With snap on, a small wobble of the press is no drag.
        if (grid && grid->IsSnapOn() && std::abs(x - m_ptDown.x) <= 3 && std::abs(y - m_ptDown.y) <= 3) return;
        m_nDragState = kDragging;
    }
    if (m_nDragState == kBand) {
        // The old band has to be removed with its old corners, so this comes before they change.
        if (m_bandShown) DrawFeedback(window);
        m_band.right = x;
        m_band.bottom = y;
        DrawFeedback(window);
        CEventTool::OnMouseMove(window, flags, x, y);
        return;
    }
    if (m_nDragState != kDragging || m_hits.empty() || !grid || m_pane->GetTrackKey() < 0) return;
    if (flags & kShiftFlag) {
        // The first clear move decides: in time or in value only.
        if (m_moveTime && m_moveValue) {
            // Two pixels since the last move settle the direction, and sideways is tested first.
            // The choice then holds until Shift is let go, because only one of the two flags is
            // still set. For velocities the time flag is off from the start, so there is nothing
            // to decide.
            if (std::abs(x - m_previous.x) >= 2) m_moveValue = FALSE;
            else if (std::abs(y - m_previous.y) >= 2) m_moveTime = FALSE;
        }
    } else {
        m_moveTime = m_pane->GetKind().kind != 0;
        m_moveValue = TRUE;
    }
    const CEventHit& first = m_hits.front();
    LONGLONG timeDelta = 0;
    if (m_moveTime) {
        LONGLONG t = static_cast<LONGLONG>(m_pane->ClientXToTicks(x)) * xtime::kFixedPerTick;
        if (grid->GetSnapTicks() > 1) t = grid->SnapTimeNear(t);
        t = std::max<LONGLONG>(0, t);
        // Snapping applies to the first hit and the others follow by the same distance. If that
        // hit goes from tick 970 to 960, one at 1000 goes to 990, and one at 5 stops at 0.
        timeDelta = t - first.evBefore.GetFixedTicks();
    }
    int value = 0, valueDelta = 0;
    if (valuepane::EventValue(first.evBefore, &value, nullptr)) valueDelta = m_pane->YToValue(y) - value;
    for (CEventHit& hit : m_hits) {
        // Starting from the event before the drag lets a direction that is locked return to its
        // old value.
        hit.evWorking = hit.evBefore;
        if (m_moveValue) {
            int before = 0;
            valuepane::EventValue(hit.evBefore, &before, nullptr);
            SetEventValue(&hit.evWorking, before + valueDelta);
        }
        if (m_moveTime) hit.evWorking.SetFixedTicks(std::max<LONGLONG>(0, hit.evBefore.GetFixedTicks() + timeDelta));
    }
    m_previous = POINT{x, y};
    m_pane->Invalidate(FALSE);
    CEventTool::OnMouseMove(window, flags, x, y);
}

// Writes the working copies into the clips as one undo step. It gives S_FALSE when there is
// nothing to do and E_FAIL when an action is refused, in which case the clips are as before. A
// copy leaves the originals in place and goes ahead even without a move.
HRESULT CValueTool::CommitMove(BOOL copy) {
    CPianoRollView* grid = m_pane->GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    if (m_hits.empty() || !sel) return S_FALSE;
    bool changed = false;
    for (const CEventHit& h : m_hits) {
        int a = 0, b = 0;
        valuepane::EventValue(h.evBefore, &a, nullptr);
        valuepane::EventValue(h.evWorking, &b, nullptr);
        // Times are compared in whole ticks, so a drag that ends within the same tick files no
        // empty step.
        changed = changed || a != b || WholeTicks(h.evBefore.GetFixedTicks()) != WholeTicks(h.evWorking.GetFixedTicks());
    }
    if (!changed && !copy) return S_FALSE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(copy ? kCopyName : kMoveName));
    if (!group) return E_FAIL;
    // The scope must cover the edits and the notices below. OnUpdate asks the grid whether a tool
    // is editing and would otherwise cancel the gesture that is being committed.
    CToolEditScope editing(grid);
    std::vector<const CEventHit*> order;
    for (const CEventHit& h : m_hits) order.push_back(&h);
    // From the highest index down in each clip, so that the others keep their places.
    std::sort(order.begin(), order.end(), [](const CEventHit* a, const CEventHit* b) {
        return a->pStream != b->pStream ? a->pStream < b->pStream : a->nIndex > b->nIndex;
    });
    if (copy) {
        for (const CEventHit* h : order) sel->DeselectStream(h->pStream);
    } else {
        for (const CEventHit* h : order) {
            std::unique_ptr<CUndoAction> remove(CRemoveEvent::Create(sel, h->pStream, h->nIndex, FALSE));
            if (!remove || !group->Add(std::move(remove))) {
                // Reverting also puts back the events removed earlier in this loop, so a refusal
                // halfway loses none.
                group->Revert();
                return E_FAIL;
            }
        }
    }
    std::vector<std::pair<CStream*, LONG>> written;
    for (const CEventHit& h : m_hits) {
        const LONG at = WholeTicks(h.evWorking.GetFixedTicks());
        // The index is looked up when each event's turn comes, since the removals and inserts
        // before it have shifted the clip.
        const LONG index = EventInsertIndex(h.pStream, at);
        std::unique_ptr<CUndoAction> insert(CInsertEvent::Create(sel, h.pStream, index, h.evWorking));
        if (!insert || !group->Add(std::move(insert))) {
            group->Revert();
            return E_FAIL;
        }
        written.emplace_back(h.pStream, index);
    }
    if (!FileUndoGroup(sel, std::move(group))) return E_FAIL;
    sel->Clear();
    for (const auto& [stream, index] : written) sel->SelectEvent(stream, index);
    if (CFenwirthDoc* doc = m_pane->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
    grid->NotifyChanged(m_pane->GetTrackKey());
    return S_OK;
}

void CValueToolSelect::SelectBand(UINT flags) {
    CPianoRollView* grid = m_pane->GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    CPianoRollViewFrame* frame = m_pane->GetFrame();
    CTrack* track = grid ? grid->GetTrack(m_pane->GetTrackKey()) : nullptr;
    if (!sel || !frame || !track) return;
    const RECT r{std::min(m_band.left, m_band.right), std::min(m_band.top, m_band.bottom),
                 std::max(m_band.left, m_band.right), std::max(m_band.top, m_band.bottom)};
    // The band is turned into ticks once, while its rows are turned into values for each event, as
    // events differ in their maximum.
    const LONG t0 = m_pane->ClientXToTicks(r.left), t1 = m_pane->ClientXToTicks(r.right);
    const RECT pane = m_pane->GetPaneRect();
    ForEachEvent(track, [&](CStream* clip, LONG i, const CEvent& e, LONGLONG abs) {
        const LONG at = WholeTicks(abs);
        // The events of a clip come in time order, so the first one past the band ends the clip.
        if (at > t1) return false;
        int value = 0, max = 127;
        if (at < t0 || !frame->IsLaneShown(e) || !valuepane::EventValue(e, &value, &max)) return true;
        // Rows grow downwards, so the band's bottom gives the lowest value. In a pane from 0 to
        // 108, a band from row 54 to 74 takes the values 38 to 64 of 127.
        const int low = valuepane::YToValue(r.bottom, pane, max, false), high = valuepane::YToValue(r.top, pane, max, false);
        if (value < low || value > high) return true;
        // Ctrl toggles what the band covers, while Shift only adds to it.
        if (!sel->IsEventInSelection(clip, i)) sel->SelectEvent(clip, i);
        else if (flags & kCtrlFlag) sel->DeselectEvent(clip, i);
        return true;
    });
    if (CFenwirthDoc* doc = m_pane->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
}

void CValueToolSelect::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    m_moveTime = m_moveValue = TRUE;
    if (!m_bLButtonDown) return;
    if (window) window->KillTimer(kTimer);
    const int state = m_nDragState;
    CPianoRollView* grid = m_pane->GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    if ((state == kBand || state == kDragging) && !(flags & (kCtrlFlag | kShiftFlag)) && sel && state == kBand) sel->Clear();
    if (state == kBand) {
        if (m_bandShown) DrawFeedback(window);
        m_band.right = std::max(0, x);
        m_band.bottom = std::max(0, y);
        SelectBand(flags);
    } else if (state == kDragging && !m_hits.empty()) {
        // Ctrl is read from the keyboard at the release, so the choice between copying and moving
        // can be made late in the drag.
        const BOOL copy = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        if (flags == 0xFFFE) {
            if (CFenwirthDoc* doc = m_pane->GetProjectDocument()) doc->NotifyViews(nullptr, 15, -1);
        } else if (FAILED(CommitMove(copy))) {
            MessageBeep(0);
        }
    }
    m_nDragState = kIdle;
    m_bandShown = FALSE;
    CEventTool::OnLButtonUp(window, flags, x, y);
    m_pane->Invalidate(FALSE);
}

// Leaves the clips alone: the band is taken off the screen and the hits are dropped without a
// commit. The selection made by the press stays.
void CValueToolSelect::Cancel(CWnd* window) {
    if (window) window->KillTimer(kTimer);
    if (m_bandShown) DrawFeedback(window);
    m_bandShown = FALSE;
    m_nDragState = kIdle;
    ClearHits();
    CTool::OnCancelMode(window);
    ReleaseCaptureOf(window);
    m_pane->Invalidate(FALSE);
}

void CValueToolSelect::OnCancelMode(CWnd* window) { Cancel(window); }

// ---- CControllerView ----

IMPLEMENT_DYNCREATE(CControllerView, CView)

BEGIN_MESSAGE_MAP(CControllerView, CView)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KEYDOWN()
    ON_WM_TIMER()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CControllerView::CControllerView() = default;
CControllerView::~CControllerView() = default;

int CControllerView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // A window text a user does not see, but tools looking for the pane do.
    SetWindowText(u"Piano Roll Controllers");
    return 0;
}

CPianoRollViewFrame* CControllerView::GetFrame() const {
    // The cast is there because GetParentFrame is not const. In another kind of frame the result
    // is null, which the callers test for.
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CControllerView*>(this)->GetParentFrame());
}

CPianoRollView* CControllerView::GetGrid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetPianoRollView() : nullptr;
}

CFenwirthDoc* CControllerView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

void CControllerView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // A tool chosen earlier is kept if the initial update comes again.
    if (!m_tool) SetTool(kToolDraw);
}

void CControllerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (hint == kHintNowTime) {
        // Only the line's old and new columns are painted again.
        CPianoRollView* grid = GetGrid();
        LONG ticks = CFenwirthDoc::HintValue(object);
        // A notice without an object carries no time, so the time is asked of the project's seq.
        if (CFenwirthDoc* doc = GetProjectDocument(); !object && doc && doc->GetSeq()) doc->GetSeq()->GetNowTicks(&ticks);
        const LONG x = grid ? grid->LineXAt(ticks) : -1;
        CPianoRollView::InvalidateLineColumns(this, m_nowX, x);
        m_nowX = x;
        return;
    }
    // A change to the tracks from elsewhere (an undo, say) ends a gesture under way.
    const bool tracksChanged = hint == 6 || hint == 15 || hint == 17 || hint == 19;
    if (tracksChanged)
        if (CPianoRollViewFrame* frame = GetFrame(); frame && frame->IsControllerPaneShown()) frame->GatherControllers();
    // The tools' own edits (an erase under way, a commit) leave their gesture alone.
    CPianoRollView* grid = GetGrid();
    // An erase is named separately because its removals send notices between the press and the
    // release.
    const BOOL ownEdit = (grid && grid->IsToolEditing()) || (m_tool && m_tool->IsErasing());
    if (tracksChanged && m_tool && m_tool->IsButtonDown() && !ownEdit && !m_cancelling) {
        // Cancel releases the mouse, which brings OnCaptureChanged and OnCancelMode back into this
        // view. The flag stops that second cancel.
        m_cancelling = TRUE;
        m_tool->Cancel(this);
        m_cancelling = FALSE;
    }
    Invalidate(FALSE);
}

void CControllerView::SetTool(int id) {
    if (m_tool && m_tool->GetToolId() == id) return;
    // Cancelling must come before the tool is replaced. It files an erase under way and clears the
    // feedback, while the tool's destructor would put the erased events back.
    if (m_tool && m_tool->IsButtonDown()) m_tool->Cancel(this);
    m_tool.reset();
    // The scrub tool is not the pane's yet: it leaves the pane without a tool.
    if (id == kToolDraw) m_tool = std::make_unique<CValueToolDraw>(this);
    else if (id == kToolSelect) m_tool = std::make_unique<CValueToolSelect>(this);
    Invalidate(FALSE);
}

RECT CControllerView::GetPaneRect() {
    // Before the window exists the pane is empty. The mapping copes with that: without a band,
    // rows give 0 or the wheel's centre.
    RECT rc{0, 0, 0, 0};
    if (m_hWnd) GetClientRect(&rc);
    return rc;
}

ControllerSpec CControllerView::GetKind() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetControllerSpec() : ControllerSpec{};
}

BOOL CControllerView::IsCurrentKind(const ControllerSpec& kind) {
    const ControllerSpec current = GetKind();
    // Stricter than SameKind on one side: a pane set to one channel takes only kinds of that very
    // channel, while a pane on every channel takes all of them.
    return valuepane::SameKind(kind, current) && (current.channel < 0 || kind.channel == current.channel);
}

int CControllerView::ValueToY(int value) {
    return valuepane::ValueToY(value, GetPaneRect(), valuepane::GetMaxValue(GetKind().kind));
}

int CControllerView::YToValue(int y) {
    const int kind = GetKind().kind;
    return valuepane::YToValue(y, GetPaneRect(), valuepane::GetMaxValue(kind), kind == 1);
}

LONG CControllerView::TicksToClientX(LONGLONG ticks) {
    CPianoRollView* grid = GetGrid();
    return grid ? grid->TicksToClientX(ticks) : 0;
}

LONG CControllerView::ClientXToTicks(LONG x) {
    CPianoRollView* grid = GetGrid();
    return grid ? grid->ClientXToTicks(x) : 0;
}

LONG CControllerView::GetTrackKey() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetCurrentTrack(2) : -1;
}

// ---- edits ----

BOOL CControllerView::EditVelocities(LONG t0, LONG t1, const std::vector<int>& yAtColumn) {
    // Sets the velocities of notes starting from t0 to t1 by the row drawn in their column. A row
    // of -1 leaves the notes of that column alone. It returns FALSE when nothing changed or an
    // edit was refused.
    CPianoRollView* grid = GetGrid();
    CTrack* track = grid ? grid->GetTrack(GetTrackKey()) : nullptr;
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!track || !sel || !history) return FALSE;
    if (t1 < t0) std::swap(t0, t1);
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kDrawVelocitiesName));
    if (!group) return FALSE;
    const RECT pane = GetPaneRect();
    const int count = static_cast<int>(yAtColumn.size());
    CToolEditScope editing(grid);
    BOOL refused = FALSE;
    // A velocity changes in place: the clip keeps its events and their order.
    ForEachEvent(track, [&](CStream* clip, LONG i, const CEvent& e, LONGLONG abs) {
        const LONG at = WholeTicks(abs);
        // Once an edit is refused this also ends each clip that follows, as leaving a clip does
        // not stop the walk.
        if (refused || at > t1) return false;
        if (at < t0 || e.GetKind() != EventKind::NOTE) return true;
        const LONG x = TicksToClientX(at);
        if (x < 0 || x >= count || yAtColumn[static_cast<size_t>(x)] < 0) return true;
        // The lowest velocity drawn is 1, even on the bottom row, because in MIDI a note-on with
        // velocity 0 ends a note.
        const int velocity = std::clamp(valuepane::YToValue(yAtColumn[static_cast<size_t>(x)], pane, 127, false), 1, 127);
        // Unchanged notes get no action, so redrawing the same level leaves the group empty and
        // files nothing.
        if (velocity == e.GetVelocity()) return true;
        // The edit takes the event at its time in the song, as every edit action does.
        CEvent edited;
        clip->GetAbsoluteEventRef(edited, i);
        edited.SetData2(velocity);
        LONG newIndex = -1;
        std::unique_ptr<CUndoAction> modify(CModifyEvent::Create(sel, clip, i, clip, edited, FALSE, &newIndex));
        refused = !modify || !group->Add(std::move(modify));
        return !refused;
    });
    if (refused) {
        group->Revert();
        MessageBeep(0);
        grid->NotifyChanged(GetTrackKey());
        return FALSE;
    }
    // The history gets a plain pointer and owns the group only if it accepts it. Until the release
    // below the group is still ours, so it can be reverted and freed here.
    if (group->IsEmpty() || !history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    grid->NotifyChanged(GetTrackKey());
    Invalidate(FALSE);
    return TRUE;
}

BOOL CControllerView::ApplyColumns(const std::vector<int>& columns, int minColumn, int maxColumn) {
    // Turns the stroke's entries into rows: 0 becomes -1 for an undrawn column, and 1 becomes row
    // 0.
    std::vector<int> ys(columns.size(), -1);
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] != 0) ys[c] = columns[c] - 1;
    if (GetKind().kind != 0) return EditControllers(minColumn, maxColumn, ys);
    // The notes from the stroke's first column to its last: the ticks those columns begin at.
    const LONG t0 = ClientXToTicks(minColumn), t1 = ClientXToTicks(maxColumn + 1) - 1;
    // Zoomed in far enough, two neighbouring columns begin at the same tick and t1 would fall
    // before t0. The larger of the two keeps that one tick.
    return EditVelocities(t0, std::max(t0, t1), ys);
}

BOOL CControllerView::ApplyLine(POINT from, POINT to) {
    const RECT pane = GetPaneRect();
    const int width = std::max<LONG>(0, pane.right - pane.left);
    // Only the range of columns is cut to the pane. The rows still come from the line's real ends,
    // so cutting does not change its slope.
    const int xa = std::clamp<int>(std::min(from.x, to.x), 0, std::max(0, width - 1));
    const int xb = std::clamp<int>(std::max(from.x, to.x), 0, std::max(0, width - 1));
    std::vector<int> ys(static_cast<size_t>(width), -1);
    for (int x = xa; x <= xb && x < width; ++x)
        ys[static_cast<size_t>(x)] = valuepane::LineInterpolate(x, from.x, to.x, from.y, to.y);
    if (GetKind().kind != 0) return EditControllers(xa, xb, ys);
    const LONG t0 = ClientXToTicks(xa), t1 = ClientXToTicks(xb + 1) - 1;
    return EditVelocities(t0, std::max(t0, t1), ys);
}

// Replaces the kind's events over a range of columns with those of the drawn rows. The old events
// go from the track's clips wherever they are in that time, while the new ones go into a single
// clip.
BOOL CControllerView::EditControllers(int xa, int xb, const std::vector<int>& yAtColumn) {
    CPianoRollView* grid = GetGrid();
    const LONG key = GetTrackKey();
    CTrack* track = grid ? grid->GetTrack(key) : nullptr;
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    const ControllerSpec kind = GetKind();
    if (!track || !sel || xb < xa || kind.kind == 0) return FALSE;
    const LONG t0 = ClientXToTicks(xa), t1 = ClientXToTicks(xb);
    // The clip the new values go into; a track without clips takes none.
    CStream* target = grid->ClipForNewNote(key, t0);
    if (!target) {
        MessageBeep(0);
        return FALSE;
    }
    int channel = kind.channel;
    // A pane on every channel has none to write with, so the track's own channel is used, or 0
    // when that is negative.
    if (channel < 0) channel = std::max<LONG>(0, track->GetStrip().GetChannel());
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kDrawControllersName));
    if (!group) return FALSE;
    CToolEditScope editing(grid);
    // The old events are removed before the new ones are known to fit, so a failure has to put
    // them back and have the grid repainted.
    auto fail = [&]() {
        group->Revert();
        MessageBeep(0);
        grid->NotifyChanged(key);
        return FALSE;
    };
    // The kind's events in the stroke's time go first.
    BOOL refused = FALSE;
    // Velocities have been ruled out above, since this removal would have to delete notes.
    RemoveCurrentKind(track, t0, t1, group.get(), &refused);
    if (refused) return fail();
    // Then one event per change of row: a level stretch is one event.
    const RECT pane = GetPaneRect();
    const int max = valuepane::GetMaxValue(kind.kind);
    int lastY = -1;
    for (int x = std::max(0, xa); x <= xb && x < static_cast<int>(yAtColumn.size()); ++x) {
        const int y = yAtColumn[static_cast<size_t>(x)];
        // An undrawn column does not reset lastY, so a gap inside a level adds no event. Rows 50,
        // 50, 48 give two events, at the first and third column.
        if (y < 0 || y == lastY) continue;
        lastY = y;
        // YToValue already centres the middle of the band. The test that follows widens this in
        // values: 8128 to 8256 become 8192, so the wheel is easily brought to rest.
        int value = valuepane::YToValue(y, pane, max, kind.kind == 1);
        // Near the wheel's centre is the centre.
        if (kind.kind == 1 && std::abs(value - 8192) <= 64) value = 8192;
        CEvent e = valuepane::MakeEvent(kind, channel, value);
        const LONG at = ClientXToTicks(x);
        e.SetTicks(at);
        // The index is searched anew for each event, as the ones inserted before it are in the
        // clip already.
        std::unique_ptr<CUndoAction> insert(CInsertEvent::Create(sel, target, EventInsertIndex(target, at), e));
        if (!insert || !group->Add(std::move(insert))) return fail();
    }
    const BOOL filed = FileUndoGroup(sel, std::move(group));
    // Drawing into a hidden lane shows it, or the new events would not be seen.
    if (CPianoRollViewFrame* frame = GetFrame()) frame->ShowLane(kind);
    grid->NotifyChanged(key);
    Invalidate(FALSE);
    return filed;
}

// Finds the first controller marker under the point, going by clip and then by time. Velocities
// are not hit here. The out values stay untouched when FALSE is returned, and any of them may be
// null.
BOOL CControllerView::HitMarker(int x, int y, CStream** stream, LONG* index, ControllerSpec* kind, BOOL currentOnly) {
    CPianoRollView* grid = GetGrid();
    CPianoRollViewFrame* frame = GetFrame();
    CTrack* track = grid ? grid->GetTrack(GetTrackKey()) : nullptr;
    if (!track || !frame) return FALSE;
    const RECT pane = GetPaneRect();
    BOOL found = FALSE;
    ForEachEvent(track, [&](CStream* clip, LONG i, const CEvent& e, LONGLONG abs) {
        ControllerSpec k;
        if (found) return false;
        if (!valuepane::KindOfEvent(e, &k) || k.kind == 0 || !frame->IsLaneShown(e)) return true;
        if (currentOnly && !IsCurrentKind(k)) return true;
        const LONG ex = TicksToClientX(WholeTicks(abs));
        // Markers extend to the right of their time, so an event starting beyond the point cannot
        // be hit, nor can the later ones in its clip.
        if (ex > x) return false;
        int value = 0, max = 127;
        valuepane::EventValue(e, &value, &max);
        const int vy = valuepane::ValueToY(value, pane, max);
        // The box follows the marker's drawn head, 6 pixels wide, with a pixel more at the top and
        // bottom. A marker at column 100 and row 54 takes columns 100 to 105 and rows 50 to 57.
        // Keep this in step with DrawValueWith.
        if (x >= ex && x < ex + 6 && y >= vy - 4 && y < vy + 4) {
            if (stream) *stream = clip;
            if (index) *index = i;
            if (kind) *kind = k;
            found = TRUE;
        }
        return !found;
    });
    if (found) return TRUE;
    return FALSE;
}

CUndoComposite* CControllerView::NewEraseGroup() { return new (std::nothrow) CUndoComposite(kEraseName); }

BOOL CControllerView::FileEraseGroup(std::unique_ptr<CUndoComposite> group) {
    CPianoRollView* grid = GetGrid();
    if (!group) return FALSE;
    // A press that erased nothing leaves no empty step in the undo list.
    if (group->IsEmpty()) return FALSE;
    return FileUndoGroup(grid ? grid->GetSelection() : nullptr, std::move(group));
}

// Adds a removal to the group for each event of the current kind from t0 to t1. The result tells
// whether one was met, even if its removal was refused. The refused flag is only ever set, so the
// caller must start it as FALSE.
BOOL CControllerView::RemoveCurrentKind(CTrack* track, LONG t0, LONG t1, CUndoComposite* group, BOOL* refused) {
    CPianoRollView* grid = GetGrid();
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    BOOL met = FALSE;
    if (!sel || !track || !group) return FALSE;
    // From the highest index down in each clip, so that the indexes still to come hold.
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = clip ? clip->GetEventCount() - 1 : -1; i >= 0; --i) {
            LONGLONG abs = 0;
            CEvent* e = clip->GetEventAt(i, &abs);
            const LONG at = WholeTicks(abs);
            // The walk goes back in time, so the first event before t0 ends the clip, while later
            // ones than t1 are merely passed over.
            if (at < t0) break;
            ControllerSpec k;
            if (!e || at > t1 || !valuepane::KindOfEvent(*e, &k) || k.kind == 0 || !IsCurrentKind(k)) continue;
            met = TRUE;
            std::unique_ptr<CUndoAction> remove(CRemoveEvent::Create(sel, clip, i, FALSE));
            if (!remove || !group->Add(std::move(remove))) {
                *refused = TRUE;
                return met;
            }
        }
    }
    return met;
}

BOOL CControllerView::EraseRange(LONG t0, LONG t1, CUndoComposite* group) {
    CPianoRollView* grid = GetGrid();
    const LONG key = GetTrackKey();
    CTrack* track = grid ? grid->GetTrack(key) : nullptr;
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    const ControllerSpec kind = GetKind();
    // Velocities are never erased, as that would mean removing their notes.
    if (!track || !sel || !group || kind.kind == 0) return FALSE;
    // The pointer can go left, in which case the new time is the earlier one.
    if (t1 < t0) std::swap(t0, t1);
    CToolEditScope editing(grid);
    BOOL refused = FALSE;
    const BOOL met = RemoveCurrentKind(track, t0, t1, group, &refused);
    if (refused) MessageBeep(0);
    if (met) {
        grid->NotifyChanged(key);
        Invalidate(FALSE);
    }
    return met;
}

// ---- drawing ----

void CControllerView::ValueBar(const RECT& pane, const CEvent& e, int* top, int* bottom) {
    ControllerSpec k;
    *top = *bottom = 0;
    if (!valuepane::KindOfEvent(e, &k)) return;
    int value = 0, max = 127;
    valuepane::EventValue(e, &value, &max);
    const bool wheel = k.kind == 1, pedal = k.kind == 3 && k.number == 64;
    // A value that draws a ring stands no bar.
    if ((wheel && value == 8192) || (!wheel && !pedal && value == 0)) return;
    // The wheel's bar stands on the middle of the pane, as its centre is its rest, and the other
    // kinds stand on the row of value 0. DrawValueWith works this out in the same way and has to
    // match.
    const int baseline = wheel ? std::max<LONG>(0, (pane.top + pane.bottom) / 2) : pane.bottom - 4;
    const int vy = valuepane::ValueToY(value, pane, max);
    *top = std::min(vy, baseline);
    *bottom = std::max(vy, baseline);
}

// Makes its own pen and brushes for a single event. DrawControllers uses it for the few events
// under a drag and keeps its tools between events for the rest.
void CControllerView::DrawValue(HDC dc, const RECT& pane, const CEvent& e, LONGLONG fixedTicks, COLORREF fill,
                                COLORREF penColour, COLORREF brushColour) {
    HPEN pen = CreatePen(PS_SOLID, 1, penColour);
    HBRUSH brush = CreateSolidBrush(brushColour), bar = CreateSolidBrush(fill);
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    DrawValueWith(dc, pane, e, fixedTicks, bar);
    // The old tools go back first, because GDI does not delete a pen or brush that is still
    // selected.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(bar);
}

// The head is drawn with the pen and brush the caller has selected into dc, and only the bar's
// brush is passed in. Events wholly outside the pane are skipped.
void CControllerView::DrawValueWith(HDC dc, const RECT& pane, const CEvent& e, LONGLONG fixedTicks, HBRUSH bar) {
    ControllerSpec k;
    if (!valuepane::KindOfEvent(e, &k)) return;
    const LONG x = TicksToClientX(WholeTicks(fixedTicks));
    if (x > pane.right || x + 6 < pane.left) return;
    int value = 0, max = 127;
    valuepane::EventValue(e, &value, &max);
    const bool wheel = k.kind == 1, pedal = k.kind == 3 && k.number == 64;
    const int baseline = wheel ? std::max<LONG>(0, (pane.top + pane.bottom) / 2) : pane.bottom - 4;
    const int vy = valuepane::ValueToY(value, pane, max);
    // A wheel at its centre and a value of 0 would give a bar without height. A pedal at 0 is left
    // out of this, as its triangle shows the state by its direction.
    if ((wheel && value == 8192) || (!wheel && !pedal && value == 0)) {
        // Nothing to stand: a small ring on the baseline.
        Ellipse(dc, x - 2, baseline - 2, x + 2, baseline + 2);
        return;
    }
    const RECT r{x, std::min(vy, baseline), x + 2, std::max(vy, baseline)};
    FillRect(dc, &r, bar);
    if (pedal) {
        // Rows grow downwards, so from 64 up the triangle points down and below 64 it points up.
        // With the value on row 54, a pedal held has its flat side on row 51 and its tip on row
        // 57.
        const int a = value < 64 ? vy + 3 : vy - 3, b = value < 64 ? vy - 3 : vy + 3;
        const POINT tri[] = {{x, a}, {x + 6, a}, {x + 3, b}, {x, a}};
        Polygon(dc, tri, 4);
    } else {
        Rectangle(dc, x, vy - 3, x + 6, vy + 3);
    }
}

// Draws one track's controller events. For the current track (front) the edited kind is drawn
// stronger and dragged events follow the pointer, while other tracks are drawn without either.
void CControllerView::DrawControllers(HDC dc, const RECT& pane, LONG key, BOOL front) {
    CPianoRollView* grid = GetGrid();
    CPianoRollViewFrame* frame = GetFrame();
    CTrack* track = grid ? grid->GetTrack(key) : nullptr;
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    if (!track || !frame) return;
    const BOOL dragging = front && m_tool && m_tool->IsDraggingHits();
    // Of the events one pixel column holds in one colour, only the last is drawn whole; the
    // others' bars are one fill down the column from the farthest of them, so a dense lane costs
    // about a fill per column.
    struct Column {
        BOOL pending = FALSE;
        LONG x = 0;
        int colour = -1, top = 0, bottom = 0;
        CEvent event;
        LONGLONG abs = 0;
    } column;
    // The pen, brush and bar fill of one colour, made again only when the colour changes.
    struct Paints {
        int colour = -1;
        HPEN pen = nullptr;
        HBRUSH brush = nullptr, bar = nullptr;
        void Free() {
            if (pen) DeleteObject(pen);
            if (brush) DeleteObject(brush);
            if (bar) DeleteObject(bar);
            pen = nullptr;
            brush = bar = nullptr;
        }
    } paints;
    HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN), oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
    const auto flush = [&] {
        if (!column.pending) return;
        // Neighbouring events mostly differ in place, not colour, so the tools are kept until the
        // colour changes. They are deselected before Free deletes them.
        if (paints.colour != column.colour) {
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            paints.Free();
            paints.colour = column.colour;
            // The colour's kind, whether it is the current kind, whether selected.
            const COLORREF base = kKindColours[column.colour / 4], light = LightenColor(base, 0.75);
            const bool current = (column.colour & 2) != 0, selected = (column.colour & 1) != 0;
            // For the current kind the selected outline is darker than the base. For the others
            // the selected outline is the base itself and the plain one is light, so selection
            // shows in both.
            paints.pen = CreatePen(PS_SOLID, 1, current ? (selected ? DarkenColor(base, 0.5) : base) : (selected ? base : light));
            paints.brush = CreateSolidBrush(current ? LightenColor(base, 0.3) : LightenColor(base, 0.85));
            paints.bar = CreateSolidBrush(current ? base : light);
            SelectObject(dc, paints.pen);
            SelectObject(dc, paints.brush);
        }
        if (column.bottom > column.top) {
            const RECT r{column.x, column.top, column.x + 2, column.bottom};
            FillRect(dc, &r, paints.bar);
        }
        DrawValueWith(dc, pane, column.event, column.abs, paints.bar);
        column.pending = FALSE;
    };
    // A marker that starts left of the pane still reaches 6 pixels into it, so the walk begins 7
    // pixels earlier.
    const LONG from = std::max<LONG>(0, grid->ClientXToTicks(pane.left - 7));
    // Read once, since asking the frame for it for every event would be costly in a dense lane.
    const ControllerSpec currentKind = GetKind();
    ForEachEventFrom(track, from, [&](CStream* clip, LONG i, const CEvent& e, LONGLONG abs) {
        ControllerSpec k;
        if (!valuepane::KindOfEvent(e, &k) || k.kind == 0 || !frame->IsLaneShown(e)) return true;
        const LONG x = grid->TicksToClientX(WholeTicks(abs));
        if (x > pane.right) return false;
        // Events under a drag are drawn from their working copies.
        if (dragging && m_tool->HasHit(clip, i)) return true;
        const BOOL selected = sel && sel->IsEventInSelection(clip, i);
        const BOOL current = front && valuepane::SameKind(k, currentKind) &&
                             (currentKind.channel < 0 || k.channel == currentKind.channel);
        // Packs the colour index, the current kind and the selection into one number, which flush
        // takes apart again. Colour index 6, current and selected, gives 6 * 4 + 2 + 1 = 27.
        const int colour = ColourIndex(k) * 4 + (current ? 2 : 0) + (selected ? 1 : 0);
        // The bar of the event drawn before in this column, kept as the column's extent.
        int top = 0, bottom = 0;
        if (column.pending && column.x == x && column.colour == colour) {
            ValueBar(pane, column.event, &top, &bottom);
            column.top = std::min(column.top, top);
            column.bottom = std::max(column.bottom, bottom);
        } else {
            flush();
            // The extent starts upside down, so a column with a single event gets no extra fill.
            column.top = pane.bottom;
            column.bottom = pane.top;
        }
        column.pending = TRUE;
        column.x = x;
        column.colour = colour;
        column.event = e;
        column.abs = abs;
        return true;
    });
    // The last column is still waiting when the walk ends.
    flush();
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    paints.Free();
    // The dragged events come last so that they lie over everything else. They are drawn at the
    // time and value they would get on release.
    if (dragging)
        for (const CEventHit& hit : m_tool->m_hits)
            DrawValue(dc, pane, hit.evWorking, hit.evWorking.GetFixedTicks(), kHitColour, kHitColour, kHitColour);
}

void CControllerView::DrawVelocities(HDC dc, const RECT& pane) {
    CPianoRollView* grid = GetGrid();
    const LONG key = GetTrackKey();
    CTrack* track = grid ? grid->GetTrack(key) : nullptr;
    CPianoRollViewFrame* frame = GetFrame();
    if (!track || !frame || !frame->IsTrackShown(key)) return;
    int width = SolidBarWidth();
    // Low note rows mean a dense view, so the bar loses a pixel, going from 2 to 1 for instance.
    // This depends on the note grid's row height, not on the pane's.
    if (AutoshrinkBars() && width > 1 && grid->GetRowHeight() < 5) --width;
    const COLORREF colour = LightenColor(grid->GetTrackColor(key), 0.2);
    const int baseline = pane.bottom - 4;
    // Notes starting in one column make one bar, as tall as the loudest of them.
    LONG columnX = 0;
    // A top of -1 means no bar is waiting.
    int columnTop = -1;
    HBRUSH brush = CreateSolidBrush(colour);
    const auto flush = [&] {
        if (columnTop >= 0) {
            const RECT r{columnX, columnTop, columnX + width, std::max(columnTop, baseline)};
            FillRect(dc, &r, brush);
        }
        columnTop = -1;
    };
    // Begins one bar's width before the pane, so that a bar cut by the left edge is still drawn.
    ForEachEventFrom(track, std::max<LONG>(0, grid->ClientXToTicks(pane.left - width - 1)),
                     [&](CStream*, LONG, const CEvent& e, LONGLONG abs) {
        if (e.GetKind() != EventKind::NOTE) return true;
        const LONG x = grid->TicksToClientX(WholeTicks(abs));
        if (x > pane.right) return false;
        if (x + width < pane.left) return true;
        const int top = valuepane::ValueToY(e.GetVelocity(), pane, 127);
        if (columnTop >= 0 && x == columnX) {
            // The smaller row is the higher bar, that is the louder note.
            columnTop = std::min(columnTop, top);
            return true;
        }
        flush();
        columnX = x;
        columnTop = top;
        return true;
    });
    flush();
    DeleteObject(brush);
}

// Paints from back to front: rules, other tracks, the current track, the stroke under way and the
// now line. A pane of 3 pixels or less gets only its ground.
void CControllerView::OnDraw(CDC* pDC) {
    const RECT pane = GetPaneRect();
    HDC dc = pDC->GetSafeHdc();
    Fill(dc, pane, kPaneBackground);
    CPianoRollView* grid = GetGrid();
    if (!grid || pane.bottom - pane.top <= 3) return;
    // Beat rules under the bars, the band's edges across the pane.
    HPEN beat = CreatePen(PS_SOLID, 0, kBeatLine), band = CreatePen(PS_SOLID, 0, kBandLine);
    HGDIOBJ old = SelectObject(dc, beat);
    // The note grid's rules: at the frame's grid-line step, at quarters where that is too close.
    LONG step = GetFrame() ? GetFrame()->GetGridLineStep() : 960;
    if (grid->TicksToX(step) <= 3) step = 960;
    // When quarters too are 3 pixels apart or less, no rules are drawn. Otherwise the first is the
    // multiple of the step at or before the left edge: from tick 2500 with a step of 960 it starts
    // at 1920.
    if (grid->TicksToX(step) > 3)
        for (LONG t = std::max<LONG>(0, ClientXToTicks(0) / step * step), end = ClientXToTicks(pane.right) + 1; t <= end;
             t += step) {
            const LONG x = TicksToClientX(t);
            Line(dc, x, pane.top, x, pane.bottom);
        }
    SelectObject(dc, band);
    // These two rows are where ValueToY puts the maximum and 0, so they show the limits of what
    // can be drawn.
    Line(dc, pane.left, pane.top + 4, pane.right, pane.top + 4);
    Line(dc, pane.left, pane.bottom - 4, pane.right, pane.bottom - 4);
    SelectObject(dc, old);
    DeleteObject(beat);
    DeleteObject(band);
    // The other drawn tracks' values in light colours, then the current track's over them.
    if (CPianoRollViewFrame* frame = GetFrame()) {
        const LONG current = GetTrackKey();
        const std::vector<LONG>& shown = frame->GetShownTracks();
        // Going backwards draws the first track in the list last, on top of the others. The
        // current track is left out, as it follows below.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (*it != current && frame->GetDrawnTracks().count(*it)) DrawControllers(dc, pane, *it, FALSE);
        // The frame answers for an event, so an empty note is made to ask whether the velocity
        // lane is shown.
        if (frame->IsLaneShown(CEvent(EventKind::NOTE))) DrawVelocities(dc, pane);
        if (current >= 0 && frame->GetDrawnTracks().count(current)) DrawControllers(dc, pane, current, TRUE);
    }
    // The stroke under way, column by column from the bottom.
    if (const std::vector<int>* stroke = m_tool ? m_tool->GetFreehandColumns() : nullptr) {
        HPEN pen = CreatePen(PS_SOLID, 0, kStrokeColour);
        old = SelectObject(dc, pen);
        const std::vector<int>& columns = *stroke;
        for (size_t x = 0; x < columns.size(); ++x)
            if (columns[x] != 0) Line(dc, static_cast<int>(x), pane.bottom, static_cast<int>(x), columns[x] + 1);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    // The now line last, as the note grid draws it.
    m_nowX = grid->NowLineX();
    // The line is left out while a gesture is under way. Its column is remembered all the same,
    // because OnUpdate repaints that column when the time moves on.
    if (!(m_tool && m_tool->IsButtonDown())) CPianoRollView::DrawNowLine(dc, m_nowX, pane);
}

// ---- mouse and keys ----

void CControllerView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The row of a value depends on the height of the pane, so a new size moves every marker and
    // all of it is painted.
    Invalidate(FALSE);
}

void CControllerView::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    CPianoRollView* grid = GetGrid();
    // When editing is not allowed the tool never sees the press. Its later moves then find no
    // button down and change nothing.
    if (!grid || !grid->CanEdit()) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    m_pressX = point.x;
    if (m_tool) m_tool->OnLButtonDown(this, flags, point.x, point.y);
}

void CControllerView::OnMouseMove(UINT flags, CPoint point) {
    // While the note grid drags its notes, the move is the grid's.
    CPianoRollView* grid = GetGrid();
    if (grid && grid->GetTool() && grid->GetTool()->IsButtonDown()) return;
    if (m_tool) m_tool->OnMouseMove(this, flags, point.x, point.y);
}

void CControllerView::OnLButtonUp(UINT flags, CPoint point) {
    // A click of the select tool moves the now time there, as in the note grid; a cancelled
    // gesture has forgotten its press (the tool's own release of the mouse cancels nothing).
    const LONG press = m_pressX;
    // Cleared before the tool's release, which may give up the mouse and reach OnCancelMode. The
    // local copy keeps the press for the test below.
    m_pressX = -1;
    if (m_tool) m_tool->OnLButtonUp(this, flags, point.x, point.y);
    CPianoRollView* grid = GetGrid();
    // Less than 2 pixels between press and release is a click, so a band or drag that went
    // sideways does not move the now time.
    if (grid && press >= 0 && GetToolId() == kToolSelect && std::abs(point.x - press) < 2) grid->LocateAt(point.x);
}

void CControllerView::OnCancelMode() {
    m_pressX = -1;
    // The flag matters when Cancel itself releases the mouse: the message that follows comes back
    // here and must not cancel twice.
    if (m_tool && m_tool->IsButtonDown() && !m_cancelling) {
        m_cancelling = TRUE;
        m_tool->Cancel(this);
        m_cancelling = FALSE;
    }
}

void CControllerView::OnCaptureChanged(CWnd* other) {
    // Losing the mouse to another window ends the gesture, since its release would never arrive
    // here.
    if (other != this) OnCancelMode();
}

void CControllerView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Escape is used up only while a gesture is under way. At other times it goes on to the base
    // class.
    if (key == VK_ESCAPE && m_tool && m_tool->IsButtonDown()) {
        OnCancelMode();
        return;
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CControllerView::OnTimer(UINT_PTR id) {
    if (m_tool) m_tool->OnTimer(this, id);
    // Timers fire once: the tool has had its tick, and leaving the timer running would call it
    // again every interval.
    KillTimer(id);
}

BOOL CControllerView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    // A tool without a cursor of its own, and the window's borders, get the default handling.
    if (hitTest == HTCLIENT && m_tool && m_tool->GetOwnCursor()) {
        ::SetCursor(m_tool->GetOwnCursor());
        return TRUE;
    }
    return CView::OnSetCursor(window, hitTest, message);
}

// ---- CControllerScaleView ----

IMPLEMENT_DYNCREATE(CControllerScaleView, CView)

BEGIN_MESSAGE_MAP(CControllerScaleView, CView)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CControllerScaleView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(FALSE); }

void CControllerScaleView::OnDraw(CDC* pDC) {
    RECT rc;
    GetClientRect(&rc);
    HDC dc = pDC->GetSafeHdc();
    Fill(dc, rc, GetSysColor(COLOR_BTNFACE));
    auto* frame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
    if (!frame || !frame->IsControllerPaneShown()) return;
    // The scale measures the pane beside it: the same height, so the same rows.
    RECT pane = rc;
    // Rows are computed from the pane's rectangle and not from this window's, so that each label
    // stands beside its value.
    if (CControllerView* view = frame->GetControllerView()) pane = view->GetPaneRect();
    const int kind = frame->GetControllerSpec().kind;
    const bool wheel = kind == 1;
    // Labels stand at quarters of the scale: 32, 64 and 96 for 7-bit kinds. For the wheel these
    // are 4096, 8192 and 12288, shown as -4096, 0 and 4096 because it is counted from its centre.
    const int max = valuepane::GetMaxValue(kind), step = (max + 1) / 4;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int h = std::max<int>(1, tm.tmHeight);
    auto label = [&](int value, int y, int align) {
        CString text;
        text.Format(u"%d ", value);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
        // A negative align hangs the text from y, a positive one stands it on y, and 0 centres it.
        // The space at the end of the format keeps the digits off the right edge.
        int top = align < 0 ? y : align > 0 ? y - h : y - h / 2;
        top = std::max(1, top);
        TextOutW(dc, rc.right - 1 - size.cx, top, text.GetString(), text.GetLength());
    };
    int lastY = rc.bottom;
    for (int v = step; v < max; v += step) {
        const int y = valuepane::ValueToY(v, pane, max);
        if (y < 20) break;
        // A label needs 20 rows clear of the one below it, and the top 20 rows stay free for the
        // maximum. In a pane from 0 to 108 the rows are 79, 54 and 29, so all three are drawn.
        if (y < lastY - 20) {
            label(wheel ? v - 8192 : v, y, 0);
            lastY = y;
        }
    }
    // Below this height the two end labels would run into each other, so a low pane shows neither.
    if (rc.bottom > 25) {
        label(wheel ? 8191 : max, rc.top, -1);
        label(wheel ? -8192 : 0, rc.bottom, 1);
    }
    SelectObject(dc, oldFont);
}
