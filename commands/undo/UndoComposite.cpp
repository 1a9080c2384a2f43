#include "commands/undo/UndoComposite.h"

#include <new>

CString CUndoComposite::GetName() {
    if (!m_name.IsEmpty()) return m_name;
    CString name;
    // Without its own text the group goes by what it holds first (a pass's recording, say).
    if (!name.LoadString(m_nameId) && !m_members.empty() && m_members.front()) return m_members.front()->GetName();
    // A command's string carries its prompt after the name.
    const int prompt = name.Find(u'\n');
    return prompt >= 0 ? name.Left(prompt) : name;
}

BOOL CUndoComposite::Add(std::unique_ptr<CUndoAction> action) {
    if (!action) return FALSE;
    try {
        m_members.reserve(m_members.size() + 1);
    } catch (const std::bad_alloc&) {
        action->Undo();
        return FALSE;
    }
    // The group tells the views what its members would: their hints become the group's.
    for (const auto& [key, hint] : action->GetHints()) AddHint(key, hint.value, hint.extra, hint.sender);
    m_members.push_back(std::move(action));
    return TRUE;
}

BOOL CUndoComposite::Reserve(int more) {
    try {
        m_members.reserve(m_members.size() + static_cast<size_t>(more < 0 ? 0 : more));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CUndoComposite::Undo() {
    if (m_state != kDone || !StepMembers(FALSE)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CUndoComposite::Redo() {
    if (m_state != kUndone || !StepMembers(TRUE)) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CUndoComposite::StepMembers(BOOL redo) {
    return StepAllOrNone(m_members.size(), [this](size_t k) { return m_members[k].get(); }, redo, &m_exceptionText);
}

void CUndoComposite::Revert() {
    // Every member is taken back even when one before it throws.
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
        try {
            (*it)->Undo();
        } catch (...) {
            if (!m_exceptionText) m_exceptionText = CaughtExceptionText();
        }
    }
    m_state = kUndone;
}
