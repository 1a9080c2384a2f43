/*
 * Runs the mouse gestures that select, move, copy, resize, draw and erase notes on a grid, and
 * files their results as undo steps. A press gathers the affected notes as hits, each with an
 * evBefore and an evWorking; moves rebuild evWorking from evBefore, and the release hands the hits
 * to CommitDrag. Erasing differs: notes leave the track while the pointer moves, held in
 * m_eraseGroup until the release files it or a cancel reverts it. m_nDragState picks the branch
 * for each mouse message, and a new press is taken only from kIdle. A composite is either accepted
 * whole by the history or reverted.
 */
#include "app/views/pianoroll/NoteTools.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "model/EventKinds.h"
#include "model/PitchSnapper.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/BaseApp.h"

// Takes ownership of the group in all cases. When the history is absent, the group is empty or Add
// refuses it, the steps are reverted and the group is deleted on return, so a caller that gets
// FALSE has nothing left to undo.
BOOL FileUndoGroup(CTrkEvtSelection* selection, std::unique_ptr<CUndoComposite> group) {
    CUndoHistory* history = selection ? selection->GetHistory() : nullptr;
    if (!group) return FALSE;
    if (!history || group->IsEmpty() || !history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    // The history holds the raw pointer from here on; without the release the unique_ptr would
    // delete a group that the history still lists.
    group.release();
    return TRUE;
}

// Finds the clip that notes from tick `from` to tick `to` go into, or creates one as a step of the
// caller's group. A null result means that no note may be inserted; the caller still has to revert
// the group, which may hold earlier steps.
CStream* ClipForNewNotesIn(CTrack* track, CTrkEvtSelection* sel, LONG from, LONG to, CUndoComposite* group) {
    if (!track || !sel || !group || track->IsAudioTrack()) return nullptr;
    // Times here are fixed point with 16 fractional bits, so tick 480 becomes 480 * 65536. The
    // widening cast comes first because the shifted value would not fit in a LONG.
    const LONGLONG at = static_cast<LONGLONG>(from) << 16;
    std::vector<CStream*> holding;
    track->GetClipsAt(&at, &holding, 1, -1, CTrack::kSkipEnvelopes);
    for (CStream* clip : holding)
        if (clip->IsStreamKind(0) || clip->IsStreamKind(-1)) return clip;
    // No clip there: one of its own over the new notes, made as part of the same step.
    CStream* clip = CStream::Create(track, 1, CStream::kListedClip);
    if (!clip) return nullptr;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    // At least one tick long, also when `to` is not after `from`: 480 to 480 gives a length of 1
    // tick rather than 0.
    const LONGLONG length = std::max<LONGLONG>(1, static_cast<LONGLONG>(to) - from) << 16;
    std::unique_ptr<CCreateStream> made;
    if (SUCCEEDED(clip->MoveAbsStartTo(CXTime(conv, at))) && SUCCEEDED(clip->SetLength(CXTime(conv, length), 0)))
        made.reset(new (std::nothrow) CCreateStream(clip));
    // The new clip belongs to this function until Commit succeeds, so a failure up to this point
    // has to destroy it here.
    if (!made || !made->Commit(sel)) {
        CStream::Destroy(clip);
        return nullptr;
    }
    // A group that cannot keep the step has taken it back already.
    return group->Add(std::move(made)) ? clip : nullptr;
}

// Binary search for the first event that starts after `ticks`, so a new event goes behind those on
// the same tick. With starts 0, 120, 120, 240 and ticks 120 the result is 3; a stream without
// events gives 0. The events must be in time order.
LONG EventInsertIndex(CStream* stream, LONG ticks) {
    LONG lo = 0, hi = stream->GetEventCount();
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        LONGLONG abs = 0;
        stream->GetEventAt(mid, &abs);
        // Adding half a tick before the shift rounds to the nearest whole tick, the same rounding
        // as WholeTicks, so both agree on which tick an event belongs to.
        if (((abs + xtime::kFixedPerTick / 2) >> 16) <= ticks)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace {

constexpr LONGLONG kTick = xtime::kFixedPerTick;
constexpr UINT kMoveName = 17947, kCopyName = 17948, kEditName = 17944, kDrawName = 16541, kEraseName = 16542;
// A velocity line started on empty space takes a note whose start lies this close before it.
constexpr LONG kLineReachTicks = 60;
// In client pixels, on either axis: a press that travels 2 pixels is still a click, one that
// travels 3 is a drag.
constexpr int kDragThreshold = 3;

LONG WholeTicks(const CEvent& e) { return static_cast<LONG>((e.GetFixedTicks() + kTick / 2) >> 16); }

LONG InsertIndex(CStream* stream, LONG ticks) { return EventInsertIndex(stream, ticks); }

BOOL FileGroup(CTrkEvtSelection* selection, std::unique_ptr<CUndoComposite> group) {
    return FileUndoGroup(selection, std::move(group));
}

// Reads the setting at each call, so a change applies to the next audition. Without an application
// object of the expected class the answer is TRUE.
BOOL PolyphonicAudition() {
    auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
    return app ? app->GetIniInt(u"PRVPolyphonicAudition", 1) != 0 : TRUE;
}

// GetKeyState sets the high bit while the key is down; the low bit is the toggle state and must
// not count.
BOOL CtrlHeldNow() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// The hits gathered by their clip (null for a note not in the track yet), the clips in the order
// first met.
std::vector<std::pair<CStream*, std::vector<const CEventHit*>>> HitsByClip(const std::vector<CEventHit>& hits) {
    // The result points into `hits`, so that vector must stay unchanged while the result is in
    // use.
    std::vector<std::pair<CStream*, std::vector<const CEventHit*>>> clips;
    std::unordered_map<CStream*, size_t> at;
    for (const CEventHit& h : hits) {
        // The current size is the place a new clip would take; emplace keeps the older place when
        // the clip is already known. Hits on clips A, B, A give A with the first and third hit,
        // then B with the second.
        const auto [it, added] = at.emplace(h.pStream, clips.size());
        if (added) clips.emplace_back(h.pStream, std::vector<const CEventHit*>{});
        clips[it->second].second.push_back(&h);
    }
    return clips;
}

}  // namespace

// Removes the notes in one undo step, or none of them: a removal that fails reverts those already
// in the group. The list is taken by value because it is sorted here.
BOOL DeleteNotesUndoable(INoteToolHost* grid, std::vector<NoteRef> notes) {
    CTrkEvtSelection* sel = grid ? grid->GetSelection() : nullptr;
    if (!sel || notes.empty()) return FALSE;
    // Within a stream the highest index goes first. Removing event 3 before event 5 would turn 5
    // into 4, and the next removal would hit the wrong event.
    std::sort(notes.begin(), notes.end(), [](const NoteRef& a, const NoteRef& b) {
        return a.stream != b.stream ? a.stream < b.stream : a.index > b.index;
    });
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kEraseName));
    if (!group) return FALSE;
    CToolEditScope editing(grid);
    for (const NoteRef& n : notes) {
        std::unique_ptr<CUndoAction> remove(CRemoveEvent::Create(sel, n.stream, n.index, FALSE));
        if (!remove || !group->Add(std::move(remove))) {
            group->Revert();
            return FALSE;
        }
    }
    const BOOL filed = FileGroup(sel, std::move(group));
    grid->NotifyChanged(notes.front().track);
    return filed;
}

