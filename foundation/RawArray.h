// The element buffer embedded in the array kinds: a block of fixed-size elements that grows in
// steps of a quantum.
#pragma once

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
