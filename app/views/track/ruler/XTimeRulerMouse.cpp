// The time ruler's mouse, keys and menu: a click in the scale sets the now time and a drag there
// selects time on the tracks; in the flag band the markers, the loop ends and the now marker are
// dragged, and the punch range's ends; Ctrl adds a marker, Delete removes one, and a plain click
// selects the time between markers.
#include <algorithm>
#include <cstdlib>

#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "app/views/ruler/RulerFlags.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoGroups.h"
#include "foundation/WindowUtil.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/bars/SplitterWndEx.h"
#include "ui/framework/KeptKeys.h"

using namespace rulerscale;

namespace {

// The ruler's own pointer pictures are not in the resource library: system cursors stand in.
enum RulerCursor { kFlagBand, kPressMarker, kNewMarker, kLoopFlag, kMoveMarker, kPunchFlag, kNowFlag, kOverFlag };

// Several kinds share a picture. Cursors loaded with a null instance are shared system objects, so
// they must not be destroyed.
HCURSOR LoadRulerCursor(RulerCursor which) {
    switch (which) {
    case kFlagBand: return LoadCursorW(nullptr, IDC_UPARROW);
    case kPressMarker:
    case kOverFlag: return LoadCursorW(nullptr, IDC_HAND);
    case kNewMarker: return LoadCursorW(nullptr, IDC_CROSS);
    case kMoveMarker: return LoadCursorW(nullptr, IDC_SIZEALL);
    case kLoopFlag:
    case kPunchFlag:
    case kNowFlag: return LoadCursorW(nullptr, IDC_SIZEWE);
    }
    return LoadCursorW(nullptr, IDC_ARROW);
}

// The high bit means the key is down; the low bit is only the toggle state and is masked off.
bool KeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The flag drags that show a line where the flag will land.
bool IsLineDrag(int state) { return state == 3 || state == 5 || state == 7 || state == 9; }

}  // namespace

CMarkerMap* CXTimeRulerView::GetMarkers() const {
    CSeq* seq = GetProject();
    return seq ? seq->GetMarkerMap() : nullptr;
}

// Without a transport, or with an application object of another class, the answer is FALSE and
// edits go ahead as if stopped.
BOOL CXTimeRulerView::TransportRunning() const {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

BOOL CXTimeRulerView::TransportRecording() const {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsRecording() ? TRUE : FALSE;
}

// ---- Hit tests ----

BOOL CXTimeRulerView::FlagBandTime(CPoint point, LONGLONG* t) const {
    // The sign is tested separately because integer division rounds toward zero: y = -5 with a
    // height of 20 would otherwise count as band 0. Such a point leaves *t unwritten, while a
    // point outside the visible span has already set it.
    if (point.y < 0 || point.y / GetBandHeight() != 0) return FALSE;
    *t = TimeAtX(point.x);
    return *t >= m_origin && *t <= m_origin + PixelToTime(GetClientWidth());
}

BOOL CXTimeRulerView::HitTestNowMarker(CPoint point) {
    LONGLONG t = 0;
    CSeq* seq = GetProject();
    if (!seq || !FlagBandTime(point, &t)) return FALSE;
    const LONGLONG at = seq->GetPlayStartTime();
    // The reach extends only to the right of the time, as the flag's head does: two character
    // widths, so 12 pixels when a character is 6 wide.
    return at <= t && t <= at + PixelToTime(2 * GetCharWidth());
}

BOOL CXTimeRulerView::HitTestMarker(CPoint point) {
    LONGLONG t = 0;
    CMarkerMap* markers = GetMarkers();
    if (!markers || !FlagBandTime(point, &t)) return FALSE;
    const LONGLONG reach = PixelToTime(2 * GetCharWidth());
    for (LONG i = 0; i < markers->GetCount(); ++i) {
        const LONGLONG m = markers->GetMarkerTicks(markers->GetMarker(i));
        // Markers are taken to be in time order, so the first one past the point ends the search.
        if (m > t) break;
        if (t <= m + reach) return TRUE;
    }
    return FALSE;
}

BOOL CXTimeRulerView::HitTestLoopFlag(CPoint point) {
    LONGLONG t = 0;
    if (!FlagBandTime(point, &t)) return FALSE;
    const int end = rulerflags::HitLoopFlag(GetProject(), t, PixelToTime(2 * GetCharWidth()));
    // A hit has a side effect: it records which end was hit, for MoveLoopEnd to use on release. A
    // miss leaves the old value, so callers that only probe must clear it afterwards, as
    // OnMouseMove does.
    if (end) m_rangeEnd = end;
    return end != 0;
}

BOOL CXTimeRulerView::HitTestPunchFlag(CPoint point) {
    LONGLONG t = 0;
    if (!FlagBandTime(point, &t)) return FALSE;
    // The reach here is one character width, half that of the other flags.
    const int end = rulerflags::HitPunchFlag(GetProject(), t, PixelToTime(GetCharWidth()));
    if (end) m_rangeEnd = end;
    return end != 0;
}

// ---- Edits ----

void CXTimeRulerView::AddMarkerAt(LONGLONG t) {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers) return;
    MarkerEntry copied;
    // A valid m_markerIndex means that an existing marker was pressed, and its entry serves as the
    // model for the new one. The value -1, set by a Ctrl press on an empty spot, asks for a marker
    // without a model.
    const BOOL copy = m_markerIndex >= 0 && m_markerIndex < markers->GetCount();
    if (copy) copied = markers->GetMarker(m_markerIndex);
    InsertMarkerAt(doc, t, copy ? &copied : nullptr, TransportRunning(), this);
}

