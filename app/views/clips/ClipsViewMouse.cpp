// The clip pane's left button: a press on a clip selects it (Ctrl toggles, Shift adds) and a
// press on empty space starts a band, which at release selects the clips it encloses or, with
// Alt, a time range on the rows it spans. Escape or a lost capture ends a band with nothing
// changed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/TransportCommands.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipDragToken.h"
#include "app/views/clips/ClipFxBinWnd.h"
#include "app/views/clips/ClipPropSheet.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/PlugInMenus.h"
#include "platform/mfc/Menu.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/tools/Tool.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/Paste.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "commands/edit/CutCopyDelete.h"
#include "model/Seq.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Input.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "app/AppRegKey.h"
#include "app/DragDropPage.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Memory.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"

namespace {

// Pixels a band must be wide before a release without modifiers counts as a band, and the slack
// a clip or a lane may stick out of a band by.
constexpr LONG kClickWidth = 4, kBandSlack = 4, kDragDelay = 4;
// The undo name of a note drawn in a row's inline piano roll.
constexpr UINT kInsertNoteName = 16541;
constexpr UINT kDropUnreadable = 17991, kDropNoTracks = 17992, kDropTooManyTracks = 17993, kDropCutShort = 17994,
               kDropTooLarge = 17995;

BOOL AltDown() { return GetKeyState(VK_MENU) < 0 ? TRUE : FALSE; }

}  // namespace

// Clips linked by id are selected and deselected as one. A clip without a track or with a null id
// stands alone, and the clip itself is added when the list of linked clips lacks it. Selecting a
// clip selects its track as well. The view is neither notified nor repainted here; that is left to
// the callers, which often run this in a loop.
void CClipsView::SelectWithLinked(CTrkEvtSelection* sel, CStream* clip, BOOL select) {
    if (!sel || !clip) return;
    std::vector<CStream*> linked;
    if (CTrack* track = clip->GetTrack()) {
        GUID id = GUID_NULL;
        clip->GetClipId(&id);
        if (id != GUID_NULL) track->GetLinkedClips(&id, &linked);
    }
    if (std::find(linked.begin(), linked.end(), clip) == linked.end()) linked.push_back(clip);
    for (CStream* s : linked) {
        if (select) {
            sel->SelectStream(s);
            if (CTrack* t = s->GetTrack()) sel->SelectTrack(t->GetId(), TRUE);
        } else {
            sel->DeselectStream(s);
        }
    }
    if (!select) {
        // A track whose last selected clip left stays out of the selection.
        for (CStream* s : linked)
            if (CTrack* t = s->GetTrack()) {
                BOOL any = FALSE;
                for (LONG i = 0; i < t->GetClipCount() && !any; ++i)
                    if (CEvtSel* e = sel->GetEventSel(t->GetClipAt(i)); e && e->HasSelection()) any = TRUE;
                if (!any) sel->SelectTrack(t->GetId(), FALSE);
            }
    }
}

BOOL CClipsView::SetNowOnLeftClick() { return m_frame && m_frame->GetSetNowOnLeftClick() ? TRUE : FALSE; }

// ---- The press ----

void CClipsView::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    // Each gesture snaps to the markers, events or clips as they stand when it starts.
    m_ruler.GetSnapGrid().InvalidateSnapPoints();
    // A band or a clip press still open here did not get its release. It is cancelled first, so
    // that an inverted band is taken off the screen before the new press overwrites the state it
    // was drawn from.
    if (m_inputMode == 3 || m_clipPress.active) OnCancelMode();
    if (BadgePress(point)) return;
    // The badge is asked first, then the tools, then the pane. Each answers whether it took the
    // press, and one that did ends the matter.
    if (ToolsLButtonDown(flags, point)) return;
    PanePress(flags, point);
}

void CClipsView::PanePress(UINT flags, CPoint point) {
    // In the mute mode a press no tool took (a folder row) ends here.
    if (IsMuteToolActive()) return;
    LONG row = 0, lane = 0;
    // YToRow can fail after it has written the row, so both values are put back to 0 for a press
    // below the rows or on a row without a track.
    if (YToRow(point.y, &row, &lane, nullptr) != S_OK) {
        row = 0;
        lane = 0;
    }
    m_pressRow = row;
    m_pressLane = lane;
    m_press = POINT{point.x, point.y};
    m_pressTime = XToAbsTime(point.x);
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSelection()) return;
    const BOOL ctrl = (flags & MK_CONTROL) ? TRUE : FALSE, shift = (flags & MK_SHIFT) ? TRUE : FALSE;
    // Alt is read once, at the press, and kept for the whole gesture, so releasing the key halfway
    // does not change the kind of band. With Alt the clip test is skipped, so that a time range
    // can start on top of a clip.
    m_altBand = AltDown();
    if (!m_altBand) {
        LONG hitRow = -1;
        CStream* clip = nullptr;
        if (HitTestClip(point.x, point.y, &hitRow, &clip, 0, 2, 1) && clip) {
            ClipPressDown(flags, point, hitRow, clip);
            return;
        }
    }
    EmptyPressDown(flags, point, ctrl, shift);
}

// The press changes the selection at once, and ClipPressClick finishes the job if no drag follows.
// The state as it was before the press is therefore kept in m_clipPress.onSelected, because the
// release can no longer tell it from the selection. PanePress has checked the document and its
// selection.
void CClipsView::ClipPressDown(UINT flags, CPoint point, LONG row, CStream* clip) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc->GetSelection();
    m_clipPress = ClipPress{};
    m_clipPress.active = TRUE;
    m_clipPress.ctrl = (flags & MK_CONTROL) ? TRUE : FALSE;
    m_clipPress.shift = (flags & MK_SHIFT) ? TRUE : FALSE;
    m_clipPress.clip = clip;
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(row, &folder);
    const LONGLONG t = m_pressTime;
    // A clip counts as held when it is selected and either the press lies in the selected range or
    // the clip has selected events and overlaps that range. With a range of 100 to 200, a selected
    // clip from 150 to 300 pressed at 250 is held through its events, although 250 is outside the
    // range.
    auto heldAtPress = [&](CStream* s) {
        const BOOL inRange = sel->GetFrom() <= t && t < sel->GetThru();
        CEvtSel* e = sel->GetEventSel(s);
        const BOOL held = e && e->HasSelection() &&
                          s->GetAbsStart().GetFixedTicks() < sel->GetThru() && s->GetAbsEnd().GetFixedTicks() > sel->GetFrom();
        return sel->IsStreamSelected(s) && (inRange || held);
    };
    CStream* oldFocus = m_focus;
    if (folder) {
        std::vector<std::pair<LONGLONG, LONGLONG>> segments;
        std::vector<CStream*> streams;
        FolderSegments(id, &segments, &streams);
        // The segment is half open: with segments 0 to 960 and 1920 to 2880, a press at 960 finds
        // none and m_clipPress.segment stays empty. Otherwise the member clips lying wholly inside
        // the segment are pressed together.
        auto seg = std::find_if(segments.begin(), segments.end(), [t](const auto& s) { return s.first <= t && t < s.second; });
        if (seg != segments.end())
            for (CStream* s : streams)
                if (s->GetAbsStart().GetFixedTicks() >= seg->first && s->GetAbsEnd().GetFixedTicks() <= seg->second)
                    m_clipPress.segment.push_back(s);
        for (CStream* s : m_clipPress.segment) m_clipPress.onSelected = m_clipPress.onSelected || heldAtPress(s);
        if (!m_clipPress.onSelected && !m_clipPress.shift && !m_clipPress.ctrl) sel->Clear();
        // With Ctrl or Shift on a segment already held, nothing is selected here, so that the
        // release can still toggle it off or leave it.
        if (!(m_clipPress.onSelected && (m_clipPress.shift || m_clipPress.ctrl)))
            for (CStream* s : m_clipPress.segment) SelectWithLinked(sel, s, TRUE);
    } else {
        m_focus = clip;
        m_clipPress.onSelected = heldAtPress(clip);
        // A held clip leaves the selection untouched, because a drag may follow that has to carry
        // all the selected clips. An unheld one replaces the selection, or joins it with Shift or
        // Ctrl.
        if (!m_clipPress.onSelected) {
            if (!m_clipPress.shift && !m_clipPress.ctrl) sel->Clear();
            SelectWithLinked(sel, clip, TRUE);
        }
    }
    if (oldFocus && oldFocus != m_focus) InvalidateClip(oldFocus);
    doc->NotifySelectionChanged(this);
    Invalidate(FALSE);
    UpdateWindow();
    // The capture brings the moves and the release here even when the pointer leaves the pane.
    SetCapture();
}

// A press on a clip released where it was pressed: a plain click keeps just the clip, Ctrl
// toggles it, Shift leaves the selection as the press made it.
void CClipsView::ClipPressClick() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    const ClipPress p = m_clipPress;
    m_clipPress = ClipPress{};
    if (!sel) return;
    // A plain click also moves the now time to the snapped press time, if the frame's option says
    // so and the transport is stopped. A drag does not come through here, so moving clips leaves
    // the now time alone.
    if (!p.shift && !p.ctrl && SetNowOnLeftClick() && !TransportRunning()) {
        const LONGLONG now = m_host.SnapTime(m_pressTime);
        if (CSeq* seq = GetProject(); seq && seq->GetNowTime() != now) doc->SetNowTime(CXTime(seq->GetTimeServer(), now));
    }
    if (p.shift && !p.ctrl) return;
    std::vector<CStream*> clips = p.segment;
    if (clips.empty() && p.clip) clips.push_back(p.clip);
    // The press kept a held selection whole for a possible drag, so a plain click narrows it to
    // the clip now. With Ctrl a held clip goes out, and an unheld one stays as the press selected
    // it. A plain click on an unheld clip needs no branch: the press had already cleared the
    // others and selected it.
    if (p.onSelected && !p.ctrl) {
        sel->Clear();
        for (CStream* s : clips) SelectWithLinked(sel, s, TRUE);
    } else if (p.onSelected && p.ctrl) {
        for (CStream* s : clips) SelectWithLinked(sel, s, FALSE);
    } else if (p.ctrl) {
        for (CStream* s : clips) SelectWithLinked(sel, s, TRUE);
    }
    doc->NotifySelectionChanged(this);
    Invalidate(FALSE);
}

