// The track pane's selection: clicks, Shift and Ctrl on the strips' number boxes, drag selection
// across rows, the double click that selects every shown track, the current track, and the keys
// that move the focus, page, insert and delete.
#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVFolderTrackStrip.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/panes/TrackView.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"

namespace {

// The states a Ctrl-click chose, which every row of the same Ctrl-drag takes: in the project
// selection and in the selection of the kind asked.
BOOL g_bToggleTargetState[2] = {TRUE, TRUE};

// The hint sent with a row id through NotifyViews whenever ToggleStripSelected or ClickSelectStrip
// has changed the selection.
constexpr LONG kHintPaneSelection = 18;

// Null when there is no document or no project, so callers test a single pointer.
CFolderTrackColl* FoldersOf(CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolders() : nullptr;
}

// The two out values hold a row's data only when this returns TRUE, so callers chain their tests
// behind it with &&.
BOOL RowIdAt(CFolderTrackColl* folders, int row, LONG* id, BOOL* isFolder) {
    return folders && SUCCEEDED(folders->GetFolderIdAt(row, id, isFolder));
}

// Turns a row id into its row position by walking the rows; a row that cannot be read is passed
// over. Returns -1 for an unknown id or a null collection.
int RowOf(CFolderTrackColl* folders, int rowId) {
    if (!folders) return -1;
    const LONG n = folders->GetItemCount();
    for (LONG i = 0; i < n; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (RowIdAt(folders, int(i), &id, &isFolder) && id == rowId) return int(i);
    }
    return -1;
}

BOOL IsFolderRow(CFolderTrackColl* folders, int rowId) { return folders && !folders->IsFolderMissing(rowId); }

}  // namespace

// Kind 0 asks the project selection and wants the id to be a track of the document; another kind
// asks the document's own strip selection. The two are stored apart, so a track can be selected in
// one and not in the other.
BOOL CTrackView::IsStripSelected(int rowId, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return FALSE;
    if (kind != 0) return doc->IsStripSelected(rowId);
    CTrkEvtSelection* selection = doc->GetSelection();
    return doc->HasTrack(rowId) && selection && selection->IsTrackInSelection(rowId);
}

// Folder rows are passed over, since a folder holds no state of its own here: its members stand
// for it. ClickSelectStrip uses the answer to tell a sole selected track from one of several.
BOOL CTrackView::IsAnyOtherStripSelected(int rowId, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders) return FALSE;
    const LONG n = folders->GetItemCount();
    for (LONG i = 0; i < n; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (RowIdAt(folders, int(i), &id, &isFolder) && !isFolder && id != rowId && IsStripSelected(int(id), kind))
            return TRUE;
    }
    return FALSE;
}

// One selected member is enough to make the folder count as selected. An empty folder, or one
// whose members cannot be read, counts as not selected.
BOOL CTrackView::IsFolderMemberSelected(int folderId, int kind) {
    CFolderTrackColl* folders = FoldersOf(GetProjectDocument());
    CFolderTrack* folder = nullptr;
    std::set<LONG> members;
    if (!folders || FAILED(folders->GetFolderById(folderId, &folder)) || !folder || FAILED(folder->GetTracks(&members)))
        return FALSE;
    for (LONG id : members)
        if (IsStripSelected(int(id), kind)) return TRUE;
    return FALSE;
}

// Sets one track, or all members of a folder, to the given state. It sends no notification itself:
// ToggleStripSelected and ClickSelectStrip do that once after the call, so a large folder does not
// cause one update per member.
void CTrackView::SetStripSelected(int rowId, BOOL select, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!doc || !folders) return;
    std::set<LONG> ids;
    CFolderTrack* folder = nullptr;
    if (IsFolderRow(folders, rowId)) {
        if (FAILED(folders->GetFolderById(rowId, &folder)) || !folder || FAILED(folder->GetTracks(&ids))) return;
    } else {
        ids.insert(rowId);
    }
    CTrkEvtSelection* selection = doc->GetSelection();
    for (LONG id : ids) {
        // Both sides are reduced to true or false before comparing, because a BOOL may hold a
        // nonzero value other than TRUE. Tracks already in the wanted state are left alone.
        if (!doc->HasTrack(id) || (IsStripSelected(int(id), kind) != FALSE) == (select != FALSE)) continue;
        if (kind == 0) {
            if (selection) selection->SelectTrack(id, select);
        } else if (select) {
            doc->SelectStrip(id);
        } else {
            doc->DeselectStrip(id);
        }
    }
}

