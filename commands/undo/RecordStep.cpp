/*
 * Gathers new tracks and clips in an undo record and exchanges them with the project in a single
 * swap that serves doing, undoing and redoing. Content can be added only while the state is kNew;
 * once Do has succeeded, the adding methods refuse.
 */
#include "commands/undo/RecordStep.h"

#include "commands/DuperSwapper.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

std::unique_ptr<CRecordStep> CRecordStep::Create(CSeq* project, IEditDocument* document) {
    CDuperSwapper* record = CDuperSwapper::Create(project, nullptr, document);
    if (!record) return nullptr;
    std::unique_ptr<CRecordStep> step(new (std::nothrow) CRecordStep(record));
    // Without a step there is no destructor to release the record, so it is released here.
    if (!step) CDuperSwapper::Release(record);
    return step;
}

CRecordStep::~CRecordStep() { CDuperSwapper::Release(m_record); }

CTrack* CRecordStep::GetTrackCopy(LONG trackId) {
    CTrack* copy = nullptr;
    if (m_state != kNew || !m_record->GetProject()->HasTrackId(trackId)) return nullptr;
    return m_record->AddTrack(trackId, &copy) ? copy : nullptr;
}

CStream* CRecordStep::GetClipCopy(CStream* clip) {
    CStream* copy = nullptr;
    if (m_state != kNew || !clip) return nullptr;
    return m_record->AddStream(clip, &copy) ? copy : nullptr;
}

BOOL CRecordStep::AddClip(CStream* clip) {
    if (m_state != kNew || !clip || clip->GetProject() != m_record->GetScratchProject()) return FALSE;
    return m_record->AddNewStream(clip);
}

CTrack* CRecordStep::CreateTrack(LONG id, LONG index, LONG output) {
    CSeq* scratch = m_record->GetScratchProject();
    // The id must be free in both projects, because the track is made in the scratch project and
    // later enters the real one under the same id.
    if (m_state != kNew || id < 0 || id == CSeq::kSystemTrackId || m_record->GetProject()->HasTrackId(id) ||
        scratch->HasTrackId(id))
        return nullptr;
    CTrack* track = CTrack::Create(scratch, id, output, 0);
    if (!track) return nullptr;
    if (!m_record->AddNewTrack(track, index)) {
        CTrack::Detach(track);
        return nullptr;
    }
    return track;
}

// The state changes only after a successful swap, so a failed call leaves the step in the state it
// had.
BOOL CRecordStep::Swap(LONG from, LONG to) {
    if (m_state != from || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    m_state = to;
    return TRUE;
}

BOOL CRecordStep::Do() { return Swap(kNew, kDone); }
BOOL CRecordStep::Undo() { return Swap(kDone, kUndone); }
BOOL CRecordStep::Redo() { return Swap(kUndone, kDone); }
