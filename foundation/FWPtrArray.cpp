/*
 * Wraps a raw byte array so that callers handle whole FWCELL values, while growth and element
 * addresses stay with the raw array.
 */
#include "foundation/FWPtrArray.h"

FWPtrArray::FWPtrArray(int growQuantum, int initialSize, BOOL shrink) {
    m_raw.Init(sizeof(FWCELL), growQuantum, initialSize, shrink);
}

BOOL FWPtrArray::InsertAt(int index, FWCELL value) {
    if (index == -1) index = m_raw.GetCount();
    // The gap is opened before the cell's address is taken, as growing may move the storage.
    if (!m_raw.InsertGap(index, 1)) return FALSE;
    *ElementPtr(index) = value;
    return TRUE;
}

BOOL FWPtrArray::RemoveAt(int index) { return m_raw.RemoveRange(index, 1); }

BOOL FWPtrArray::RemoveAll() { return m_raw.RemoveRange(0, m_raw.GetCount()); }

BOOL FWPtrArray::Find(FWCELL value, int* index) const {
    // A negative start counts as 0, and a failed search leaves *index as it was.
    int i = index && *index > 0 ? *index : 0;
    const FWCELL* data = GetData();
    for (const int count = GetCount(); i < count; ++i) {
        if (data[i] == value) {
            if (index) *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL FWPtrArray::Remove(FWCELL value) {
    int index = 0;
    return Find(value, &index) && RemoveAt(index);
}

FWCELL FWPtrArray::GetAt(int index) const {
    const FWCELL* cell = ElementPtr(index);
    return cell ? *cell : 0;
}
