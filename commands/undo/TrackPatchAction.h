// A track's own bank and patch changed as one undo step: undo puts back the pair it had.
#pragma once

#include "commands/UndoAction.h"

class CSeq;

class CSetTrackPatch final : public CUndoAction {
public:
    CSetTrackPatch(CSeq* project, LONG trackId, LONG bank, LONG patch)
        : m_project(project), m_trackId(trackId), m_bank(bank), m_patch(patch) {}
    CString GetName() override;
    // The new pair in place; FALSE, nothing changed, when the track is not there.
    BOOL Do();
    BOOL Undo() override { return m_state == kDone && Exchange(kUndone); }
    BOOL Redo() override { return m_state == kUndone && Exchange(kDone); }

private:
    BOOL Exchange(LONG next);

    CSeq* m_project;
    LONG m_trackId;
    LONG m_bank, m_patch;  // what the other state has
};
