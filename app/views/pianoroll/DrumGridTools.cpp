// The drum grid as the host of the note tools: hits are found by their row and the width they are
// drawn with, time and snapping are the note grid's (the two share the time axis), and the mouse
// goes to the tool the frame has chosen.
#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/DrumGridView.h"
#include "foundation/WindowUtil.h"
#include "app/views/pianoroll/NoteScrubTool.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PatternBrushTool.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/framework/KeptKeys.h"

namespace {

// Half of this is added before each shift by 16 below, so an event's fixed-point time is rounded
// to the nearest tick instead of being cut down.
constexpr LONGLONG kTick = xtime::kFixedPerTick;
// The widest a hit is drawn while lengths are hidden.
constexpr LONG kWidestHit = 24;

// Takes null, so the result of GetEventAt can be passed straight in.
BOOL IsNoteEvent(const CEvent* e) { return e && e->GetKind() == EventKind::NOTE; }

}  // namespace

// The pane has a tool from the start, before the frame chooses one.
CDrumGridView::CDrumGridView() { m_tool = std::make_unique<CNoteToolSelect>(this); }

CDrumGridView::~CDrumGridView() = default;

void CDrumGridView::OnDestroy() {
    // The gesture ends while the window still exists, because the tool is handed this view as its
    // window when it cancels.
    CancelGesture();
    CView::OnDestroy();
}

// ---- tools ----

void CDrumGridView::CancelGesture() {
    // The flag stops re-entry: if the tool gives up the mouse capture while cancelling,
    // OnCaptureChanged calls this method again, and the nested call must return at once.
    if (!m_tool || m_cancelling) return;
    m_cancelling = TRUE;
    if (m_tool->IsGestureUnderWay()) m_tool->CancelGesture(this);
    m_cancelling = FALSE;
}

void CDrumGridView::SelectTool(int code) {
    // A code that is not draw, scrub or brush falls back to select, so m_toolCode ends up as one
    // of these four.
    if (code != CPianoRollView::kToolDraw && code != CPianoRollView::kToolScrub && code != CPianoRollView::kToolBrush)
        code = CPianoRollView::kToolSelect;
    CancelGesture();
    // Choosing the current tool again keeps the tool object, but a gesture under way has already
    // been ended by the line above.
    if (code == m_toolCode && m_tool) return;
    m_tool.reset();
    if (code == CPianoRollView::kToolDraw)
        m_tool = std::make_unique<CNoteToolDraw>(this);
    else if (code == CPianoRollView::kToolScrub)
        m_tool = std::make_unique<CNoteToolScrub>(this);
    else if (code == CPianoRollView::kToolBrush)
        m_tool = std::make_unique<CPatternBrushTool>(this);
    else
        m_tool = std::make_unique<CNoteToolSelect>(this);
    m_toolCode = code;
    // A brush made here (the pane created under a chosen brush) paints the frame's pattern too.
    if (code == CPianoRollView::kToolBrush)
        if (CPianoRollViewFrame* frame = GetFrame()) {
            frame->GiveBrushPattern();
            frame->ApplyBrushOptions();
        }
    m_tool->SetCursor(nullptr);
    // A tool can be chosen before the window is created, and then there is nothing to repaint.
    if (GetSafeHwnd()) Invalidate(FALSE);
}

BOOL CDrumGridView::CanEditRows() {
    CPianoRollViewFrame* frame = GetFrame();
    const LONG track = GetCurrentTrack();
    // The note grid is required as well as a map, rows and a usable track, because time, snapping
    // and the clips for new notes all come from it. The answer is worked out afresh at each press.
    return frame && m_ui.GetDrumMap() && m_ui.GetRowCount() > 0 && track >= 0 && GetTrack(track) &&
           !frame->IsTrackExcluded(track) && frame->GetPianoRollView();
}

// ---- INoteToolHost ----

CTrkEvtSelection* CDrumGridView::GetSelection() {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSelection() : nullptr;
}

CTrack* CDrumGridView::GetTrack(LONG id) {
    CFenwirthDoc* doc = GetProjectDocument();
    // A negative id gives null without asking the document, so the -1 of GetCurrentTrack can be
    // passed on as it is.
    return doc && id >= 0 ? doc->GetTrack(id) : nullptr;
}

LONG CDrumGridView::GetCurrentTrack() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetCurrentTrack(1) : -1;
}

