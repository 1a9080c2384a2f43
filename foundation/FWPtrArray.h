// Growable array of cells (pointers, handles or integers).
#pragma once

#include "foundation/Collection.h"
#include "foundation/RawArray.h"

class FWPtrArray : public CCollection {
public:
    FWPtrArray(int growQuantum, int initialSize = 0, BOOL shrink = FALSE);
    ~FWPtrArray() override = default;

    // index -1 appends; otherwise 0 <= index <= count.
    BOOL InsertAt(int index, FWCELL value);
    // FALSE when index is outside 0..count-1.
    BOOL RemoveAt(int index);
    // FALSE when already empty.
    BOOL RemoveAll();
    BOOL RemoveRange(int index, int n) { return m_raw.RemoveRange(index, n); }
    BOOL SetSize(int n) { return m_raw.SetSize(n); }
    // Linear search from *index (from 0 when index is null); on success *index is the match.
    BOOL Find(FWCELL value, int* index) const;
    // Removes the first occurrence.
    BOOL Remove(FWCELL value);

    int GetCount() const { return m_raw.GetCount(); }
    BOOL IsEmpty() const { return m_raw.GetCount() == 0; }
    // The value at index, or 0 outside the array.
    FWCELL GetAt(int index) const;
    // Address of the cell at index, or null outside the array.
    FWCELL* ElementPtr(int index) const { return reinterpret_cast<FWCELL*>(m_raw.GetElement(index)); }
    FWCELL* GetData() const { return reinterpret_cast<FWCELL*>(m_raw.GetData()); }
    const CRawArray& GetRawArray() const { return m_raw; }

private:
    CRawArray m_raw;
};
