// The element buffer embedded in the array kinds: a block of fixed-size elements that grows in
// steps of a quantum.
#pragma once

#include "foundation/Collection.h"
#include "platform/win/Types.h"

class CRawArray {
public:
    CRawArray() = default;
    ~CRawArray();
    CRawArray(const CRawArray&) = delete;
    CRawArray& operator=(const CRawArray&) = delete;

    // Reserves initialSize elements and leaves the count at 0. A quantum below 1 is taken as 1.
    void Init(int elementSize, int growQuantum, int initialSize, BOOL shrink);
    // Capacity becomes n rounded up to the quantum; without shrink the block never gets smaller.
    // Newly allocated bytes are zeroed. FALSE (nothing changed) when n < 0 or memory runs out.
    BOOL SetSize(int n);
    // Capacity for at least n elements (rounded up to the quantum), the count and bytes as they
    // are: without shrink, the growth up to it takes no new block. FALSE (nothing changed) when
    // n < 0 or memory runs out.
    BOOL Reserve(int n);
    // Opens n elements at index (0 <= index <= count), moving the tail up.
    BOOL InsertGap(int index, int n);
    // Removes n elements at index (0 <= index < count, index + n <= count).
    BOOL RemoveRange(int index, int n);
    // Releases the block.
    void Free();

    BYTE* GetData() const { return m_data; }
    int GetElementSize() const { return m_elementSize; }
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    int GetGrowQuantum() const { return m_growQuantum; }
    BOOL IsShrink() const { return m_shrink; }
    // Address of element index, or null outside 0..count-1.
    BYTE* GetElement(int index) const;

private:
    BYTE* m_data = nullptr;
    int m_elementSize = 1;
    int m_count = 0;
    int m_capacity = 0;
    int m_growQuantum = 1;
    BOOL m_shrink = FALSE;
};

// Sorted records {key, value} in a CRawArray, unique keys in the order less gives; the two
// dictionary kinds share these.
template <class Record, class Key, class Less>
int FWRecordLowerBound(const CRawArray& raw, const Key& key, Less less) {
    const Record* records = reinterpret_cast<const Record*>(raw.GetData());
    return FWLowerBound(raw.GetCount(), [&](int i) { return less(records[i].key, key); });
}

// The record with key, or null; *index (when given) is the lower bound either way.
template <class Record, class Key, class Less>
Record* FWRecordFind(const CRawArray& raw, const Key& key, Less less, int* index = nullptr) {
    const int at = FWRecordLowerBound<Record>(raw, key, less);
    if (index) *index = at;
    auto* record = reinterpret_cast<Record*>(raw.GetElement(at));
    return record && !less(key, record->key) ? record : nullptr;
}

// Inserts record in order. A present key keeps its value and gives FALSE unless replace is set.
template <class Record, class Less>
BOOL FWRecordInsert(CRawArray& raw, const Record& record, Less less, BOOL replace) {
    int index;
    if (Record* found = FWRecordFind<Record>(raw, record.key, less, &index)) {
        if (!replace) return FALSE;
        found->value = record.value;
        return TRUE;
    }
    if (!raw.InsertGap(index, 1)) return FALSE;
    *reinterpret_cast<Record*>(raw.GetElement(index)) = record;
    return TRUE;
}
