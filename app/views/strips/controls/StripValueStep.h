// A strip value edit as one undo step. The edit itself set the value: the first run only records
// it; undo and redo set the value before and after through the subclass's Set.
#pragma once

#include "commands/undo/UndoStep.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;

class CStripValueStep : public CUndoStep {
public:
    CStripValueStep(double from, double to, const CString& name) : m_from(from), m_to(to), m_name(name) {}
    CString GetName() override { return m_name; }

protected:
    virtual HRESULT Set(double value) = 0;
    HRESULT Apply() override {
        if (!m_made) {
            m_made = true;
            return S_OK;
        }
        return Set(m_to);
    }
    HRESULT Revert() override { return Set(m_from); }

private:
    bool m_made = false;
    double m_from, m_to;
    CString m_name;
};

// A trim edit of one track that the edit already made (the model strip holds `to`), filed as one
// step: undo and redo set the model strip's trim, and the track's strips show it again.
BOOL FileStripTrimStep(CFenwirthDoc* doc, LONG trackId, double from, double to, const CString& name);