void CXTimeRulerView::MoveMarkerTo(LONGLONG t) {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers || m_markerIndex < 0 || m_markerIndex >= markers->GetCount()) return;
    MarkerEntry entry = markers->GetMarker(m_markerIndex);
    // The new time goes into a local copy, which ModifyMarkerUndoable then puts in place as an
    // undoable step. The views are told only if that succeeds.
    markers->SetMarkerTime(&entry, t);
    if (ModifyMarkerUndoable(doc->GetSelection(), m_markerIndex, entry)) doc->NotifyViews(nullptr, 1, -1);
}

void CXTimeRulerView::DeleteMarker(LONG index) {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers || index < 0 || index >= markers->GetCount()) return;
    if (RemoveMarkerUndoable(doc->GetSelection(), index)) doc->NotifyViews(nullptr, 1, -1);
}

void CXTimeRulerView::EditMarkerAt(LONGLONG t) {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers || markers->GetCount() == 0) return;
    const LONG index = markers->FindMarkerAtTicks(t);
    MarkerEntry entry = markers->GetMarker(index);
    // A FALSE return from the dialog leaves here before any undo step is made.
    if (!EditMarker(markers, &entry, GetProject(), this)) return;
    if (ModifyMarkerUndoable(doc->GetSelection(), index, entry)) doc->NotifyViews(nullptr, 1, -1);
}

void CXTimeRulerView::MoveLoopEnd(LONGLONG t) {
    CSeq* seq = GetProject();
    if (!seq) return;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    const LoopDrop drop = DropLoopEnd(loop.m_loopStart, loop.m_loopEnd, m_rangeEnd, t);
    // DropLoopEnd may choose the other end when both ends coincide, so its choice is stored back.
    m_rangeEnd = drop.rangeEnd;
    rulerflags::ApplyLoop(GetProjectDocument(), drop.start, drop.end);
}

void CXTimeRulerView::MovePunchEnd(LONGLONG t) {
    CSeq* seq = GetProject();
    // The punch range stays fixed during recording. The test is repeated on release because
    // recording may have begun since the button went down.
    if (!seq || TransportRecording()) return;
    const LoopDrop drop = DropPunchEnd(seq->GetFromTime(), seq->GetThruTime(), m_rangeEnd, std::max<LONGLONG>(t, 0));
    m_rangeEnd = drop.rangeEnd;
    rulerflags::ApplyPunch(GetProjectDocument(), drop.start, drop.end, drop.rangeEnd == 2);
}

void CXTimeRulerView::OnPunchToSelection() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || TransportRecording() || sel->GetThru() <= sel->GetFrom()) return;
    if (ModifyRecordRangeUndoable(sel, sel->GetFrom(), sel->GetThru(), FALSE)) doc->NotifyViews(nullptr, 1, -1);
}

void CXTimeRulerView::OnUpdatePunchToSelection(CCmdUI* cmd) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // The same conditions that OnPunchToSelection checks, so the command is greyed out whenever it
    // would do nothing.
    cmd->Enable(sel && sel->GetThru() > sel->GetFrom() && !TransportRecording());
}