void CClipsView::EmptyPressDown(UINT flags, CPoint point, BOOL ctrl, BOOL shift) {
    (void)flags;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc->GetSelection();
    if (m_focus) {
        CStream* old = m_focus;
        m_focus = nullptr;
        InvalidateClip(old);
    }
    if (m_altBand && shift) {
        // Extends the time selection toward the press, and its rows to the press row.
        const LONGLONG mid = (sel->GetFrom() + sel->GetThru()) / 2;
        // The grid times on both sides of the press are tried. For a range of 100 to 300 the
        // middle is 200; a press at 260 with a step of 40 looks at 240 and 280, and as 280 lies
        // past the middle it becomes the new end. A press in the first half moves the start
        // instead, held at 0.
        const LONGLONG step = std::max<LONGLONG>(1, GetRuler().GetSnapStep(m_pressTime));
        const LONGLONG t0 = m_host.SnapTime(m_pressTime - step / 2), t1 = m_host.SnapTime(m_pressTime + step / 2);
        LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
        if (t1 > mid)
            thru = t1;
        else if (t0 < mid)
            from = std::max<LONGLONG>(0, t0);
        // The rows are extended by the same halfway rule. With rows 2 to 6 selected the middle is
        // 4: a press on row 5 makes it the last row, a press on row 3 the first. Folder rows do
        // not count toward the selected span.
        LONG first = -1, last = -1;
        for (LONG r = 0; r < GetRowCount(); ++r) {
            BOOL folder = FALSE;
            const LONG id = RowIndexToTrackId(r, &folder);
            if (id < 0 || folder || !sel->IsTrackInSelection(id)) continue;
            if (first < 0) first = r;
            last = r;
        }
        // With no row selected the range starts at the press row.
        if (first < 0) {
            first = last = m_pressRow;
        } else if (m_pressRow > (first + last) / 2) {
            last = m_pressRow;
        } else {
            first = m_pressRow;
        }
        // The repaint is asked for while the old range still exists, and the range and rows were
        // read above for the same reason: Clear empties the selection they come from.
        RepaintSelectedTracks();
        sel->Clear();
        SelectTimeRangeRows(from, thru, first, last);
        doc->NotifySelectionChanged(this);
        Invalidate(FALSE);
        return;
    }
    // Ctrl or Shift without Alt keeps the selection, because the band is then to add to it or
    // toggle in it at the release.
    if (m_altBand || (!ctrl && !shift)) {
        RepaintSelectedTracks();
        if (sel->HasSelectedTracksOrStreams()) {
            sel->Clear();
            doc->NotifySelectionChanged(this);
            Invalidate(FALSE);
        }
    }
    // Input mode 3 means a band is running. The moves, the release and the cancel all test for it
    // together with the capture or the drawn state, so both are set before the first drawing.
    m_inputMode = 3;
    SetCapture();
    m_bandEnd = m_pressTime;
    m_bandY = point.y;
    // Pending paints are carried out before the band is drawn. The band is an inversion of what is
    // on the screen; a paint coming later would wipe it, and the next inversion would then leave a
    // band behind instead of removing one.
    UpdateWindow();
    DrawBand();
}

void CClipsView::SelectTimeRangeRows(LONGLONG from, LONGLONG thru, LONG rowA, LONG rowB) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    if (rowA > rowB) std::swap(rowA, rowB);
    if (thru < from) std::swap(from, thru);
    CSeq* seq = GetProject();
    // Rows and times may come in either order, having been swapped above. A row whose strip state
    // has flags set is passed over, and a folder row stands for its member tracks. The tracks have
    // to be selected before SelectTracksInRange, which works on those.
    for (LONG r = std::max<LONG>(0, rowA); r <= rowB && r < GetRowCount(); ++r) {
        StripState s;
        if (StripStateOfRow(r, &s) && s.flags != 0) continue;
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(r, &folder);
        if (id < 0) continue;
        if (!folder) {
            sel->SelectTrack(id, TRUE);
            continue;
        }
        CFolderTrack* f = nullptr;
        if (seq && seq->GetFolders() && SUCCEEDED(seq->GetFolders()->GetFolderById(id, &f)) && f) {
            std::set<LONG> members;
            f->GetTracks(&members);
            for (LONG m : members) sel->SelectTrack(m, TRUE);
        }
    }
    // The rows' events in the range become the selection, as selecting by time does.
    sel->SelectTracksInRange(from, thru);
}

// ---- The band ----

RECT CClipsView::BandPixels() {
    // The band's sides are kept as times and turned into pixels at each call, so they stay on
    // their times when the origin changes; top and bottom are kept in pixels.
    const LONGLONG a = std::min(m_pressTime, m_bandEnd), b = std::max(m_pressTime, m_bandEnd);
    RECT rc{AbsTimeToX(a), std::max<LONG>(0, std::min(m_press.y, m_bandY)), AbsTimeToX(b),
            std::max(m_press.y, m_bandY)};
    if (m_altBand) {
        // The rows the range spans, whole.
        LONG r0 = 0, r1 = 0;
        HitTestRow(std::max<LONG>(0, std::min(m_press.y, m_bandY)), &r0, nullptr);
        HitTestRow(std::max<LONG>(0, std::max(m_press.y, m_bandY)), &r1, nullptr);
        // A band reaching below the rows ends at the last one. Without any rows r1 becomes -1, and
        // the rectangle keeps the pointer's own top and bottom.
        r1 = std::min(r1, GetRowCount() - 1);
        r0 = std::min(r0, r1);
        if (r1 >= 0) {
            RECT top, bottom;
            GetRowRect(&top, r0, -1);
            GetRowRect(&bottom, r1, -1);
            rc.top = top.top;
            rc.bottom = bottom.bottom;
        }
    }
    return rc;
}

void CClipsView::DrawBand() {
    // Drawing inverts the pixels, so a second call with the same state erases what the first one
    // drew. m_pressTime, m_bandEnd, m_bandY and m_altBand must therefore stay unchanged between
    // the two calls. With Alt the whole area is inverted, otherwise a dotted frame whose pen
    // colour has no effect under R2_NOT.
    if (!GetSafeHwnd()) return;
    HDC dc = ::GetDC(GetSafeHwnd());
    if (!dc) return;
    const RECT rc = BandPixels();
    if (m_altBand) {
        if (rc.right > rc.left && rc.bottom > rc.top) InvertRect(dc, &rc);
    } else {
        const int oldRop = SetROP2(dc, R2_NOT);
        HPEN pen = CreatePen(PS_DOT, 0, viewcolours::kBlack);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        SetROP2(dc, oldRop);
    }
    ::ReleaseDC(GetSafeHwnd(), dc);
    // The flag follows the screen: each drawing turns it over, and the callers test it before they
    // call to erase.
    m_bandShown = !m_bandShown;
}

void CClipsView::OnMouseMove(UINT flags, CPoint point) {
    // The status bar shows the time under the pointer.
    if (m_frame) m_frame->ShowTimeInStatusBar(XToAbsTime(point.x) >> 16, FALSE, 0);
    // Over a badge in the select mode the hand says it can be clicked.
    if (!::GetCapture() && IsSelectToolActive() && HitTestClipBadge(point.x, point.y, nullptr, nullptr, nullptr, nullptr)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return;
    }
    if (ToolsMouseMove(flags, point)) return;
    if (m_clipPress.active) {
        // Past the drag delay the press becomes a drag of the selected clips.
        if (std::labs(point.x - m_press.x) >= kDragDelay || std::labs(point.y - m_press.y) >= kDragDelay) StartClipDrag();
        return;
    }
    // Without a band of our own this move just chooses the cursor. Alt gives the arrow even over a
    // clip, since a press would then start a time range and not take hold of the clip.
    if (m_inputMode != 3 || ::GetCapture() != GetSafeHwnd()) {
        LONG row = -1;
        CStream* clip = nullptr;
        const BOOL over = HitTestClip(point.x, point.y, &row, &clip, 4, 2, 0) && !AltDown();
        SetCursor(over && CTool::GetSharedCursor(CTool::kMove) ? CTool::GetSharedCursor(CTool::kMove)
                                                                 : LoadCursorW(nullptr, IDC_ARROW));
        return;
    }
    RECT client;
    GetClientRect(&client);
    // A pointer left of the pane pulls the band's end to the origin time, one past the right edge
    // leaves the end where it last was. The height is held to the pane.
    const LONGLONG end = point.x < 0 ? m_tOrigin : point.x > client.right ? m_bandEnd : XToAbsTime(point.x);
    const LONG y = std::clamp<LONG>(point.y, 0, client.bottom);
    if (end == m_bandEnd && y == m_bandY) return;
    // The old band is erased before its end changes, because BandPixels would otherwise give the
    // new rectangle and the old one would stay on the screen.
    if (m_bandShown) DrawBand();
    m_bandEnd = std::max<LONGLONG>(0, end);
    m_bandY = y;
    DrawBand();
}

