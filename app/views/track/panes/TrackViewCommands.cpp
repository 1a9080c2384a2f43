// Commands of the track pane: inserting audio and MIDI tracks, several at once through their
// dialog, and deleting the chosen tracks, each one step of the document's undo history.
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/EditGuards.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "app/AppTransport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackCommands.h"
#include "app/documents/TrackInsertion.h"
#include "app/documents/TrackUndoActions.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/dialogs/InsertTrackDialogs.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/WaitCursor.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/WinApp.h"

namespace {

constexpr UINT kInsertTrackName = 18226, kInsertTrackWithClipName = 18225, kInsertTracksName = 18226,
               kDeleteTracksName = 32785, kPaneDeleteFolderName = 18495, kPaneDeleteFolderQuestion = 17878;
// The highest number of tracks an insert may lead to. A single insert is refused once 2047 tracks
// exist, and the dialog's insert when its total would pass that: with 2040 tracks, 7 more go in
// and 8 are refused.
constexpr LONG kMaxTracks = 2047;

}  // namespace

// Without a transport the answer is FALSE, so a missing document does not count as recording;
// callers test the document themselves.
BOOL CTrackView::IsRecordingNow() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

// Returns the new track's id, or -1 when it is refused or fails. The insert is collected in a
// group first, and FileInsertedTrack then files that group as one undo step. A folderId of -1
// means no folder.
LONG CTrackView::InsertTrackAt(BOOL audio, LONG index, BOOL withClip, LONG folderId, BOOL aboveFolder) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || IsRecordingNow() || doc->GetTrackCount(FALSE) >= kMaxTracks) return -1;
    CFolderTrack* folder = nullptr;
    // The folder must exist before an id is taken or a group made, so a stale folder id ends here
    // with nothing changed.
    if (folderId != -1 && (!seq->GetFolders() || FAILED(seq->GetFolders()->GetFolderById(folderId, &folder)) || !folder))
        return -1;
    const LONG id = AllocateTrackId(doc);
    auto group = NewInsertGroup(withClip);
    if (id < 0 || !group) return -1;
    const LONG count = doc->GetTrackCount(FALSE);
    // An index out of range means the end. With 5 tracks, -1 and 9 both become 5, while 2 stays 2
    // and 5 is itself a valid place, after the last track.
    const LONG at = index < 0 || index > count ? count : index;
    // A MIDI track plays to the first output.
    if (!InsertTrack(doc, group.get(), id, at, audio ? -1 : 0, aboveFolder, folderId, nullptr, -1, withClip)) return -1;
    return FileInsertedTrack(std::move(group), id, withClip);
}

// A negative index has to stop here: passed on to InsertTrackAt it would be taken as "at the end"
// and the track would be added there.
LONG CTrackView::InsertTrackIntoFolder(BOOL audio, LONG folderId, BOOL withClip, BOOL aboveFolder) {
    const LONG index = FolderInsertIndex(GetProjectDocument(), folderId);
    return index < 0 ? -1 : InsertTrackAt(audio, index, withClip, folderId, aboveFolder);
}

// Gives null when memory runs out instead of throwing, so the caller has to test the result before
// it inserts anything.
std::unique_ptr<CUndoComposite> CTrackView::NewInsertGroup(BOOL withClip) {
    return std::unique_ptr<CUndoComposite>(new (std::nothrow)
                                               CUndoComposite(withClip ? kInsertTrackWithClipName : kInsertTrackName));
}

// Call only after the track was inserted through this group: the document is used without a null
// test, and a failure here reverts the whole group, which takes the track out again.
LONG CTrackView::FileInsertedTrack(std::unique_ptr<CUndoComposite> group, LONG id, BOOL withClip) {
    CFenwirthDoc* doc = GetProjectDocument();
    // Undone, the project saves as before the insert, its play state too.
    if (withClip) AddAudioPlayStateClaim(doc->GetSeq(), group.get());
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return -1;
    }
    // Once Add has succeeded the history owns the group, so the pointer must let go or the group
    // would be deleted twice. Until then it stays owned here, which is what lets the failure path
    // revert it and then free it.
    group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    EnsureStripVisible(int(id));
    return id;
}

BOOL CTrackView::AskInsertTrackKind(BOOL* audio) {
    CInsertTrackTypeDlg dialog(this);
    // On cancel the caller's value is left as it was, so it may be read only after TRUE.
    if (dialog.DoModal() != IDOK) return FALSE;
    *audio = dialog.GetChoice() == 0;
    return TRUE;
}