void CXTimeRulerView::SelectTimeRangeOnTracks(LONGLONG from, LONGLONG thru) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = GetProject();
    if (!sel || !seq || !GetTrackViewFrame() || seq->GetTrackCount(FALSE) == 0) return;
    // The tracks the window's commands act on: the selected ones, else the current track.
    std::vector<LONG> tracks = sel->GetSelectedTracks();
    // With no track selected the current one stands in, but only if the project still has it. If
    // that fails too, the method returns before Clear and the old selection survives.
    if (tracks.empty() && seq->HasTrackId(doc->GetCurrentTrack())) tracks.push_back(doc->GetCurrentTrack());
    if (tracks.empty()) return;
    sel->Clear();
    // The track list was fetched before Clear, which is why the same tracks can be selected again
    // here. The two times may come in either order; they are sorted for the call below.
    for (LONG id : tracks) sel->SelectTrack(id, TRUE);
    sel->SelectTracksInRange(std::min(from, thru), std::max(from, thru));
    doc->NotifySelectionChanged(this);
    Invalidate(FALSE);
}

// The time between the markers about t (or the loop or punch range inside it); without markers
// only a loop or punch range about t is taken, else the click beeps.
void CXTimeRulerView::SelectRegionAt(LONGLONG t) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // This click starts no drag: the state is cleared first, and OnLButtonDown returns without
    // capturing the mouse.
    m_markerIndex = -1;
    m_dragState = 0;
    if (!sel) return;
    LONGLONG a = 0, b = 0;
    if (!rulerflags::RegionAt(GetProject(), t, &a, &b)) {
        MessageBeep(0);
        return;
    }
    sel->SetTimes(a, b, FALSE);
    Invalidate(FALSE);
    doc->NotifySelectionChanged(this);
}

// ---- Drag feedback ----

void CXTimeRulerView::DrawDragLine(LONG x) {
    // R2_NOT inverts the pixels, so drawing the same line a second time removes it. The snapped
    // position is worked out anew on each call, so both calls need the same x, origin and snap
    // setting; that is why OnMouseMove removes the line before it scrolls.
    if (IsSnapOn()) x = std::max<LONG>(0, TimeToPixel(SnapTime(TimeAtX(x)) - m_origin));
    CClientDC dc(this);
    HDC hdc = dc.GetSafeHdc();
    const int rop = SetROP2(hdc, R2_NOT);
    HGDIOBJ old = SelectObject(hdc, GetStockObject(BLACK_PEN));
    MoveToEx(hdc, x, 0, nullptr);
    LineTo(hdc, x, 2 * GetBandHeight());
    SelectObject(hdc, old);
    SetROP2(hdc, rop);
}

// Inverts the range in the scale band, and a second call with the same values restores it. During
// a drag snap is TRUE, so the shown range matches what release will select; for the existing
// selection it is FALSE, as its times are used exactly.
void CXTimeRulerView::InvertDragRange(BOOL snap) {
    LONGLONG a = m_dragRange[0], b = m_dragRange[1];
    if (snap) {
        a = SnapTime(std::max<LONGLONG>(a, 0));
        b = SnapTime(b);
    }
    if (a > b) std::swap(a, b);
    const int H = GetBandHeight();
    // A start left of the pane is cut at 0. A range wholly to the left then has no width and is
    // skipped.
    RECT rc{std::max<LONG>(0, TimeToPixel(a - m_origin)), H, TimeToPixel(b - m_origin), 2 * H};
    if (rc.right <= rc.left) return;
    CClientDC dc(this);
    InvertRect(dc.GetSafeHdc(), &rc);
}

void CXTimeRulerView::InvalidateFlagBand() {
    RECT rc{0, 0, GetClientWidth(), GetBandHeight()};
    InvalidateRect(&rc, TRUE);
}

// Even states are a pressed flag and odd ones the same flag being dragged: 2 and 3 the now marker,
// 4 and 5 a marker, 6 and 7 the loop, 8 and 9 the punch range. For markers the Ctrl key decides
// between moving and adding, so the key handlers call this again when it changes.
void CXTimeRulerView::SetDragCursor() {
    switch (m_dragState) {
    case 2:
    case 3: SetCursor(LoadRulerCursor(kNowFlag)); break;
    case 4:
    case 5: SetCursor(LoadRulerCursor(m_markerIndex >= 0 && !KeyHeld(VK_CONTROL) ? kMoveMarker : kNewMarker)); break;
    case 6:
    case 7: SetCursor(LoadRulerCursor(kLoopFlag)); break;
    case 8:
    case 9: SetCursor(LoadRulerCursor(kPunchFlag)); break;
    default: break;
    }
}

