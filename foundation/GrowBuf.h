// Buffer of fixed-size elements with overridable resize and copy, the base of the range sets.
#pragma once

#include "platform/win/Types.h"

class CGrowBuf {
public:
    // Starts empty. A quantum below 1 is taken as 1.
    CGrowBuf(int elementSize, int growQuantum, BOOL shrink);
    virtual ~CGrowBuf();
    CGrowBuf(const CGrowBuf&) = delete;
    CGrowBuf& operator=(const CGrowBuf&) = delete;

    // Copies source elements [first, last) to destIndex, growing the count when they reach past
    // it. Source offsets use the source's element size, the byte count this buffer's. The ranges
    // may overlap (source may be this buffer).
    virtual BOOL CopyFrom(int destIndex, const CGrowBuf* source, int first, int last);
    // Capacity becomes n rounded up to the quantum (smaller only with shrink); elements gained
    // above the old count are zeroed. FALSE (nothing changed) when n < 0 or memory runs out.
    virtual BOOL SetSize(int n);
    // Opens n zeroed elements at index, moving the tail up.
    virtual BOOL InsertAt(int index, int n);
    // Removes n elements at index.
    BOOL RemoveAt(int index, int n);
    // Becomes a copy of other (its element size and shrink flag; this buffer's quantum stays).
    // FALSE, with this buffer unchanged, when memory runs out.
    BOOL Assign(const CGrowBuf& other);

    BYTE* GetData() const { return m_data; }
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    int GetElementSize() const { return m_elementSize; }
    int GetGrowQuantum() const { return m_growQuantum; }
    BOOL IsShrink() const { return m_shrink; }
    // Address of element index, or null outside 0..count-1.
    BYTE* GetElement(int index) const;

protected:
    BYTE* m_data = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_elementSize;
    int m_growQuantum;
    BOOL m_shrink;
};
