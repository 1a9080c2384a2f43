// The track pane's reorder drag: a press on a strip's move area, a move past 3 pixels picks the
// row up, the strip under the pointer shows where it would land (into a folder on a folder's
// lower part, at the row on its upper part), and the release moves the row as one undo step.
// Also the folder properties the pane shows for a folder.
#include <cstdlib>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/FolderPropsDlg.h"
#include "app/views/strips/TVFolderTrackStrip.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/panes/TrackView.h"
#include "foundation/WindowUtil.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"

namespace {

CFolderTrackColl* FoldersOf(CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolders() : nullptr;
}

}  // namespace

void CTrackView::BeginStripDrag(CTVStripBase*, int screenX, int screenY) { BeginCapture(screenX, screenY); }

void CTrackView::BeginCapture(int screenX, int screenY) {
    POINT pt{screenX, screenY};
    ScreenToClient(&pt);
    m_pressPoint = pt;
    m_mouseMode = kMousePressed;
    SetCapture();
}

void CTrackView::SetDropMarker(int row, int zone) {
    for (int i = 0; i < int(m_strips.size()); ++i)
        if (CTVStripBase* strip = m_strips[size_t(i)]) strip->SetDropMarker(i == row ? zone : 0);
}

BOOL CTrackView::RowAt(int row, LONG* id, BOOL* isFolder, LONG* inFolder) {
    CFolderTrackColl* folders = FoldersOf(GetProjectDocument());
    if (!folders || FAILED(folders->GetFolderIdAt(row, id, isFolder))) return FALSE;
    *inFolder = -1;
    if (!*isFolder && folders->FindFolderOfTrack(*id, inFolder) != S_OK) *inFolder = -1;
    return TRUE;
}

BOOL CTrackView::MoveAllowed(int row, int zone) {
    LONG id = -1, inFolder = -1;
    BOOL isFolder = FALSE;
    if (!RowAt(row, &id, &isFolder, &inFolder)) return FALSE;
    // Folders do not nest: a folder lands only at a row that is in no folder.
    return m_dragFolder == -1 || ((!isFolder || zone == 2) && inFolder == -1);
}

BOOL CTrackView::StripDragMouseMove(CPoint point) {
    if (m_mouseMode == kMousePressed && GetCapture() == this) {
        if (std::abs(point.x - m_pressPoint.x) < 3 && std::abs(point.y - m_pressPoint.y) < 3) return TRUE;
        int row = -1;
        if (!HitTestStrip(m_pressPoint.y, &row, nullptr)) return TRUE;
        LONG id = -1, inFolder = -1;
        BOOL isFolder = FALSE;
        if (!RowAt(row, &id, &isFolder, &inFolder)) return TRUE;
        m_moveSource = row;
        m_dragFolder = isFolder ? id : -1;
        m_mouseMode = kMouseMoving;
    }
    if (m_mouseMode != kMouseMoving) return FALSE;
    // The pane holds the mouse, so no strip sets the cursor on the way.
    SetDragCursor();
    const int y = AutoScrollDrag(point.y, m_clipsView);
    int row = -1, zone = 0;
    if (!HitTestStrip(y, &row, &zone) || row == m_moveSource || !MoveAllowed(row, zone)) {
        SetDropMarker(-1, 0);
        return TRUE;
    }
    SetDropMarker(row, zone);
    return TRUE;
}