// When editing is not allowed the press ends in a beep and never reaches the tool, so no gesture
// starts and the tool's state stays as it was.
void PressTool(CNoteTool* tool, CWnd* grid, BOOL canEdit, UINT flags, POINT point, BOOL second) {
    if (!tool) return;
    if (!canEdit) {
        MessageBeep(0);
        return;
    }
    if (second)
        tool->OnLButtonDblClk(grid, flags, point.x, point.y);
    else
        tool->OnLButtonDown(grid, flags, point.x, point.y);
}

// FALSE leaves the cursor to the caller, as over a border or with no tool. With an override set,
// the cursor is left as the gesture put it and the answer is still TRUE.
BOOL ShowToolCursor(CNoteTool* tool, UINT hitTest) {
    if (hitTest != HTCLIENT || !tool) return FALSE;
    if (!tool->HasCursorOverride()) {
        HCURSOR own = tool->GetOwnCursor();
        ::SetCursor(own ? own : LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

BOOL ShowsGhostEvents() {
    // A static local is initialised once, so the setting is read at the first call and a later
    // change to it has no effect until the program is started again.
    static const BOOL shown = [] {
        auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
        return app ? app->GetIniInt(u"PRVShowGhostEvents", 1) != 0 : TRUE;
    }();
    return shown;
}

// Compares start, length and key. A change of velocity alone leaves the note in its place, and a
// start that differs by less than a tick already counts as moved.
BOOL HitLeftItsPlace(const CEventHit& hit) {
    const CEvent &was = hit.evBefore, &now = hit.evWorking;
    return was.GetFixedTicks() != now.GetFixedTicks() || was.GetDurationTicks() != now.GetDurationTicks() ||
           was.GetKey() != now.GetKey();
}

// Scrolls the grid one step while a gesture holds the pointer outside the client area. Inside it,
// with no button down, or when the tool allows neither direction, nothing happens.
void AutoScrollToward(CNoteTool* tool, INoteToolHost* grid, int x, int y) {
    CWnd* window = grid ? grid->GetToolWindow() : nullptr;
    if (!tool || !window || !tool->IsButtonDown() || !tool->IsGestureUnderWay()) return;
    RECT client{};
    window->GetClientRect(&client);
    if (x >= client.left && x < client.right && y >= client.top && y < client.bottom) return;
    BOOL horizontal = FALSE, vertical = FALSE;
    if (!tool->CanAutoScroll(&horizontal, &vertical)) return;
    const int dx = !horizontal ? 0 : x < client.left ? -1 : x >= client.right ? 1 : 0;
    const int height = std::max<int>(1, client.bottom - client.top);
    int dy = 0;
    // The step grows by one for each half window height beyond the edge. In a client area of 400
    // pixels from 0, y = 400 gives 1 and y = 600 gives 2; above it, y = -1 gives -1 and y = -200
    // gives -2. The constant 1 keeps the step from being zero just outside.
    if (vertical && y < client.top) dy = ((y - client.top) * 2) / height - 1;
    else if (vertical && y >= client.bottom) dy = ((y - client.bottom) * 2) / height + 1;
    if (!dx && !dy) return;
    // Feedback drawn by inversion has to come off before the pixels move, or the scrolled copy of
    // it would stay behind. OnViewScrolled draws it again at its shifted place.
    tool->DrawFeedback(window);
    const POINT moved = grid->ScrollToolStep(dx, dy);
    tool->OnViewScrolled(window, moved.x, moved.y);
}

void CopyKeyToTool(CNoteTool* tool, CWnd* grid, UINT key, UINT repeat, BOOL down) {
    if (key != VK_CONTROL || !tool) return;
    // A press is passed on when the count in the low word of `repeat` is at most 1; a release is
    // passed on whatever the count.
    if (!down || (repeat & 0xFFFF) <= 1) tool->OnCopyKeyChanged(grid, down);
}

// ---- CNoteTool ----

void CNoteTool::CancelGesture(CWnd* window) {
    OnCancelMode(window);
    EndAudition();
    ClearHits();
    m_nDragState = kIdle;
    m_copy = FALSE;
    m_bActive = false;
    // A negative x marks the press as cancelled; the select tool's button release tests for it
    // before it treats the release as a click.
    m_ptDown = POINT{-1, -1};
    if (m_grid) m_grid->GetToolWindow()->Invalidate(FALSE);
}

// Sounds the working copies, or just the first hit when `all` is FALSE. Nothing is sent when the
// tracks and keys match those already sounding, so dragging a note along its own row does not
// strike it again on each mouse move.
void CNoteTool::AuditionWorking(BOOL all) {
    std::vector<std::pair<LONG, CEvent>> next;
    const LONG current = m_grid->GetCurrentTrack();
    for (const CEventHit& hit : m_hits) {
        next.emplace_back(current, hit.evWorking);
        if (!all) break;
    }
    auto same = [](const std::vector<std::pair<LONG, CEvent>>& a, const std::vector<std::pair<LONG, CEvent>>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].first != b[i].first || a[i].second.GetKey() != b[i].second.GetKey()) return false;
        return true;
    };
    if (same(next, m_sounding)) return;
    EndAudition();
    for (auto& [track, note] : next) {
        // A note message with velocity 0 means note off in MIDI, so the velocity is raised to at
        // least 1.
        CEvent on(EventKind::NOTE, note.GetKey(), std::max(1, note.GetVelocity()));
        on.SetChannel(note.GetChannel());
        AuditionEventOnTrack(m_grid->GetTrack(track), on);
    }
    // Kept with the track each note was sent to, so that EndAudition can silence it there even if
    // the current track has changed since.
    m_sounding = std::move(next);
}

// Sends velocity 0 for each note remembered by AuditionWorking, on the same track, key and
// channel. The list is emptied afterwards, so a second call sends nothing.
void CNoteTool::EndAudition() {
    for (auto& [track, note] : m_sounding) {
        CEvent off(EventKind::NOTE, note.GetKey(), 0);
        off.SetChannel(note.GetChannel());
        AuditionEventOnTrack(m_grid->GetTrack(track), off);
    }
    m_sounding.clear();
}

// Turns the difference between evBefore and evWorking into one undo step. S_FALSE means there was
// nothing to do, which also holds for a copy that was not moved; E_FAIL means the step was refused
// and the group reverted.
HRESULT CNoteTool::CommitDrag(BOOL copy, UINT nameId) {
    CTrkEvtSelection* sel = m_grid ? m_grid->GetSelection() : nullptr;
    if (!sel || m_hits.empty()) return S_FALSE;
    bool changed = false;
    for (const CEventHit& h : m_hits)
        if (WholeTicks(h.evWorking) != WholeTicks(h.evBefore) || h.evWorking.GetKey() != h.evBefore.GetKey() ||
            h.evWorking.GetDurationTicks() != h.evBefore.GetDurationTicks() ||
            h.evWorking.GetVelocity() != h.evBefore.GetVelocity())
            changed = true;
    if (!changed) return S_FALSE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(nameId));
    if (!group) return E_FAIL;
    CToolEditScope editing(m_grid);
    bool inPlace = !copy;
    // The quick path needs indices that stay valid, so no start may differ, not even by a fraction
    // of a tick. The test above uses whole ticks, so a fraction alone does not count as a change
    // there, though it does rule out the quick path here.
    for (const CEventHit& h : m_hits)
        if (!h.pStream || h.evWorking.GetFixedTicks() != h.evBefore.GetFixedTicks()) inPlace = false;
    if (inPlace) return CommitInPlace(sel, std::move(group));
    // Each clip's originals out and working copies in as one action: one copy of the clip and one
    // exchange for all its notes.
    for (const auto& [clip, hits] : HitsByClip(m_hits)) {
        std::vector<LONG> removed;
        std::vector<CEvent> added;
        for (const CEventHit* h : hits) {
            // A copy leaves `removed` empty, so the originals stay and only the working copies go
            // in.
            if (!copy) removed.push_back(h->nIndex);
            added.push_back(h->evWorking);
        }
        std::unique_ptr<CUndoAction> move(
            clip ? CMoveEvents::Create(sel, clip, std::move(removed), std::move(added)) : nullptr);
        if (!move || !group->Add(std::move(move))) {
            // A hit without a clip ends up here as well, and the clips already handled are
            // restored with it.
            group->Revert();
            return E_FAIL;
        }
    }
    if (!FileGroup(sel, std::move(group))) return E_FAIL;
    // The notes where they went are the selection now.
    sel->Clear();
    for (const CEventHit& h : m_hits) {
        const LONG at = WholeTicks(h.evWorking);
        // The old indices no longer hold, so each note is looked up by tick and key, walking back
        // from the last event on its tick. The check against the selection lets two notes that
        // landed on the same tick and key be found one after the other.
        for (LONG i = std::max<LONG>(0, InsertIndex(h.pStream, at) - 1); i >= 0; --i) {
            LONGLONG abs = 0;
            CEvent* e = h.pStream->GetEventAt(i, &abs);
            if (((abs + kTick / 2) >> 16) != at) break;
            if (e->GetKind() == EventKind::NOTE && e->GetKey() == h.evWorking.GetKey() &&
                !sel->IsEventInSelection(h.pStream, i)) {
                sel->SelectEvent(h.pStream, i);
                break;
            }
        }
    }
    if (CFenwirthDoc* doc = m_grid->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
    m_grid->NotifyChanged(m_grid->GetCurrentTrack());
    return S_OK;
}

// S_FALSE counts as success, so a gesture that changed nothing ends without a beep. After a
// failure the window is repainted, since it may still show the working copies.
void CNoteTool::CommitOrBeep(BOOL copy, UINT nameId) {
    if (SUCCEEDED(CommitDrag(copy, nameId))) return;
    MessageBeep(0);
    m_grid->GetToolWindow()->Invalidate(TRUE);
}

// Requires that every hit has a clip and an unchanged start, as CommitDrag has checked. The
// selection can then use the hits' own indices, with no search as after a move.
HRESULT CNoteTool::CommitInPlace(CTrkEvtSelection* sel, std::unique_ptr<CUndoComposite> group) {
    // Nothing moves in time: each clip's notes are replaced where they are, in one copy of it.
    for (const auto& [clip, hits] : HitsByClip(m_hits)) {
        std::vector<std::pair<LONG, CEvent>> events;
        for (const CEventHit* h : hits) events.emplace_back(h->nIndex, h->evWorking);
        std::unique_ptr<CUndoAction> replace(CReplaceEvents::Create(sel, clip, std::move(events)));
        if (!replace || !group->Add(std::move(replace))) {
            group->Revert();
            return E_FAIL;
        }
    }
    if (!FileGroup(sel, std::move(group))) return E_FAIL;
    sel->Clear();
    for (const CEventHit& h : m_hits) sel->SelectEvent(h.pStream, h.nIndex);
    if (CFenwirthDoc* doc = m_grid->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
    m_grid->NotifyChanged(m_grid->GetCurrentTrack());
    return S_OK;
}

// A second press soon after the first is a press like any other: a note can be drawn or picked
// again at once where one was just undone or cancelled.
void CNoteTool::OnLButtonDblClk(CWnd* window, UINT flags, int x, int y) { OnLButtonDown(window, flags, x, y); }

// ---- CNoteToolSelect ----

CNoteToolSelect::CNoteToolSelect(INoteToolHost* grid) : CNoteTool(grid, LoadCursorW(nullptr, IDC_ARROW), 100) {}

// A press on a note readies a drag, any other press starts a band. The state is kPending at first,
// so a small movement of the hand does not shift the note.
void CNoteToolSelect::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    if (m_nDragState != kIdle) return;
    CNoteTool::OnLButtonDown(window, flags, x, y);
    window->SetCapture();
    CTrkEvtSelection* sel = m_grid->GetSelection();
    CFenwirthDoc* doc = m_grid->GetProjectDocument();
    NoteRef hit;
    // Zooming, a press only starts a band, over notes too, and the selection stays.
    const BOOL zooming = m_grid->IsZoomMode();
    if (!zooming && sel && m_grid->HitTestNote(x, y, &hit)) {
        const BOOL selected = sel->IsEventInSelection(hit.stream, hit.index);
        if (m_dwShift) {
            if (selected)
                sel->DeselectEvent(hit.stream, hit.index);
            else
                sel->SelectEvent(hit.stream, hit.index);
        } else if (!selected) {
            sel->Clear();
            sel->SelectEvent(hit.stream, hit.index);
        }
        if (doc) doc->NotifySelectionChanged(nullptr);
        // The pressed note first (it is the one sounded alone), then the rest of the selection.
        CEvent e;
        // Fails when Shift has just taken the note out of the selection. There are then no hits,
        // the state stays kIdle, and the movement that follows drags nothing.
        if (sel->IsEventInSelection(hit.stream, hit.index)) {
            AddHit(hit.stream, hit.index, hit.stream->GetAbsoluteEventRef(e, hit.index));
            std::vector<NoteRef> picked;
            m_grid->SelectedNotes(&picked);
            for (const NoteRef& n : picked) AddHit(n.stream, n.index, n.stream->GetAbsoluteEventRef(e, n.index));
        }
        m_anchorKey = m_grid->YToKey(y);
        // Kept in fixed point; MoveWorking shifts it back by 16 bits to get the tick the drag is
        // measured from.
        m_tAnchor = static_cast<LONGLONG>(m_grid->ClientXToTicks(x)) * kTick;
        m_nDragState = m_hits.empty() ? kIdle : kPending;
        if (!m_hits.empty()) AuditionWorking(PolyphonicAudition());
        m_grid->GetToolWindow()->Invalidate(FALSE);
        return;
    }
    if (sel && !m_dwShift && !m_dwCtrl && !zooming) {
        sel->Clear();
        if (doc) doc->NotifySelectionChanged(nullptr);
        m_grid->GetToolWindow()->Invalidate(FALSE);
        // Paints the cleared selection at once, before the band is drawn, because a repaint
        // arriving later would wipe out inverted edges.
        m_grid->GetToolWindow()->UpdateWindow();
    }
    // Left and top stay at the press point while right and bottom follow the pointer. The
    // rectangle may therefore be inverted, and its users sort the sides first.
    m_band = RECT{x, y, x, y};
    m_bandShown = FALSE;
    m_zoomAxes = kZoomBoth;
    m_nDragState = kBand;
}

void CNoteToolSelect::OnRButtonDown(CWnd*, UINT, int, int) {
    // Steps through the values 0, 1, 2 and back to 0 while the left button holds a zoom band. The
    // choice takes effect when the band is released.
    if (m_nDragState == kBand && m_bLButtonDown && m_grid->IsZoomMode()) m_zoomAxes = (m_zoomAxes + 1) % 3;
}

// Computes one time shift and one row shift for all hits and applies them to evBefore, so repeated
// calls do not add up and the notes keep their distances.
void CNoteTool::MoveWorking(int x, int y, BOOL allowTime, BOOL allowPitch) {
    // The travel is snapped, not the resulting start, so a note that lies off the grid keeps its
    // offset.
    LONG dT = allowTime ? m_grid->SnapDelta(m_grid->ClientXToTicks(x) - static_cast<LONG>(m_tAnchor >> 16)) : 0;
    const int rows = m_grid->GetKeyRowCount();
    int dR = allowPitch ? m_grid->KeyToRow(m_grid->YToKey(y)) - m_grid->KeyToRow(m_anchorKey) : 0;
    // Every note stays on the grid's rows and at or after the start.
    for (const CEventHit& h : m_hits) {
        const int row = m_grid->KeyToRow(h.evBefore.GetKey());
        // Each note narrows the shared shift. For notes at ticks 100 and 480, a dT of -240 becomes
        // -100 and they land on 0 and 380. For a note on row 2 of 88, a dR of 90 becomes 85. Each
        // range contains 0, so a later note cannot push the shift outside the range of an earlier
        // one.
        dR = std::clamp(dR, -row, rows - 1 - row);
        dT = std::max<LONG>(dT, -WholeTicks(h.evBefore));
    }
    bool pitchChanged = false;
    for (CEventHit& h : m_hits) {
        // The shift is counted in rows and turned back into a key, since the grid maps keys to
        // rows itself. With no row shift the key is kept without that round trip.
        const int key = dR ? m_grid->RowToKey(m_grid->KeyToRow(h.evBefore.GetKey()) + dR) : h.evBefore.GetKey();
        if (key != h.evWorking.GetKey()) pitchChanged = true;
        h.evWorking = h.evBefore;
        h.evWorking.SetTicks(WholeTicks(h.evBefore) + dT);
        h.evWorking.SetKey(key);
    }
    if (pitchChanged) AuditionWorking(PolyphonicAudition());
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

void CNoteToolSelect::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CNoteTool::OnMouseMove(window, flags, x, y);
    if (!m_bLButtonDown) return;
    switch (m_nDragState) {
    case kPending:
        if (std::abs(x - m_ptDown.x) < kDragThreshold && std::abs(y - m_ptDown.y) < kDragThreshold) return;
        // Once dragging, the threshold no longer applies, so the notes can be brought back to
        // within a pixel or two of where they started.
        m_nDragState = kDragging;
        m_bActive = true;
        m_copy = CtrlHeldNow();
        CTool::SetCursor(GetSharedCursor(m_copy ? kCopy : kMove));
        MoveWorking(x, y);
        break;
    case kDragging: MoveWorking(x, y); break;
    case kBand:
        DrawFeedback(window);
        m_band.right = x;
        m_band.bottom = y;
        DrawFeedback(window);
        break;
    default: break;
    }
}

void CNoteToolSelect::DrawFeedback(CWnd* window) {
    if (m_nDragState != kBand || !window || !window->GetSafeHwnd()) return;
    RECT r{std::min(m_band.left, m_band.right), std::min(m_band.top, m_band.bottom),
           std::max(m_band.left, m_band.right) + 1, std::max(m_band.top, m_band.bottom) + 1};
    HDC dc = ::GetDC(window->GetSafeHwnd());
    if (!dc) return;
    // Four inverted edges: drawn twice, the pixels are as they were.
    const RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                           {r.left, r.bottom - 1, r.right, r.bottom},
                           {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                           {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
    for (int i = 0; i < 4; ++i) {
        // The side edges leave out the corners, which the top and bottom edges have inverted
        // already. In a band of two rows or fewer nothing remains of them, and they are skipped
        // here.
        if (edges[i].right <= edges[i].left || edges[i].bottom <= edges[i].top) continue;
        // In a band one pixel high the top and bottom edges are the same pixels, and inverting
        // them twice would make the line vanish. The test on i == 3 does the same for a band one
        // pixel wide.
        if (i == 1 && r.bottom - r.top <= 1) continue;
        if (i == 3 && r.right - r.left <= 1) continue;
        InvertRect(dc, &edges[i]);
    }
    ::ReleaseDC(window->GetSafeHwnd(), dc);
    m_bandShown = !m_bandShown;
}

void CNoteToolSelect::OnViewScrolled(CWnd* window, int dx, int dy) {
    if (m_nDragState != kBand) return;
    // Moves just the press corner along with the content; the opposite corner belongs to the
    // pointer, which has not moved.
    m_band.left += dx;
    m_band.top += dy;
    DrawFeedback(window);
}

// Changes the look of a running drag. The release asks for the Ctrl key again, so this value does
// not decide whether the notes are copied.
void CNoteToolSelect::OnCopyKeyChanged(CWnd*, BOOL copyKeyDown) {
    if (m_nDragState != kDragging) return;
    m_copy = copyKeyDown;
    CTool::SetCursor(GetSharedCursor(copyKeyDown ? kCopy : kMove));
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

// Ends the gesture by the state it was in. That state is saved first because m_nDragState goes to
// kIdle before anything is committed.
void CNoteToolSelect::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    const int state = m_nDragState;
    m_nDragState = kIdle;
    if (state == kDragging) {
        MoveWorking(x, y);
        const BOOL copy = CtrlHeldNow();
        // After the last MoveWorking, which may have started a new sound.
        EndAudition();
        CommitOrBeep(copy, copy ? kCopyName : kMoveName);
    } else if (state == kBand) {
        if (m_bandShown) {
            // DrawFeedback does nothing outside kBand, so the state is put back for this one call.
            m_nDragState = kBand;
            DrawFeedback(window);
            m_nDragState = kIdle;
        }
        RECT r{std::min(m_band.left, m_band.right), std::min(m_band.top, m_band.bottom),
               std::max(m_band.left, m_band.right) + 1, std::max(m_band.top, m_band.bottom) + 1};
        std::vector<NoteRef> inside;
        if (m_grid->IsZoomMode() && m_band.left != m_band.right && m_band.top != m_band.bottom) {
            // The band's ticks and rows fill the grid; nothing is selected or located.
            constexpr LONG kUnset = 0x7FFFFFFF;
            // `r` was widened by 1 to make its right and bottom exclusive; the grid gets the
            // band's own corner pixels. An axis that is not to be zoomed is passed as kUnset on
            // both sides.
            RECT band{r.left, r.top, r.right - 1, r.bottom - 1};
            if (m_zoomAxes == kZoomTime) band.top = band.bottom = kUnset;
            if (m_zoomAxes == kZoomPitch) band.left = band.right = kUnset;
            m_copy = FALSE;
            m_bActive = false;
            CNoteTool::OnLButtonUp(window, flags, x, y);
            m_grid->ZoomToBand(band);
            m_grid->GetToolWindow()->Invalidate(FALSE);
            return;
        }
        m_grid->NotesInRect(r, &inside);
        if (CTrkEvtSelection* sel = m_grid->GetSelection(); sel && !inside.empty()) {
            // Adds to the selection without clearing it. A plain press has already emptied it, so
            // a band started with Shift or Ctrl extends what was selected before.
            for (const NoteRef& n : inside) sel->SelectEvent(n.stream, n.index);
            if (CFenwirthDoc* doc = m_grid->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
        }
    }
    // A click, on a note or beside it, moves the now time there; a cancelled gesture does not.
    const bool click = (state == kBand || state == kPending) && m_ptDown.x >= 0 && std::abs(x - m_ptDown.x) < 3;
    EndAudition();
    m_copy = FALSE;
    m_bActive = false;
    CTool::SetCursor(nullptr);
    CNoteTool::OnLButtonUp(window, flags, x, y);
    if (click) m_grid->LocateAt(x);
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

void CNoteToolSelect::OnCancelMode(CWnd* window) {
    if (m_nDragState == kBand && m_bandShown) DrawFeedback(window);
    m_nDragState = kIdle;
    m_bandShown = FALSE;
    EndAudition();
    ClearHits();
    m_copy = FALSE;
    m_bActive = false;
    CTool::SetCursor(nullptr);
    CNoteTool::OnCancelMode(window);
}

// Ctrl held keeps the dragged notes.
BOOL CNoteToolSelect::DeleteDragged(CWnd* window) { return DeleteDraggedNotes(window, CtrlHeldNow()); }

// Ends a running drag without committing its movement. FALSE means no notes were being dragged and
// nothing was done. With `keep` the originals stay where they were and just the gesture ends.
BOOL CNoteTool::DeleteDraggedNotes(CWnd* window, BOOL keep) {
    if (m_nDragState != kDragging) return FALSE;
    CTrkEvtSelection* sel = m_grid->GetSelection();
    std::vector<const CEventHit*> order;
    for (const CEventHit& h : m_hits) order.push_back(&h);
    // Highest index first within a clip, as in DeleteNotesUndoable, so that each removal leaves
    // the remaining indices valid.
    std::sort(order.begin(), order.end(), [](const CEventHit* a, const CEventHit* b) {
        return a->pStream != b->pStream ? a->pStream < b->pStream : a->nIndex > b->nIndex;
    });
    EndAudition();
    m_nDragState = kIdle;
    CToolEditScope editing(m_grid);
    if (!keep && sel)
        for (const CEventHit* h : order)
            if (!RemoveEventUndoable(sel, h->pStream, h->nIndex, kEraseName)) {
                MessageBeep(0);
                m_grid->GetToolWindow()->Invalidate(TRUE);
            }
    m_nDragState = kIdle;
    m_copy = FALSE;
    m_bActive = false;
    CTool::SetCursor(nullptr);
    // Calls the base version by name. The tool's own OnLButtonUp holds the code that commits a
    // drag, which must not run for notes that were just deleted.
    CNoteTool::OnLButtonUp(window, 0, m_ptLast.x, m_ptLast.y);
    m_grid->NotifyChanged(m_grid->GetCurrentTrack());
    return TRUE;
}

// ---- CNoteToolDraw ----

CNoteToolDraw::CNoteToolDraw(INoteToolHost* grid) : CNoteTool(grid, nullptr, 200) {
    m_hCursor = GetSharedCursor(kDraw);
}

CNoteToolDraw::~CNoteToolDraw() {
    // Notes erased in an unfinished gesture are already gone from the track but not yet in the
    // history, so they are put back.
    if (m_eraseGroup) m_eraseGroup->Revert();
}

// Chooses the gesture in a fixed order: a velocity line for Ctrl on empty space, then erasing,
// then taking hold of a note, then drawing a new one. Ctrl on a note therefore does not start a
// line.
void CNoteToolDraw::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    if (m_nDragState != kIdle) return;
    CNoteTool::OnLButtonDown(window, flags, x, y);
    window->SetCapture();
    // Remembered for the whole gesture, so the line, the new note and the cancel refer to the
    // track that was current at the press.
    m_track = m_grid->GetCurrentTrack();
    NoteRef hit;
    const BOOL onNote = m_grid->HitTestNote(x, y, &hit);
    if (!onNote && m_dwCtrl && m_grid->IsUpperBandEnabled()) {
        m_nDragState = kVelocityLine;
        m_lastLineX = x;
        CTool::SetCursor(GetSharedCursor(kVelocity));
        return;
    }
    // Alt reverses the grid's mode: it erases in draw mode and draws in erase mode. Both sides are
    // reduced to true or false first, since two nonzero values may differ.
    const BOOL erase = (m_grid->IsEraseMode() != FALSE) != (m_dwAlt != 0);
    if (erase) {
        m_eraseGroup.reset(new (std::nothrow) CUndoComposite(kEraseName));
        if (!m_eraseGroup) {
            MessageBeep(0);
            return;
        }
        m_nDragState = kErasing;
        m_bActive = true;
        CTool::SetCursor(GetSharedCursor(kErase));
        m_lastErase = POINT{x, y};
        EraseAt(x, y);
        return;
    }
    if (onNote) {
        // An existing note is not drawn over: it is taken hold of, with the rest of the selection
        // when it is selected.
        CEvent e;
        // `pressed` may refer to `e`, which the loop over the selection fills again, so it is not
        // to be used after that loop has begun.
        const CEvent& pressed = hit.stream->GetAbsoluteEventRef(e, hit.index);
        m_grip = GripAt(m_grid->NoteRect(WholeTicks(pressed), static_cast<LONG>(pressed.GetDurationTicks()),
                                         pressed.GetKey()),
                        x);
        AddHit(hit.stream, hit.index, pressed);
        CTrkEvtSelection* sel = m_grid->GetSelection();
        if (sel && sel->IsEventInSelection(hit.stream, hit.index)) {
            std::vector<NoteRef> picked;
            m_grid->SelectedNotes(&picked);
            for (const NoteRef& n : picked) AddHit(n.stream, n.index, n.stream->GetAbsoluteEventRef(e, n.index));
        }
        m_anchorKey = m_grid->YToKey(y);
        m_tAnchor = static_cast<LONGLONG>(m_grid->ClientXToTicks(x)) * kTick;
        m_nDragState = kDragging;
        // Holding the middle is the one grip that changes the pitch, so the others stay silent.
        if (m_grip == kBody) AuditionWorking(PolyphonicAudition());
        m_grid->GetToolWindow()->Invalidate(FALSE);
        return;
    }
    m_startTicks = m_grid->SnapDown(std::max<LONG>(0, m_grid->ClientXToTicks(x)));
    // On a track that snaps to its scale the drawn note lands on a key of the scale.
    LONG key = m_grid->YToKey(y);
    if (const CPitchSnapper* snapper = CPitchSnapper::OfTrack(m_grid->GetTrack(m_track))) snapper->SnapPitch(&key);
    m_newNote = CEvent(EventKind::NOTE, static_cast<int>(key), m_grid->GetNewNoteVelocity());
    // Keeps the low four bits, a channel from 0 to 15.
    m_newNote.SetChannel(static_cast<BYTE>(m_grid->GetNewNoteChannel() & 0x0F));
    m_newNote.SetTicks(static_cast<LONG>(m_startTicks));
    m_newNote.SetDuration(static_cast<DWORD>(std::max<LONG>(1, m_grid->GetStepTicks())));
    m_nDragState = kDrawing;
    m_bActive = true;
    // The note is in no clip yet, hence the null stream and index -1. It is inserted at the
    // release from m_newNote, not through CommitDrag.
    AddHit(nullptr, -1, m_newNote);
    AuditionWorking(FALSE);
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

void CNoteToolDraw::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CNoteTool::OnMouseMove(window, flags, x, y);
    if (!m_bLButtonDown) return;
    if (m_nDragState == kErasing) {
        EraseAlong(x, y);
    } else if (m_nDragState == kVelocityLine) {
        DrawVelocityLine(x, y);
    } else if (m_nDragState == kDragging) {
        DragWorking(x, y);
    } else if (m_nDragState == kDrawing && std::abs(x - m_ptDown.x) >= kDragThreshold) {
        const LONG end = m_grid->SnapDelta(m_grid->ClientXToTicks(x) - static_cast<LONG>(m_startTicks));
        // Never shorter than one snap step, or one tick where the snap is 0. With a snap of 120,
        // pulling the pointer left of the start leaves a length of 120. Below the drag threshold
        // the step length set at the press stays.
        m_newNote.SetDuration(static_cast<DWORD>(std::max<LONG>(end, std::max<LONG>(1, m_grid->GetSnapTicks()))));
        m_grid->GetToolWindow()->Invalidate(FALSE);
    }
}

// Splits the note by the place pressed. On a note 60 pixels wide, offsets up to 10 take the start
// edge, 11 to 20 the part near the start, 21 to 40 the body and the rest the end.
int CNoteToolDraw::GripAt(const RECT& note, int x) {
    const int w = std::max<int>(1, note.right - note.left), at = x - note.left;
    if (at > 2 * w / 3) return kEnd;
    if (at > w / 3) return kBody;
    if (at > w / 6) return kNearStart;
    return kStartEdge;
}

void CNoteToolDraw::DragWorking(int x, int y) {
    if (m_grip == kEnd || m_grip == kStartEdge) {
        ResizeWorking(x);
    } else {
        // Near the start a note moves in time but keeps its key; held by the body it changes key
        // but keeps its time.
        MoveWorking(x, y, m_grip == kNearStart, m_grip == kBody);
        return;
    }
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

// Every hit's end (or start, the end staying) moves by the pointer's snapped travel; no note gets
// shorter than two ticks or starts before zero.
void CNoteToolDraw::ResizeWorking(int x) {
    constexpr LONG kShortest = 2;
    LONG delta = m_grid->SnapDelta(m_grid->ClientXToTicks(x) - static_cast<LONG>(m_tAnchor >> 16));
    for (const CEventHit& h : m_hits) {
        const LONG length = static_cast<LONG>(h.evBefore.GetDurationTicks());
        if (m_grip == kEnd) {
            // The shortest note limits all of them: with lengths 240 and 60, a delta of -100
            // becomes -58, which leaves 182 and 2.
            delta = std::max<LONG>(delta, kShortest - length);
        } else {
            delta = std::min<LONG>(delta, length - kShortest);
            // Pulling the start left stops at tick 0: a note at tick 30 with a delta of -50 moves
            // by -30 and gets 30 ticks longer.
            delta = std::max<LONG>(delta, -WholeTicks(h.evBefore));
        }
    }
    for (CEventHit& h : m_hits) {
        const LONG length = static_cast<LONG>(h.evBefore.GetDurationTicks());
        h.evWorking = h.evBefore;
        if (m_grip == kEnd) {
            h.evWorking.SetDuration(static_cast<DWORD>(length + delta));
        } else {
            h.evWorking.SetTicks(WholeTicks(h.evBefore) + delta);
            // The start moved by delta, so the length gives up the same amount and the end stays
            // where it was.
            h.evWorking.SetDuration(static_cast<DWORD>(length - delta));
        }
    }
}

int CNoteToolDraw::VelocityAt(int y, int top, int bottom) {
    // A grid of no height has no scale: the loudest velocity (and no division by zero).
    if (bottom - top < 1) return 127;
    // Linear from the bottom up: in a grid from 0 to 400, y = 100 gives 300 * 127 / 400 = 95. The
    // pointer may leave the grid, so the result is held to 1 to 127; 0 would mean note off.
    return std::clamp((bottom - y) * 127 / (bottom - top), 1, 127);
}

// Gathers more notes than the line can touch. DrawVelocityLine picks from them, and the others
// keep an evWorking equal to their evBefore.
void CNoteToolDraw::AddNotesInRange(LONG lo, LONG hi) {
    const LONG from = std::max<LONG>(0, lo - 960);
    std::vector<CStream*> clips;
    m_grid->TrackClips(m_track, &clips);
    for (CStream* clip : clips)
        for (LONG i = from > 0 ? InsertIndex(clip, from - 1) : 0, n = clip->GetEventCount(); i < n; ++i) {
            CEvent e;
            const CEvent& note = clip->GetAbsoluteEventRef(e, i);
            const LONG start = WholeTicks(note);
            if (start >= hi) break;  // in time order
            if (note.GetKind() == EventKind::NOTE && start + static_cast<LONG>(note.GetDurationTicks()) >= from)
                AddHit(clip, i, note);
        }
}

void CNoteToolDraw::DrawVelocityLine(int x, int y) {
    // Without horizontal travel there is no stretch of time to cover, so a purely vertical move
    // changes no velocity.
    if (x == m_lastLineX) return;
    const LONG t0 = m_grid->ClientXToTicks(m_lastLineX), t1 = m_grid->ClientXToTicks(x);
    const LONG lo = std::min(t0, t1), hi = std::max(t0, t1);
    AddNotesInRange(lo, hi);
    RECT grid{0, 0, 0, 0};
    m_grid->GetToolWindow()->GetClientRect(&grid);
    const int v = VelocityAt(y, grid.top, grid.bottom);
    for (CEventHit& h : m_hits) {
        const LONG start = WholeTicks(h.evBefore);
        // Going from tick 1000 to 1040 sets the notes that start from 940 to 1039. They all get
        // the velocity at the pointer's present height, with no slope across the stretch.
        if (start < hi && start + kLineReachTicks >= lo) h.evWorking.SetData2(v);
    }
    m_lastLineX = x;
}

// Takes the note under the point out of the track at once and adds the removal to the open group.
// A failed removal beeps and leaves the earlier ones in the group, so the gesture can go on.
void CNoteToolDraw::EraseAt(int x, int y) {
    CTrkEvtSelection* sel = m_grid->GetSelection();
    NoteRef hit;
    if (!sel || !m_eraseGroup || !m_grid->HitTestNote(x, y, &hit)) return;
    CToolEditScope editing(m_grid);
    std::unique_ptr<CUndoAction> remove(CRemoveEvent::Create(sel, hit.stream, hit.index, FALSE));
    if (!remove || !m_eraseGroup->Add(std::move(remove))) {
        MessageBeep(0);
        return;
    }
    m_grid->NotifyChanged(hit.track);
    // Paints now, so that the note disappears while the pointer is still moving.
    m_grid->GetToolWindow()->UpdateWindow();
}

// Mouse messages can lie far apart, so the points between the last one and this one are tried too
// and a fast stroke does not jump over notes.
void CNoteToolDraw::EraseAlong(int x, int y) {
    const POINT from = m_lastErase.x < 0 ? POINT{x, y} : m_lastErase;
    m_lastErase = POINT{x, y};
    // Steps of at most 2 pixels: no note row or note is narrower.
    const int steps = std::max(1, std::max(std::abs(x - int(from.x)), std::abs(y - int(from.y))) / 2);
    // Begins at 1 because the starting point was tried before. From (0, 0) to (10, 3) there are 5
    // steps: (2, 0), (4, 1), (6, 1), (8, 2) and (10, 3).
    for (int i = 1; i <= steps; ++i)
        EraseAt(int(from.x) + (x - int(from.x)) * i / steps, int(from.y) + (y - int(from.y)) * i / steps);
}

void CNoteToolDraw::FinishErase() {
    if (!m_eraseGroup) return;
    CToolEditScope editing(m_grid);
    // An empty group is not offered to the history, since FileUndoGroup would answer FALSE and a
    // stroke over empty space would beep.
    if (!m_eraseGroup->IsEmpty() && !FileGroup(m_grid->GetSelection(), std::move(m_eraseGroup))) MessageBeep(0);
    m_eraseGroup.reset();
}

// Takes the release point into account once more, as it may differ from the last move, and then
// commits according to the saved state.
void CNoteToolDraw::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    const int state = m_nDragState;
    m_nDragState = kIdle;
    EndAudition();
    if (state == kErasing) {
        FinishErase();
    } else if (state == kVelocityLine) {
        DrawVelocityLine(x, y);
        CommitOrBeep(FALSE, kEditName);
        if (!m_hits.empty()) m_grid->RememberNewNote(m_hits.front().evWorking);
        ClearHits();
        m_lastLineX = -1;
    } else if (state == kDragging) {
        DragWorking(x, y);
        CommitOrBeep(FALSE, kMoveName);
        // The next note drawn is like the one just edited.
        if (!m_hits.empty()) m_grid->RememberNewNote(m_hits.front().evWorking);
        ClearHits();
    } else if (state == kDrawing) {
        CTrkEvtSelection* sel = m_grid->GetSelection();
        CToolEditScope editing(m_grid);
        std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kDrawName));
        const LONG start = static_cast<LONG>(m_startTicks);
        // Added in 64 bits and capped at the largest LONG, so a long note near the end of the
        // range cannot wrap to a negative end.
        const LONG end = static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, m_startTicks + m_newNote.GetDurationTicks()));
        // A place without a clip gets one, in the same undo step as the note.
        CStream* clip = sel && group ? m_grid->ClipForNewNotes(m_track, start, end, group.get()) : nullptr;
        std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, InsertIndex(clip, start), m_newNote)
                                                 : nullptr);
        if (!insert || !group->Add(std::move(insert))) {
            // Also takes back a clip that was made for this note, so a failed insertion leaves no
            // empty clip behind.
            if (group) group->Revert();
            MessageBeep(0);
        } else if (!FileGroup(sel, std::move(group))) {
            MessageBeep(0);
        } else {
            m_grid->RememberNewNote(m_newNote);
        }
        m_grid->NotifyChanged(m_track);
    }
    m_bActive = false;
    CTool::SetCursor(nullptr);
    CNoteTool::OnLButtonUp(window, flags, x, y);
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

BOOL CNoteToolDraw::DeleteDragged(CWnd* window) {
    // The note being drawn is not in the track yet: Delete drops it, as Escape does.
    if (m_nDragState == kDrawing) {
        CancelGesture(window);
        return TRUE;
    }
    // Unlike the select tool, Ctrl does not keep the notes here.
    return DeleteDraggedNotes(window, FALSE);
}

void CNoteToolDraw::OnCancelMode(CWnd* window) {
    // Erasing is the one gesture of this tool that changes the track before the release, so it
    // alone has something to revert. For the others it is enough to drop the hits.
    if (m_nDragState == kErasing && m_eraseGroup) {
        CToolEditScope editing(m_grid);
        m_eraseGroup->Revert();
        m_eraseGroup.reset();
        m_grid->NotifyChanged(m_track);
    }
    m_nDragState = kIdle;
    m_lastLineX = -1;
    m_bActive = false;
    EndAudition();
    ClearHits();
    CTool::SetCursor(nullptr);
    CNoteTool::OnCancelMode(window);
}