void CTrackView::OnInsertAudioTrack() { InsertTrackAt(TRUE, -1); }

void CTrackView::OnInsertMidiTrack() { InsertTrackAt(FALSE, -1); }

void CTrackView::OnUpdateInsertAudioTrack(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    // The same conditions that make InsertTrackAt refuse, so the command is greyed when choosing
    // it could only give -1.
    ui->Enable(doc && doc->GetSeq() && !IsRecordingNow() && doc->GetTrackCount(FALSE) < kMaxTracks);
}

void CTrackView::OnUpdateInsertMidiTrack(CCmdUI* ui) { OnUpdateInsertAudioTrack(ui); }

void CTrackView::OnInsertTracks() {
    // The recording test is made here, before the dialog opens; InsertTracksWithDialog makes none
    // of its own.
    if (IsRecordingNow()) return;
    const LONG last = InsertTracksWithDialog(GetProjectDocument(), this);
    if (last >= 0) EnsureStripVisible(int(last));
}

// Returns the id of the last track made, or -1 on cancel or failure. From the group's creation on,
// each failure reverts the group, so the user gets all the tracks with their routing and sends, or
// none of them.
LONG InsertTracksWithDialog(CFenwirthDoc* doc, CWnd* parent) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    if (!graph) return -1;
    CTopologyManager* topology = &graph->Manager();
    CInsertTracksDlgEx dialog(topology, parent);
    if (dialog.DoModal() != IDOK) return -1;
    const LONG audio = dialog.GetAudioCount(), midi = dialog.GetMidiCount();
    const LONG output = dialog.GetOutput(), send = dialog.GetSend();
    if (audio + midi <= 0 || doc->GetTrackCount(FALSE) + audio + midi > kMaxTracks) return -1;
    // Asked for, the output is where new tracks play from now on, as the bus strip's mark does it.
    if (dialog.GetMakeDefault() && output >= 0) {
        // This is set outside the group, so reverting or undoing the insert does not bring the
        // former bus back. That is also why the document is marked modified here already, before
        // any track exists.
        topology->SetRememberedBusId(output);
        doc->SetModifiedFlag(TRUE);
    }
    // The audio tracks, then the MIDI tracks, after the last row, as one step.
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kInsertTracksName));
    if (!group) return -1;
    LONG last = -1;
    std::vector<LONG> audioTracks;
    for (LONG i = 0; i < audio + midi; ++i) {
        // The id is taken and the track count read anew on each pass, so each track lands after
        // the one before. With 5 tracks, 2 audio and 1 MIDI go in at 5, 6 and 7.
        last = AllocateTrackId(doc);
        const BOOL isAudio = i < audio;
        if (last < 0 || !InsertTrack(doc, group.get(), last, doc->GetTrackCount(FALSE), isAudio ? -1 : 0, FALSE, -1,
                                     nullptr, isAudio ? -1 : dialog.GetChannel())) {
            // The tracks made so far go too: nothing is left that no step takes back.
            group->Revert();
            return -1;
        }
        // The chosen output and the sends are for audio tracks; MIDI tracks got their output and
        // channel in the InsertTrack call.
        if (!isAudio) continue;
        audioTracks.push_back(last);
        if (output >= 0 && FAILED(RouteOutputInGroup(doc, last, output, group.get()))) {
            group->Revert();
            return -1;
        }
    }
    // Sends wait until the loop is over because they are made for all the new audio tracks in one
    // call. A negative send means none was asked for.
    if (send >= 0 && FAILED(InsertSendsInGroup(doc, send, audioTracks, group.get()))) {
        group->Revert();
        return -1;
    }
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return -1;
    }
    group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    if (output >= 0 || (send >= 0 && !audioTracks.empty())) doc->NotifyViews(nullptr, 22, -1);
    return last;
}

