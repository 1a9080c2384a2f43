// Sorted dictionary of {key, value} cells, ascending by signed key, each key at most once.
#pragma once

#include "foundation/Collection.h"
#include "foundation/RawArray.h"

class CPtrToPtrDict : public CCollection {
public:
    struct Pair {
        FWCELL key;
        FWCELL value;
    };

    CPtrToPtrDict(int growQuantum, int initialSize = 0, BOOL shrink = FALSE);
    ~CPtrToPtrDict() override = default;

    // Index of the first pair whose key >= key (the count when all are smaller).
    int LowerBound(FWCELL key) const;
    // The value is written only when the key is found and out is given.
    BOOL Lookup(FWCELL key, FWCELL* out) const;
    // FALSE when the key exists (its value stays) or memory runs out.
    BOOL Add(FWCELL key, FWCELL value);
    // Replaces the value of an existing key or inserts the pair.
    BOOL SetAt(FWCELL key, FWCELL value);
    BOOL RemoveKey(FWCELL key);
    // Room for n pairs in all, for a caller that knows how many it adds (see CRawArray::Reserve).
    BOOL Reserve(int n) { return m_raw.Reserve(n); }
    // Index-based removal of pairs.
    BOOL RemoveAt(int index) { return m_raw.RemoveRange(index, 1); }
    BOOL RemoveRange(int index, int n) { return m_raw.RemoveRange(index, n); }
    // FALSE when already empty.
    BOOL RemoveAll() { return m_raw.RemoveRange(0, m_raw.GetCount()); }

    int GetCount() const { return m_raw.GetCount(); }
    BOOL IsEmpty() const { return m_raw.GetCount() == 0; }
    // Pair at index in key order, or null outside the dictionary.
    Pair* PairAt(int index) const { return reinterpret_cast<Pair*>(m_raw.GetElement(index)); }
    FWCELL GetKeyAt(int index) const;
    FWCELL GetValueAt(int index) const;

private:
    CRawArray m_raw;
};