// Finds the lanes a band covers, from firstRow and firstLane up to lastRow and laneBound, which is
// exclusive. FALSE means no lane is covered, and the outputs are then not written.
BOOL CClipsView::BandRowsAndLanes(LONG top, LONG bottom, LONG* firstRow, LONG* firstLane, LONG* lastRow,
                                  LONG* laneBound) {
    const LONG n = GetRowCount();
    if (n <= 0) return FALSE;
    auto lanesOf = [&](LONG row) {
        BOOL folder = FALSE;
        RowIndexToTrackId(row, &folder);
        return folder ? 1 : std::max<LONG>(1, GetLaneCount(row));
    };
    // The height is divided before it is multiplied, so the last lane takes what is left over: 50
    // pixels in 3 lanes give tops at 0, 16 and 32. Folder rows count as a single lane.
    auto laneTop = [&](LONG row, LONG k) { return GetRowTop(row) + (GetRowHeight(row) / lanesOf(row)) * k; };
    // First: the lane holding top - slack, taken when the band's top reaches its top edge.
    LONG r = 0, l = 0;
    if (top < 0) {
        r = m_pressRow;
        l = m_pressLane;
    } else {
        // A band may start up to the slack below a lane's top and still take the lane. For a lane
        // starting at 100, a band top of 104 gives 100 and the lane is in; 105 gives 101, and the
        // band starts with the next lane, or with the next row after a row's last lane.
        const LONG y = top - kBandSlack;
        HitTestRow(std::max<LONG>(0, y), &r, &l);
        if (r >= n) return FALSE;
        l = std::min(l, lanesOf(r) - 1);
        if (y > laneTop(r, l)) {
            if (++l >= lanesOf(r)) {
                ++r;
                l = 0;
            }
        }
    }
    // Last: the lane holding bottom + slack is the (exclusive) bound.
    LONG br = 0, bl = 0;
    HitTestRow(bottom + kBandSlack, &br, &bl);
    if (br >= n) {
        br = n - 1;
        bl = lanesOf(br);
    } else {
        BOOL folder = FALSE;
        RowIndexToTrackId(br, &folder);
        bl = folder ? 0 : std::min(bl, lanesOf(br) - 1);
        // The lane holding the lower edge is itself outside the band: an edge in lane 2 takes
        // lanes 0 and 1. In lane 0 nothing of this row is covered, so the bound moves to the end
        // of the row above; above the first row there is nothing.
        if (bl == 0) {
            --br;
            if (br < 0) return FALSE;
            bl = lanesOf(br);
        }
    }
    // A band that starts and ends within one lane covers none, as the bound then does not lie past
    // the first lane.
    if (br < r || (br == r && bl <= l)) return FALSE;
    *firstRow = r;
    *firstLane = l;
    *lastRow = br;
    *laneBound = bl;
    return TRUE;
}

// Selects the clips a band encloses and answers whether anything changed. Without toggle, clips
// selected already are left as they are; with it they are deselected. Linked clips go along each
// time, even when they lie outside the band.
BOOL CClipsView::SelectClipsInBand(LONG firstRow, LONG firstLane, LONG lastRow, LONG laneBound, LONGLONG start,
                                   LONGLONG end, BOOL toggle) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return FALSE;
    const LONGLONG slack = m_ruler.XToTime(kBandSlack);
    BOOL changed = FALSE;
    // A track's own row and the row of its folder can both lie in the band. Each clip is therefore
    // considered once; a second visit would toggle it straight back.
    std::set<CStream*> seen;
    auto consider = [&](CStream* s, LONG row, BOOL byLane) {
        if (!s || s->GetStreamKind() == 2 || !seen.insert(s).second) return;
        const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
        // A clip has to lie inside the band but may stick out by the slack at either end. With a
        // slack of 10 and a band from 100 to 500, a clip from 92 to 505 passes, since 102 is not
        // before 100 and 495 not after 500.
        if (!(start <= a + slack && b - slack <= end)) return;
        // Lanes narrow the choice in the first and last rows only; the rows between are taken
        // whole. Clips reached through a folder row are not tested by lane, since that row shows
        // its members together.
        if (byLane) {
            const LONG lane = GetLaneCount(row) > 1 ? ClipsRowLane(s) : 0;
            if (row == firstRow && lane < firstLane) return;
            if (row == lastRow && lane >= laneBound) return;
        }
        CEvtSel* e = sel->GetEventSel(s);
        const BOOL selected = e && e->HasSelection();
        if (!selected) {
            SelectWithLinked(sel, s, TRUE);
            changed = TRUE;
        } else if (toggle) {
            SelectWithLinked(sel, s, FALSE);
            changed = TRUE;
        }
    };
    CSeq* seq = GetProject();
    for (LONG row = std::max<LONG>(0, firstRow); row <= lastRow && row < GetRowCount(); ++row) {
        StripState st;
        if (!StripStateOfRow(row, &st)) break;
        if (st.flags != 0) continue;
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (id < 0) continue;
        if (!folder) {
            if (CTrack* track = doc->GetTrack(id))
                for (LONG i = 0; i < track->GetClipCount(); ++i) consider(track->GetClipAt(i), row, TRUE);
            continue;
        }
        CFolderTrack* f = nullptr;
        if (seq && seq->GetFolders() && SUCCEEDED(seq->GetFolders()->GetFolderById(id, &f)) && f) {
            std::set<LONG> members;
            f->GetTracks(&members);
            for (LONG m : members)
                if (CTrack* track = doc->GetTrack(m))
                    for (LONG i = 0; i < track->GetClipCount(); ++i) consider(track->GetClipAt(i), row, FALSE);
        }
    }
    return changed;
}

void CClipsView::FinishBand(UINT flags, CPoint point) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    const BOOL ctrl = (flags & MK_CONTROL) ? TRUE : FALSE, shift = (flags & MK_SHIFT) ? TRUE : FALSE;
    point.x = std::max<LONG>(0, point.x);
    point.y = std::max<LONG>(0, point.y);
    if (m_bandShown) DrawBand();
    m_inputMode = 0;
    // Only the horizontal distance is looked at: a release 3 pixels to the side is a click however
    // far it went up or down, and 4 pixels make a band. With Ctrl or Shift, or while the transport
    // runs, even a short one is treated as a band.
    if (!TransportRunning() && !ctrl && !shift && std::labs(point.x - m_press.x) < kClickWidth) {
        // A click: the now time moves there and the selection empties.
        const LONGLONG t = m_host.SnapTime(XToAbsTime(point.x));
        CSeq* seq = GetProject();
        if (seq && SetNowOnLeftClick() && seq->GetNowTime() != t) doc->SetNowTime(CXTime(seq->GetTimeServer(), t));
        sel->Clear();
        GetEnvelopeManager().ClearNodeSelection();
        doc->NotifySelectionChanged(this);
        Invalidate(FALSE);
        return;
    }
    m_bandEnd = std::max<LONGLONG>(0, XToAbsTime(point.x));
    m_bandY = point.y;
    const LONGLONG start = std::min(m_pressTime, m_bandEnd), end = std::max(m_pressTime, m_bandEnd);
    const LONG top = std::min(m_press.y, m_bandY), bottom = std::max(m_press.y, m_bandY);
    if (m_altBand) {
        LONG r0 = 0, r1 = 0;
        HitTestRow(top, &r0, nullptr);
        HitTestRow(bottom, &r1, nullptr);
        r1 = std::min(r1, GetRowCount() - 1);
        if (r1 >= 0) SelectTimeRangeRows(start, end, std::min(r0, r1), r1);
    } else if (end > start) {
        // Reached when the band has some width in time; a band drawn straight down selects no
        // clips. Ctrl toggles the enclosed clips, Shift adds to the selection that the press left
        // standing.
        LONG fr = 0, fl = 0, lr = 0, lb = 0;
        if (BandRowsAndLanes(top, bottom, &fr, &fl, &lr, &lb)) SelectClipsInBand(fr, fl, lr, lb, start, end, ctrl);
    }
    // The envelope nodes inside the band too (with Alt, of the rows' whole height).
    LONG r0 = 0, r1 = 0;
    HitTestRow(top, &r0, nullptr);
    HitTestRow(bottom, &r1, nullptr);
    // Here Ctrl and Shift alike keep the nodes selected before. BandPixels still sees m_altBand,
    // which OnCancelMode clears only after this returns.
    GetEnvelopeManager().SelectNodesInRect(EnvelopeRows(), std::min(r0, r1), std::min(r1, GetRowCount() - 1), BandPixels(),
                                           ctrl || shift);
    doc->NotifySelectionChanged(ctrl ? nullptr : this);
    Invalidate(FALSE);
}

void CClipsView::OnLButtonUp(UINT flags, CPoint point) {
    if (ToolsLButtonUp(flags, point)) return;
    // OnLButtonDblClk has only left a flag; the action runs at the second release. If this window
    // holds the capture by then, another gesture has begun, and the release goes to that.
    if (m_pendingDoubleClick && ::GetCapture() != GetSafeHwnd()) {
        m_pendingDoubleClick = FALSE;
        RunDoubleClickAction(flags, point);
        return;
    }
    if (m_clipPress.active) {
        // The capture goes before the click is carried out. OnCaptureChanged ignores a release
        // without a new holder, so m_clipPress is still whole when ClipPressClick reads it.
        ReleaseCapture();
        ClipPressClick();
        return;
    }
    if (m_inputMode == 3 && ::GetCapture() == GetSafeHwnd()) FinishBand(flags, point);
    // Ends every release that comes this far, finished band or not: flags cleared and capture
    // given back. FinishBand has erased its band already, so nothing is inverted twice.
    OnCancelMode();
}