BOOL CTrackView::StripDragLButtonUp(CPoint point) {
    if (m_mouseMode != kMousePressed && m_mouseMode != kMouseMoving) return FALSE;
    if (GetCapture() == this) ReleaseCapture();
    ClipCursor(nullptr);
    m_pressPoint = POINT{-1, -1};
    const BOOL moving = m_mouseMode == kMouseMoving;
    m_mouseMode = 0;
    const int source = m_moveSource;
    const LONG draggedFolder = m_dragFolder;
    m_moveSource = -1;
    m_dragFolder = -1;
    if (!moving) return TRUE;
    SetDropMarker(-1, 0);
    SetArrowCursor();
    int row = -1, zone = 0;
    if (source < 0 || !HitTestStrip(point.y, &row, &zone) || row == source) return TRUE;
    LONG id = -1, inFolder = -1;
    BOOL isFolder = FALSE;
    if (!RowAt(row, &id, &isFolder, &inFolder)) return TRUE;
    if (draggedFolder != -1 && !((!isFolder || zone == 2) && inFolder == -1)) return TRUE;
    const LONG folderId = isFolder && zone == 1 ? id : -1;
    int destination = row;
    CFolderTrackColl* folders = FoldersOf(GetProjectDocument());
    CFolderTrack* folder = nullptr;
    if (isFolder && zone == 2 && source < row && folders && SUCCEEDED(folders->GetFolderById(id, &folder)) && folder &&
        !folder->IsOpen()) {
        // Below the closed folder, not into it: a track is dropped on its last member's line,
        // which the row move places after the folder; a folder, which lands before its
        // destination, on the row after that line.
        LONG lastId = -1, lastIndex = -1;
        LONG lastRow = -1;
        BOOL lastIsFolder = FALSE;
        folder->GetLastTrack(&lastId, &lastIndex);
        if (lastId >= 0 && SUCCEEDED(folders->GetFolderIndex(lastId, &lastRow, &lastIsFolder)))
            destination = int(lastRow) + (draggedFolder != -1 ? 1 : 0);
    }
    MoveRowToFolder(source, destination, folderId);
    return TRUE;
}

void CTrackView::StripDragCancelMode() {
    if (m_mouseMode != kMousePressed && m_mouseMode != kMouseMoving) return;
    if (GetCapture() == this) ReleaseCapture();
    ClipCursor(nullptr);
    if (m_mouseMode == kMouseMoving) {
        SetDropMarker(-1, 0);
        SetArrowCursor();
    }
    m_mouseMode = 0;
    m_moveSource = -1;
    m_dragFolder = -1;
    m_pressPoint = POINT{-1, -1};
}

BOOL CTrackView::MoveRowToFolder(int sourceRow, int destinationRow, LONG folderId) {
    if (destinationRow < 0 || destinationRow > 2046) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    LONG id = -1;
    BOOL isFolder = FALSE;
    if (!folders || FAILED(folders->GetFolderIdAt(sourceRow, &id, &isFolder))) return FALSE;
    if (!doc->MoveTrackRow(id, destinationRow, TRUE, folderId)) return FALSE;
    CFolderTrack* folder = nullptr;
    if (folderId != -1 && SUCCEEDED(folders->GetFolderById(folderId, &folder)) && folder && !folder->IsOpen() &&
        m_stateManager) {
        m_stateManager->SetStripShownInFolder(int(id), FALSE);
        RecalcLayout(TRUE, 0, FALSE, FALSE);
    }
    return TRUE;
}

BOOL CTrackView::ShowFolderProperties(LONG folderId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = FoldersOf(doc);
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return FALSE;
    CFolderTrackPropsDlg dialog(doc, folderId, this);
    // The counts as the folder's strip shows them, under the same texts.
    int counts[CTVFolderTrackStrip::kCountLabels] = {};
    if (CTVFolderTrackStrip::CountMembers(doc, folderId, m_stateManager, counts))
        dialog.SetCounts(counts, CTVFolderTrackStrip::kCountFormats);
    if (dialog.DoModal() != IDOK) return FALSE;
    // Looked up again: the folder may have gone while the dialog was open.
    folder = nullptr;
    if (FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return FALSE;
    CString old;
    folders->GetFolderName(folderId, &old);
    if (dialog.GetName() != old) folder->SetName(dialog.GetName());
    folder->SetText2(dialog.GetDescription());
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 5, folderId);
    return TRUE;
}
