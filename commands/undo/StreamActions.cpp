/*
 * Makes the creation or destruction of a clip undoable by swapping the clip between the project
 * and a record. Prepare sets up that record once, and Move does each swap and advances the state
 * only when the swap succeeds.
 */
#include "commands/undo/StreamActions.h"

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr LONG kHintTrackContents = 15;

}  // namespace

CParkedStreamAction::~CParkedStreamAction() {
    // A clip parked in the holding project goes with it.
    if (m_record) CDuperSwapper::Release(m_record);
}

BOOL CParkedStreamAction::Prepare(CTrkEvtSelection* selection) {
    CTrack* track = m_stream ? m_stream->GetTrack() : nullptr;
    // An action gets one record only, and the clip must belong to the selection's project.
    if (!selection || !track || m_record || m_stream->GetProject() != selection->GetProject()) return FALSE;
    m_record = CDuperSwapper::Create(selection->GetProject(), nullptr, selection->GetDocument());
    if (!m_record || !m_record->AddTrack(track->GetId(), nullptr) || !m_record->AddNewStream(m_stream)) {
        if (m_record) CDuperSwapper::Release(m_record);
        m_record = nullptr;
        return FALSE;
    }
    AddHint(kHintTrackContents, track->GetId(), 0, nullptr);
    return TRUE;
}

BOOL CParkedStreamAction::Move(LONG from, LONG to) {
    if (m_state != from || !m_record || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    m_state = to;
    return TRUE;
}

BOOL CCreateStream::Commit(CTrkEvtSelection* selection) {
    if (m_state != kNew || !Prepare(selection)) return FALSE;
    // The clip is already in the project, so nothing is swapped until the first Undo.
    m_state = kDone;
    return TRUE;
}

BOOL CDestroyStream::Do(CTrkEvtSelection* selection) {
    if (m_state != kNew || !Prepare(selection)) return FALSE;
    // Move accepts only a matching start state, so the action poses as undone before its first
    // swap.
    m_state = kUndone;
    // Taking it out is the first redo.
    if (Move(kUndone, kDone)) return TRUE;
    m_state = kNew;
    return FALSE;
}
