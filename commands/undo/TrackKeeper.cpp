/*
 * Moves tracks by id between the project and a scratch project made on first use, so the track
 * objects themselves survive. Both directions judge a move by asking the project afterwards
 * whether it has the id.
 */
#include "commands/undo/TrackKeeper.h"

#include "commands/EditDocument.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/win/Errors.h"

CTrackKeeper::~CTrackKeeper() {
    // The tracks still kept go with the scratch project.
    if (m_scratch) CSeq::Close(m_scratch);
}

BOOL CTrackKeeper::Ready() {
    if (!m_scratch && m_project) m_scratch = CSeq::CreateProject(m_project->GetServices(), m_project, FALSE, 0);
    return m_scratch != nullptr;
}

HRESULT CTrackKeeper::TakeOut(LONG id, IEditDocument* document) {
    CTrack* track = nullptr;
    if (!m_project || FAILED(m_project->GetTrackById(id, &track)) || !track) return E_UNEXPECTED;
    if (!Ready()) return E_OUTOFMEMORY;
    // The hint goes out while the project still finds the track by this id, and after Ready, so
    // lack of memory sends none.
    if (document) document->OnEditHint(kEditHintTrackLeaves, id);
    track->MoveToProject(m_scratch);
    return m_project->HasTrackId(id) ? E_FAIL : S_OK;
}

CTrack* CTrackKeeper::PutBack(LONG id) {
    CTrack* track = nullptr;
    if (!m_scratch || !m_project || m_project->HasTrackId(id) || FAILED(m_scratch->GetTrackById(id, &track)) ||
        !track)
        return nullptr;
    track->MoveToProject(m_project);
    return m_project->HasTrackId(id) ? track : nullptr;
}
