// The base of every change a user can take back: its state, the view updates it makes and when
// it was made. Interface thread only.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// What the user is told of an exception a command threw: "There is not enough memory to finish
// this; the project is left as it was." for a shortage (bad_alloc, length_error), else the text of
// a fault in the program. Called only inside a catch block; it takes the exception being handled.
constexpr UINT kShortOfMemoryText = 17146, kCommandFaultText = 17150;
UINT CaughtExceptionText();

class CUndoAction {
public:
    enum : LONG { kNew = 0, kDone = 1, kUndone = 2 };

    CUndoAction() : m_created(std::time(nullptr)) {}
    virtual ~CUndoAction() { m_hints.clear(); }
    CUndoAction(const CUndoAction&) = delete;
    CUndoAction& operator=(const CUndoAction&) = delete;

    // What the Undo and Redo items and the history list call the action.
    virtual CString GetName() { return CString(); }
    // Nonzero when the change was reversed (applied again); the state then follows.
    virtual BOOL Undo() = 0;
    virtual BOOL Redo() = 0;
    virtual BOOL CanUndo() { return m_state == kDone ? TRUE : FALSE; }
    virtual BOOL CanRedo() { return m_state == kUndone ? TRUE : FALSE; }
    // Right after the history took the action.
    virtual void OnAddedToHistory() {}

    LONG GetState() const { return m_state; }
    // The string id of what stopped the last run, undo or redo when an exception did (the change
    // left as it was before that call); 0 otherwise.
    UINT GetExceptionText() const { return m_exceptionText; }
    void SetExceptionText(UINT text) { m_exceptionText = text; }
    time_t GetCreationTime() const { return m_created; }

    // A view update the action sends when it is done or undone. A key given again with another
    // value keeps -1 (several); another sender than the one stored clears it. 0, or E_OUTOFMEMORY.
    struct Hint {
        LONG value;
        LONG extra;
        const void* sender;
    };
    HRESULT AddHint(LONG key, LONG value, LONG extra, const void* sender);
    const std::map<LONG, Hint>& GetHints() const { return m_hints; }

protected:
    LONG m_state = kNew;
    UINT m_exceptionText = 0;

private:
    std::map<LONG, Hint> m_hints;
    const void* m_hintSender = nullptr;
    time_t m_created;
};

// Steps count actions, at(k) being the k-th: redone first first, or undone last first. One that
// fails or throws has those stepped before it stepped back (their exceptions caught too), so that
// all or none are stepped. *thrown, when 0, takes the first exception's text (thrown, or kept by
// the member that caught it).
BOOL StepAllOrNone(size_t count, const std::function<CUndoAction*(size_t)>& at, BOOL redo, UINT* thrown);