void CClipsView::OnCancelMode() {
    ToolsCancelMode();
    // The band is erased before m_altBand and the mode are cleared, since DrawBand takes the
    // band's shape from m_altBand; cleared first, an inverted time range would be left on the
    // screen. Calling this with no gesture running does no harm, as each step tests its own state.
    if (m_inputMode == 3 && m_bandShown) DrawBand();
    m_bandShown = FALSE;
    m_inputMode = 0;
    m_altBand = FALSE;
    m_clipPress = ClipPress{};
    m_pendingDoubleClick = FALSE;
    if (::GetCapture() == GetSafeHwnd()) ReleaseCapture();
}

void CClipsView::OnCaptureChanged(CWnd* other) {
    // Our own release (no new holder) is the gesture ending as it chose; only a capture taken by
    // another window cuts the gesture short, so the release that follows finishes nothing.
    if (other && other != this) OnCancelMode();
    CWnd::OnCaptureChanged(other);
}

// ---- The clip menu ----

BOOL CClipsView::GetMenuItemPrompt(UINT id, CString& prompt) const {
    return m_envelopes && m_envelopes->GetMenuItemPrompt(id, prompt);
}

void CClipsView::OnContextMenu(CWnd*, CPoint screen) {
    // While this window holds the capture a gesture is running, and a menu would break into it.
    if (::GetCapture() == GetSafeHwnd()) return;
    // On a fade handle or in a crossfade the fade tool's curve menu.
    if (CMouseTool* fade = GetTool(CMouseTool::kFade);
        fade && fade->IsActive() && !(screen.x == -1 && screen.y == -1) && fade->OnContextMenu(this, screen.x, screen.y))
        return;
    // An envelope's node or line has opened its own menu at the right press already.
    CPoint point = screen;
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: at the pointer when it lies over the pane, else at the pane's corner.
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        point = CPoint(cursor.x, cursor.y);
        ScreenToClient(&point);
        RECT client;
        GetClientRect(&client);
        if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom) point = CPoint(0, 0);
        screen = point;
        ClientToScreen(&screen);
    } else {
        ScreenToClient(&point);
    }
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    LONG row = -1;
    m_menuClip = nullptr;
    if (sel && YToRow(point.y, &row, nullptr, nullptr) == S_OK) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (folder) {
            // On a folder row the clips of the segment under the point join the selection, and
            // what was selected before stays. m_menuClip remains null, so the items that need a
            // single clip are greyed.
            std::vector<std::pair<LONGLONG, LONGLONG>> segments;
            std::vector<CStream*> streams;
            const LONGLONG t = XToAbsTime(point.x);
            FolderSegments(id, &segments, &streams);
            auto seg = std::find_if(segments.begin(), segments.end(), [t](const auto& s) { return s.first <= t && t < s.second; });
            if (seg != segments.end())
                for (CStream* s : streams)
                    if (s->GetAbsStart().GetFixedTicks() >= seg->first && s->GetAbsEnd().GetFixedTicks() <= seg->second)
                        SelectWithLinked(sel, s, TRUE);
            doc->NotifySelectionChanged(this);
            Invalidate(FALSE);
        } else {
            LONG hitRow = -1;
            CStream* clip = nullptr;
            if (HitTestClip(point.x, point.y, &hitRow, &clip, 0, 2, 1) && clip) m_menuClip = clip;
            // An unselected clip under the point becomes the whole selection, so that the menu's
            // commands act on it. One that is selected keeps the others selected with it.
            if (clip && m_menuClip == clip && !sel->IsStreamSelected(clip)) {
                sel->Clear();
                SelectWithLinked(sel, clip, TRUE);
                doc->NotifySelectionChanged(this);
                Invalidate(FALSE);
            }
        }
        UpdateWindow();
    }
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(339));
    if (!menu) return;
    UINT chosen = 0;
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        // The Envelopes item becomes the submenu of the envelopes of the track under the point.
        m_menuTrack = -1;
        BOOL folder = FALSE;
        const LONG id = row >= 0 ? RowIndexToTrackId(row, &folder) : -1;
        if (CTrack* track = doc && id >= 0 && !folder ? doc->GetTrack(id) : nullptr) {
            m_menuTrack = id;
            if (HMENU envelopes = ::CreatePopupMenu()) {
                char16_t text[128] = {};
                ::GetMenuStringW(popup, kCmdEnvelopesItem, text, 127, MF_BYCOMMAND);
                // An audio or MIDI clip under the point adds its own envelopes.
                const LONG kind = m_menuClip ? m_menuClip->GetStreamKind() : -1;
                CStream* clip = kind == 0 || kind == 1 ? m_menuClip : nullptr;
                // Once ModifyMenuW has hung the submenu into the popup, it is destroyed along with
                // the menu, so the handle is nulled. If building or hanging it failed, it is still
                // ours and is destroyed below.
                if (GetEnvelopeManager().BuildTrackMenu(track, envelopes, clip) &&
                    ::ModifyMenuW(popup, kCmdEnvelopesItem, MF_BYCOMMAND | MF_POPUP, UINT_PTR(envelopes), text))
                    envelopes = nullptr;
                if (envelopes) ::DestroyMenu(envelopes);
            }
        }
        // Add MIDI Envelope for a MIDI track under the point.
        CTrack* menuTrack = doc && m_menuTrack >= 0 ? doc->GetTrack(m_menuTrack) : nullptr;
        ::EnableMenuItem(popup, kCmdAddMidiEnvelope,
                         MF_BYCOMMAND | (menuTrack && !menuTrack->IsAudioTrack() ? MF_ENABLED : MF_GRAYED));
        // Clip Effects for an audio or MIDI clip under the point.
        const LONG clipKind = m_menuClip ? m_menuClip->GetStreamKind() : -1;
        ::EnableMenuItem(popup, kCmdClipEffects, MF_BYCOMMAND | (clipKind == 0 || clipKind == 1 ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(popup, kCmdSetSnapOffsetAtNow, MF_BYCOMMAND | (CanSetSnapOffset() ? MF_ENABLED : MF_GRAYED));
        // The clip effects: an audio plug-in chosen there goes into every selected audio clip's bin.
        {
            CMenu clipMenu;
            clipMenu.Attach(popup);
            PlugInManager(PlugInKind::ClipAudio).BuildMenu(&clipMenu, kPlugInRealTimeMode);
            // A MIDI effect chosen there goes into every selected MIDI clip's own chain.
            PlugInManager(PlugInKind::ClipMidi).BuildMenu(&clipMenu, kPlugInRealTimeMode);
            // The wrapper has to let go of the popup before it leaves its scope, since the CMenu
            // destructor destroys the menu it holds, and the popup is still to be shown.
            clipMenu.Detach();
            // The menu runs no command updates: its plug-ins are greyed by the document's rule.
            if (auto* project = dynamic_cast<CFenwirthMFCDoc*>(doc))
                for (PlugInKind kind : {PlugInKind::ClipAudio, PlugInKind::ClipMidi}) {
                    const CPlugInManager& plugIns = PlugInManager(kind);
                    // The whole range of command ids is walked and those without a plug-in are
                    // passed over, so no item is touched that the menus did not fill.
                    for (UINT id = plugIns.GetFirstCommandId(); id <= plugIns.GetLastCommandId(); ++id)
                        if (plugIns.GetPlugInByCommand(id))
                            ::EnableMenuItem(popup, id, MF_BYCOMMAND | (project->IsClipEffectEnabled(id) ? MF_ENABLED : MF_GRAYED));
                }
        }
        // TPM_RETURNCMD makes the call answer the chosen id instead of sending a command; a menu
        // closed without a choice gives 0, and none of the branches below runs.
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, GetSafeHwnd(), nullptr));
    }
    ::DestroyMenu(menu);
    // The items that need the clip, track or point of this menu are run from here directly, while
    // m_menuClip and m_menuTrack still describe it.
    if (chosen == kCmdClipProperties) {
        OnClipProperties();
    } else if (chosen == kCmdSetSnapOffsetAtNow) {
        OnSetSnapOffsetAtNow();
    } else if (chosen == kCmdClipEffects) {
        if (m_menuClip) OpenClipFxBin(m_menuClip, POINT{point.x, point.y});
    } else if (chosen == kCmdAddMidiEnvelope) {
        RunAddMidiEnvelope();
    } else if (chosen >= CEnvelopeManager::kFirstTrackItem && chosen <= CEnvelopeManager::kLastTrackItem) {
        RunEnvelopeItem(chosen);
    } else if (chosen) {
        // The others go through the main window's routing to the document and the views.
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, chosen, 0);
    }
}

// TRUE once an audio clip (kind 1) with a pattern count of 0 and selected events is found in any
// track. The now time is not looked at here; OnSetSnapOffsetAtNow tests it, so the item can be
// enabled and still change nothing.
BOOL CClipsView::CanSetSnapOffset() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = GetProject();
    if (!sel || !seq) return FALSE;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = doc->GetTrack(seq->TrackIndexToId(i));
        for (LONG c = 0; track && c < track->GetClipCount(); ++c) {
            CStream* s = track->GetClipAt(c);
            const CEvtSel* events = s ? sel->GetEventSel(s) : nullptr;
            if (events && s->GetStreamKind() == 1 && s->GetPatternCount() == 0 && events && events->HasSelection()) return TRUE;
        }
    }
    return FALSE;
}

