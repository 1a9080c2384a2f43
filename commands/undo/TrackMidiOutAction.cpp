/*
 * Adds or removes one parameter connection on a track, with Create, Undo and Redo all going
 * through Step. Removal first saves the connection's group in m_left; adding hands the connection
 * back to that group and lets the group go. The track pointer is held without a reference, so the
 * track must still exist whenever a step runs.
 */
#include "commands/undo/TrackMidiOutAction.h"

#include <memory>
#include <new>

#include "commands/EditDocument.h"
#include "foundation/AutomationTypeLib.h"
#include "model/EnvelopeGroupValue.h"
#include "model/Track.h"

CInsertTrackMidiOutConnection* CInsertTrackMidiOutConnection::Create(CTrack* track, const GUID* parameterType,
                                                                     DWORD parameterNumber, IEditDocument* document) {
    if (!track || !parameterType) return nullptr;
    std::unique_ptr<CInsertTrackMidiOutConnection> action(
        new (std::nothrow) CInsertTrackMidiOutConnection(track, *parameterType, parameterNumber, document));
    if (!action || !action->Step(TRUE, kDone)) return nullptr;
    return action.release();
}

CInsertTrackMidiOutConnection::~CInsertTrackMidiOutConnection() {
    if (m_left) m_left->Release();
}

IParamConnection* CInsertTrackMidiOutConnection::Connection() const {
    ITrackConnectionHolder* holder = m_track->GetConnectionHolder();
    GUID type = m_type;
    IParamConnection* c = nullptr;
    if (!holder || holder->FindConnection(0, &type, m_number, &c) != S_OK) {
        if (c) c->Release();
        return nullptr;
    }
    return c;
}

BOOL CInsertTrackMidiOutConnection::Step(BOOL add, LONG next) {
    CEditPause pause(m_document, m_track->GetProject());
    IParamConnectionGroup* left = nullptr;
    // The group has to be fetched before the removal, because afterwards there is no connection
    // left to ask.
    if (!add)
        if (IParamConnection* c = Connection()) {
            if (c->GetConnectionGroup(&left) != S_OK) {
                if (left) left->Release();
                left = nullptr;
            }
            c->Release();
        }
    // Put back, the connection keeps the identity it was first made with.
    const HRESULT hr = add ? m_track->AddMidiParamConnection(&m_type, m_number, &m_id)
                           : m_track->RemoveMidiParamConnection(&m_type, m_number);
    // m_left and m_state are still untouched here, so a refused step can be tried again and only
    // the group just fetched is dropped.
    if (FAILED(hr)) {
        if (left) left->Release();
        return FALSE;
    }
    // The saved group is released even when no connection is found to return to it.
    if (add && m_left) {
        if (IParamConnection* c = Connection()) {
            ReturnToGroupLeft(c, m_left);
            c->Release();
        }
        m_left->Release();
        m_left = nullptr;
    }
    if (left) {
        if (m_left) m_left->Release();
        m_left = left;
    }
    m_state = next;
    return TRUE;
}
