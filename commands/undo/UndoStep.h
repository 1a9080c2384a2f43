// An undo action that is one change the caller makes and can reverse: Do makes it the first
// time, and Undo and Redo reverse and repeat it by the state. HRESULTs tell why a step failed.
#pragma once

#include "commands/UndoAction.h"
#include "platform/win/Errors.h"

class CUndoStep : public CUndoAction {
public:
    // The first run; the step is done when it succeeded.
    HRESULT Do() {
        if (m_state != kNew) return E_UNEXPECTED;
        const HRESULT hr = Apply();
        if (SUCCEEDED(hr)) m_state = kDone;
        return hr;
    }
    BOOL Undo() override {
        if (m_state != kDone || FAILED(Revert())) return FALSE;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone || FAILED(Apply())) return FALSE;
        m_state = kDone;
        return TRUE;
    }

protected:
    virtual HRESULT Apply() = 0;
    virtual HRESULT Revert() = 0;
};
