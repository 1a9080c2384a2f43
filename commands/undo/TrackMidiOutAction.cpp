#include "commands/undo/TrackMidiOutAction.h"

#include <memory>
#include <new>

#include "commands/EditDocument.h"
#include "model/Track.h"

CInsertTrackMidiOutConnection* CInsertTrackMidiOutConnection::Create(CTrack* track, const GUID* parameterType,
                                                                     DWORD parameterNumber, IEditDocument* document) {
    if (!track || !parameterType) return nullptr;
    std::unique_ptr<CInsertTrackMidiOutConnection> action(
        new (std::nothrow) CInsertTrackMidiOutConnection(track, *parameterType, parameterNumber, document));
    if (!action || !action->Step(TRUE, kDone)) return nullptr;
    return action.release();
}

BOOL CInsertTrackMidiOutConnection::Step(BOOL add, LONG next) {
    CEditPause pause(m_document, m_track->GetProject());
    // Put back, the connection keeps the identity it was first made with.
    const HRESULT hr = add ? m_track->AddMidiParamConnection(&m_type, m_number, &m_id)
                           : m_track->RemoveMidiParamConnection(&m_type, m_number);
    if (FAILED(hr)) return FALSE;
    m_state = next;
    return TRUE;
}