void CClipsView::OnSetSnapOffsetAtNow() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = GetProject();
    if (!sel || !seq) return;
    const LONGLONG now = seq->GetNowTime();
    // The rows are walked from the top, and the first selected audio clip that contains the now
    // time is taken. The walk ends there even if its offset is refused. A clip's end is outside
    // it, so with the now time exactly on the end the clip is passed over.
    for (LONG r = 0; r < GetRowCount(); ++r) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(r, &folder);
        CTrack* track = id >= 0 && !folder ? doc->GetTrack(id) : nullptr;
        for (LONG c = 0; track && c < track->GetClipCount(); ++c) {
            CStream* s = track->GetClipAt(c);
            if (!s || s->GetStreamKind() != 1 || !sel->IsStreamSelected(s)) continue;
            if (now < s->GetAbsStart().GetFixedTicks() || now >= s->GetAbsEnd().GetFixedTicks()) continue;
            // The offset is counted in samples from the clip's start, each time being converted
            // first: a clip starting at sample 48000 with the now time at sample 72000 gets 24000.
            const LONGLONG offset = CXTime(seq->GetTimeServer(), now).GetSamples() - s->GetAbsStart().GetSamples();
            // A value the clip refuses (one beyond 32 bits included) files nothing.
            if (offset >= 0 && offset <= INT32_MAX && ModifySnapOffsetUndoable(sel, s, LONG(offset))) Invalidate(FALSE);
            return;
        }
    }
}

void CClipsView::OnClipProperties() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    ClipPropValues values;
    if (!sel || !CClipProperties::LoadSheet(sel, &values)) return;
    // The bin shows the selected clip the menu was opened on, else the first selected audio clip.
    CStream* clip = m_menuClip && sel->IsStreamSelected(m_menuClip) ? m_menuClip : nullptr;
    CStream* first = nullptr;
    // Two clips are sought in one walk. The bin's clip is the menu's if it is selected, else the
    // first audio clip; first is the first MIDI or audio clip, used for listing the files when the
    // values describe a single audio clip.
    for (CStream* s : sel->GetSelectedStreams()) {
        if (!clip && s && s->GetStreamKind() == 1) clip = s;
        if (!first && s && (s->GetStreamKind() == 0 || s->GetStreamKind() == 1)) first = s;
    }
    const LONG clipKind = clip ? clip->GetStreamKind() : -1;
    std::vector<CString> files;
    if (CSeq* seq = GetProject(); seq && values.single && values.audio && first) seq->CollectAudioFilePaths(&files, first);
    const auto* project = dynamic_cast<CFenwirthMFCDoc*>(doc);
    CClipPropSheet sheet(values, doc, clipKind == 0 || clipKind == 1 ? clip : nullptr, this, std::move(files),
                         project ? project->GetPerProjectAudioFolder() : CString());
    if (sheet.DoModal() != IDOK) return;
    const ClipPropEdits& e = sheet.Edits();
    // The edits come back as one undo group that has already been run, or as null when there is
    // nothing to file. The group goes to the undo history, so it must not be deleted here.
    CUndoComposite* group = CClipProperties::RunWithLoop(sel, e.values, e.name, e.start, e.length, e.mute, e.loop);
    if (!group) return;
    doc->GetUndoHistory().Add(group);
    doc->SetModifiedFlag();
    doc->NotifyViews(nullptr, 13, 0);
    Invalidate(FALSE);
}

// ---- Double click ----

// The key of the pitch row under the pointer, from the snapped time, as long as the strip's grid
// value, in one undo step; where no clip lies one is made for it in the same step.
BOOL CClipsView::InlineRollDraw(CPoint point) {
    // FALSE means the double click is not for an inline editor, and OnLButtonDblClk offers it to
    // the tools. TRUE means it was dealt with here, also when no note came of it.
    LONG row = 0, lane = 0;
    if (YToRow(point.y, &row, &lane, nullptr) != S_OK) return FALSE;
    CTrack* track = GetRowTrack(row);
    const StripInfo* info = track && m_states ? m_states->FindStripInfo(int(track->GetId())) : nullptr;
    if (!info || !info->inlineEditor || track->IsAudioTrack()) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    RECT rowRect;
    GetRowRect(&rowRect, row, -1);
    const int key = InlinePitchRows(row, rowRect).PitchAt(point.y);
    // Between the pitch rows PitchAt gives a negative key: nothing is drawn, but the double click
    // counts as used, so no clip action follows on a row being edited.
    if (!sel || key < 0) return TRUE;
    const LONGLONG at = std::max<LONGLONG>(0, SnapToolTime(XToAbsTime(point.x)));
    // Times carry 16 fraction bits, so adding 0x8000 before the shift rounds to the nearest tick:
    // 0x18000, one and a half ticks, becomes 2. The upper bound leaves 0x10000 ticks under the
    // 32-bit limit for the note's length.
    const LONG start = LONG(std::min<LONGLONG>(0x7FFFFFFF - 0x10000, (at + 0x8000) >> 16));
    const LONG length = std::max(1, info->ticks);
    // Over a note of that key already sounding there nothing is drawn: two would sound as one.
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
        CStream* s = track->GetClipAt(c);
        if (!s || s->GetStreamKind() == 2) continue;
        for (LONG i = 0, count = s->GetEventCount(); i < count; ++i) {
            LONGLONG t = 0;
            const CEvent* ev = m_previews.GetEventAt(s, i, &t);
            if (!ev || ev->GetKind() != EventKind::NOTE || ev->GetKey() != key) continue;
            const LONGLONG from = (t + 0x8000) >> 16, to = from + LONGLONG(ev->GetDurationTicks());
            // The test is half open: a note from 960 to 1440 blocks a start at 960 or 1439, while
            // one at 1440 may follow directly.
            if (from <= start && start < to) {
                MessageBeep(0);
                return TRUE;
            }
        }
    }
    CEvent note(EventKind::NOTE, key, 100);
    note.SetTicks(start);
    note.SetDuration(DWORD(length));
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kInsertNoteName));
    CStream* clip = group ? ClipForNewNotesIn(track, sel, start, start + length, group.get()) : nullptr;
    std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, EventInsertIndex(clip, start), note) : nullptr);
    if (!insert || !group->Add(std::move(insert))) {
        // ClipForNewNotesIn may have made a clip and put that into the group before the insert
        // failed. Reverting the group takes such a clip out again, so a failed drawing leaves no
        // empty clip.
        if (group) group->Revert();
        MessageBeep(0);
    } else if (!FileUndoGroup(sel, std::move(group))) {
        MessageBeep(0);
    }
    doc->NotifyViews(nullptr, 15, track->GetId());
    Invalidate(FALSE);
    return TRUE;
}

// The badge, the inline editor and the tools are asked in turn. What none of them takes is only
// marked here, and the release that follows runs it.
void CClipsView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (BadgePress(point)) return;
    if (InlineRollDraw(point)) return;
    if (ToolsDblClk(flags, point)) return;
    if (::GetCapture() == GetSafeHwnd()) return;
    m_pendingDoubleClick = TRUE;
}

void CClipsView::RunDoubleClickAction(UINT flags, CPoint point) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || ::GetCapture() == GetSafeHwnd()) return;
    const BOOL shift = (flags & MK_SHIFT) ? TRUE : FALSE, ctrl = (flags & MK_CONTROL) ? TRUE : FALSE;
    LONG row = -1;
    CStream* clip = nullptr;
    if (!HitTestClip(point.x, point.y, &row, &clip, 0, 1, 0) || !clip) HitTestClip(point.x, point.y, &row, &clip, 0, 0, 0);
    if (!clip || row < 0 || row >= GetRowCount()) return;
    if (shift && !ctrl) {
        if (m_frame) m_frame->PostMessage(WM_COMMAND, 33746, 0);
        return;
    }
    BOOL folder = FALSE;
    RowIndexToTrackId(row, &folder);
    if (folder) return;
    const BOOL audioClip = clip->GetStreamKind() == 1;
    // The viewer is chosen by the selected events, or by the clip itself when nothing is selected.
    // This has to be read before the selection is cleared below.
    const BOOL audio = sel->IsEmpty() ? audioClip : sel->HasSelectedAudioEvents();
    const DWORD viewer = audio ? m_settings.audioViewer : m_settings.midiViewer;
    if (!sel->IsEmpty()) {
        sel->Clear();
        Invalidate(FALSE);
    }
    if (CTrack* track = clip->GetTrack(); track && doc->GetCurrentTrack() != track->GetId())
        doc->SetCurrentTrack(track->GetId(), TRUE);
    // A pitch-editing region opens in its editor, not in a view of ours.
    if (HasClipModeFlag(clip)) {
        SelectWithLinked(sel, clip, TRUE);
        doc->NotifySelectionChanged(this);
        if (m_frame) m_frame->PostMessage(WM_COMMAND, 34360, 0);
        return;
    }
    // For viewer 7 the clip is selected in its own case below, and viewer 4 opens without the clip
    // being selected. The others find the clip as the only selection, together with those linked
    // to it.
    if (viewer != 4 && viewer != 7) {
        SelectWithLinked(sel, clip, TRUE);
        Invalidate(FALSE);
        doc->NotifySelectionChanged(this);
    }
    UINT command = 0;
    switch (viewer) {
    case 1: command = 33434; break;
    case 2: command = 32801; break;
    case 3: command = 32876; break;
    case 4: command = 32803; break;
    case 6: command = 32875; break;
    case 7:
        // The clip's properties, for the clip and those linked to it.
        SelectWithLinked(sel, clip, TRUE);
        doc->NotifySelectionChanged(this);
        OnClipProperties();
        return;
    // A viewer setting without a case opens nothing; the clip has been selected above all the
    // same.
    default: return;
    }
    // The document's view opener; a view the program does not have answers that it is absent.
    doc->OnCmdMsg(command, 0, nullptr, nullptr);
    if (CSeq* seq = GetProject()) doc->NotifyViews(nullptr, 14, LONG(seq->GetNowTime() >> 16));
}

