/*
 * Deletes whole tracks in two steps: Prepare picks the targets and registers them with the record,
 * and Execute removes the duplicates that came back.
 */
#include "commands/edit/TrackKill.h"

#include "commands/DuperSwapper.h"
#include "commands/edit/TrackTargets.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"

BOOL CCmdTrackKill::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project || !record) return FALSE;
    m_targets.clear();
    m_tracks.clear();
    const BOOL selected = selection->HasSelectedTracks();
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        // Tested before the target check, so the reserved track stays even when it is selected or
        // current.
        if (track->GetId() == CSeq::kSystemTrackId) continue;
        if (!IsTrackEditTarget(selection, track, selected, m_currentTrack)) continue;
        CTrack* duplicate = nullptr;
        if (!record->AddTrack(track->GetId(), &duplicate) || !duplicate) return FALSE;
        m_targets.push_back(track->GetId());
        m_tracks.push_back(duplicate);
    }
    // Finding no target counts as failure, for example when nothing is selected and m_currentTrack
    // is the reserved track.
    return !m_tracks.empty();
}

BOOL CCmdTrackKill::Execute(CTrkEvtSelection*) {
    CDuperSwapper* record = GetRecord();
    if (!record || m_tracks.empty()) return FALSE;
    for (CTrack* track : m_tracks)
        if (!record->RemoveTrack(track)) return FALSE;
    // The pointers serve one run, so another Execute needs a new Prepare; m_targets keeps the ids.
    m_tracks.clear();
    return TRUE;
}
