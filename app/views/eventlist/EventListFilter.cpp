/*
 * Presents the events of many clips as one time-ordered list of numbered rows without storing the
 * rows. Rebuild makes a cursor for each clip and counts its matching events; after that a row is
 * reached either by merge steps, which move one clip's cursor at a time, or by a search on time
 * over the counts kept at intervals in each stream. The row number, the current cursor and the
 * cursors' positions describe one place together and have to change together. Rebuild must run
 * after a change to the clips, the hidden kinds or the window rule and before rows are read,
 * because the row count and the marks are taken there.
 */
#include "app/views/eventlist/EventListFilter.h"

#include <cstdint>
#include <new>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

// Holds a 64-bit tick count within a LONG, so that a time out of range sorts at the end of the
// range instead of wrapping to the other sign.
LONG ClampTicks(LONGLONG ticks) {
    if (ticks < INT32_MIN) return INT32_MIN;
    if (ticks > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(ticks);
}

// The event's absolute time in whole ticks, half a tick rounding up.
LONG TicksAt(CStream* stream, LONG index) {
    LONGLONG fixed = 0;
    stream->GetEventAt(index, &fixed);
    // Times are fixed point with 16 fraction bits: 0x18000 is 1.5 ticks, adding 0x8000 makes
    // 0x20000, and the shift leaves 2.
    return ClampTicks((fixed + 0x8000) >> 16);
}

// The first event of the stream at or after the time (the stream keeps its events in time order).
LONG FirstAtOrAfter(CStream* stream, LONG ticks) {
    LONG lo = 0, hi = stream->GetEventCount();
    // Events before lo are earlier than ticks and those from hi on are not. The two meet on the
    // answer: the event count when all are earlier, 0 for an empty stream.
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        if (TicksAt(stream, mid) < ticks)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

CEvent* GetStreamEventWithTick(CStream* stream, LONG index, LONG* ticks) {
    // A null stream gives null and leaves ticks unwritten.
    if (!stream) return nullptr;
    if (!ticks) return stream->GetEventAt(index);
    CEvent* ev = stream->GetEventAt(index);
    *ticks = TicksAt(stream, index);
    return ev;
}

int ShiftKeySignature(int key, int semitones) {
    if (semitones % 12 == 0) return key;
    // Fifths: each semitone moves the key by five places round the circle.
    const long long v = (static_cast<long long>(key) + 5LL * semitones + 1206) % 12;
    return static_cast<int>((v + 12) % 12) - 6;
}

// The channel lies in the low four bits of the kind byte, so a kind of 0x93 gives 3.
int ChannelOrEventChannel(const CEvent& event, int channel) { return channel != -1 ? channel : (event.kind & 0x0F); }

// ---- one clip ----

BOOL CClipEventCursor::AtEnd() const { return position >= stream->GetEventCount(); }

BOOL CClipEventCursor::First(const CEventListFilter& filter) {
    const LONG n = stream->GetEventCount();
    const BOOL all = filter.m_includeOutsideWindow;
    position = all ? 0 : first;
    // A last of -1 makes the limit -1, so an empty window runs no step and the cursor goes to the
    // end.
    const LONG limit = all || last + 1 >= n ? n - 1 : last;
    for (; position <= limit; ++position)
        if (position >= 0 && filter.Matches(*this, position)) return TRUE;
    // The event count as position is what AtEnd takes for the end.
    position = n;
    return FALSE;
}

void CClipEventCursor::Next(const CEventListFilter& filter) {
    const LONG n = stream->GetEventCount();
    if (position >= n) return;
    const BOOL all = filter.m_includeOutsideWindow;
    ++position;
    while (position < n) {
        if (filter.Matches(*this, position)) return;
        // Outside the window nothing can match, so a position before it jumps to its first event
        // and one past it to the end.
        if (!all && position < first)
            position = first;
        else if (!all && position > last)
            position = n;
        else
            ++position;
    }
}

// On failure the position is left alone, which lets callers probe for an earlier event.
BOOL CClipEventCursor::Prev(const CEventListFilter& filter) {
    const LONG n = stream->GetEventCount();
    const BOOL all = filter.m_includeOutsideWindow;
    LONG i = (position > n ? n : position) - 1;
    while (i >= 0) {
        // Jumps from past the window to its last event. With last at -1, i becomes -1 and the loop
        // ends.
        if (!all && i > last) {
            i = last + 1 >= n ? n - 1 : last;
            continue;
        }
        if (!all && i < first) break;
        if (filter.Matches(*this, i)) {
            position = i;
            return TRUE;
        }
        --i;
    }
    return FALSE;
}

BOOL CClipEventCursor::HasNoPrevious(const CEventListFilter& filter) {
    const LONG kept = position;
    if (!Prev(filter)) return TRUE;
    position = kept;
    return FALSE;
}

BOOL CClipEventCursor::MarksHold(const CEventListFilter& filter) const {
    // The number of marks is worked out again from the event count, so growth or shrinkage across
    // a block boundary shows: 31 events need 1 mark, 32 need 2. It does not stand in for a Rebuild
    // after an edit.
    return marks && markStamp == filter.GetMatchStamp() && markCount == stream->GetEventCount() / kMark + 1;
}

LONG CClipEventCursor::MarkedCountBefore(const CEventListFilter& filter, LONG ticks, LONG* at) const {
    const LONG lo = FirstAtOrAfter(stream, ticks);
    // The mark covers whole blocks and the rest is tested event by event: for lo 70, k is 2,
    // marks[2] counts the events before 64, and 64 to 69 are looked at one by one.
    const LONG k = lo / kMark;
    LONG count = marks[static_cast<size_t>(k)];
    for (LONG i = k * kMark; i < lo; ++i)
        if (filter.Matches(*this, i)) ++count;
    if (at) *at = lo;
    return count;
}

LONG CClipEventCursor::CountBefore(const CEventListFilter& filter, LONG ticks) {
    if (!MarksHold(filter)) {
        // Counted under other rules, or the clip changed since: one step at a time.
        LONG count = 0;
        First(filter);
        while (!AtEnd() && TicksAt(stream, position) < ticks) {
            Next(filter);
            ++count;
        }
        return count;
    }
    LONG at = 0;
    const LONG count = MarkedCountBefore(filter, ticks, &at);
    // On the first matching event from there (Next looks from the one after the position).
    position = at - 1;
    // With at 0 the position is -1 and Next begins at event 0; with at equal to the event count
    // Next runs on to the end.
    Next(filter);
    return count;
}

// ---- the merged rows ----

CEventListFilter::CEventListFilter(const TrackMap* tracks) : m_tracks(tracks), m_hiddenKinds(16, 0, TRUE) {}

CEventListFilter::~CEventListFilter() = default;

BOOL CEventListFilter::IsKindShown(BYTE kind) const {
    const int at = m_hiddenKinds.LowerBound(kind);
    // LowerBound gives the place where the kind is or would go, so a place past the end and
    // another kind at that place both mean shown.
    return at >= m_hiddenKinds.GetCount() || m_hiddenKinds.GetAt(at) != kind;
}

void CEventListFilter::ShowKind(BYTE kind, BOOL show) {
    // Compared as numbers, so show has to be exactly TRUE or FALSE. A call without effect leaves
    // the stamp, and with it the marks, in force.
    if (show == IsKindShown(kind)) return;
    if (show)
        m_hiddenKinds.Remove(kind);
    else
        m_hiddenKinds.Add(kind, TRUE);
    // Marks counted under the old set fail MarksHold from here on, and counting goes by steps
    // until the next Rebuild.
    ++m_kindStamp;
}

BOOL CEventListFilter::Matches(const CClipEventCursor& cursor, LONG index) const {
    const CEvent* ev = cursor.stream->GetEventAt(index);
    const BYTE kind = ev->GetKind();
    if (!IsKindShown(kind)) return FALSE;
    // Audio events may start before tick 0 and still be listed; other kinds may not.
    if (kind != EventKind::WAVE && TicksAt(cursor.stream, index) < 0) return FALSE;
    if (!m_includeOutsideWindow && (index < cursor.first || index > cursor.last)) return FALSE;
    return TRUE;
}

void CEventListFilter::Rebuild() {
    m_cursors.reset();
    m_cursorCount = 0;
    m_current = -1;
    if (!m_tracks) {
        m_rowCount = 0;
        return;
    }
    // Null clips are counted too, so the array can be longer than the part in use, which
    // m_cursorCount gives.
    LONGLONG clips = 0;
    for (const auto& entry : *m_tracks)
        if (entry.second) clips += entry.second->GetClipCount();
    if (clips > 0) {
        m_cursors.reset(new (std::nothrow) CClipEventCursor[static_cast<size_t>(clips)]);
        if (!m_cursors) return;  // no cursors: no rows are reached
    }
    m_rowCount = 0;
    for (const auto& entry : *m_tracks) {
        CTrack* track = entry.second;
        if (!track) continue;
        const LONG n = track->GetClipCount();
        for (LONG k = 0; k < n && m_cursorCount < clips; ++k) {
            CStream* s = track->GetClipAt(k);
            if (!s) continue;
            CClipEventCursor& c = m_cursors[static_cast<size_t>(m_cursorCount++)];
            c.stream = s;
            const LONG events = s->GetEventCount();
            c.first = s->FindEventByTime(s->GetAbsStart());
            c.last = s->FindLastEventBefore(s->GetAbsEnd(), FALSE);
            if (c.last >= events) c.last = -1;
            c.First(*this);
            // One mark before each 32nd event, the end included when it falls on a boundary: 64
            // events make 3 marks, before events 0, 32 and 64.
            const LONG marks = events / CClipEventCursor::kMark + 1;
            c.marks.reset(new (std::nothrow) LONG[static_cast<size_t>(marks)]);
            // Marks may be missing for want of memory; the clip is then counted by steps.
            c.markCount = c.marks ? marks : 0;
            c.markStamp = GetMatchStamp();
            // As Matches, with the time looked up once: events before the first at or after
            // tick 0 are the only ones whose time can keep them out.
            const LONG timed = FirstAtOrAfter(s, 0);
            const BOOL allKinds = m_hiddenKinds.GetCount() == 0;
            const LONG from = m_includeOutsideWindow ? 0 : c.first, to = m_includeOutsideWindow ? events - 1 : c.last;
            LONG matched = 0;
            for (LONG i = 0; i < events; ++i) {
                // Written before the event itself is counted and before the window test, so blocks
                // outside the window have their marks as well.
                if (c.marks && i % CClipEventCursor::kMark == 0) c.marks[static_cast<size_t>(i / CClipEventCursor::kMark)] = matched;
                if (i < from || i > to) continue;
                const BYTE kind = s->GetEventAt(i)->GetKind();
                if ((allKinds || IsKindShown(kind)) && (i >= timed || kind == EventKind::WAVE)) ++matched;
            }
            // The loop stops short of index events, so the mark for an end on a block boundary is
            // written here; a seek past the last event reads it.
            if (c.marks && events % CClipEventCursor::kMark == 0) c.marks[static_cast<size_t>(marks - 1)] = matched;
            m_rowCount += matched;
        }
    }
}

LONG CEventListFilter::RebuildAndSeek(LONG ticks) {
    Rebuild();
    return SeekTime(ticks);
}

LONG CEventListFilter::EarliestCursor() const {
    LONG best = INT32_MAX, chosen = -1;
    for (LONG i = m_cursorCount - 1; i >= 0; --i) {
        const CClipEventCursor& c = m_cursors[static_cast<size_t>(i)];
        if (c.AtEnd()) continue;
        const LONG t = TicksAt(c.stream, c.position);
        // Going down the indices with <= lets the lowest index win a tie, and lets an event at
        // INT32_MAX still be chosen.
        if (t <= best) {
            best = t;
            chosen = i;
        }
    }
    return chosen;
}

LONG CEventListFilter::SeekTime(LONG ticks) {
    m_row = 0;
    // CountBefore also places its cursor on the clip's first match from ticks on, so the sum is
    // the row and the merge is ready to go on from it.
    for (LONG i = m_cursorCount - 1; i >= 0; --i) m_row += m_cursors[static_cast<size_t>(i)].CountBefore(*this, ticks);
    m_current = EarliestCursor();
    if (m_current < 0) m_row = m_rowCount;
    return m_row;
}

BOOL CEventListFilter::Next() {
    if (m_row >= m_rowCount) return FALSE;
    if (m_current >= 0) m_cursors[static_cast<size_t>(m_current)].Next(*this);
    ++m_row;
    m_current = m_row < m_rowCount ? EarliestCursor() : -1;
    return TRUE;
}

BOOL CEventListFilter::Prev() {
    if (m_row < 1) return FALSE;
    LONG chosen = -1, best = 0;
    for (LONG i = 0; i < m_cursorCount; ++i) {
        CClipEventCursor& c = m_cursors[static_cast<size_t>(i)];
        const LONG kept = c.position;
        // Each clip's previous event is looked at and the cursor put back; only the latest of them
        // is really stepped to.
        if (!c.Prev(*this)) continue;
        const LONG t = TicksAt(c.stream, c.position);
        c.position = kept;
        // A tie goes to the highest index, the reverse of EarliestCursor, so that a step back
        // undoes a step forward.
        if (chosen < 0 || t >= best) {
            best = t;
            chosen = i;
        }
    }
    if (chosen < 0) {
        // Out of step with the streams: nothing moves, and the row stays where it was.
        m_current = -1;
        return FALSE;
    }
    m_cursors[static_cast<size_t>(chosen)].Prev(*this);
    m_current = chosen;
    --m_row;
    return TRUE;
}

LONGLONG CEventListFilter::MarkedCountBefore(LONG ticks) const {
    LONGLONG n = 0;
    for (LONG i = 0; i < m_cursorCount; ++i) n += m_cursors[static_cast<size_t>(i)].MarkedCountBefore(*this, ticks);
    return n;
}

BOOL CEventListFilter::SeekFarRow(LONG row) {
    for (LONG i = 0; i < m_cursorCount; ++i)
        if (!m_cursors[static_cast<size_t>(i)].MarksHold(*this)) return FALSE;
    // The row's time: the latest with at most row matching events before it.
    LONGLONG lo = INT32_MIN, hi = INT32_MAX;
    while (lo < hi) {
        // Rounding up is needed because lo takes mid: with 5 and 6 left, rounding down would give
        // 5 for ever. The 64-bit values hold hi - lo over the whole LONG range.
        const LONGLONG mid = lo + (hi - lo + 1) / 2;
        if (MarkedCountBefore(static_cast<LONG>(mid)) <= row)
            lo = mid;
        else
            hi = mid - 1;
    }
    const LONG t = static_cast<LONG>(lo);
    SeekTime(t);
    // Rows of one time go clip by clip in cursor order, as the merge takes them: whole clips'
    // share passed at once, then steps inside the clip that holds the row.
    for (LONG i = 0; i < m_cursorCount && m_row < row; ++i) {
        CClipEventCursor& c = m_cursors[static_cast<size_t>(i)];
        if (c.AtEnd() || TicksAt(c.stream, c.position) != t) continue;
        // At the last possible time t + 1 would overflow, so rows there are passed by steps.
        if (t < INT32_MAX) {
            const LONG share = c.MarkedCountBefore(*this, t + 1) - c.MarkedCountBefore(*this, t);
            // Looking for row 500 from row 480, a clip with 15 events at this time is passed whole
            // to 495, and the next one, with 30, is entered for 5 steps.
            if (m_row + share <= row) {
                c.CountBefore(*this, t + 1);
                m_row += share;
                continue;
            }
        }
        while (m_row < row && !c.AtEnd() && TicksAt(c.stream, c.position) == t) {
            c.Next(*this);
            ++m_row;
        }
    }
    m_current = EarliestCursor();
    if (m_current < 0) m_row = m_rowCount;
    return m_row == row;
}

LONG CEventListFilter::SeekRow(LONG row) {
    if (row == m_row) return m_row;
    if (row == 0) return SeekTime(INT32_MIN);
    const LONG distance = row > m_row ? row - m_row : m_row - row;
    // A far search that misses may have moved the row all the same; the loops below step on from
    // wherever it stopped.
    if (distance > kFarRows && row > 0 && row < m_rowCount && SeekFarRow(row)) return m_row;
    while (m_row < row && Next()) {
    }
    while (m_row > row && Prev()) {
    }
    return m_row;
}

BOOL CEventListFilter::GetCurrent(CStream** stream, LONG* index) const {
    if (m_row >= m_rowCount || m_current < 0) return FALSE;
    const CClipEventCursor& c = m_cursors[static_cast<size_t>(m_current)];
    if (c.AtEnd()) return FALSE;
    if (stream) *stream = c.stream;
    if (index) *index = c.position;
    return TRUE;
}

// Reading a row is a seek: it moves the filter's current row.
BOOL CEventListFilter::GetAt(LONG row, CStream** stream, LONG* index) {
    if (row < 0 || row >= m_rowCount) return FALSE;
    if (SeekRow(row) != row) return FALSE;
    return GetCurrent(stream, index);
}

CEvent* CEventListFilter::GetEventAt(LONG row, CXTime* time) {
    CStream* s = nullptr;
    LONG i = 0;
    if (!GetAt(row, &s, &i)) return nullptr;
    return time ? s->GetEventTime(i, time) : s->GetEventAt(i);
}

CEvent* CEventListFilter::GetEventAtTicks(LONG row, LONG* ticks) {
    CStream* s = nullptr;
    LONG i = 0;
    if (!GetAt(row, &s, &i)) return nullptr;
    return GetStreamEventWithTick(s, i, ticks);
}

CEvent& CEventListFilter::CopyEventAt(CEvent& out, LONG row) {
    CStream* s = nullptr;
    LONG i = 0;
    if (GetAt(row, &s, &i)) s->GetAbsoluteEvent(&out, i);
    return out;
}

LONG CEventListFilter::FindRow(CStream* stream, LONG index) {
    if (!stream || index < 0 || index >= stream->GetEventCount()) return m_rowCount;
    const LONG t = TicksAt(stream, index);
    SeekTime(t);
    CStream* s = nullptr;
    LONG i = 0;
    while (GetCurrent(&s, &i)) {
        if (s == stream && i == index) return m_row;
        // Rows past the event's time cannot hold it.
        if (TicksAt(s, i) > t) break;
        if (!Next()) break;
    }
    return m_rowCount;
}

LONG CEventListFilter::RowAfterTime(LONG ticks) {
    // Lands on the first row at or after the time, then passes the rows exactly at it. The
    // filter's current row moves along.
    SeekTime(ticks);
    CStream* s = nullptr;
    LONG i = 0;
    while (m_row < m_rowCount && GetCurrent(&s, &i) && TicksAt(s, i) == ticks) Next();
    return m_row;
}
