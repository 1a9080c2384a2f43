/*
 * Merges the view updates of an action and steps a run of actions as one unit. A step that fails
 * or throws yields a text id, and the steps already made are then walked back.
 */
#include "commands/UndoAction.h"

#include <new>
#include <stdexcept>

#include "platform/win/Errors.h"

HRESULT CUndoAction::AddHint(LONG key, LONG value, LONG extra, const void* sender) {
    auto found = m_hints.find(key);
    if (found == m_hints.end()) {
        try {
            m_hints.emplace(key, Hint{value, extra, sender});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_hintSender = sender;
        return S_OK;
    }
    // Values 5 and then 7 under one key leave -1, and a later 5 differs from -1 and so keeps it.
    if (found->second.value != value) found->second.value = -1;
    if (m_hintSender && sender != m_hintSender) m_hintSender = nullptr;
    return S_OK;
}

UINT CaughtExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kShortOfMemoryText;
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: a shortage too.
        return kShortOfMemoryText;
    } catch (...) {
        return kCommandFaultText;
    }
}

BOOL StepAllOrNone(size_t count, const std::function<CUndoAction*(size_t)>& at, BOOL redo, UINT* thrown) {
    const auto step = [&](size_t k, BOOL forward) {
        CUndoAction* action = at(redo ? k : count - 1 - k);
        UINT text = 0;
        try {
            if (forward ? action->Redo() : action->Undo()) return TRUE;
            // A member that caught its own exception (a command, a group) keeps its text.
            text = action->GetExceptionText();
        } catch (...) {
            text = CaughtExceptionText();
        }
        if (thrown && !*thrown) *thrown = text;
        return FALSE;
    };
    for (size_t k = 0; k < count; ++k) {
        if (step(k, redo)) continue;
        // Undoing three actions steps 2, 1, 0. If action 0 fails, k is 2, so j runs 1 and 0 and
        // redoes action 1, then action 2: the reverse of the order in which they were undone.
        for (size_t j = k; j-- > 0;) step(j, !redo);
        return FALSE;
    }
    return TRUE;
}
