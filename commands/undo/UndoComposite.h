// Several undo actions of one user operation, filed as one step under a name (a string of the
// resource library): undone last first and redone first first. Its members were carried out as
// they joined, so the group is done from the start.
#pragma once

#include <memory>
#include <vector>

#include "commands/UndoAction.h"

class CUndoComposite : public CUndoAction {
public:
    explicit CUndoComposite(UINT nameId) : m_nameId(nameId) { m_state = kDone; }

    UINT GetNameId() const { return m_nameId; }
    CString GetName() override;
    // A name of its own (a command's, as its menu item reads), in place of the string's.
    void SetName(const CString& name) { m_name = name; }
    // A null action (one that could not be made) is not kept: FALSE. Without memory to keep it
    // the action is taken back at once, so that the group never lets a change pass unrecorded.
    BOOL Add(std::unique_ptr<CUndoAction> action);
    // Room for more members, so that their Add cannot fail: FALSE when there is no memory for it.
    BOOL Reserve(int more);
    int GetCount() const { return static_cast<int>(m_members.size()); }
    BOOL IsEmpty() const { return m_members.empty() ? TRUE : FALSE; }

    // A member that fails or throws ends the step: the members it already stepped are stepped
    // back, so the group stays as it was, and the step answers FALSE (an exception's text kept).
    BOOL Undo() override;
    BOOL Redo() override;
    // An operation that cannot be finished: every member taken back, the last first, whatever
    // each answers.
    void Revert();

private:
    BOOL StepMembers(BOOL redo);

    UINT m_nameId;
    CString m_name;
    std::vector<std::unique_ptr<CUndoAction>> m_members;
};
