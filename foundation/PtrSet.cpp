#include "foundation/PtrSet.h"

CPtrSet::CPtrSet(int growQuantum, int initialSize, BOOL shrink) : m_array(growQuantum, initialSize, shrink) {}

int CPtrSet::LowerBound(FWCELL value) const {
    const FWCELL* data = m_array.GetData();
    const INT_PTR key = static_cast<INT_PTR>(value);
    return FWLowerBound(m_array.GetCount(), [&](int i) { return static_cast<INT_PTR>(data[i]) < key; });
}

BOOL CPtrSet::Add(FWCELL value, BOOL failIfPresent) {
    const int index = LowerBound(value);
    if (index < GetCount() && m_array.GetAt(index) == value) return !failIfPresent;
    return m_array.InsertAt(index, value);
}

BOOL CPtrSet::Remove(FWCELL value) {
    const int index = LowerBound(value);
    if (index >= GetCount() || m_array.GetAt(index) != value) return FALSE;
    return m_array.RemoveAt(index);
}
