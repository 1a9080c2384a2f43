// The track icon commands: a picture from a file for the target tracks, or their icons dropped so
// that the defaults show. Each is one undo step that swaps snapshots of the icon library.
#pragma once

#include <functional>
#include <vector>

#include "app/icons/IconManager.h"
#include "commands/UndoAction.h"

class CFenwirthMFCDoc;

class CTrackIconUndoAction : public CUndoAction {
public:
    static constexpr UINT kSetCommand = 34103, kResetCommand = 34105;
    // An empty path drops the targets' icons.
    explicit CTrackIconUndoAction(const CString& path) : m_path(path) {}

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;
    // FALSE, with the library as it was, when no target took the picture (*failed then says so).
    BOOL Do(CFenwirthMFCDoc* doc, const std::vector<LONG>& targets, BOOL* failed = nullptr);
    // The same for any change to the library that touches only the targets' icons; the change
    // answers how many targets it changed.
    BOOL DoChange(CFenwirthMFCDoc* doc, const std::vector<LONG>& targets, const std::function<int(CIconManager*)>& change,
                  BOOL* failed = nullptr);

private:
    void Apply(const CIconManager::State& state);

    CString m_path;
    CFenwirthMFCDoc* m_document = nullptr;
    CIconManager::State m_before, m_after;
};
