// Undoable document steps: each command is performed when it is made and can be taken back; a
// group collects the commands of one user operation under its name (a resource string) and is
// undone as one, last command first.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CDocCommand {
public:
    virtual ~CDocCommand() = default;
    virtual HRESULT Undo() = 0;
    virtual HRESULT Redo() = 0;
};

class CUndoGroup {
public:
    explicit CUndoGroup(UINT nameId) : m_nameId(nameId) {}
    UINT GetNameId() const { return m_nameId; }
    // A null command (one that could not be made) is not kept; FALSE then.
    BOOL Add(std::unique_ptr<CDocCommand> command);
    int GetCount() const { return static_cast<int>(m_commands.size()); }
    BOOL IsEmpty() const { return m_commands.empty() ? TRUE : FALSE; }
    // Every command taken back, the last first; the first failure is returned, the rest still run.
    HRESULT Revert();
    // Every command performed again, the first first.
    HRESULT Redo();

private:
    UINT m_nameId;
    std::vector<std::unique_ptr<CDocCommand>> m_commands;
};

// A document's undo history: groups appended in order; undoing takes the newest back and keeps
// it for redo, a new group drops what could be redone.
class CUndoHistory {
public:
    void Append(std::unique_ptr<CUndoGroup> group);
    int GetUndoCount() const { return static_cast<int>(m_done.size()); }
    int GetRedoCount() const { return static_cast<int>(m_undone.size()); }
    // The newest group's name, 0 when there is none.
    UINT GetUndoNameId() const { return m_done.empty() ? 0 : m_done.back()->GetNameId(); }
    // S_FALSE when there is nothing to undo or redo.
    HRESULT Undo();
    HRESULT Redo();
    void Clear();

private:
    std::vector<std::unique_ptr<CUndoGroup>> m_done;
    std::vector<std::unique_ptr<CUndoGroup>> m_undone;
};