// A negative folderId deletes the selected tracks together with the current one; any other deletes
// that folder and its member tracks. Both cases are turned into a selection first, and the
// deletion works from there.
BOOL CTrackView::DeleteTracks(LONG folderId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection || IsRecordingNow()) return FALSE;
    const LONG current = doc->GetCurrentTrack();
    if (current == CSeq::kSystemTrackId || !doc->HasTrack(current)) return FALSE;
    CFolderTrack* folder = nullptr;
    std::set<LONG> members;
    // The members are copied out now, while the folder still exists; further down the folder is
    // deleted before its tracks.
    if (folderId >= 0 && (FAILED(folders->GetFolderById(folderId, &folder)) || !folder || FAILED(folder->GetTracks(&members))))
        return FALSE;
    // Lives until the function returns, so the pause covers the selection changes, the edits and
    // their filing, on the failure paths as well.
    CDocEditPause pause(seq, CDocEditPause::kNotify);
    if (folderId < 0) {
        // The current track joins whatever is already selected, so the command also works when
        // nothing is.
        selection->SelectTrack(current, TRUE);
    } else {
        // The folder's tracks and nothing else: what else was selected stays.
        selection->Clear();
        for (LONG m : members)
            if (!folder->IsNotMember(m)) selection->SelectTrack(m, TRUE);
        // A folder without existing members leaves the selection empty, and there is no track
        // deletion to make.
        if (!selection->HasSelectedTracks()) return FALSE;
    }
    // A selected track hidden by the user (not by a closed folder) stays; every track that is
    // not deleted may become current.
    std::vector<LONG> staying, going;
    const LONG rows = folders->GetItemCount();
    for (LONG i = 0; i < rows; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (FAILED(folders->GetFolderIdAt(int(i), &id, &isFolder)) || isFolder) continue;
        StripState s;
        // The state is filled in only when the call gives S_OK. The flags are tested after that,
        // and the next line reads them only when hidden is true.
        const BOOL hidden = m_stateManager && m_stateManager->GetStripState(int(id), &s) == S_OK && s.flags != 0;
        if (selection->IsTrackInSelection(id) && hidden && !(s.flags & 2)) selection->SelectTrack(id, FALSE);
        (selection->IsTrackInSelection(id) ? going : staying).push_back(id);
    }
    // The position of the current track picks its successor among those staying. With tracks 10,
    // 11, 12, 13 and only 11 going, its index 1 finds 12 in {10, 12, 13}. A position past the end
    // of that list takes its last track, and with nothing staying next remains -1.
    const LONG at = doc->TrackIdToIndex(current);
    LONG next = -1;
    if (!staying.empty()) next = at >= 0 && at < LONG(staying.size()) ? staying[size_t(at)] : staying.back();
    auto group = std::unique_ptr<CUndoComposite>(
        new (std::nothrow) CUndoComposite(folderId < 0 ? kDeleteTracksName : kPaneDeleteFolderName));
    if (!group) return FALSE;
    // The current track changes before the deletion, so it no longer names a track that is about
    // to go.
    auto makeCurrent = std::unique_ptr<CCmdSetCurTrk>(new (std::nothrow) CCmdSetCurTrk(doc, next));
    // Adding a command to the group does not run it: it is applied first and added only if that
    // worked. The folder command below follows the same order.
    if (!makeCurrent || !makeCurrent->Apply(next) || !group->Add(std::move(makeCurrent))) {
        group->Revert();
        return FALSE;
    }
    if (folderId >= 0) {
        auto gone = std::unique_ptr<CCmdDeleteFolder>(new (std::nothrow) CCmdDeleteFolder(seq, doc, folderId));
        if (!gone || !gone->Do() || !group->Add(std::move(gone))) {
            group->Revert();
            return FALSE;
        }
    }
    if (FAILED(AddTrackDeletion(doc, group.get(), current))) {
        group->Revert();
        return FALSE;
    }
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    // A selection still naming the deleted tracks would keep the track commands offered.
    for (LONG id : going)
        if (!doc->HasTrack(id)) selection->SelectTrack(id, FALSE);
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 23, -1);
    return TRUE;
}

