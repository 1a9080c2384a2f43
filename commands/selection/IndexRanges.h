// Selected event indices as sorted, disjoint, half-open ranges [start, end) that never touch and
// are never empty, with the bookkeeping that keeps them on the same events while events are
// inserted before, among or after them and removed.
#pragma once

#include <utility>
#include <vector>

#include "platform/win/Types.h"

class CIndexRanges {
public:
    using Range = std::pair<LONG, LONG>;

    // FALSE for an empty range or without memory (nothing changed then).
    BOOL Add(LONG start, LONG end);
    BOOL Remove(LONG start, LONG end);
    void Clear() { m_ranges.clear(); }
    BOOL Contains(LONG index) const;
    BOOL IsEmpty() const { return m_ranges.empty() ? TRUE : FALSE; }
    int GetCount() const { return static_cast<int>(m_ranges.size()); }
    const Range& GetAt(int i) const { return m_ranges[static_cast<size_t>(i)]; }
    const std::vector<Range>& Ranges() const { return m_ranges; }
    // FALSE without memory for the copy (this set then unchanged).
    BOOL Assign(const CIndexRanges& other);
    void Swap(CIndexRanges& other) { m_ranges.swap(other.m_ranges); }

    // count events came in at index: those from index on move up, the new ones are not selected.
    void OnInserted(LONG index, LONG count);
    // count events went at index: they leave the set, those after them move down, and ranges
    // that the removed block alone kept apart join.
    void OnRemoved(LONG index, LONG count);

private:
    std::vector<Range> m_ranges;
};