RECT CDrumGridView::NoteRect(LONGLONG startTicks, LONG duration, int key) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* grid = frame ? frame->GetPianoRollView() : nullptr;
    // Without the note grid there is no time axis. The empty rectangle contains no point and meets
    // no band, so nothing is hit.
    if (!grid) return RECT{0, 0, 0, 0};
    const int row = m_ui.PitchToRow(key);
    const LONG x = grid->TicksToClientX(startTicks);
    // With lengths hidden, a hit is as wide as the shortest displayed length, held to 10..24
    // pixels. If that length measures 6 pixels the hit is 10 wide, and if it measures 40 the hit
    // is 24 wide. FirstHitIndex relies on the upper bound.
    const LONG shortWidth = std::clamp<LONG>(grid->TicksToX(CDrumGridUI::kMinDisplayTicks), 10, kWidestHit);
    LONG right = x + shortWidth;
    if (m_ui.ShowsDurations())
        right = x + grid->TicksToX(std::max<LONG>(std::min<LONG>(duration, 0x3FFFFFFF), CDrumGridUI::kMinDisplayTicks));
    // With lengths shown the 10 pixel minimum does not apply, and far zoomed out the width can
    // come to 0. The right edge is therefore kept at least one pixel past the left, so that the
    // hit can still be pointed at.
    return RECT{x, RowToY(row), std::max(right, x + 1), RowToY(row + 1)};
}

LONG CDrumGridView::TicksToClientX(LONGLONG ticks) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->TicksToClientX(ticks) : 0;
}

// Gives the index from which a scan must start to meet every hit that can cover x. For x = 300 it
// asks from the tick at pixel 276: a hit starting at 277 and 24 wide ends before 301 and so still
// covers 300.
LONG CDrumGridView::FirstHitIndex(CStream* clip, LONG x) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* grid = frame ? frame->GetPianoRollView() : nullptr;
    if (!grid) return 0;
    // A hit is at most the widest pixels wide unless its length shows, and then the note grid's
    // walk back by the clip's longest note reaches it.
    return grid->FirstIndexReaching(clip, grid->ClientXToTicks(x - kWidestHit));
}

BOOL CDrumGridView::HitTestNote(int x, int y, NoteRef* out) {
    if (!m_ui.GetDrumMap() || m_ui.GetRowCount() <= 0) return FALSE;
    // The row is settled first, as a point above or below the rows can hit nothing and needs no
    // walk through the clips.
    const int row = YToRow(y);
    if (row < 0 || row >= m_ui.GetRowCount()) return FALSE;
    std::vector<CStream*> clips;
    std::vector<LONG> tracks;
    PortClips(&clips, &tracks, TRUE);
    // From the top of the paint order down; in a clip the later hits lie over the earlier ones.
    for (size_t k = clips.size(); k-- > 0;) {
        CStream* s = clips[k];
        // A hit that starts after the pointer's tick cannot lie under it, so the walk goes from
        // the insert position of that tick back to the first hit that can reach x.
        const LONG last = EventInsertIndex(s, ClientXToTicks(x));
        for (LONG i = last - 1, first = FirstHitIndex(s, x); i >= first; --i) {
            LONGLONG abs = 0;
            const CEvent* e = s->GetEventAt(i, &abs);
            if (!IsNoteEvent(e) || m_ui.PitchToRow(e->GetKey()) != row) continue;
            // The duration is unsigned and is capped before the cast, since a very large one would
            // otherwise turn negative as a LONG.
            const RECT r = NoteRect((abs + kTick / 2) >> 16, static_cast<LONG>(std::min<DWORD>(e->GetDurationTicks(), 0x3FFFFFFF)),
                                    e->GetKey());
            // The right edge is outside the hit: one drawn from 100 to 110 answers for 100..109,
            // and pixel 110 belongs to a hit that starts there.
            if (x >= r.left && x < r.right) {
                if (out) *out = NoteRef{s, i, tracks[k]};
                return TRUE;
            }
        }
    }
    return FALSE;
}

// The notes come out clip by clip and in time order within each clip. The list is emptied first,
// so without a drum map the caller gets an empty one.
void CDrumGridView::NotesInRect(const RECT& rect, std::vector<NoteRef>* out) {
    out->clear();
    if (!m_ui.GetDrumMap()) return;
    std::vector<CStream*> clips;
    std::vector<LONG> tracks;
    PortClips(&clips, &tracks, TRUE);
    const LONG rightTicks = ClientXToTicks(rect.right);
    for (size_t k = 0; k < clips.size(); ++k) {
        CStream* s = clips[k];
        for (LONG i = FirstHitIndex(s, rect.left), n = s->GetEventCount(); i < n; ++i) {
            LONGLONG abs = 0;
            const CEvent* e = s->GetEventAt(i, &abs);
            if (!IsNoteEvent(e)) continue;
            const LONGLONG start = (abs + kTick / 2) >> 16;
            // This ends only the current clip's walk, and the next clip starts again from its own
            // first index.
            if (start > rightTicks) break;  // in time order
            const RECT r = NoteRect(start, static_cast<LONG>(std::min<DWORD>(e->GetDurationTicks(), 0x3FFFFFFF)), e->GetKey());
            RECT both;
            // IntersectRect fails on an empty overlap, so a band without width or height picks
            // nothing, and touching edges do not count.
            if (IntersectRect(&both, &r, &rect)) out->push_back(NoteRef{s, i, tracks[k]});
        }
    }
}