// Yes deletes the folder with its tracks, No falls through and removes the folder alone, Cancel
// returns S_FALSE. S_FALSE passes a SUCCEEDED test, so callers must compare with S_OK to learn
// whether anything was deleted.
HRESULT CTrackView::DeleteFolderWithPrompt(LONG folderId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders) return E_FAIL;
    CFolderTrack* folder = nullptr;
    const HRESULT found = folders->GetFolderById(folderId, &folder);
    if (FAILED(found) || !folder) return FAILED(found) ? found : E_FAIL;
    LONG count = 0;
    // When the members cannot be counted the folder is treated as empty: no question is asked and
    // only the folder is removed.
    if (FAILED(folder->CountTracks(&count, nullptr))) count = 0;
    if (count > 0) {
        const int answer = AfxMessageBox(kPaneDeleteFolderQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return S_FALSE;
        if (answer == IDYES) return DeleteTracks(folderId) ? S_OK : E_FAIL;
    }
    // Any result other than S_OK becomes E_FAIL, so S_FALSE from this method keeps the one meaning
    // of a cancelled question.
    return doc->DeleteTrackFolder(folderId) == S_OK ? S_OK : E_FAIL;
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

BOOL CTrackView::HideSelectedTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection || !m_stateManager) return FALSE;
    const LONG current = doc->GetCurrentTrack();
    // Read once and kept, because the loop below deselects tracks as it hides them. Asked again
    // after the last one, it would turn false and the test would switch to the current track.
    const BOOL selected = selection->HasSelectedTracks();
    if (!selected && !doc->HasTrack(current)) return FALSE;
    auto hides = [&](LONG id) { return selected ? selection->IsTrackInSelection(id) : id == current; };
    // The folders whose existing members all go.
    std::vector<LONG> folderIds, emptied;
    folders->GetFolderIds(&folderIds);
    for (LONG f : folderIds) {
        CFolderTrack* folder = nullptr;
        std::set<LONG> members;
        if (FAILED(folders->GetFolderById(f, &folder)) || !folder || FAILED(folder->GetTracks(&members))) continue;
        // A folder goes only if all its existing members go: with members 4, 5, 6 and 4 and 5
        // selected, 6 keeps it in sight. As all starts out TRUE, any is needed to keep a folder
        // without members from counting as emptied. This must be worked out before the hiding
        // loop, which clears the selection it reads.
        BOOL any = FALSE, all = TRUE;
        for (LONG m : members) {
            if (folder->IsNotMember(m)) continue;
            any = TRUE;
            all = all && hides(m);
        }
        if (any && all) emptied.push_back(f);
    }
    // The layout is saved before the first strip changes; if that fails, nothing is hidden, since
    // the change could not be taken back.
    if (FAILED(m_stateManager->PushLayoutUndo())) return FALSE;
    std::vector<LONG> hidden;
    {
        // The inner block ends the batch before the strip states are read again to find a new
        // current track.
        CTVStateManager::StripStateBatch batch(m_stateManager);
        const LONG rows = folders->GetItemCount();
        for (LONG i = 0; i < rows; ++i) {
            LONG id = -1;
            BOOL isFolder = FALSE;
            if (FAILED(folders->GetFolderIdAt(int(i), &id, &isFolder))) continue;
            const BOOL goes = isFolder ? std::find(emptied.begin(), emptied.end(), id) != emptied.end() : hides(id);
            if (!goes) continue;
            m_stateManager->SetStripVisible(int(id), FALSE);
            if (!isFolder) {
                selection->SelectTrack(id, FALSE);
                hidden.push_back(id);
            }
        }
    }
    // The current track moves to the first shown track after it, else the last before it.
    if (std::find(hidden.begin(), hidden.end(), current) != hidden.end()) {
        std::vector<LONG> ids;
        seq->GetTrackIds(&ids, FALSE);
        const auto at = std::find(ids.begin(), ids.end(), current);
        // Zero flags means neither hidden by the user nor by a closed folder, so the current track
        // never moves to a row out of sight.
        auto shown = [&](LONG id) {
            StripState s;
            return id != CSeq::kSystemTrackId && m_stateManager->GetStripState(int(id), &s) == S_OK && s.flags == 0;
        };
        LONG next = -1;
        // The search may start at the current track itself, since it was just hidden and fails the
        // test. With tracks 1, 2, 3, 4, current 3, and 3 and 4 hidden, this pass finds nothing and
        // the next one steps back to 2.
        for (auto it = at; it != ids.end() && next < 0; ++it)
            if (shown(*it)) next = *it;
        // The iterator is stepped back before it is read, so starting from the end of the list is
        // valid.
        for (auto it = at; it != ids.begin() && next < 0;)
            if (shown(*--it)) next = *it;
        // With no track left in sight the current track stays the hidden one.
        if (next >= 0) doc->SetCurrentTrack(next, TRUE);
    }
    doc->NotifyViews(nullptr, 13, -1);
    RecalcLayout(TRUE, 0, FALSE, FALSE);
    Invalidate();
    return TRUE;
}

void CTrackView::OnHideTracks() {
    CWaitCursorScope wait;
    HideSelectedTracks();
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshAllPanes();
}

void CTrackView::OnUpdateHideTracks(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    ui->Enable(doc && m_stateManager &&
               ((selection && selection->HasSelectedTracks()) || doc->HasTrack(doc->GetCurrentTrack())));
}

