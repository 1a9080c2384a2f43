// An undo action over one duplicate-and-swap record: each step exchanges the record's duplicates
// with the live objects, so that undo and redo are the same swap from opposite states.
#pragma once

#include "commands/UndoAction.h"

class CDuperSwapper;

class CUndoSwapped : public CUndoAction {
public:
    ~CUndoSwapped() override;
    // A step that cannot be made leaves everything where it was and the state as it was.
    BOOL Undo() override { return Swap(kDone, kUndone); }
    BOOL Redo() override { return Swap(kUndone, kDone); }

protected:
    explicit CUndoSwapped(CDuperSwapper* record) : m_record(record) {}
    // The string resource, or the fallback when the library lacks it.
    static CString LoadName(UINT id, const char16_t* fallback);

private:
    BOOL Swap(LONG from, LONG to);

    CDuperSwapper* m_record;
};
