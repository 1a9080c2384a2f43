/*
 * Carries out and reverses three track edits: a track's input, the current track, and a track's
 * place together with its folder. The actions keep the old and new values, and undo writes the old
 * ones by the same routine that redo uses for the new. A state of new, done or undone tells which
 * call fits next; the input and move actions refuse one that does not. Tracks and folders are
 * looked up again when an action runs, so one that has gone makes it fail or do nothing.
 */
#include "app/documents/TrackUndoActions.h"

#include <new>
#include <vector>

#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {

constexpr LONG kHintInput = 9, kHintCurrentTrack = 23, kHintRows = 20;

}  // namespace

// ---- The input of one track ----

BOOL CCmdSetTrackSource::Set(LONG input, LONG state) {
    // The state changes after the track has been found and written, so a failed call leaves the
    // step where it was.
    CTrack* track = m_document ? m_document->GetTrack(m_trackId) : nullptr;
    if (!track) return FALSE;
    {
        CTransportStopForEdit stop(m_document->GetSeq());
        track->SetInput(input);
    }
    m_state = state;
    if (m_notify) m_document->NotifyViews(nullptr, kHintInput, m_trackId);
    return TRUE;
}

BOOL CCmdSetTrackSource::Do() {
    if (m_state != kNew) return FALSE;
    CTrack* track = m_document ? m_document->GetTrack(m_trackId) : nullptr;
    if (!track) return FALSE;
    // Read when the step runs and not when it is built, so Undo returns to the input the track had
    // just before.
    m_oldInput = track->GetStrip().GetInput();
    // An equal input leaves the transport alone, yet the step still counts as done.
    if (m_newInput != m_oldInput) {
        CTransportStopForEdit stop(m_document->GetSeq());
        track->SetInput(m_newInput);
    }
    m_state = kDone;
    if (m_notify) m_document->NotifyViews(nullptr, kHintInput, m_trackId);
    return TRUE;
}

BOOL CCmdSetTrackSource::Undo() { return m_state == kDone && Set(m_oldInput, kUndone); }

BOOL CCmdSetTrackSource::Redo() { return m_state == kUndone && Set(m_newInput, kDone); }

// The caller owns an action that has already run and is ready for Undo. Null means that memory ran
// out or the track was not found.
std::unique_ptr<CUndoAction> CreateSetTrackSourceAction(CFenwirthDoc* document, LONG trackId, LONG newInput, BOOL notify) {
    auto action = std::unique_ptr<CCmdSetTrackSource>(new (std::nothrow) CCmdSetTrackSource(document, trackId, newInput, notify));
    if (!action || !action->Do()) return nullptr;
    return action;
}

// ---- The current track ----

CCmdSetCurTrk::CCmdSetCurTrk(CFenwirthDoc* document, LONG newTrack)
    : m_document(document), m_oldTrack(document ? document->GetCurrentTrack() : -1), m_newTrack(newTrack) {
    AddHint(kHintCurrentTrack, newTrack, 0, nullptr);
}

// Succeeds even when the track is -1 or no longer held; the current track then stays as it is.
BOOL CCmdSetCurTrk::Apply(LONG trackId) {
    if (trackId != -1 && m_document && m_document->HasTrack(trackId)) m_document->SetCurrentTrack(trackId, FALSE);
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetCurTrk::Undo() {
    Apply(m_oldTrack);
    // Apply leaves kDone behind, so this must follow it.
    m_state = kUndone;
    return TRUE;
}

// ---- A track's place and folder ----

CCmdMoveTrack::CCmdMoveTrack(CFenwirthDoc* document, LONG from, LONG to, LONG fromFolder, LONG toFolder)
    : m_document(document), m_from(from), m_to(to), m_fromFolder(fromFolder), m_toFolder(toFolder) {
    AddHint(kHintRows, -1, 0, nullptr);
}

CString CCmdMoveTrack::GetName() {
    CString name;
    name.LoadString(kMoveTrackName);
    return name;
}

// Places are track indexes and folders are ids, with -1 for no folder. A move from 2 to 5 into
// folder 8 is undone as Apply(5, 2, 8, -1).
BOOL CCmdMoveTrack::Apply(LONG from, LONG to, LONG fromFolder, LONG toFolder) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders) return FALSE;
    const LONG count = seq->GetTrackCount(FALSE);
    if (from < 0 || from >= count || to < 0 || to >= count) return FALSE;
    // Taken before the move, because afterwards the index from can belong to another track.
    const LONG id = seq->TrackIndexToId(from);
    CFolderTrack* leave = nullptr;
    CFolderTrack* join = nullptr;
    // Both folders are resolved before anything changes, so a missing one fails with the order
    // untouched.
    if (fromFolder != -1 && (FAILED(folders->GetFolderById(fromFolder, &leave)) || !leave)) return FALSE;
    if (toFolder != -1 && (FAILED(folders->GetFolderById(toFolder, &join)) || !join)) return FALSE;
    // The order before, to put back: a move can fail after the tracks have changed places.
    std::vector<LONG> order;
    if (FAILED(seq->GetTrackIds(&order, FALSE))) return FALSE;
    if (from != to && FAILED(seq->MoveTrack(from, to))) {
        seq->SetTrackOrder(order);
        return FALSE;
    }
    if (fromFolder != toFolder) {
        if (leave) leave->RemoveTrack(id);
        if (join && FAILED(join->AddTrack(id))) {
            // Back as it was: the track where it stood, in its old folder.
            if (leave) leave->AddTrack(id);
            if (from != to) seq->SetTrackOrder(order);
            return FALSE;
        }
    }
    folders->Refresh();
    m_state = kDone;
    m_document->NotifyViews(nullptr, kHintRows, -1);
    m_document->SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CCmdMoveTrack::Do() { return m_state == kNew && Apply(m_from, m_to, m_fromFolder, m_toFolder); }

BOOL CCmdMoveTrack::Redo() { return m_state == kUndone && Apply(m_from, m_to, m_fromFolder, m_toFolder); }

BOOL CCmdMoveTrack::Undo() {
    // If Apply fails the state stays kDone, so the undo can be tried again.
    if (m_state != kDone || !Apply(m_to, m_from, m_toFolder, m_fromFolder)) return FALSE;
    m_state = kUndone;
    return TRUE;
}