// With start TRUE the row's present state picks the target, its opposite; with start FALSE the
// target of the earlier press is applied again. For example, a Ctrl press on a selected track sets
// the target to FALSE: dragging on over an unselected track changes nothing, and over a selected
// one deselects it. Without the stored target, each row would flip by itself.
void CTrackView::ToggleStripSelected(int rowId, BOOL start, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!doc || !folders) return;
    if (IsFolderRow(folders, rowId)) {
        // A folder takes both targets from its members' state in the project selection, whichever
        // kind is asked. If one of three members is selected, the target is FALSE and the whole
        // folder is deselected.
        if (start) g_bToggleTargetState[0] = g_bToggleTargetState[1] = !IsFolderMemberSelected(rowId, 0);
    } else {
        if (!doc->HasTrack(rowId)) return;
        if (start) {
            g_bToggleTargetState[0] = !IsStripSelected(rowId, 0);
            g_bToggleTargetState[1] = !IsStripSelected(rowId, kind);
        }
        // Skips the update and both notifications when the track already has the two target
        // states, as happens when a drag passes over it again. Right after a press this cannot
        // hold, since the targets were just set to the opposite.
        if ((IsStripSelected(rowId, 0) != FALSE) == g_bToggleTargetState[0] &&
            (IsStripSelected(rowId, kind) != FALSE) == g_bToggleTargetState[1])
            return;
    }
    SetStripSelected(rowId, kind == 0 ? g_bToggleTargetState[0] : g_bToggleTargetState[1], kind);
    doc->NotifySelectionChanged(nullptr);
    doc->NotifyViews(this, kHintPaneSelection, rowId);
}

// Ctrl is tested before Shift, so with both held the click toggles. Shift adds the row and keeps
// the rest; a plain click clears the selection and then selects the row, unless it was the sole
// one selected.
void CTrackView::ClickSelectStrip(CTVStripBase* strip, UINT flags, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!strip || !doc || !folders) return;
    const int rowId = strip->GetStripId();
    const int row = RowOf(folders, rowId);
    if (row < 0) return;
    m_dragCurrentIndex = row;
    m_clickSelect = TRUE;
    if (flags & MK_CONTROL) {
        // OnStripMouseDown resets this flag, so for one press it has to run before this method, or
        // the drag that follows would not toggle.
        m_ctrlDrag = TRUE;
        ToggleStripSelected(rowId, TRUE, kind);
        return;
    }
    if (flags & MK_SHIFT) {
        SetStripSelected(rowId, TRUE, kind);
    } else {
        const BOOL folder = IsFolderRow(folders, rowId);
        BOOL selected = folder ? IsFolderMemberSelected(rowId, 0) : IsStripSelected(rowId, kind);
        // With tracks 2 and 5 selected, a click on 5 finds another one selected, sets this to
        // FALSE and leaves 5 alone selected. A second click on 5 finds no other, keeps it TRUE,
        // and the selection ends up without tracks.
        if (selected && !folder && IsAnyOtherStripSelected(rowId, kind)) selected = FALSE;
        CTrkEvtSelection* selection = kind == 0 ? doc->GetSelection() : nullptr;
        LONGLONG from = 0, thru = 0;
        if (selection) {
            // The times are read before Clear so that they can be put back after it.
            from = selection->GetFrom();
            thru = selection->GetThru();
            selection->Clear();
            // A time range survives the click.
            if (from != thru) selection->SetTimes(from, thru, FALSE);
        } else if (kind != 0) {
            doc->ClearStripSelection();
        }
        if (!selected) SetStripSelected(rowId, TRUE, kind);
        // The clicked track's events in the range are what the edit commands then act on, as a
        // range made on the ruler over it selects them.
        if (selection && from != thru) selection->SelectTracksInRange(std::min(from, thru), std::max(from, thru));
    }
    doc->NotifyViews(this, kHintPaneSelection, rowId);
    doc->NotifySelectionChanged(nullptr);
}

