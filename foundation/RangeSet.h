// Sets of half-open ranges [start, end), sorted by start and pairwise disjoint; touching ranges
// are merged when a range is added.
#pragma once

#include "foundation/GrowBuf.h"

template <class T>
class CTemplateRangeSet : public CGrowBuf {
public:
    struct Range {
        T start;
        T end;
    };

    CTemplateRangeSet() : CGrowBuf(sizeof(Range), 4, FALSE) {}
    // Copies the ranges byte for byte; a copy that cannot get its memory starts empty.
    CTemplateRangeSet(const CTemplateRangeSet& other) : CGrowBuf(sizeof(Range), 4, FALSE) { Assign(other); }
    // Leaves this set unchanged when memory runs out.
    CTemplateRangeSet& operator=(const CTemplateRangeSet& other) {
        Assign(other);
        return *this;
    }

    const Range* GetRanges() const { return reinterpret_cast<const Range*>(m_data); }
    // The range at index, or null outside the set.
    const Range* GetRange(int index) const { return reinterpret_cast<const Range*>(GetElement(index)); }

    // Index of the first range whose end >= x; the count when none, -1 when the set is empty.
    int FindEndAtOrAfter(T x) const;
    // Index of the last range whose start <= x; -1 when none.
    int FindStartAtOrBefore(T x) const;
    // Adds [start, end), merging every range it overlaps or touches. start == end adds nothing;
    // start > end fails.
    BOOL AddRange(T start, T end);
    // Takes [start, end) out of the set, splitting a range that contains it. start >= end fails.
    BOOL RemoveRange(T start, T end);
    // delta >= 0 opens delta units at position; delta < 0 removes [position, position - delta)
    // and closes the gap. FALSE, with nothing changed, when a moved bound would overflow.
    BOOL ShiftRanges(T position, T delta);

private:
    Range* RangesData() { return reinterpret_cast<Range*>(m_data); }
};

// Ranges of 32-bit positions.
class CRangeSet : public CTemplateRangeSet<LONG> {
public:
    CRangeSet() = default;
    CRangeSet(const CRangeSet& other) = default;
    CRangeSet& operator=(const CRangeSet& other) = default;
};

extern template class CTemplateRangeSet<LONG>;
extern template class CTemplateRangeSet<__int64>;