void CClipsView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    (void)repeat;
    (void)flags;
    if (key == VK_ESCAPE) OnCancelMode();
    const BOOL ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    if (key == 'D' && ctrl && shift) DumpClips(nullptr);
    // Del is the Edit menu's Delete wherever the window's accelerators did not take it first.
    if (key == VK_DELETE && !ctrl && !shift && GetKeyState(VK_MENU) >= 0)
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kCmdEditDelete, 0);
}

// Writes one line of text for each row with the name, start and end of its clips; a folder row
// lists the clips of its members. Clips without events are left out. Given a file the text goes
// there, otherwise to ClipsViewDump.txt in the folder from the settings, or in the temp folder
// when that is empty.
BOOL CClipsView::DumpClips(CFile* file) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (!doc) return FALSE;
    std::u16string text = u"Clips View Dump:\r\n";
    auto clipsOf = [&](CTrack* track) {
        for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (!s || s->GetEventCount() <= 0) continue;
            CString line;
            line.Format(u"%s, %ld, %ld; ", static_cast<LPCWSTR>(CString(s->GetName())),
                        long(s->GetAbsStart().GetRoundedTicks()), long(s->GetAbsEnd().GetRoundedTicks()));
            text += static_cast<LPCWSTR>(line);
        }
    };
    for (LONG row = 0; row < GetRowCount(); ++row) {
        CString head;
        head.Format(u"Track %d: ", int(row + 1));
        text += static_cast<LPCWSTR>(head);
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (!folder) {
            clipsOf(doc->GetTrack(id));
        } else if (CFolderTrack* f = nullptr;
                   seq && seq->GetFolders() && SUCCEEDED(seq->GetFolders()->GetFolderById(id, &f)) && f) {
            std::set<LONG> members;
            f->GetTracks(&members);
            for (LONG m : members) clipsOf(doc->GetTrack(m));
        }
        text += u"\r\n";
    }
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Each character is written low byte first, whatever the machine's own order, and with no byte
    // order mark in front: the letter A becomes 41 00 in hex.
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    if (file) return file->Write(bytes.data(), UINT(bytes.size()));
    CString folderName;
    {
        CAppRegKey key(u"Track View", FALSE);
        key.ReadString(u"ClipsDumpFolder", u"", &folderName);
    }
    if (folderName.IsEmpty()) {
        WCHAR temp[1024] = {};
        if (!GetTempPathW(1024, temp)) return FALSE;
        folderName = temp;
    }
    if (folderName.Right(1) != u"/") folderName += u"/";
    CFile out;
    if (!out.Open(folderName + u"ClipsViewDump.txt", CFile::modeCreate | CFile::modeWrite)) return FALSE;
    const BOOL written = out.Write(bytes.data(), UINT(bytes.size()));
    out.Close();
    return written;
}

// ---- Clip drags ----

namespace {

constexpr SIZE_T kDragPayload = clipdrag::kPayloadSize;

// Remembers whether the drag ended by the button going up: only such an end, where nothing took
// the clips, counts as a click. Escape, or the mouse taken by another window (a menu, a modal
// box), cuts the drag short with nothing done.
class CClipsDropSource final : public COleDropSource {
public:
    // The base class decides; its DRAGDROP_S_DROP marks the button going up, and that is noted
    // here. StartClipDrag needs it because DoDragDrop answers DROPEFFECT_NONE both for a cancelled
    // drag and for a release nothing accepted.
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override {
        const HRESULT hr = COleDropSource::QueryContinueDrag(escapePressed, keyState);
        if (hr == DRAGDROP_S_DROP) m_released = TRUE;
        return hr;
    }
    BOOL m_released = FALSE;
};

}  // namespace

// The process id is part of the format's name, so another running instance asks for a different
// format and does not take these clips for its own. For process 4660 the name ends in 1234, as the
// id is written in hex.
CLIPFORMAT CClipsView::GetClipDragFormat() {
    CString name;
    name.Format(u"Fenwirth 7.0 ClipsView ProcessID=%x", unsigned(GetCurrentProcessId()));
    return CLIPFORMAT(RegisterClipboardFormatW(name));
}

// The payload carries the process id and a token, not the view's address. Lookup turns them back
// into a view, or null, and the cast is right because StartClipDrag takes the token from a
// CClipsView.
CClipsView* CClipsView::FindDragSourceView(const BYTE* payload, SIZE_T size) {
    return static_cast<CClipsView*>(clipdrag::Lookup(payload, size, GetCurrentProcessId()));
}

