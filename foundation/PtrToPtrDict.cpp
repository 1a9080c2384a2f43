#include "foundation/PtrToPtrDict.h"

namespace {

bool KeyLess(FWCELL a, FWCELL b) { return static_cast<INT_PTR>(a) < static_cast<INT_PTR>(b); }

}  // namespace

CPtrToPtrDict::CPtrToPtrDict(int growQuantum, int initialSize, BOOL shrink) {
    m_raw.Init(sizeof(Pair), growQuantum, initialSize, shrink);
}

int CPtrToPtrDict::LowerBound(FWCELL key) const { return FWRecordLowerBound<Pair>(m_raw, key, KeyLess); }

BOOL CPtrToPtrDict::Lookup(FWCELL key, FWCELL* out) const {
    const Pair* pair = FWRecordFind<Pair>(m_raw, key, KeyLess);
    if (!pair) return FALSE;
    if (out) *out = pair->value;
    return TRUE;
}

BOOL CPtrToPtrDict::Add(FWCELL key, FWCELL value) { return FWRecordInsert(m_raw, Pair{key, value}, KeyLess, FALSE); }

BOOL CPtrToPtrDict::SetAt(FWCELL key, FWCELL value) { return FWRecordInsert(m_raw, Pair{key, value}, KeyLess, TRUE); }

BOOL CPtrToPtrDict::RemoveKey(FWCELL key) {
    int index;
    return FWRecordFind<Pair>(m_raw, key, KeyLess, &index) && m_raw.RemoveRange(index, 1);
}

FWCELL CPtrToPtrDict::GetKeyAt(int index) const {
    const Pair* pair = PairAt(index);
    return pair ? pair->key : 0;
}

FWCELL CPtrToPtrDict::GetValueAt(int index) const {
    const Pair* pair = PairAt(index);
    return pair ? pair->value : 0;
}