// Walks the pane's clips and asks the selection about each note, so selected events of other
// kinds, or in clips the pane does not show, are left out.
void CDrumGridView::SelectedNotes(std::vector<NoteRef>* out) {
    out->clear();
    CTrkEvtSelection* sel = GetSelection();
    if (!sel) return;
    std::vector<CStream*> clips;
    std::vector<LONG> tracks;
    PortClips(&clips, &tracks, TRUE);
    for (size_t k = 0; k < clips.size(); ++k)
        for (LONG i = 0, n = clips[k]->GetEventCount(); i < n; ++i)
            if (IsNoteEvent(clips[k]->GetEventAt(i)) && sel->IsEventInSelection(clips[k], i))
                out->push_back(NoteRef{clips[k], i, tracks[k]});
}

int CDrumGridView::YToKey(LONG y) {
    // A point outside the rows takes the nearest one: with 16 rows, row -2 becomes 0 and row 20
    // becomes 15. The inner max keeps the upper bound from falling to -1 without rows, since
    // std::clamp needs ordered bounds.
    return m_ui.RowToPitch(std::clamp(YToRow(y), 0, std::max(0, m_ui.GetRowCount() - 1)));
}

// Time, snapping and the drawn note's length are the note grid's: the panes share the time axis.
CPianoRollView* CDrumGridView::GetNoteGrid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetPianoRollView() : nullptr;
}

LONG CDrumGridView::ClientXToTicks(LONG x) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->ClientXToTicks(x) : 0;
}
LONG CDrumGridView::SnapDown(LONG ticks) {
    CPianoRollView* grid = GetNoteGrid();
    // Without a note grid the time is passed back unsnapped.
    return grid ? grid->SnapDown(ticks) : ticks;
}
LONG CDrumGridView::SnapDelta(LONG ticks) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->SnapDelta(ticks) : ticks;
}
LONG CDrumGridView::GetSnapTicks() {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->GetSnapTicks() : 1;
}
LONG CDrumGridView::GetStepTicks() {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->GetStepTicks() : 960;
}
CStream* CDrumGridView::ClipForNewNote(LONG track, LONG ticks) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->ClipForNewNote(track, ticks) : nullptr;
}
CStream* CDrumGridView::ClipForNewNotes(LONG track, LONG from, LONG to, CUndoComposite* group) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->ClipForNewNotes(track, from, to, group) : nullptr;
}
void CDrumGridView::RememberNewNote(const CEvent& note) {
    // Velocity and channel are remembered in this pane, while the length goes to the frame as the
    // step, held to 1..65535: a length of 0 is kept as 1 and one of 70000 as 65535.
    m_ui.SetLastVelocity(note.GetVelocity());
    m_ui.SetLastChannel(note.GetChannel());
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStepTicks(std::clamp<LONG>(static_cast<LONG>(note.GetDurationTicks()), 1, 0xFFFF));
}

BOOL CDrumGridView::IsEraseMode() {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->IsEraseMode() : FALSE;
}
BOOL CDrumGridView::IsUpperBandEnabled() {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->IsUpperBandEnabled() : FALSE;
}
BOOL CDrumGridView::LocateAt(LONG x) {
    CPianoRollView* grid = GetNoteGrid();
    return grid ? grid->LocateAt(x) : FALSE;
}

void CDrumGridView::TrackClips(LONG track, std::vector<CStream*>* out) {
    // The list is emptied before the test, so a track outside the pane yields no clips rather than
    // the caller's old ones.
    out->clear();
    if (CPianoRollView* grid = GetNoteGrid(); grid && IsTrackInPane(track))
        grid->TrackClips(track, out);
}

void CDrumGridView::SoundingClips(std::vector<CStream*>* clips, std::vector<LONG>* tracks) {
    // The same clips that HitTestNote and NotesInRect walk.
    PortClips(clips, tracks, TRUE);
}

void CDrumGridView::NotifyChanged(LONG track) {
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(nullptr, 15, track);
    Invalidate(FALSE);
}

// ---- input ----

