// Sorted set of cells, ascending in signed order, each value at most once.
#pragma once

#include "foundation/FWPtrArray.h"

class CPtrSet : public CCollection {
public:
    CPtrSet(int growQuantum, int initialSize = 0, BOOL shrink = FALSE);
    ~CPtrSet() override = default;

    // Index of the first element >= value (the count when all are smaller).
    int LowerBound(FWCELL value) const;
    // Inserts in order. A value already present changes nothing and gives !failIfPresent.
    BOOL Add(FWCELL value, BOOL failIfPresent);
    // FALSE when the value is absent.
    BOOL Remove(FWCELL value);
    BOOL RemoveAt(int index) { return m_array.RemoveAt(index); }
    BOOL RemoveRange(int index, int n) { return m_array.RemoveRange(index, n); }
    BOOL RemoveAll() { return m_array.RemoveAll(); }

    int GetCount() const { return m_array.GetCount(); }
    BOOL IsEmpty() const { return m_array.IsEmpty(); }
    FWCELL GetAt(int index) const { return m_array.GetAt(index); }
    FWCELL* ElementPtr(int index) const { return m_array.ElementPtr(index); }
    FWCELL* GetData() const { return m_array.GetData(); }

private:
    FWPtrArray m_array;
};