// Prepares a selection drag from a press on a strip: extends the range for Shift, records the kind
// and the anchor row, and takes the capture that OnMouseMove and OnLButtonUp depend on.
void CTrackView::OnStripMouseDown(CTVStripBase* strip, UINT flags, int screenX, int screenY, int kind) {
    CFolderTrackColl* folders = FoldersOf(GetProjectDocument());
    if (!strip || !folders) return;
    POINT pt{screenX, screenY};
    // The press comes in screen coordinates, while HitTestStrip works with the pane's own. If the
    // hit test finds no row, the strip's id gives it instead.
    ScreenToClient(&pt);
    int row = -1;
    if (!HitTestStrip(pt.y, &row, nullptr)) FindStrip(strip->GetStripId(), &row);
    // The anchor is an index kept from an earlier press, and the strips may have changed since, so
    // it is checked against the current list before use.
    if ((flags & MK_SHIFT) && m_stateManager && m_anchorIndex >= 0 && m_anchorIndex < int(m_strips.size()) && row >= 0) {
        CTVStripBase* anchor = m_strips[size_t(m_anchorIndex)];
        BOOL anchorSelected = FALSE;
        if (anchor)
            anchorSelected = anchor->GetStripKind() == kStripFolder ? IsFolderMemberSelected(anchor->GetStripId(), kind)
                                                                     : IsStripSelected(anchor->GetStripId(), kind);
        // The range is extended only from an anchor that is still selected; otherwise the press
        // leaves the selection as it is here.
        if (anchorSelected) {
            // The anchor may lie below or above the pressed row: anchor 5 and row 2 give the same
            // range, 2 to 5, as anchor 2 and row 5.
            const int lo = std::min(m_anchorIndex, row), hi = std::max(m_anchorIndex, row);
            const LONG n = folders->GetItemCount();
            for (LONG i = 0; i < n; ++i) {
                LONG id = -1;
                BOOL isFolder = FALSE;
                StripState s;
                if (!RowIdAt(folders, int(i), &id, &isFolder) || m_stateManager->GetStripStateAt(0, int(i), &s) != S_OK)
                    continue;
                // This also deselects: a row outside the range, or one whose state flags are not
                // zero, is passed FALSE. The range therefore replaces the selection of this kind
                // instead of adding to it.
                SetStripSelected(int(id), s.flags == 0 && i >= lo && i <= hi, kind);
            }
        }
    }
    m_clickSelect = TRUE;
    m_ctrlDrag = FALSE;
    m_selectKind = kind == 0 ? 0 : 1;
    // A Shift press moves the anchor too, so the next Shift range starts from the row pressed
    // last.
    m_anchorIndex = m_dragCurrentIndex = row;
    // The keys of the pane follow the selection.
    if (GetFocus() != this) SetFocus();
    // With the capture held, moves and the button release reach this view even when the pointer is
    // over a strip or outside the pane.
    SetCapture();
}

// A strip drag gets the move first. The selection drag goes on only while its kind is set, the
// press is marked and this view still holds the capture; otherwise the base class handles the
// move.
void CTrackView::OnMouseMove(UINT flags, CPoint point) {
    if (StripDragMouseMove(point)) return;
    if (m_selectKind < 0 || !m_clickSelect || GetCapture() != this || !m_stateManager) {
        CTVBaseView::OnMouseMove(flags, point);
        return;
    }
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!doc || !folders) return;
    RECT rc;
    GetClientRect(&rc);
    int y = point.y;
    // Past the pane's edges the rows scroll by one.
    if (y < 0 || y >= rc.bottom) {
        // The high byte of the scroll code is the vertical command and the low byte the horizontal
        // one; 0xFF there matches no command, so the pane moves only up or down.
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
            splitter->DoScroll(this, y < 0 ? ((SB_LINEUP << 8) | 0xFF) : ((SB_LINEDOWN << 8) | 0xFF), TRUE);
        UpdateWindow();
        // Puts the pointer back on the edge row so the row just scrolled in is hit: in a pane 300
        // high, y = 340 becomes 299. The inner max keeps the upper bound from falling below 0 in a
        // pane without height, which clamp does not allow.
        y = std::clamp(y, 0, std::max(0, int(rc.bottom) - 1));
    }
    int row = -1;
    if (HitTestStrip(y, &row, nullptr) && WalkSelectDrag(row)) doc->NotifySelectionChanged(nullptr);
}

