#include "foundation/RangeSet.h"

#include <algorithm>

#include "foundation/Collection.h"

template <class T>
int CTemplateRangeSet<T>::FindEndAtOrAfter(T x) const {
    if (m_count == 0) return -1;
    const Range* r = GetRanges();
    return FWLowerBound(m_count, [&](int i) { return r[i].end < x; });
}

template <class T>
int CTemplateRangeSet<T>::FindStartAtOrBefore(T x) const {
    const Range* r = GetRanges();
    return FWLowerBound(m_count, [&](int i) { return r[i].start <= x; }) - 1;
}

template <class T>
BOOL CTemplateRangeSet<T>::AddRange(T start, T end) {
    if (start == end) return TRUE;
    if (start > end) return FALSE;
    const int i = FindEndAtOrAfter(start);
    const int j = FindStartAtOrBefore(end);
    if (i >= 0 && i < m_count && j >= 0 && j < m_count && i <= j) {
        Range* r = RangesData();
        r[i] = Range{std::min(r[i].start, start), std::max(r[j].end, end)};
        return j == i || RemoveAt(i + 1, j - i);
    }
    const int at = j >= 0 ? j + 1 : 0;
    if (!InsertAt(at, 1)) return FALSE;
    RangesData()[at] = Range{start, end};
    return TRUE;
}

template <class T>
BOOL CTemplateRangeSet<T>::RemoveRange(T start, T end) {
    if (start >= end) return FALSE;
    if (m_count == 0) return TRUE;
    const int i = FindEndAtOrAfter(start);
    const int j = FindStartAtOrBefore(end);
    if (i >= m_count || j < 0 || i > j) return TRUE;
    Range* r = RangesData();
    if (i == j) {
        const T a = r[i].start;
        const T b = r[i].end;
        if (a < start && end < b) {
            if (!InsertAt(i + 1, 1)) return FALSE;
            r = RangesData();
            r[i].end = start;
            r[i + 1] = Range{end, b};
        } else if (a < start) {
            r[i].end = start;
        } else if (b <= end) {
            return RemoveAt(i, 1);
        } else {
            r[i].start = end;
        }
        return TRUE;
    }
    int firstRemoved = i;
    int lastRemoved = j;
    if (r[i].start < start) {
        r[i].end = start;
        ++firstRemoved;
    }
    if (r[j].end > end) {
        r[j].start = end;
        --lastRemoved;
    }
    return lastRemoved < firstRemoved || RemoveAt(firstRemoved, lastRemoved - firstRemoved + 1);
}

template <class T>
BOOL CTemplateRangeSet<T>::ShiftRanges(T position, T delta) {
    if (m_count == 0 || delta == 0) return TRUE;
    Range* r = RangesData();
    const T p = position;
    if (delta > 0) {
        int k = FWLowerBound(m_count, [&](int i) { return r[i].end <= p; });
        if (k == m_count) return TRUE;
        T moved;
        if (__builtin_add_overflow(r[m_count - 1].end, delta, &moved)) return FALSE;
        if (r[k].start < p) {
            if (!InsertAt(k + 1, 1)) return FALSE;
            r = RangesData();
            r[k + 1] = Range{p, r[k].end};
            r[k].end = p;
            ++k;
        }
        for (int i = k; i < m_count; ++i) {
            r[i].start += delta;
            r[i].end += delta;
        }
        return TRUE;
    }
    T q;
    if (__builtin_sub_overflow(p, delta, &q)) return FALSE;
    // Positions inside [p, q) collapse onto p; those at or after q move down by -delta.
    auto map = [&](T x) { return x <= p ? x : (x < q ? p : static_cast<T>(x + delta)); };
    int out = 0;
    for (int i = 0; i < m_count; ++i) {
        const Range moved{map(r[i].start), map(r[i].end)};
        if (moved.start == moved.end) continue;
        if (out > 0 && moved.start == p && r[out - 1].end == p)
            r[out - 1].end = moved.end;
        else
            r[out++] = moved;
    }
    return SetSize(out);
}

template class CTemplateRangeSet<LONG>;
template class CTemplateRangeSet<__int64>;
