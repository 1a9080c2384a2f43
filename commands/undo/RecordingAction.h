// The clips a recording pass made, as one undo action: undo takes them out of the project onto
// copies of their tracks in a holding project, with their events and identity, and redo brings
// them back. Only the takes move: whatever else changed on their tracks stays as it is.
#pragma once

#include <memory>
#include <vector>

#include "commands/undo/SwappedAction.h"

class CDuperSwapper;
class CStream;
class CTrkEvtSelection;

class CUndoRecording final : public CUndoSwapped {
public:
    // Done from the start: the takes are in the selection's project. Null when there is no take,
    // a take is not on a track of that project, or memory runs out.
    static std::unique_ptr<CUndoRecording> Create(CTrkEvtSelection* selection, const std::vector<CStream*>& takes);
    CString GetName() override;

private:
    explicit CUndoRecording(CDuperSwapper* record) : CUndoSwapped(record) { m_state = kDone; }
};

// The takes filed as one step of the selection's undo history, named as the pass; FALSE, with
// nothing filed and the takes in place, when it cannot be.
BOOL FileRecordingUndoable(CTrkEvtSelection* selection, const std::vector<CStream*>& takes);
