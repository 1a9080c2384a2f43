/*
 * Keeps the actions in one vector split by a cursor: those below it are done, the others undone.
 * Undo takes the action just below the cursor and redo the one at it, and the cursor moves after
 * the action reports success. A new action first discards the undone part, so the cursor then
 * stands at the end.
 */
#include "commands/UndoHistory.h"

#include <new>

#include "commands/UndoAction.h"
#include "commands/WaitCursor.h"

CUndoHistory::~CUndoHistory() { Clear(); }

CUndoAction* CUndoHistory::GetAt(int index) const {
    return index >= 0 && index < GetCount() ? m_actions[static_cast<size_t>(index)] : nullptr;
}

void CUndoHistory::SetMaxSteps(LONG maxSteps) {
    m_max = maxSteps;
    while (GetCount() > m_max && GetCount() > 1) DropOldest();
}

BOOL CUndoHistory::Add(CUndoAction* action) {
    if (!action) return FALSE;
    // Room first: nothing may go before the action is sure to be kept.
    try {
        m_actions.reserve(m_actions.size() + 1);
        // With 5 actions and the cursor at 3, two slots are reserved, so the push_back calls below
        // cannot throw halfway through the discarding.
        if (m_freeLater) m_setAside.reserve(m_setAside.size() + size_t(GetCount() - m_cursor));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    while (GetCount() > m_cursor) {
        if (m_freeLater) m_setAside.push_back(m_actions.back());
        else delete m_actions.back();
        m_actions.pop_back();
    }
    // The cursor equals the count here. DropOldest lowers both by one, and the append below raises
    // both again. On an empty history it does nothing, so the action is kept even when the maximum
    // is 0.
    if (GetCount() + 1 > m_max) DropOldest();
    m_actions.push_back(action);
    ++m_cursor;
    ++m_added;
    action->OnAddedToHistory();
    return TRUE;
}

BOOL CUndoHistory::MakeRoom() {
    try {
        m_actions.reserve(m_actions.size() + 1);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CUndoHistory::GetUndoIndex(int* index) const {
    if (m_cursor <= 0) return FALSE;
    if (index) *index = m_cursor - 1;
    return TRUE;
}

BOOL CUndoHistory::GetRedoIndex(int* index) const {
    if (m_cursor >= GetCount()) return FALSE;
    if (index) *index = m_cursor;
    return TRUE;
}

CUndoAction* CUndoHistory::GetUndoAction() const {
    int i = 0;
    return GetUndoIndex(&i) ? GetAt(i) : nullptr;
}

CUndoAction* CUndoHistory::GetRedoAction() const {
    int i = 0;
    return GetRedoIndex(&i) ? GetAt(i) : nullptr;
}

BOOL CUndoHistory::CanUndo() const {
    CUndoAction* a = GetUndoAction();
    return a && a->CanUndo() ? TRUE : FALSE;
}

BOOL CUndoHistory::CanRedo() const {
    CUndoAction* a = GetRedoAction();
    return a && a->CanRedo() ? TRUE : FALSE;
}

BOOL CUndoHistory::Undo() {
    if (!CanUndo()) return FALSE;
    if (!Step(GetUndoAction(), FALSE)) return FALSE;
    --m_cursor;
    return TRUE;
}

BOOL CUndoHistory::Redo() {
    if (!CanRedo()) return FALSE;
    if (!Step(GetRedoAction(), TRUE)) return FALSE;
    ++m_cursor;
    return TRUE;
}

BOOL CUndoHistory::Step(CUndoAction* action, BOOL redo) {
    CWaitCursorScope cursor;
    m_failureText = 0;
    // A text left from an earlier step must not be reported when this one fails without an
    // exception.
    action->SetExceptionText(0);
    BOOL ok = FALSE;
    try {
        ok = redo ? action->Redo() : action->Undo();
    } catch (...) {
        // An action of its own kind that throws out of its step: the program goes on, the step
        // is not taken.
        action->SetExceptionText(CaughtExceptionText());
    }
    if (!ok) m_failureText = action->GetExceptionText();
    return ok;
}

BOOL CUndoHistory::StepTo(int undone) {
    // With 5 actions all done, a target of 2 undoes twice and leaves the cursor at 3; a target of
    // 0 then redoes twice. At most one of the two loops has steps to make.
    if (undone < 0 || undone > GetCount()) return FALSE;
    // Each step either moves the cursor or ends the walk: a failing action cannot hold it.
    while (GetCount() - m_cursor > undone)
        if (!Redo()) return FALSE;
    while (GetCount() - m_cursor < undone)
        if (!Undo()) return FALSE;
    return TRUE;
}

CString CUndoHistory::GetUndoMenuText() const {
    CString text;
    text.LoadString(kUndoMenuPrefix);
    if (CUndoAction* a = GetUndoAction()) text += a->GetName();
    return text;
}

CString CUndoHistory::GetRedoMenuText() const {
    CString text, suffix;
    text.LoadString(kRedoMenuPrefix);
    if (CUndoAction* a = GetRedoAction()) text += a->GetName();
    suffix.LoadString(kRedoMenuSuffix);
    text += suffix;
    return text;
}

BOOL CUndoHistory::DropOldest() {
    if (m_actions.empty()) return FALSE;
    delete m_actions.front();
    m_actions.erase(m_actions.begin());
    // Erasing the front shifts each index down by one, so the cursor follows to stay between the
    // same two actions.
    if (m_cursor > 0) --m_cursor;
    return TRUE;
}

void CUndoHistory::Clear() {
    FreeSetAside();
    while (DropOldest()) {
    }
}

void CUndoHistory::FreeSetAside() {
    // Taken out first: a step's end may reach the history again.
    std::vector<CUndoAction*> freeing;
    freeing.swap(m_setAside);
    for (CUndoAction* action : freeing) delete action;
}