// Overlapping flags: Tab or the right button hands the drag on to the next kind under the point.
void CXTimeRulerView::CycleDragTarget(CPoint point) {
    if (m_dragState < 2 || m_dragState > 9) return;
    const bool dragging = m_dragState % 2 == 1;
    // The kinds tried after the one held (2 the now marker, 4 a marker, 6 the loop, 8 the punch).
    static constexpr int kOrders[4][3] = {{4, 6, 8}, {6, 8, 0}, {8, 0, 0}, {2, 4, 6}};
    // The state picks the row: 4 and 5 both give row 1, which tries the loop and then the punch
    // range. The 0 entries are padding and match no branch.
    for (const int next : kOrders[(m_dragState - 2) / 2]) {
        BOOL hit = FALSE;
        LONGLONG t = 0;
        if (next == 2) {
            // The now marker is not dragged while the transport runs.
            hit = HitTestNowMarker(point) && !TransportRunning();
        } else if (next == 4 && HitTestMarker(point) && FlagBandTime(point, &t)) {
            m_markerIndex = GetMarkers()->FindMarkerAtTicks(t);
            hit = TRUE;
        } else if (next == 6) {
            hit = HitTestLoopFlag(point);
        } else if (next == 8) {
            hit = HitTestPunchFlag(point);
        }
        if (!hit) continue;
        // Keeps the phase, so a marker drag in state 5 becomes loop drag 7. The inverted line on
        // screen stays valid because the odd states all share it and m_dragX doesn't change.
        m_dragState = dragging ? next + 1 : next;
        SetDragCursor();
        return;
    }
}

// ---- Mouse ----

void CXTimeRulerView::OnLButtonDown(UINT flags, CPoint point) {
    m_pressPoint = point;
    // Band 0 holds the flags and band 1 the scale. Points above the window get -1, since plain
    // division would put them in band 0.
    const int band = point.y >= 0 ? point.y / GetBandHeight() : -1;
    const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (band == 1 && sel) {
        const LONGLONG t = SnapTime(TimeAtX(point.x));
        if (!shift && !ctrl) {
            // The selection's highlight goes while the new range is dragged.
            m_dragRange[0] = sel->GetFrom();
            m_dragRange[1] = sel->GetThru();
            // Inverting the old selection with its exact times removes its highlight. Release
            // repaints the pane, or selects a new range, to bring a highlight back.
            if (m_dragRange[1] > m_dragRange[0]) InvertDragRange(FALSE);
            m_dragRange[0] = m_dragRange[1] = t;
            m_dragState = 1;
            SetCapture();
            SetFocus();
        } else {
            LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
            // Moves the end on the clicked side of the middle: for 100 .. 300 a click at 250 sets
            // the end and one at 150 sets the start.
            if (t > (from + thru) / 2)
                thru = t;
            else
                from = t;
            SelectTimeRangeOnTracks(from, thru);
            InvalidateFlagBand();
        }
        return;
    }
    if (band != 0) return;
    const LONGLONG t = TimeAtX(point.x);
    m_rangeEnd = 0;
    // The order settles which of several overlapping flags is taken first; CycleDragTarget can
    // hand the drag on to another afterwards.
    if (HitTestMarker(point)) {
        m_markerIndex = GetMarkers()->FindMarkerAtTicks(t);
        m_dragState = HitTestNowMarker(point) ? 2 : 4;
    } else if (HitTestLoopFlag(point)) {
        // During recording the state stays 0. The mouse is still captured, but moves and the
        // release then do nothing to the loop.
        if (!TransportRecording()) m_dragState = 6;
    } else if (HitTestPunchFlag(point)) {
        if (!TransportRecording()) m_dragState = 8;
    } else if (HitTestNowMarker(point)) {
        if (!TransportRunning()) m_dragState = 2;
    } else if (ctrl) {
        m_markerIndex = -1;
        m_dragState = 4;
    } else {
        SelectRegionAt(t);
        return;
    }
    // With the capture, moves and the release still arrive here when the pointer leaves the pane,
    // which the scrolling at the edges depends on.
    SetCapture();
    SetFocus();
    m_dragX = m_pressX = point.x;
    SetCursor(LoadRulerCursor(m_markerIndex >= 0 && !ctrl ? kPressMarker : kNewMarker));
    // Finishes pending painting now, so that it can't wipe out part of an inverted line drawn
    // later.
    UpdateWindow();
}