CClipsView* CClipsView::FindDragSourceView(COleDataObject* data) {
    if (!data) return nullptr;
    HGLOBAL block = data->GetGlobalData(GetClipDragFormat());
    if (!block) return nullptr;
    CClipsView* view = nullptr;
    if (const auto* at = static_cast<const BYTE*>(GlobalLock(block))) {
        view = FindDragSourceView(at, GlobalSize(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return view;
}

void CClipsView::ForgetDragView(CClipsView* view) { clipdrag::Forget(view); }

// Lists the tracks that can take a dropped clip, in row order: folder rows and rows whose strip
// state has flags set are left out. Drops and the drag image use positions in this list, so moving
// clips by two tracks does not count a folder between them.
std::vector<LONG> CClipsView::ShownTrackIds() {
    std::vector<LONG> ids;
    for (LONG r = 0; r < GetRowCount(); ++r) {
        StripState s;
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(r, &folder);
        if (id < 0 || folder || (StripStateOfRow(r, &s) && s.flags != 0)) continue;
        ids.push_back(id);
    }
    return ids;
}

// Counts the same rows as ShownTrackIds, so the result can be added to a position in that list.
// With a folder in row 1 and tracks in rows 0, 2 and 3, dragging from row 0 to row 3 gives 2, and
// back again gives -2. A drop below the rows counts as the row count and leads past the list's
// end.
LONG CClipsView::DropRowOffset(LONG start, LONG drop) {
    const LONG lo = std::min(start, drop), hi = std::min(std::max(start, drop), GetRowCount());
    LONG n = 0;
    for (LONG r = std::max<LONG>(0, lo); r < hi; ++r) {
        StripState s;
        BOOL folder = FALSE;
        if (RowIndexToTrackId(r, &folder) >= 0 && !folder && !(StripStateOfRow(r, &s) && s.flags != 0)) ++n;
    }
    return drop < start ? -n : n;
}

void CClipsView::StartClipDrag() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // The press is kept aside, as the drag may turn out to have been a click. The member is
    // cleared so that further moves do not start a second drag.
    const ClipPress press = m_clipPress;
    m_clipPress = ClipPress{};
    if (!sel) return;
    m_droppedOnSelf = FALSE;
    COleDataSource source;
    // CacheGlobalData hands the block to the data source, which frees it, so it is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDragPayload);
    if (!block) return;
    if (auto* at = static_cast<BYTE*>(GlobalLock(block))) {
        clipdrag::WritePayload(at, GetCurrentProcessId(), clipdrag::TokenOf(this));
        GlobalUnlock(block);
    }
    source.CacheGlobalData(GetClipDragFormat(), block);
    // Other programs are offered the clips as a Standard MIDI File.
    std::vector<BYTE> midi;
    // The MIDI data is made before the drag starts, from the selection as it stands. If it cannot
    // be made, the drag goes on with the clip format alone.
    if (RenderSelectionAsMidiFile(&midi))
        if (HGLOBAL smf = GlobalAlloc(GMEM_MOVEABLE, midi.size())) {
            if (void* at = GlobalLock(smf)) {
                std::memcpy(at, midi.data(), midi.size());
                GlobalUnlock(smf);
                source.CacheGlobalData(CLIPFORMAT(RegisterClipboardFormatW(u"Standard MIDI File")), smf);
            } else {
                GlobalFree(smf);
            }
        }
    // The image starts from where the button went down, not from where the pointer is after the
    // drag delay, so those first pixels count in the move.
    BeginDragImage(m_press.x, m_pressRow, press.clip);
    CClipsDropSource dropSource;
    // The call returns when the drag is over. A drop onto a view of this project runs DropClips
    // inside it, which does the whole move and sets m_droppedOnSelf; the branches below rely on
    // that flag.
    const DROPEFFECT effect = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr, &dropSource);
    EndDragImage();
    // The button went up and nothing took the clips, as when they are let go where they were:
    // DropClips refuses a drop that moves nothing. The press is put back and finished as a click.
    if (effect == DROPEFFECT_NONE && dropSource.m_released) {
        m_clipPress = press;
        ClipPressClick();
    } else if (effect == DROPEFFECT_MOVE && !m_droppedOnSelf && !m_dragged.empty()) {
        // Moved into another window: only what this drag carried leaves here.
        sel->Clear();
        for (CStream* s : m_dragged) SelectWithLinked(sel, s, TRUE);
        CutOrDeleteOptions options;
        doc->RunCommand(new (std::nothrow) CCmdDelete(options));
    }
    m_dragged.clear();
    if (::GetCapture() == GetSafeHwnd()) ReleaseCapture();
    Invalidate(FALSE);
}

// Clips can be dropped only in a view of their own project. The drag image is drawn by the source
// view alone; another view just gives the effect. Below the last row the drop is refused, but the
// image is still brought up to date.
DROPEFFECT CClipsView::ClipDragEffect(CClipsView* source, DWORD keyState, CPoint point) {
    if (!source || source->GetProjectDocument() != GetProjectDocument()) return DROPEFFECT_NONE;
    LONG row = 0;
    // YToRow leaves the row unwritten below the last one, so it is set to the row count, which
    // stands for no row in the tests below.
    if (YToRow(point.y, &row, nullptr, nullptr) != S_OK) row = GetRowCount();
    if (source == this) {
        // Where the clips would land: the pixels of the snapped time and the rows moved.
        const LONGLONG at = m_dragAnchor + ((keyState & MK_SHIFT) ? 0 : DragDelta(this, point));
        PaintDragImage(AbsTimeToX(std::max<LONGLONG>(0, at)) - AbsTimeToX(m_dragAnchor), DropRowOffset(m_dragStartRow, row));
    }
    if (row >= GetRowCount()) return DROPEFFECT_NONE;
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// The distance is snapped through the drag's snap point, not through the pointer. With an anchor
// of 1000 and a snap point of 1200, a pointer movement worth 290 brings the point to 1490; if the
// grid puts that at 1500, the clips move by 300 and their own spacing is kept.
LONGLONG CClipsView::DragDelta(CClipsView* source, CPoint point) {
    const LONGLONG moved = XToAbsTime(point.x - source->m_dragGrabX) - source->m_dragAnchor;
    const LONGLONG from = source->m_dragSnapPoint;
    return m_ruler.SnapDragTime(from, from + moved) - from;
}

// Fixes what the whole drag refers to: the selected clips, the time they start from, the point
// that snaps and the row it began in. DropClips reads these from the source view, so they are set
// before DoDragDrop.
void CClipsView::BeginDragImage(LONG pressX, LONG pressRow, CStream* hit) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    m_dragged = sel->GetSelectedStreams();
    m_dragAnchor = sel->GetFrom();
    LONGLONG offsetAt = 0;
    // The pressed clip's own snap offset is used when the clip is selected and the offset lies
    // before its end; otherwise the start of the selection is what snaps.
    const BOOL offset = hit && sel->IsStreamSelected(hit) && SnapOffsetTime(hit, &offsetAt) &&
                        offsetAt < hit->GetAbsEnd().GetFixedTicks();
    m_dragSnapPoint = offset ? offsetAt : m_dragAnchor;
    // The distance in pixels from the selection's start to the pointer; DragDelta takes it off
    // again, so the clips do not jump to the pointer.
    m_dragGrabX = pressX - AbsTimeToX(m_dragAnchor);
    m_dragStartRow = pressRow;
    TakeDragSnapshot();
}

void CClipsView::TakeDragSnapshot() {
    // Whatever an earlier snapshot left is freed first, and m_dragPieces starts empty.
    EndDragImage();
    RECT client;
    GetClientRect(&client);
    HDC window = ::GetDC(GetSafeHwnd());
    if (!window) return;
    m_snapDC = CreateCompatibleDC(window);
    m_snapBitmap = CreateCompatibleBitmap(window, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    ::ReleaseDC(GetSafeHwnd(), window);
    // Without a snapshot the drag goes on with no image: PaintDragImage does nothing while
    // m_snapDC is null.
    if (!m_snapDC || !m_snapBitmap) {
        EndDragImage();
        return;
    }
    m_snapOld = SelectObject(m_snapDC, m_snapBitmap);
    PaintInto(m_snapDC, client);
    // The frames are composed in a bitmap of their own, kept for the drag.
    HDC window2 = ::GetDC(GetSafeHwnd());
    m_compDC = window2 ? CreateCompatibleDC(window2) : nullptr;
    m_compBitmap = window2 ? CreateCompatibleBitmap(window2, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)) : nullptr;
    if (window2) ::ReleaseDC(GetSafeHwnd(), window2);
    if (m_compDC && m_compBitmap) m_compOld = SelectObject(m_compDC, m_compBitmap);
    for (CStream* s : m_dragged) {
        CTrack* t = s ? s->GetTrack() : nullptr;
        const LONG kind = s ? s->GetStreamKind() : -1;
        if (!t || (kind != 0 && kind != 1)) continue;
        const LONG row = TrackIdToRowIndex(t->GetId());
        RECT rc;
        // Each piece is the clip's rectangle in the snapshot, so the clips are copied from there
        // as they looked when the drag began. Clips of tracks without a row here, or without
        // width, are dragged but not shown.
        if (row >= 0 && GetClipRect(row, s, &rc) && rc.right > rc.left) m_dragPieces.push_back({rc, row});
    }
}

void CClipsView::PaintDragImage(LONG dx, LONG rowOffset) {
    // The same place as last time needs no drawing, which matters because OnDragOver also comes
    // while the pointer stands still.
    if (!m_snapDC || (dx == m_dragShownDx && rowOffset == m_dragShownRows)) return;
    RECT client;
    GetClientRect(&client);
    const std::vector<LONG> ids = ShownTrackIds();
    // Where each piece goes: the same offset into its new row as into its own.
    std::vector<std::pair<RECT, const DragPiece*>> placed;
    // The area begins as the one shown last and grows by the new places, so a single copy to the
    // window both removes the old image and shows the new one.
    RECT area = m_dragShown;
    for (const DragPiece& p : m_dragPieces) {
        const LONG id = RowIndexToTrackId(p.row, nullptr);
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) continue;
        // A piece whose new place falls outside the track list is left out of the image, while
        // DropClips refuses the whole drop in that case.
        const LONG to = LONG(at - ids.begin()) + rowOffset;
        if (to < 0 || to >= LONG(ids.size())) continue;
        const LONG target = TrackIdToRowIndex(ids[size_t(to)]);
        RECT rc = p.rc;
        // The piece moves by the distance between the two rows' tops, so a clip in a lower lane
        // keeps its depth in the row. It keeps its height too, even when the new row is smaller.
        OffsetRect(&rc, dx, GetRowTop(target) - GetRowTop(p.row));
        placed.push_back({rc, &p});
        UnionRect(&area, &area, &rc);
    }
    IntersectRect(&area, &area, &client);
    HDC window = ::GetDC(GetSafeHwnd());
    if (!window) return;
    HDC comp = m_compDC;
    if (comp && area.right > area.left && area.bottom > area.top) {
        const LONG w = area.right - area.left, h = area.bottom - area.top;
        // The pane is put back from the snapshot before the pieces are laid on. The window gets
        // the finished picture in one copy, so the erasing is not seen.
        BitBlt(comp, area.left, area.top, w, h, m_snapDC, area.left, area.top, SRCCOPY);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, m_settings.opacity, 0};
        for (const auto& [rc, piece] : placed) {
            const RECT& src = piece->rc;
            const LONG pw = src.right - src.left, ph = src.bottom - src.top;
            // In mode 1 the white pixels of the pieces are left out, in mode 2 the pieces are
            // blended with the set opacity, and any other value copies them solid.
            if (m_settings.dragTransparent == 1)
                TransparentBlt(comp, rc.left, rc.top, pw, ph, m_snapDC, src.left, src.top, pw, ph, viewcolours::kWhite);
            else if (m_settings.dragTransparent == 2)
                AlphaBlend(comp, rc.left, rc.top, pw, ph, m_snapDC, src.left, src.top, pw, ph, blend);
            else
                BitBlt(comp, rc.left, rc.top, pw, ph, m_snapDC, src.left, src.top, SRCCOPY);
        }
        BitBlt(window, area.left, area.top, w, h, comp, area.left, area.top, SRCCOPY);
    }
    ::ReleaseDC(GetSafeHwnd(), window);
    // The new places are remembered even where they reach outside the pane; the next call clips
    // the area to it again.
    m_dragShown = RECT{0, 0, 0, 0};
    for (const auto& [rc, piece] : placed) UnionRect(&m_dragShown, &m_dragShown, &rc);
    m_dragShownDx = dx;
    m_dragShownRows = rowOffset;
}

// Frees the snapshot and the composing bitmap and has the place of the last image repainted. It
// may be called at any time, with nothing or just part of it made, as TakeDragSnapshot does at its
// start and after a failure.
void CClipsView::EndDragImage() {
    if (m_snapDC) {
        // The old bitmap is selected back first, since a bitmap cannot be deleted while it is
        // selected into a device context.
        if (m_snapOld) SelectObject(m_snapDC, m_snapOld);
        DeleteDC(m_snapDC);
    }
    if (m_snapBitmap) DeleteObject(m_snapBitmap);
    if (m_compDC) {
        if (m_compOld) SelectObject(m_compDC, m_compOld);
        DeleteDC(m_compDC);
    }
    if (m_compBitmap) DeleteObject(m_compBitmap);
    m_compDC = nullptr;
    m_compBitmap = nullptr;
    m_compOld = nullptr;
    m_snapDC = nullptr;
    m_snapBitmap = nullptr;
    m_snapOld = nullptr;
    m_dragPieces.clear();
    if (m_dragShown.right > m_dragShown.left) InvalidateRect(&m_dragShown, FALSE);
    m_dragShown = RECT{0, 0, 0, 0};
    // INT32_MIN is no offset a drag gives, so the first image of the next drag is drawn even when
    // both its offsets are 0.
    m_dragShownDx = m_dragShownRows = INT32_MIN;
}

