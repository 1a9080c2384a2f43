// A MIDI output connection put on a track for an envelope's parameter, as an undo action: undo
// takes the connection off the track again, redo puts it back, into the parameter's group it was
// in, so that the group keeps its identity. A track that makes no connection
// for the parameter (an audio track, a parameter without MIDI output) answers success and the
// action then changes nothing either way.
#pragma once

#include "commands/UndoAction.h"
#include "model/engine/AutomationFwd.h"
#include "platform/com/Guid.h"

class CTrack;
struct IEditDocument;

class CInsertTrackMidiOutConnection final : public CUndoAction {
public:
    // Made and run at once; null when the track refuses the connection. number: the channel in
    // the top 8 bits, the controller or parameter number in the low 24. document: the edit pause
    // (may be null).
    static CInsertTrackMidiOutConnection* Create(CTrack* track, const GUID* parameterType, DWORD parameterNumber,
                                                 IEditDocument* document);
    ~CInsertTrackMidiOutConnection() override;
    CInsertTrackMidiOutConnection(const CInsertTrackMidiOutConnection&) = delete;
    CInsertTrackMidiOutConnection& operator=(const CInsertTrackMidiOutConnection&) = delete;
    BOOL Undo() override { return m_state == kDone && Step(FALSE, kUndone); }
    BOOL Redo() override { return m_state == kUndone && Step(TRUE, kDone); }

private:
    CInsertTrackMidiOutConnection(CTrack* track, const GUID& type, DWORD number, IEditDocument* document)
        : m_type(type), m_number(number), m_track(track), m_document(document) {}
    BOOL Step(BOOL add, LONG next);
    // The connection on the track now, AddRef'ed; null when there is none.
    IParamConnection* Connection() const;

    GUID m_type;
    DWORD m_number;
    CTrack* m_track;
    IEditDocument* m_document;
    // The connection's identity from when it was first made.
    GUID m_id = GUID_NULL;
    // The group the connection left at the undo, held for the redo: when the connection was all
    // it held, nothing else keeps it.
    IParamConnectionGroup* m_left = nullptr;
};
