// The envelopes an automation recording pass writes, as one undo step. At the start of the pass
// the envelope of every parameter armed for recording is registered with an undo record (an
// envelope made for a parameter that has none yet), so that the record holds the state from
// before the pass; at its end the envelopes that stayed empty are dropped and the action is filed
// in a group of its own. A cancelled pass puts the envelopes and the groups' held values back.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "commands/UndoAction.h"

class CDuperSwapper;
class CStream;
class CTrkEvtSelection;

class CUndoAutomationRecord final : public CUndoAction {
public:
    enum : LONG { kPhaseNew = 0, kPhaseCaptured = 1, kPhaseFiled = 2, kPhaseUndone = 3 };
    // The bus envelopes lie on this track.
    static constexpr LONG kBusTrackId = 2047;

    // E_POINTER for a null out; E_OUTOFMEMORY when the action cannot be made (*out null);
    // otherwise *out is the action and the answer that of Capture, failure or not: the caller
    // keeps the action either way.
    static HRESULT Create(CUndoAutomationRecord** out, CTrkEvtSelection* selection, BOOL flag);
    ~CUndoAutomationRecord() override;
    CString GetName() override;

    // Registers the armed parameters' envelopes of the selection's project. An error leaves the
    // project as it was.
    HRESULT Capture(CTrkEvtSelection* selection, BOOL flag);
    // 1 when the action was not filed (the caller deletes it; a cancelled capture is swapped back
    // first), S_OK when filed in the history; E_OUTOFMEMORY when it could not be filed and is
    // gone (the pass taken back when its group could not keep it).
    HRESULT Finish(BOOL cancel);
    LONG GetPhase() const { return m_phase; }

    BOOL Undo() override;
    BOOL Redo() override;
    BOOL CanUndo() override { return m_phase == kPhaseFiled && m_record ? TRUE : FALSE; }
    BOOL CanRedo() override { return m_phase == kPhaseUndone && m_record ? TRUE : FALSE; }

    // The envelopes of a track id (or, when no track has that id, of a bus number) being written
    // by the pass.
    BOOL HasActiveStreams(int id);
    // E_POINTER for a null out, 1 when there is none, else S_OK.
    HRESULT GetActiveStreams(int id, std::vector<CStream*>* out);

private:
    CUndoAutomationRecord();
    const std::vector<CStream*>* StreamsOf(int id) const;
    void FollowEnvelopes();

    LONG m_phase = kPhaseNew;
    CDuperSwapper* m_record = nullptr;
    CTrkEvtSelection* m_selection = nullptr;
    std::map<LONG, std::vector<CStream*>> m_tracks;
    std::map<LONG, std::vector<CStream*>> m_buses;
    // Envelopes made for the pass (those that stayed empty leave the project at its end).
    std::vector<CStream*> m_made;
    // The envelopes the pass writes into, each with the record's copy of it.
    std::vector<std::pair<CStream*, CStream*>> m_copies;
    // Each armed group's value state before the pass and after it (its file keeps them), so that
    // undo and redo leave the groups as they were; the faces are counted.
    struct GroupState;
    std::vector<GroupState> m_groups;
    void PutGroupStates(BOOL after);
};

// 1 for a null action; else the action's Finish, and the action deleted when that answers 1.
// The action is not to be used after the call.
HRESULT FinishAutomationRecord(CUndoAutomationRecord* action, BOOL cancel);

// Writes each armed parameter's value at the now time into its envelope, as one undo step. S_OK
// when filed; 1 when nothing was armed; an error leaves the envelopes and the history as they were.
HRESULT TakeAutomationSnapshot(CTrkEvtSelection* selection);
