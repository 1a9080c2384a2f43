#include "commands/undo/SwappedAction.h"

#include "commands/DuperSwapper.h"

// What the record parked in its scratch project goes with it.
CUndoSwapped::~CUndoSwapped() { CDuperSwapper::Release(m_record); }

CString CUndoSwapped::LoadName(UINT id, const char16_t* fallback) {
    CString name;
    if (!name.LoadString(id)) name = fallback;
    return name;
}

BOOL CUndoSwapped::Swap(LONG from, LONG to) {
    if (m_state != from || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    m_state = to;
    return TRUE;
}