void CDrumGridView::OnLButtonDown(UINT flags, CPoint point) {
    // Focus is taken before the press so that Escape, Delete and Ctrl reach this pane during the
    // gesture.
    SetFocus();
    if (m_tool) PressTool(m_tool.get(), this, CanEditRows(), flags, point, FALSE);
}

void CDrumGridView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (m_tool) PressTool(m_tool.get(), this, CanEditRows(), flags, point, TRUE);
}

void CDrumGridView::OnMouseMove(UINT flags, CPoint point) {
    if (!m_tool) return;
    m_tool->OnMouseMove(this, flags, point.x, point.y);
    AutoScrollToward(m_tool.get(), this, point.x, point.y);
}

// Time is the note grid's axis, the rows are this grid's own.
POINT CDrumGridView::ScrollToolStep(int dx, int dy) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* notes = frame ? frame->GetPianoRollView() : nullptr;
    POINT moved{0, 0};
    if (dx && notes) {
        const LONG before = notes->ClientXToTicks(0);
        // The distance moved is measured from the tick at the left edge before and after the step.
        // If it goes from 960 to 1200, the difference is -240 ticks, a negative x: the contents
        // moved left.
        if (notes->StepOrigin(dx)) moved.x = notes->TicksToX(before - notes->ClientXToTicks(0));
    }
    const int top = m_topRow;
    // The sign follows the same rule: with the top row going from 5 to 6 at 14 pixels a row, y is
    // -14.
    if (dy && ScrollRows(dy < 0 ? SB_LINEUP : SB_LINEDOWN, 0, TRUE)) moved.y = static_cast<LONG>((top - m_topRow) * GetRowHeight());
    // The pause is made only when something scrolled, so a pane already at its end returns at once
    // with a zero move.
    if (moved.x || moved.y) WaitForDragDelay(m_hWnd, m_hWnd, 100);
    return moved;
}

void CDrumGridView::OnLButtonUp(UINT flags, CPoint point) {
    if (m_tool) m_tool->OnLButtonUp(this, flags, point.x, point.y);
}

void CDrumGridView::OnCancelMode() {
    CancelGesture();
    CView::OnCancelMode();
}

void CDrumGridView::OnCaptureChanged(CWnd* other) {
    // Capture passing to this same window is no loss, so only another window, or none, ends the
    // gesture.
    if (other != this) CancelGesture();
    CView::OnCaptureChanged(other);
}

void CDrumGridView::OnKillFocus(CWnd* other) {
    // Without the focus the pane would no longer receive the Escape that cancels the gesture.
    CancelGesture();
    CView::OnKillFocus(other);
}

BOOL CDrumGridView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    if (ShowToolCursor(m_tool.get(), hitTest)) return TRUE;
    return CView::OnSetCursor(window, hitTest, message);
}

// Delete takes the selected hits, as in the piano roll.
LRESULT CDrumGridView::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerKeptKeys(message, {VK_DELETE}); }

void CDrumGridView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
    case VK_ESCAPE: CancelGesture(); return;
    case VK_DELETE:
        // During a drag, Delete acts on the dragged notes and not on the selection. In any other
        // gesture neither branch applies and the key goes to the base class.
        if (m_tool && m_tool->m_nDragState == CNoteTool::kDragging) {
            m_tool->DeleteDragged(this);
            return;
        }
        if (m_tool && !m_tool->IsGestureUnderWay()) {
            std::vector<NoteRef> picked;
            SelectedNotes(&picked);
            // An empty selection is passed over silently, and the beep sounds only when there were
            // notes and the deletion did not succeed.
            if (!picked.empty() && !DeleteNotesUndoable(this, picked)) MessageBeep(0);
            return;
        }
        break;
    case VK_CONTROL: CopyKeyToTool(m_tool.get(), this, key, repeat, TRUE); return;
    case 'S':
    case 'D':
        // The frame's tool, for both grids.
        if (!(GetKeyState(VK_CONTROL) & 0x8000))
            if (CPianoRollViewFrame* frame = GetFrame())
                frame->SelectTool(key == 'D' ? CPianoRollView::kToolDraw : CPianoRollView::kToolSelect);
        // With Ctrl held no tool is chosen, yet the key is still used up here and does not reach
        // the base class.
        return;
    case VK_UP:
    case VK_DOWN: ScrollRows(key == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0, TRUE); return;
    default: break;
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CDrumGridView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    // Every released key is passed to the tool, whereas OnKeyDown passes on only Ctrl.
    CopyKeyToTool(m_tool.get(), this, key, repeat, FALSE);
    CView::OnKeyUp(key, repeat, flags);
}
