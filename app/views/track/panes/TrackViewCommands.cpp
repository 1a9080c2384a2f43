// Commands of the track pane: inserting audio and MIDI tracks, several at once through their
// dialog, and deleting the chosen tracks, each one step of the document's undo history.
#include <memory>
#include <new>

#include "app/EditGuards.h"
#include "platform/user/Dialog.h"
#include "app/AppTransport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackInsertion.h"
#include "app/documents/TrackUndoActions.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/dialogs/InsertTrackDialogs.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "commands/WaitCursor.h"
#include "commands/edit/TrackKill.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {

constexpr UINT kInsertTrackName = 18226, kInsertTracksName = 18226, kDeleteTracksName = 32785;
constexpr LONG kMaxTracks = 2047;

}  // namespace

BOOL CTrackView::IsRecordingNow() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

LONG CTrackView::InsertTrackAt(BOOL audio, LONG index) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq() || IsRecordingNow() || doc->GetTrackCount(FALSE) >= kMaxTracks) return -1;
    const LONG id = AllocateTrackId(doc);
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kInsertTrackName));
    if (id < 0 || !group) return -1;
    const LONG count = doc->GetTrackCount(FALSE);
    const LONG at = index < 0 || index > count ? count : index;
    // A MIDI track plays to the first output.
    if (!InsertTrack(doc, group.get(), id, at, audio ? -1 : 0, FALSE, -1, nullptr)) return -1;
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return -1;
    }
    group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    EnsureStripVisible(int(id));
    return id;
}

BOOL CTrackView::AskInsertTrackKind(BOOL* audio) {
    CInsertTrackTypeDlg dialog(this);
    if (dialog.DoModal() != IDOK) return FALSE;
    *audio = dialog.GetChoice() == 0;
    return TRUE;
}

void CTrackView::OnInsertAudioTrack() { InsertTrackAt(TRUE, -1); }

void CTrackView::OnInsertMidiTrack() { InsertTrackAt(FALSE, -1); }

void CTrackView::OnUpdateInsertAudioTrack(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    ui->Enable(doc && doc->GetSeq() && !IsRecordingNow() && doc->GetTrackCount(FALSE) < kMaxTracks);
}

void CTrackView::OnUpdateInsertMidiTrack(CCmdUI* ui) { OnUpdateInsertAudioTrack(ui); }

void CTrackView::OnInsertTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetProjectGraph() || IsRecordingNow()) return;
    CInsertTracksDlgEx dialog(this);
    if (dialog.DoModal() != IDOK) return;
    const LONG audio = dialog.GetAudioCount(), midi = dialog.GetMidiCount();
    if (audio + midi <= 0 || doc->GetTrackCount(FALSE) + audio + midi > kMaxTracks) return;
    // The audio tracks, then the MIDI tracks, after the last row, as one step.
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kInsertTracksName));
    if (!group) return;
    LONG last = -1;
    for (LONG i = 0; i < audio + midi; ++i) {
        last = AllocateTrackId(doc);
        const BOOL isAudio = i < audio;
        if (last < 0 || !InsertTrack(doc, group.get(), last, doc->GetTrackCount(FALSE), isAudio ? -1 : 0, FALSE, -1,
                                     nullptr, isAudio ? -1 : dialog.GetChannel()))
            return;
    }
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return;
    }
    group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    EnsureStripVisible(int(last));
}

BOOL CTrackView::DeleteTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection || IsRecordingNow()) return FALSE;
    const LONG current = doc->GetCurrentTrack();
    if (current == CSeq::kSystemTrackId || !doc->HasTrack(current)) return FALSE;
    CDocEditPause pause(seq, CDocEditPause::kNotify);
    selection->SelectTrack(current, TRUE);
    // A selected track hidden by the user (not by a closed folder) stays; every track that is
    // not deleted may become current.
    std::vector<LONG> staying;
    const LONG rows = folders->GetItemCount();
    for (LONG i = 0; i < rows; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (FAILED(folders->GetFolderIdAt(int(i), &id, &isFolder)) || isFolder) continue;
        StripState s;
        const BOOL hidden = m_stateManager && m_stateManager->GetStripState(int(id), &s) == S_OK && s.flags != 0;
        if (selection->IsTrackInSelection(id) && hidden && !(s.flags & 2)) selection->SelectTrack(id, FALSE);
        if (!selection->IsTrackInSelection(id)) staying.push_back(id);
    }
    const LONG at = doc->TrackIdToIndex(current);
    LONG next = -1;
    if (!staying.empty()) next = at >= 0 && at < LONG(staying.size()) ? staying[size_t(at)] : staying.back();
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kDeleteTracksName));
    if (!group) return FALSE;
    auto makeCurrent = std::unique_ptr<CCmdSetCurTrk>(new (std::nothrow) CCmdSetCurTrk(doc, next));
    if (!makeCurrent || !makeCurrent->Apply(next) || !group->Add(std::move(makeCurrent))) {
        group->Revert();
        return FALSE;
    }
    auto kill = std::unique_ptr<CCmdTrackKill>(new (std::nothrow) CCmdTrackKill(current));
    if (!kill || !kill->Do(selection) || !kill->CanUndo() || !group->Add(std::move(kill))) {
        group->Revert();
        return FALSE;
    }
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    return TRUE;
}

void CTrackView::OnDeleteTracks() {
    CWaitCursorScope wait;
    DeleteTracks();
}

void CTrackView::OnUpdateDeleteTracks(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    ui->Enable(doc && !IsRecordingNow() &&
               ((selection && selection->HasSelectedTracks()) || doc->HasTrack(doc->GetCurrentTrack())));
}