HRESULT CTrackView::HideFolderStrip(LONG folderId, BOOL hideSelected) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || !m_stateManager || FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return E_FAIL;
    // The folder asked for comes first and is hidden whatever the selection. Unlike
    // HideSelectedTracks, one selected member is enough here for another folder's strip to go too.
    std::vector<LONG> hide{folderId};
    std::vector<LONG> others;
    if (hideSelected && selection && SUCCEEDED(folders->GetFolderIds(&others)))
        for (LONG f : others) {
            CFolderTrack* other = nullptr;
            std::set<LONG> members;
            if (f == folderId || FAILED(folders->GetFolderById(f, &other)) || !other || FAILED(other->GetTracks(&members)))
                continue;
            for (LONG m : members)
                if (!other->IsNotMember(m) && selection->IsTrackInSelection(m)) {
                    hide.push_back(f);
                    // One selected member settles it; going on would list the same folder again.
                    break;
                }
        }
    HRESULT hr = m_stateManager->PushLayoutUndo();
    if (FAILED(hr)) return hr;
    {
        CTVStateManager::StripStateBatch batch(m_stateManager);
        // The first failure ends the loop. Strips hidden before it stay hidden, so the layout is
        // still redone below and the failure is returned after that.
        for (LONG f : hide)
            if (FAILED(hr = m_stateManager->SetStripVisible(int(f), FALSE))) break;
    }
    RecalcLayout(TRUE, 0, FALSE, FALSE);
    Invalidate();
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshAllPanes();
    return hr;
}

HRESULT CTrackView::ShowFolderMembers(LONG folderId) {
    if (!m_stateManager) return E_FAIL;
    HRESULT hr = m_stateManager->PushLayoutUndo();
    if (FAILED(hr)) return hr;
    hr = m_stateManager->SetFolderMembersVisible(int(folderId), TRUE);
    // Redone whatever the call above returned, so the pane is laid out again after a failure as
    // well.
    RecalcLayout(TRUE, 0, FALSE, FALSE);
    Invalidate();
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshAllPanes();
    return hr;
}

// Each failure, such as an unknown folder or no state manager, answers FALSE just as "none hidden"
// does.
BOOL CTrackView::AnyFolderMemberHidden(LONG folderId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    std::set<LONG> members;
    if (!folders || !m_stateManager || FAILED(folders->GetFolderById(folderId, &folder)) || !folder ||
        FAILED(folder->GetTracks(&members)))
        return FALSE;
    for (LONG m : members) {
        StripState s;
        // Only bit 1 counts, the user's own hiding. A member out of sight just because its folder
        // is closed has flags 2 and is passed over; with flags 3 it is both, and counts.
        if (!folder->IsNotMember(m) && m_stateManager->GetStripState(int(m), &s) == S_OK && (s.flags & 1)) return TRUE;
    }
    return FALSE;
}

// ---- Strip heights ----

void CTrackView::OnStripHeights(UINT id) {
    if (!m_stateManager) return;
    const BOOL taller = id == kCmdCurrentStripTaller || id == kCmdAllStripsTaller || id == kCmdFocusedStripTaller;
    // Stays -1 for the commands that act on all strips; those for the current or focused strip
    // must find a row or return. These returns come before the pending undo is begun, so none is
    // left open.
    int index = -1;
    if (id == kCmdCurrentStripTaller || id == kCmdCurrentStripShorter) {
        CFenwirthDoc* doc = GetProjectDocument();
        const LONG current = doc ? doc->GetCurrentTrack() : -1;
        if (!doc || !doc->HasTrack(current) || m_stateManager->GetStripIndex(GetStripKind(), int(current), &index) != S_OK)
            return;
    } else if (id == kCmdFocusedStripTaller || id == kCmdFocusedStripShorter) {
        if (!m_focusedStrip || m_stateManager->GetStripIndex(GetStripKind(), m_focusedStrip->GetStripId(), &index) != S_OK)
            return;
    }
    // The whole press is one step of the layout's undo.
    m_stateManager->BeginPendingLayoutUndo();
    BOOL changed = FALSE;
    if (id == kCmdStripsGrow)
        changed = GrowStrips(0.2);
    else if (id == kCmdStripsShrink)
        changed = ShrinkStrips(0.2);
    else
        changed = ScaleStripHeights(index, taller ? 1.1 : 0.9);
    // A press that changed no height is cancelled rather than committed, so it leaves no empty
    // step in the layout's undo.
    if (changed) {
        RecalcLayout(TRUE, 0, FALSE, FALSE);
        Invalidate();
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshAllPanes();
        m_stateManager->CommitPendingLayoutUndo();
    } else {
        m_stateManager->CancelPendingLayoutUndo();
    }
}
