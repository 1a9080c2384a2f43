/*
 * Changes a property on a set of tracks by way of their duplicates. Prepare chooses the track ids
 * and registers them, Execute lets OnTrack write the new value into each duplicate, and
 * ExchangeAll then trades that value with the live track. A derived class supplies the change and
 * the exchange, as the rename command does here.
 */
#include "commands/edit/TrackPropertyCommand.h"

#include "commands/DuperSwapper.h"
#include "commands/EditDocument.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"

BOOL CCmdSetTrackProperty::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_targets.clear();
    m_document = selection ? selection->GetDocument() : nullptr;
    CSeq* project = record->GetProject();
    // An explicit track id wins over the selection; the fallback serves only for -1 with no track
    // selected.
    if (m_trackId == -1 && selection && selection->HasSelectedTracks()) {
        for (LONG id : selection->GetSelectedTracks())
            if (project->HasTrackId(id)) m_targets.push_back(id);
    } else {
        const LONG id = m_trackId == -1 ? m_fallbackId : m_trackId;
        if (id >= 0 && project->HasTrackId(id)) m_targets.push_back(id);
    }
    for (LONG id : m_targets)
        if (!record->AddTrack(id, nullptr)) return FALSE;
    return TRUE;
}

BOOL CCmdSetTrackProperty::Execute(CTrkEvtSelection*) {
    CDuperSwapper* record = GetRecord();
    if (!record) return FALSE;
    for (LONG id : m_targets) {
        CTrack* duplicate = nullptr;
        // Asks for the duplicate again by id, counting on the record to give the one registered in
        // Prepare; ExchangeAll looks it up the same way.
        if (!record->AddTrack(id, &duplicate) || !duplicate || !OnTrack(duplicate)) return FALSE;
    }
    return TRUE;
}

// One routine serves do, undo and redo because an exchange reverses itself: live A and duplicate B
// become B and A, and the next call restores them. A track that can't be found is skipped and the
// others still change places.
void CCmdSetTrackProperty::ExchangeAll() {
    CDuperSwapper* record = GetRecord();
    CSeq* project = record ? record->GetProject() : nullptr;
    if (!project) return;
    for (LONG id : m_targets) {
        CTrack *live = nullptr, *duplicate = nullptr;
        if (FAILED(project->GetTrackById(id, &live)) || !live || !record->AddTrack(id, &duplicate) || !duplicate)
            continue;
        ExchangeProperty(live, duplicate);
    }
}

BOOL CCmdSetTrackProperty::Do(CTrkEvtSelection* selection) {
    if (!CFenwCommand::Do(selection)) return FALSE;
    ExchangeAll();
    NotifyChange();
    return TRUE;
}

void CCmdSetTrackProperty::NotifyChange() {
    if (!m_document) return;
    m_document->OnEditHint(6, m_trackId);
    m_document->OnEditModified();
}

// Undo leaves the echo track where it is: a rename undone is no reason to move it.
BOOL CCmdSetTrackProperty::Undo() {
    if (!CFenwCommand::Undo()) return FALSE;
    ExchangeAll();
    NotifyChange();
    return TRUE;
}

BOOL CCmdSetTrackProperty::Redo() {
    if (!CFenwCommand::Redo()) return FALSE;
    ExchangeAll();
    NotifyChange();
    return TRUE;
}

BOOL CCmdTrackName::OnTrack(CTrack* track) {
    // The reserved track is passed over with TRUE, since FALSE would abort the rename of the other
    // tracks.
    if (track->GetId() != CSeq::kSystemTrackId) track->SetName(m_name);
    return TRUE;
}

void CCmdTrackName::ExchangeProperty(CTrack* live, CTrack* duplicate) {
    const CString was = live->GetName(TRUE);
    live->SetName(duplicate->GetName(TRUE));
    duplicate->SetName(was);
}

void CCmdTrackName::NotifyChange() {
    CCmdSetTrackProperty::NotifyChange();
    if (m_document) m_document->OnEditHint(5, -1);
}
