#include "foundation/PtrToPtrDict.h"

CPtrToPtrDict::CPtrToPtrDict(int growQuantum, int initialSize, BOOL shrink) {
    m_raw.Init(sizeof(Pair), growQuantum, initialSize, shrink);
}

int CPtrToPtrDict::LowerBound(FWCELL key) const {
    const Pair* pairs = reinterpret_cast<const Pair*>(m_raw.GetData());
    const INT_PTR sought = static_cast<INT_PTR>(key);
    return FWLowerBound(m_raw.GetCount(), [&](int i) { return static_cast<INT_PTR>(pairs[i].key) < sought; });
}

BOOL CPtrToPtrDict::Lookup(FWCELL key, FWCELL* out) const {
    const Pair* pair = PairAt(LowerBound(key));
    if (!pair || pair->key != key) return FALSE;
    if (out) *out = pair->value;
    return TRUE;
}

BOOL CPtrToPtrDict::Add(FWCELL key, FWCELL value) {
    const int index = LowerBound(key);
    const Pair* pair = PairAt(index);
    if (pair && pair->key == key) return FALSE;
    if (!m_raw.InsertGap(index, 1)) return FALSE;
    *PairAt(index) = Pair{key, value};
    return TRUE;
}

BOOL CPtrToPtrDict::SetAt(FWCELL key, FWCELL value) {
    const int index = LowerBound(key);
    Pair* pair = PairAt(index);
    if (pair && pair->key == key) {
        pair->value = value;
        return TRUE;
    }
    if (!m_raw.InsertGap(index, 1)) return FALSE;
    *PairAt(index) = Pair{key, value};
    return TRUE;
}

BOOL CPtrToPtrDict::RemoveKey(FWCELL key) {
    const int index = LowerBound(key);
    const Pair* pair = PairAt(index);
    if (!pair || pair->key != key) return FALSE;
    return m_raw.RemoveRange(index, 1);
}

FWCELL CPtrToPtrDict::GetKeyAt(int index) const {
    const Pair* pair = PairAt(index);
    return pair ? pair->key : 0;
}

FWCELL CPtrToPtrDict::GetValueAt(int index) const {
    const Pair* pair = PairAt(index);
    return pair ? pair->value : 0;
}