// Gives one row the state of the drag and returns TRUE only if that changed it, so a caller can
// tell whether there is anything to announce. Rows that cannot be read or whose state flags are
// not zero are left out.
BOOL CTrackView::ApplyDragSelection(int row, BOOL select) {
    CFolderTrackColl* folders = FoldersOf(GetProjectDocument());
    LONG id = -1;
    BOOL isFolder = FALSE;
    StripState s;
    if (!m_stateManager || !RowIdAt(folders, row, &id, &isFolder) || m_stateManager->GetStripStateAt(0, row, &s) != S_OK ||
        s.flags != 0)
        return FALSE;
    // Evaluated again at each call, so the Ctrl branch can compare the state before and after the
    // toggle.
    auto selected = [&] { return isFolder ? IsFolderMemberSelected(int(id), m_selectKind) : IsStripSelected(int(id), m_selectKind); };
    const BOOL before = selected();
    // A Ctrl-drag gives every row the state its press chose.
    if (m_ctrlDrag) {
        // The select argument plays no part in a Ctrl-drag; start is FALSE so that the target
        // chosen at the press is kept.
        ToggleStripSelected(int(id), FALSE, m_selectKind);
        return (selected() != FALSE) != (before != FALSE);
    }
    if ((before != FALSE) == (select != FALSE)) return FALSE;
    SetStripSelected(int(id), select, m_selectKind);
    return TRUE;
}

// Ends the drag but leaves the selection and m_anchorIndex alone, so a later Shift press can still
// extend from there. The fields are reset before ReleaseCapture, which sends WM_CAPTURECHANGED at
// once, so code run by that message sees the drag as over.
void CTrackView::EndSelectDrag() {
    m_selectKind = -1;
    m_ctrlDrag = FALSE;
    m_clickSelect = FALSE;
    if (GetCapture() == this) ReleaseCapture();
}

// Whichever drag is running consumes the release; the base class sees it only when there was none.
void CTrackView::OnLButtonUp(UINT flags, CPoint point) {
    if (StripDragLButtonUp(point)) return;
    if (m_selectKind >= 0 || m_clickSelect) {
        EndSelectDrag();
        return;
    }
    CTVBaseView::OnLButtonUp(flags, point);
}

// Escape and Delete during a capture arrive here by way of OnKeyDown. The rows selected so far
// stay selected.
void CTrackView::OnCancelMode() {
    CTVBaseView::OnCancelMode();
    StripDragCancelMode();
    if (m_selectKind >= 0 || m_clickSelect) EndSelectDrag();
}

// Alternates between selecting the shown tracks and clearing the selection, with m_allSelected
// deciding which comes next. For a folder row, a shown track 4 and a track 5 with nonzero state
// flags, the first call selects just 4 and the second clears.
void CTrackView::ToggleSelectAllTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection || !m_stateManager) return;
    std::vector<LONG> shown;
    if (!m_allSelected) {
        const LONG n = folders->GetItemCount();
        for (LONG i = 0; i < n; ++i) {
            LONG id = -1;
            BOOL isFolder = FALSE;
            StripState s;
            // The list is completed before Clear is called, so a row that cannot be read ends the
            // call with the selection and m_allSelected unchanged.
            if (!RowIdAt(folders, int(i), &id, &isFolder) || m_stateManager->GetStripStateAt(0, int(i), &s) != S_OK) return;
            if (!isFolder && s.flags == 0) shown.push_back(id);
        }
    }
    selection->Clear();
    for (LONG id : shown) selection->SelectTrack(id, TRUE);
    m_allSelected = !m_allSelected;
    if (m_clipsView && m_clipsView->GetSafeHwnd()) m_clipsView->Invalidate();
    doc->NotifySelectionChanged(nullptr);
}

// With notify FALSE only the focus moves; with TRUE the document's current track follows the
// strip. A null strip is passed on to SetFocusedStrip and leaves the current track alone.
void CTrackView::SetCurrentStrip(CTVStripBase* strip, BOOL notify) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (notify && strip && doc) {
        if (strip->IsTrackStrip()) {
            doc->SetCurrentTrack(strip->GetStripId(), TRUE);
        } else if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(strip)) {
            CFolderTrack* f = folder->GetFolder();
            LONG member = -1, at = -1;
            // A folder cannot be the current track, so its first member becomes it. If the current
            // track is already in the folder it stays, and so it does when the folder gives no
            // first track.
            if (f && f->IsNotMember(doc->GetCurrentTrack()) && f->GetFirstTrack(&member, &at) == S_OK)
                doc->SetCurrentTrack(member, TRUE);
        }
    }
    SetFocusedStrip(strip, FALSE);
}