void CXTimeRulerView::OnMouseMove(UINT, CPoint point) {
    const LONGLONG t = TimeAtX(point.x);
    if (CTrackViewFrame* frame = GetTrackViewFrame()) frame->ShowTimeInStatusBar(RoundedTicks(std::max<LONGLONG>(0, t)), FALSE, 0);
    if (GetCapture() != this) {
        const bool overFlag =
            HitTestNowMarker(point) || HitTestMarker(point) || HitTestLoopFlag(point) || HitTestPunchFlag(point);
        // The loop and punch tests above may have stored an end; hovering must not leave it behind
        // for a later edit.
        m_rangeEnd = 0;
        SetCursor(overFlag ? LoadRulerCursor(kOverFlag)
                  : point.y >= 0 && point.y < GetBandHeight() ? LoadRulerCursor(kFlagBand)
                                                              : LoadCursorW(nullptr, IDC_ARROW));
        return;
    }
    bool switched = false;
    switch (m_dragState) {
    // The first half of an erase, scroll, redraw sequence: the old feedback is removed while the
    // origin and the stored positions are still those it was drawn with.
    case 1: InvertDragRange(TRUE); break;
    case 2:
    case 4:
    case 6:
    case 8:
        SetDragCursor();
        // Three pixels turn a press into a drag: pressed at 100, the flag still rests at 102 and
        // moves from 103. No line exists yet at that moment, so none is erased.
        if (std::abs(point.x - m_pressX) >= 3) {
            ++m_dragState;
            switched = true;
        }
        break;
    case 3:
    case 5:
    case 7:
    case 9: DrawDragLine(m_dragX); break;
    default: return;
    }
    const LONGLONG before = m_origin;
    const bool dragging = m_dragState == 1 || IsLineDrag(m_dragState);
    if (dragging || switched) {
        auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent());
        const LONG right = GetClientWidth();
        if (splitter && m_origin > 0 && point.x < 0) {
            // Beyond 50 pixels outside, the line scale becomes 2. It stays there until the button
            // goes up or the drag is cancelled, even if the pointer comes back.
            if (point.x < -50) m_lineScale = 2;
            splitter->DoScrollEx(this, SB_LINELEFT, 0xFF, 0, TRUE);
        } else if (splitter && point.x > right) {
            if (point.x > right + 50) m_lineScale = 2;
            splitter->DoScrollEx(this, SB_LINERIGHT, 0xFF, 0, TRUE);
        }
        // The area uncovered by scrolling is painted before the feedback is inverted over it
        // again.
        UpdateWindow();
    }
    if (m_dragState == 1) {
        // Computed afresh, since the scroll may have changed the origin after t was taken at the
        // top.
        m_dragRange[1] = TimeAtX(point.x);
        InvertDragRange(TRUE);
    } else if (IsLineDrag(m_dragState)) {
        m_dragX = std::max<LONG>(point.x, 0);
        DrawDragLine(m_dragX);
    }
    // The scroll repeats while the button stays down beyond the edge.
    if (m_origin != before) WaitForDragDelay(m_hWnd, nullptr, 100);
}

void CXTimeRulerView::OnLButtonUp(UINT flags, CPoint point) {
    m_lineScale = 1;
    if (GetCapture() == this) {
        const LONG x = std::max<LONG>(point.x, 0);
        const bool ctrl = (flags & MK_CONTROL) != 0;
        const LONGLONG at = SnapTime(TimeAtX(x));
        const int state = m_dragState;
        // Removes the line at its last position before any edit repaints the pane.
        if (IsLineDrag(state)) DrawDragLine(m_dragX);
        if (state == 1) InvertDragRange(TRUE);
        // Cleared before the capture goes, so that the OnCancelMode call at the end finds no drag
        // and doesn't invert the line a second time. The switch below works from the copy in
        // state.
        m_dragState = 0;
        // The edits below may open a dialog: the drag lets go of the mouse first.
        ReleaseCapture();
        switch (state) {
        case 1: {
            const LONGLONG a = std::min(m_dragRange[0], m_dragRange[1]), b = std::max(m_dragRange[0], m_dragRange[1]);
            const LONGLONG s = SnapTime(std::max<LONGLONG>(a, 0));
            // Less than two pixels from the press counts as a click and sets the now time, unless
            // recording is on or the time is unchanged. The repaint also restores the selection
            // highlight that the press had inverted.
            if (std::abs(m_pressPoint.x - x) < 2) {
                if (!TransportRecording() && s != m_now) SetNowTime(s);
                Invalidate(FALSE);
            } else {
                SelectTimeRangeOnTracks(s, SnapTime(b));
                InvalidateFlagBand();
            }
            break;
        }
        case 3: SetNowTime(at); break;
        case 4:
            // A press without a drag adds a marker only on an empty spot or with Ctrl; a plain
            // click on an existing marker changes nothing. The press position is used, not the
            // release position.
            if (m_markerIndex < 0 || ctrl) AddMarkerAt(SnapTime(TimeAtX(m_pressX)));
            break;
        case 5:
            // Ctrl is read at release, so pressing or letting go of it during the drag still
            // switches between copying and moving.
            if (m_markerIndex >= 0 && !ctrl)
                MoveMarkerTo(at);
            else
                AddMarkerAt(at);
            break;
        case 7: MoveLoopEnd(at); break;
        case 9: MovePunchEnd(at); break;
        default: break;
        }
    }
    m_pressPoint.x = -1;
    // The capture is already gone, so this only resets the state and cursor and returns the focus
    // to the parent frame.
    OnCancelMode();
}

