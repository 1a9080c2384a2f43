/*
 * Keeps commands that have already been performed and moves whole groups of them between a done
 * and an undone stack. Going back runs a group's commands in reverse and going forward runs them
 * in order, so a command meets the state it was made for.
 */
#include "app/documents/UndoGroup.h"

#include <new>

#include "platform/win/Errors.h"

BOOL CUndoGroup::Add(std::unique_ptr<CDocCommand> command) {
    if (!command) return FALSE;
    try {
        // Room is made first, so that push_back below cannot throw and lose a command already
        // performed.
        m_commands.reserve(m_commands.size() + 1);
    } catch (const std::bad_alloc&) {
        // Not kept, so taken back now: the group must undo everything it let happen.
        command->Undo();
        return FALSE;
    }
    m_commands.push_back(std::move(command));
    return TRUE;
}

HRESULT CUndoGroup::Revert() {
    HRESULT first = S_OK;
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it) {
        const HRESULT hr = (*it)->Undo();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CUndoGroup::Redo() {
    HRESULT first = S_OK;
    for (auto& command : m_commands) {
        const HRESULT hr = command->Redo();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void CUndoHistory::Append(std::unique_ptr<CUndoGroup> group) {
    if (!group) return;
    m_undone.clear();
    m_done.push_back(std::move(group));
}

HRESULT CUndoHistory::Undo() {
    if (m_done.empty()) return S_FALSE;
    std::unique_ptr<CUndoGroup> group = std::move(m_done.back());
    m_done.pop_back();
    const HRESULT hr = group->Revert();
    // The group changes stacks even when one of its commands failed, since the others did run.
    m_undone.push_back(std::move(group));
    return hr;
}

HRESULT CUndoHistory::Redo() {
    if (m_undone.empty()) return S_FALSE;
    std::unique_ptr<CUndoGroup> group = std::move(m_undone.back());
    m_undone.pop_back();
    const HRESULT hr = group->Redo();
    m_done.push_back(std::move(group));
    return hr;
}

void CUndoHistory::Clear() {
    m_done.clear();
    m_undone.clear();
}