void CTrackView::EnsureCurrentStripVisible() {
    if (!m_stateManager) return;
    if (CTVStripBase* strip = FindCurrentTrackStrip()) EnsureStripVisible(strip->GetStripId());
}

// ---- Keys ----

void CTrackView::FocusShownStrip(int step) {
    if (!m_stateManager || m_strips.empty()) return;
    CTVStripBase* from = m_focusedStrip ? m_focusedStrip : FindCurrentTrackStrip();
    const int shown = GetStripCount(FALSE);
    if (shown <= 0) return;
    const int at = from ? GetVisibleIndexOfStrip(from, TRUE) : -1;
    // Without a known starting strip the first shown one is taken. At the ends the index is held:
    // with 5 shown strips, index 4 and step 1 give 5, held to 4, which is the same strip, so the
    // method returns without setting the current track again.
    const int next = at < 0 ? 0 : std::clamp(at + step, 0, shown - 1);
    CTVStripBase* strip = GetStripAt(next, FALSE);
    if (!strip || strip == from) return;
    SetCurrentStrip(strip, TRUE);
    EnsureStripVisible(strip->GetStripId());
}

// The scroll comes first because m_topIndex is read afterwards to find the strip now on top. If
// the current track has no strip, the pane scrolls and the current track stays.
void CTrackView::PageToStrip(BOOL down) {
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
        splitter->DoScroll(this, ((down ? SB_PAGEDOWN : SB_PAGEUP) << 8) | 0xFF, TRUE);
    else
        OnScroll(((down ? SB_PAGEDOWN : SB_PAGEUP) << 8) | 0xFF, 0, TRUE);
    if (!FindCurrentTrackStrip()) return;
    if (CTVStripBase* top = GetStripAt(m_topIndex, FALSE)) SetCurrentStrip(top, TRUE);
}

void CTrackView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CFenwirthDoc* doc = GetProjectDocument();
    // While the mouse is captured these two keys cancel the drag, so Delete does not reach the
    // edit command below.
    if (GetCapture() == this && (key == VK_ESCAPE || key == VK_DELETE)) {
        SendMessage(WM_CANCELMODE);
        return;
    }
    switch (key) {
    case VK_UP:
    // The arrow, comma and period keys return and are used up here; the cases that break also go
    // on to the base class.
    case VK_LEFT:
        FocusShownStrip(-1);
        return;
    case VK_DOWN:
    case VK_RIGHT:
        FocusShownStrip(1);
        return;
    case VK_OEM_COMMA:
        // Comma clicks the focused strip in the project selection (kind 0), period in the strip
        // selection (kind 1). The high bit of GetKeyState tells that Shift is down; Ctrl is not
        // passed on.
        if (m_focusedStrip) ClickSelectStrip(m_focusedStrip, (::GetKeyState(VK_SHIFT) & 0x8000) ? MK_SHIFT : 0, 0);
        return;
    case VK_OEM_PERIOD:
        if (m_focusedStrip) ClickSelectStrip(m_focusedStrip, (::GetKeyState(VK_SHIFT) & 0x8000) ? MK_SHIFT : 0, 1);
        return;
    case VK_PRIOR:
    case VK_NEXT:
        PageToStrip(key == VK_NEXT);
        break;
    case VK_HOME:
    case VK_END:
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
            splitter->DoScroll(this, ((key == VK_HOME ? SB_TOP : SB_BOTTOM) << 8) | 0xFF, TRUE);
        break;
    case VK_INSERT:
        if (doc && !IsRecordingNow()) {
            CTrack* current = doc->GetTrack(doc->GetCurrentTrack());
            BOOL audio = FALSE;
            if (current) {
                // The new track takes the kind of the current one; only without a current track is
                // the user asked, and declining inserts nothing.
                audio = current->IsAudioTrack();
            } else if (!AskInsertTrackKind(&audio)) {
                break;
            }
            // In front of the current track, as the new row of its place.
            const LONG index = current ? doc->TrackIdToIndex(current->GetId()) : doc->GetTrackCount(FALSE);
            InsertTrackAt(audio, index);
        }
        break;
    case VK_DELETE:
        // The edit menu's Delete over the selected tracks' time range.
        if (CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
            selection && selection->HasSelectedTracks() && selection->GetFrom() < selection->GetThru())
            if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kCmdEditDelete, 0);
        break;
    default:
        break;
    }
    CTVBaseView::OnKeyDown(key, repeat, flags);
}