// The first click of the pair has set the now time: the second plays from there.
void CXTimeRulerView::OnLButtonDblClk(UINT, CPoint) {
    if (TransportRunning()) return;
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kCmdPlay, 0);
}

void CXTimeRulerView::OnRButtonDown(UINT, CPoint) {
    if (m_dragRange[0] > m_dragRange[1]) std::swap(m_dragRange[0], m_dragRange[1]);
}

void CXTimeRulerView::OnContextMenu(CWnd*, CPoint screen) {
    CPoint point = screen;
    ScreenToClient(&point);
    // During a left-button drag the right button means the next flag, so neither the marker dialog
    // nor the menu may open.
    if (GetCapture() == this) {
        CycleDragTarget(point);
        return;
    }
    if (HitTestMarker(point)) {
        EditMarkerAt(TimeAtX(point.x));
        return;
    }
    CTrackViewFrame* frame = GetTrackViewFrame();
    CSeq* seq = GetProject();
    if (seq && frame && frame->GetSetNowOnRightClick() && !TransportRunning()) {
        const LONGLONG t = SnapTime(TimeAtX(point.x));
        // Compared in whole ticks, so a difference of a fraction of a tick doesn't move the now
        // time. The menu opens in either case, at the original screen position.
        if (RoundedTicks(t) != RoundedTicks(seq->GetNowTime())) SetNowTime(t);
    }
    rulerflags::TrackMenu(kContextMenu, screen, GetSafeHwnd());
}

// Delete deletes the marker under the pointer.
LRESULT CXTimeRulerView::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerKeptKeys(message, {VK_DELETE}); }

void CXTimeRulerView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_CONTROL && (m_dragState == 4 || m_dragState == 5)) SetDragCursor();
    if (key == VK_DELETE) {
        CPoint point;
        // A key message carries no pointer position, so it is asked for here and converted to
        // client coordinates for the hit test.
        GetCursorPos(&point);
        ScreenToClient(&point);
        LONGLONG t = 0;
        if (HitTestMarker(point) && FlagBandTime(point, &t)) DeleteMarker(GetMarkers()->FindMarkerAtTicks(t));
        // Ends any drag in progress, whose marker index may no longer fit after the deletion, and
        // hands the focus to the parent frame.
        OnCancelMode();
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CXTimeRulerView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (key == VK_CONTROL && (m_dragState == 4 || m_dragState == 5)) SetDragCursor();
    // Tab acts on release, so holding it down and letting it repeat moves on by only one flag.
    if (key == VK_TAB && GetCapture() == this) {
        CPoint point;
        GetCursorPos(&point);
        ScreenToClient(&point);
        CycleDragTarget(point);
    }
    if (key == VK_ESCAPE) OnCancelMode();
    CView::OnKeyUp(key, repeat, flags);
}

void CXTimeRulerView::OnCancelMode() {
    m_lineScale = 1;
    if (GetCapture() == this) {
        ReleaseCapture();
        // The range's inverted feedback goes with a repaint.
        if (m_dragState == 1) Invalidate(FALSE);
        // Drawing the line once more removes it. This has to happen before the state is cleared
        // below, because the state tells whether a line is on screen.
        if (IsLineDrag(m_dragState)) DrawDragLine(m_dragX);
    }
    m_dragState = 0;
    m_rangeEnd = 0;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    CView::OnCancelMode();
    if (CWnd* frame = GetParentFrame()) frame->SetFocus();
}

// The handlers set the cursor themselves.
BOOL CXTimeRulerView::OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }
