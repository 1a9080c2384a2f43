#include "foundation/GrowBuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/Collection.h"

CGrowBuf::CGrowBuf(int elementSize, int growQuantum, BOOL shrink)
    : m_elementSize(elementSize < 1 ? 1 : elementSize), m_growQuantum(growQuantum < 1 ? 1 : growQuantum), m_shrink(shrink) {}

CGrowBuf::~CGrowBuf() { std::free(m_data); }

BOOL CGrowBuf::SetSize(int n) {
    if (n < 0) return FALSE;
    const int capacity = FWRoundUpToQuantum(n, m_growQuantum);
    if (capacity < 0) return FALSE;
    if (capacity != m_capacity && (capacity > m_capacity || m_shrink)) {
        if (capacity == 0) {
            std::free(m_data);
            m_data = nullptr;
            m_capacity = 0;
        } else if (void* block = FWRealloc(m_data, static_cast<size_t>(capacity) * m_elementSize)) {
            m_data = static_cast<BYTE*>(block);
            m_capacity = capacity;
        } else if (capacity > m_capacity) {
            return FALSE;
        }
        // A failed shrink keeps the larger block.
    }
    if (n > m_count)
        std::memset(m_data + static_cast<size_t>(m_count) * m_elementSize, 0,
                    static_cast<size_t>(n - m_count) * m_elementSize);
    m_count = n;
    return TRUE;
}

BOOL CGrowBuf::CopyFrom(int destIndex, const CGrowBuf* source, int first, int last) {
    if (!source || destIndex < 0 || first < 0 || last < first || last > source->m_count) return FALSE;
    const int n = last - first;
    if (n == 0) return TRUE;
    const long long sourceBytes = static_cast<long long>(source->m_count) * source->m_elementSize;
    const long long bytes = static_cast<long long>(n) * m_elementSize;
    if (static_cast<long long>(first) * source->m_elementSize + bytes > sourceBytes) return FALSE;
    if (n > INT_MAX - destIndex) return FALSE;
    if (destIndex + n > m_count && !SetSize(destIndex + n)) return FALSE;
    std::memmove(m_data + static_cast<size_t>(destIndex) * m_elementSize,
                 source->m_data + static_cast<size_t>(first) * source->m_elementSize, static_cast<size_t>(bytes));
    return TRUE;
}

BOOL CGrowBuf::InsertAt(int index, int n) {
    if (!FWOpenGap(*this, index, n)) return FALSE;
    std::memset(m_data + static_cast<size_t>(index) * m_elementSize, 0, static_cast<size_t>(n) * m_elementSize);
    return TRUE;
}

BOOL CGrowBuf::RemoveAt(int index, int n) {
    if (index < 0 || n < 0 || index > m_count || n > m_count - index) return FALSE;
    if (n == 0) return TRUE;
    if (!CopyFrom(index, this, index + n, m_count)) return FALSE;
    return SetSize(m_count - n);
}

BOOL CGrowBuf::Assign(const CGrowBuf& other) {
    if (&other == this) return TRUE;
    const int oldCount = m_count;
    const int oldCapacity = m_capacity;
    const int oldElementSize = m_elementSize;
    const BOOL oldShrink = m_shrink;
    // Keep the block; measured in the new element size it holds fewer or more elements.
    m_count = 0;
    m_capacity = static_cast<int>(static_cast<long long>(m_capacity) * m_elementSize / other.m_elementSize);
    m_elementSize = other.m_elementSize;
    m_shrink = other.m_shrink;
    if (CopyFrom(0, &other, 0, other.m_count)) return TRUE;
    m_count = oldCount;
    m_capacity = oldCapacity;
    m_elementSize = oldElementSize;
    m_shrink = oldShrink;
    return FALSE;
}

BYTE* CGrowBuf::GetElement(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_data + static_cast<size_t>(index) * m_elementSize;
}
