// A strip edit as one undo step. The edit itself made the change: the first run only records it;
// undo and redo put back the state before or after it through the subclass's SetSide.
#pragma once

#include "commands/undo/UndoStep.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;

class CStripEditStep : public CUndoStep {
public:
    explicit CStripEditStep(const CString& name) : m_name(name) {}
    CString GetName() override { return m_name; }

protected:
    // before: the state the edit started from; otherwise the one it left.
    virtual HRESULT SetSide(bool before) = 0;
    HRESULT Apply() override {
        if (!m_made) {
            m_made = true;
            return S_OK;
        }
        return SetSide(false);
    }
    HRESULT Revert() override { return SetSide(true); }

private:
    bool m_made = false;
    CString m_name;
};

// One value edited from one value to another, set through the subclass's Set.
class CStripValueStep : public CStripEditStep {
public:
    CStripValueStep(double from, double to, const CString& name) : CStripEditStep(name), m_from(from), m_to(to) {}

protected:
    virtual HRESULT Set(double value) = 0;
    HRESULT SetSide(bool before) final { return Set(before ? m_from : m_to); }

private:
    double m_from, m_to;
};

// A trim edit of one track that the edit already made (the model strip holds `to`), filed as one
// step: undo and redo set the model strip's trim, and the track's strips show it again.
BOOL FileStripTrimStep(CFenwirthDoc* doc, LONG trackId, double from, double to, const CString& name);