// Carries the drop out as one command: time and row offsets, the options, the run, then the new
// selection. FALSE means nothing was dropped, and since the framework then reports no effect,
// StartClipDrag does not delete the source's clips.
BOOL CClipsView::DropClips(CClipsView* source, DROPEFFECT effect, DWORD keyState, CPoint point) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !source || source->GetProjectDocument() != doc || doc->IsAuditioning()) return FALSE;
    if (effect != DROPEFFECT_MOVE && effect != DROPEFFECT_COPY) return FALSE;
    LONGLONG delta = 0;
    if (!(keyState & MK_SHIFT)) {
        delta = DragDelta(source, point);
    }
    // Nothing moves before time 0.
    if (delta < 0 && sel->GetFrom() + delta < 0) delta = -sel->GetFrom();
    LONG row = 0, lane = 0;
    if (YToRow(point.y, &row, &lane, nullptr) != S_OK) {
        row = GetRowCount();
        lane = 0;
    }
    // Counted from the row of the press, so it is the same number of tracks for every dragged
    // clip, whichever of them was pressed.
    const LONG offset = DropRowOffset(source->m_dragStartRow, row);
    // From the lane the drag began in to the lane it is dropped in.
    const LONG startLane = source->m_pressLane;
    // A drop in the same time, row and lane is refused even with Ctrl held, so no copies are
    // stacked on their originals, and StartClipDrag can treat the release as a click.
    if (delta == 0 && offset == 0 && lane == startLane) return FALSE;
    const std::vector<LONG> ids = ShownTrackIds();
    std::map<LONG, LONG> map;
    for (CStream* s : source->m_dragged) {
        CTrack* t = s ? s->GetTrack() : nullptr;
        if (!t) continue;
        const auto at = std::find(ids.begin(), ids.end(), t->GetId());
        if (at == ids.end()) continue;
        const LONG to = LONG(at - ids.begin()) + offset;
        // Clips cannot land past the last row or above the first.
        if (to < 0 || to >= LONG(ids.size())) return FALSE;
        // Maps each track the clips come from to the one they go to. With shown tracks 4, 7 and 9
        // and an offset of 1, track 4 goes to 7 and 7 to 9, while a clip on track 9 would refuse
        // the whole drop.
        map[t->GetId()] = ids[size_t(to)];
    }
    // The drop options, asked for when the user's options say so; Cancel drops nothing.
    DragDropOptions options;
    {
        CAppRegKey key(u"DragDrop", FALSE);
        LoadDragDropOptions(key, &options);
    }
    CFenwirthApp* app = GetFenwirthApp();
    // The application's automatic crossfade setting overrides the one read with the drop options,
    // and a change made in the dialog is written back to it, so the two stay the same.
    if (app) options.autoCrossfade = app->Options().autoCrossfade;
    const BOOL copy = effect == DROPEFFECT_COPY;
    if (options.askEveryTime) {
        BOOL audio = FALSE;
        for (CStream* s : source->m_dragged) audio = audio || (s && s->GetStreamKind() == 1);
        if (!ShowDragDropOptions(&options, !copy, audio)) return FALSE;
        if (app && app->Options().autoCrossfade != options.autoCrossfade) app->SetAutoCrossfade(options.autoCrossfade);
    }
    DragDropPlan plan;
    plan.delta = delta;
    plan.trackMap = std::move(map);
    plan.copy = copy;
    plan.dropBehavior = options.dropBehavior;
    plan.measureAlign = options.measureAlign;
    // Linked clips make sense for copies alone; a move leaves the option aside.
    plan.linked = copy && options.linkedClipsWhenPossible;
    plan.autoCrossfade = options.autoCrossfade;
    plan.moveLayers = lane != startLane;
    plan.baseLayer = startLane;
    plan.targetLayer = lane;
    if (app) {
        plan.crossOutCurve = app->DefaultFades().crossFirst;
        plan.crossInCurve = app->DefaultFades().crossSecond;
    }
    std::unique_ptr<CCmdDragDrop> command(new (std::nothrow) CCmdDragDrop(std::move(plan)));
    // The command is run before it is filed. If it fails, the unique pointer deletes it and the
    // undo history does not see it.
    if (!command || !command->Run(sel)) return FALSE;
    // Once filed, the history owns the command and keeps it as its newest step.
    CCmdDragDrop* done = command.get();
    if (!ClipsToolCommit(doc, std::move(command))) return FALSE;
    // The dropped clips become the selection.
    sel->Clear();
    for (CStream* s : done->GetLanded()) SelectWithLinked(sel, s, TRUE);
    doc->NotifySelectionChanged(this);
    // The move is made here, for the source too (a view of the same project): it has nothing left
    // to delete, and the clips it recorded are gone from the project.
    source->m_droppedOnSelf = TRUE;
    Invalidate(FALSE);
    return TRUE;
}

// ---- The selection as a Standard MIDI File ----

BOOL CClipsView::RenderSelectionAsMidiFile(std::vector<BYTE>* out) {
    // Out is emptied first and again after a failure, so the caller gets a whole file or nothing.
    // An empty selection gives FALSE.
    out->clear();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = GetProject();
    if (!sel || !seq || sel->IsEmpty()) return FALSE;
    CClipboardHolder users;
    CClipboardHolder& holder = GetClipboardHolder();
    // The copier works through the shared clipboard holder. Its contents are set aside in a local
    // holder and swapped back below, so a drag does not replace what the user copied.
    holder.Swap(users);
    BOOL ok = FALSE;
    try {
        CopyOptions options;
        options.linked = TRUE;
        CSelectionCopier copier(options, seq, seq->GetTempoMap(), seq->GetMeterMap(), seq->GetMarkerMap());
        CMemFile file;
        if (copier.Run(sel) && holder.HasData() && holder.Package(kPackageSmf, &file)) {
            // The file without the holder's trailer of From and Thru.
            const ULONGLONG length = file.GetLength();
            // The last 16 bytes are the trailer, so a package of that size or less holds no file.
            if (length > 16) {
                out->resize(size_t(length - 16));
                file.SeekToBegin();
                ok = file.Read(out->data(), UINT(out->size())) == out->size();
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is caught here so that the swap below still takes place; otherwise
        // the user's clipboard would be lost with the local holder.
        ok = FALSE;
    }
    holder.Swap(users);
    if (!ok) out->clear();
    return ok;
}

// ---- A dropped Standard MIDI File ----

LRESULT CClipsView::OnDropRefused(WPARAM text, LPARAM) {
    AfxMessageBox(UINT(text), MB_ICONEXCLAMATION);
    return 0;
}

// Pastes the file's tracks onto shown tracks from the drop row down. Reasons for refusing are
// posted as messages, not shown in a box, since the drop is still going on while this runs.
BOOL CClipsView::DropMidiFile(const std::vector<BYTE>& bytes, CPoint point, HRESULT failure) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (!doc || !seq) return FALSE;
    if (FAILED(failure)) {
        PostMessage(kDropRefusedMessage, failure == STG_E_MEDIUMFULL ? kDropTooLarge : kDropCutShort, 0);
        return FALSE;
    }
    CClipboardHolder dropped;
    std::vector<BYTE> copy(bytes);
    // CMemFile works on a buffer it may write to, hence the copy. The copy must outlive the file
    // object, which does not take it over.
    CMemFile file(copy.data(), UINT(copy.size()));
    if (copy.empty() || !dropped.Unpackage(&file, seq->GetServices()) || !dropped.GetProject()) {
        // Told once the drop is over: the other program waits for its answer meanwhile.
        PostMessage(kDropRefusedMessage, kDropUnreadable, 0);
        return FALSE;
    }
    // The file's tracks that hold events, in their order.
    std::vector<LONG> tracks;
    CSeq* clip = dropped.GetProject();
    std::vector<LONG> all;
    clip->GetTrackIds(&all, FALSE);
    for (LONG id : all) {
        CTrack* t = nullptr;
        if (FAILED(clip->GetTrackById(id, &t))) t = nullptr;
        BOOL events = FALSE;
        // One clip with events is enough. Tracks without any, such as one that holds just tempo
        // data, take up no track in the project.
        for (LONG c = 0; t && c < t->GetClipCount() && !events; ++c)
            if (CStream* s = t->GetClipAt(c); s && s->GetEventCount() > 0) events = TRUE;
        if (events) tracks.push_back(t->GetId());
    }
    if (tracks.empty()) {
        // Told once the drop is over: the other program waits for its answer meanwhile.
        PostMessage(kDropRefusedMessage, kDropNoTracks, 0);
        return FALSE;
    }
    LONG row = 0;
    if (YToRow(point.y, &row, nullptr, nullptr) != S_OK) row = GetRowCount();
    const std::vector<LONG> ids = ShownTrackIds();
    // Finds the first shown track at or below the drop row; dropped on a folder row, the file
    // starts at the next track that can take it.
    size_t first = 0;
    while (first < ids.size() && TrackIdToRowIndex(ids[first]) < row) ++first;
    // The file needs as many shown tracks as it has tracks with events: with 5 shown tracks, a
    // first position of 3 and 3 tracks, 6 is more than 5 and the drop is refused. As tracks is not
    // empty here, this also covers a drop below all rows, so ids[first] is valid from here on.
    if (first + tracks.size() > ids.size()) {
        // Told once the drop is over: the other program waits for its answer meanwhile.
        PostMessage(kDropRefusedMessage, kDropTooManyTracks, 0);
        return FALSE;
    }
    PasteOptions options;
    options.pasteTime = m_host.SnapTime(XToAbsTime(std::max<LONG>(0, point.x)));
    options.startTrackId = ids[first];
    options.hasTrackMap = TRUE;
    // The tracks go onto consecutive shown tracks: the file's tracks 2 and 5 dropped at position 1
    // take the shown tracks at positions 1 and 2.
    for (size_t i = 0; i < tracks.size(); ++i) options.trackMap[tracks[i]] = ids[first + i];
    // The file's tempo, meter and markers stay out of the project.
    options.tempos = options.meters = options.markers = FALSE;
    options.otherProject = TRUE;
    // Pasted from a holder of its own: what the user copied stays on the clipboard.
    CClipboardHolder& holder = GetClipboardHolder();
    holder.Swap(dropped);
    // The result is kept until the holders are swapped back, so a paste that fails also restores
    // the user's clipboard.
    const BOOL pasted = doc->RunPaste(options);
    holder.Swap(dropped);
    Invalidate(FALSE);
    return pasted;
}
