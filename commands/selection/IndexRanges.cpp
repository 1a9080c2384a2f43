/*
 * Set arithmetic on a vector of half-open index ranges that stays sorted, with a gap between
 * neighbours. That order lets Add, Remove and Contains find their place by binary search on the
 * range ends. OnInserted and OnRemoved renumber the ranges after the stream has changed, splitting
 * around new events and joining across removed ones. Steps that may allocate catch the failure and
 * leave the ranges valid.
 */
#include "commands/selection/IndexRanges.h"

#include <algorithm>
#include <new>

BOOL CIndexRanges::Add(LONG start, LONG end) {
    if (start >= end) return FALSE;
    // The first range that reaches start (touching counts: touching ranges join).
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](const Range& r, LONG s) { return r.second < s; });
    if (first == m_ranges.end() || first->first > end) {
        // In order, so selecting upwards one by one only ever appends.
        try {
            m_ranges.insert(first, {start, end});
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        return TRUE;
    }
    auto last = first;
    while (last + 1 != m_ranges.end() && (last + 1)->first <= end) ++last;
    // Everything from first to last melts into one range: adding [4,6) to [2,4) and [6,8) touches
    // both and leaves [2,8).
    first->first = std::min(first->first, start);
    first->second = std::max(last->second, end);
    m_ranges.erase(first + 1, last + 1);
    return TRUE;
}

BOOL CIndexRanges::Remove(LONG start, LONG end) {
    if (start >= end) return FALSE;
    auto first = std::upper_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](LONG s, const Range& r) { return s < r.second; });
    // Nothing selected lies in the span, which counts as success.
    if (first == m_ranges.end() || first->first >= end) return TRUE;
    if (first->first < start && first->second > end) {
        // A hole in one range splits it.
        try {
            // The upper part goes in before the lower one is cut, so a failed allocation leaves
            // the range whole. The insert may move the array, hence first is taken anew from its
            // result. Removing [3,5) from [0,10) gives [0,3) and [5,10).
            first = m_ranges.insert(first + 1, {end, first->second}) - 1;
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        first->second = start;
        return TRUE;
    }
    // Trims the range that sticks out below, drops those wholly inside and trims the one that
    // sticks out above: removing [3,8) from [1,4), [5,6), [7,10) leaves [1,3) and [8,10).
    auto keepFrom = first;
    if (first->first < start) {
        first->second = start;
        ++keepFrom;
    }
    auto past = keepFrom;
    while (past != m_ranges.end() && past->second <= end) ++past;
    if (past != m_ranges.end() && past->first < end) past->first = end;
    m_ranges.erase(keepFrom, past);
    return TRUE;
}

BOOL CIndexRanges::Contains(LONG index) const {
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), index,
                               [](LONG i, const Range& r) { return i < r.second; });
    return it != m_ranges.end() && it->first <= index ? TRUE : FALSE;
}

BOOL CIndexRanges::Assign(const CIndexRanges& other) {
    if (&other == this) return TRUE;
    try {
        m_ranges = other.m_ranges;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void CIndexRanges::OnInserted(LONG index, LONG count) {
    if (m_ranges.empty() || count <= 0) return;
    size_t k = 0;
    while (k < m_ranges.size() && m_ranges[k].second <= index) ++k;
    // An insert exactly at a range's end does not extend it.
    if (k == m_ranges.size()) return;
    if (m_ranges[k].first < index) {
        // Split around the new events. Without memory for the split the range moves whole,
        // which keeps its own events but one side of it, never an unrelated one.
        try {
            m_ranges.insert(m_ranges.begin() + static_cast<std::ptrdiff_t>(k) + 1, {index, m_ranges[k].second});
            m_ranges[k].second = index;
            ++k;
        } catch (const std::bad_alloc&) {
        }
    }
    // Three events inserted at 4 turn [2,6) into [2,4) and [4,6), and this shift makes the second
    // [7,9).
    for (size_t i = k; i < m_ranges.size(); ++i) {
        m_ranges[i].first += count;
        m_ranges[i].second += count;
    }
}

void CIndexRanges::OnRemoved(LONG index, LONG count) {
    if (m_ranges.empty() || count <= 0) return;
    const LONG end = index + count;
    // Cutting and shifting in one pass only ever shrinks the array: no allocation.
    size_t w = 0;
    for (size_t r = 0; r < m_ranges.size(); ++r) {
        Range x = m_ranges[r];
        if (x.second <= index) {
            m_ranges[w++] = x;
            continue;
        }
        if (x.first >= end) {
            x.first -= count;
            x.second -= count;
        } else {
            // Counts the survivors on either side of the block: [2,9) losing 4 to 6 keeps two
            // below and two above, giving [2,6).
            const LONG head = std::max<LONG>(0, index - x.first);
            const LONG tail = std::max<LONG>(0, x.second - end);
            if (head + tail == 0) continue;
            x = {std::min(x.first, index), std::min(x.first, index) + head + tail};
        }
        // Restores the gap rule: with 3 and 4 removed, [0,3) and [5,8) become [0,3) and [3,6),
        // which join as [0,6).
        if (w > 0 && m_ranges[w - 1].second >= x.first) {
            m_ranges[w - 1].second = std::max(m_ranges[w - 1].second, x.second);
            continue;
        }
        m_ranges[w++] = x;
    }
    m_ranges.resize(w);
}
