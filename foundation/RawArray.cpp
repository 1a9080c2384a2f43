#include "foundation/RawArray.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Collection.h"

CRawArray::~CRawArray() { std::free(m_data); }

void CRawArray::Init(int elementSize, int growQuantum, int initialSize, BOOL shrink) {
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_elementSize = elementSize < 1 ? 1 : elementSize;
    m_growQuantum = growQuantum < 1 ? 1 : growQuantum;
    m_shrink = shrink;
    if (initialSize > 0) SetSize(initialSize);
    m_count = 0;
}

BOOL CRawArray::SetSize(int n) {
    if (n < 0) return FALSE;
    if (n < 1 && m_shrink) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
        return TRUE;
    }
    const int capacity = FWRoundUpToQuantum(n, m_growQuantum);
    if (capacity < 0) return FALSE;
    if (capacity < m_capacity && !m_shrink) {
        m_count = n;
        return TRUE;
    }
    if (capacity != m_capacity) {
        void* block = FWRealloc(m_data, static_cast<size_t>(capacity) * m_elementSize);
        if (!block) {
            if (capacity > m_capacity) return FALSE;
            // Giving memory back is never a reason to fail: keep the larger block.
            m_count = n;
            return TRUE;
        }
        m_data = static_cast<BYTE*>(block);
        if (capacity > m_capacity)
            std::memset(m_data + static_cast<size_t>(m_capacity) * m_elementSize, 0,
                        static_cast<size_t>(capacity - m_capacity) * m_elementSize);
        m_capacity = capacity;
    }
    m_count = n;
    return TRUE;
}

BOOL CRawArray::Reserve(int n) {
    if (n < 0) return FALSE;
    if (n <= m_capacity) return TRUE;
    const int count = m_count;
    if (!SetSize(n)) return FALSE;
    m_count = count;
    return TRUE;
}

BOOL CRawArray::InsertGap(int index, int n) { return FWOpenGap(*this, index, n); }

BOOL CRawArray::RemoveRange(int index, int n) {
    if (index < 0 || index >= m_count || n < 0 || n > m_count - index) return FALSE;
    const size_t es = static_cast<size_t>(m_elementSize);
    std::memmove(m_data + index * es, m_data + (index + n) * es, (m_count - index - n) * es);
    return SetSize(m_count - n);
}

void CRawArray::Free() {
    m_shrink = TRUE;
    SetSize(0);
}

BYTE* CRawArray::GetElement(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_data + static_cast<size_t>(index) * m_elementSize;
}
