/*
 * Presents the events of many clips as one time-ordered sequence: it keeps a cursor for each clip
 * and scans them at every step for the one to move. SeekTo gathers the cursors from the track
 * table given to Init; until it has run there is nothing to walk. SeekToTime, Next, Prev and Seek
 * then move those cursors without rebuilding them. While the clips are unchanged, the position
 * equals the sum of the cursors' next indexes, and m_iCurrent names the cursor that holds the
 * event there, or -1 at the end. GetAt and the lookups built on it move the iterator too.
 */
#include "model/MergedEventIter.h"

#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"

void CMergedEventIter::Init(const TrackTable* tracks) {
    m_nPos = 0;
    m_nTotal = 0;
    m_cursors.clear();
    m_iCurrent = -1;
    m_pTracks = tracks;
}

void CMergedEventIter::Free() {
    std::vector<Cursor>().swap(m_cursors);
    m_iCurrent = -1;
}

LONG CMergedEventIter::CountOf(CStream* stream) { return stream ? stream->GetEventCount() : 0; }

LONGLONG CMergedEventIter::TickOf(CStream* stream, LONG index) {
    LONGLONG fixed = 0;
    stream->GetEventAt(index, &fixed);
    // Times carry 16 fraction bits, so adding half a tick before the shift rounds: 0x17FFF gives 1
    // and 0x18000 gives 2.
    return (fixed + 0x8000) >> 16;  // nearest whole tick
}

LONG CMergedEventIter::EarliestNext() const {
    LONG best = -1;
    LONGLONG bestTick = 0;
    for (size_t i = 0; i < m_cursors.size(); ++i) {
        const Cursor& c = m_cursors[i];
        if (c.next >= CountOf(c.stream)) continue;
        const LONGLONG t = TickOf(c.stream, c.next);
        if (best < 0 || t < bestTick) {
            best = static_cast<LONG>(i);
            bestTick = t;
        }
    }
    return best;
}

LONG CMergedEventIter::SeekTo(LONG ticks) {
    Free();
    m_nTotal = 0;
    if (m_pTracks) {
        try {
            for (const auto& entry : *m_pTracks) {
                CTrack* track = entry.second;
                if (!track) continue;
                const LONG clips = track->GetClipCount();
                for (LONG k = 0; k < clips; ++k) {
                    CStream* s = track->GetClipAt(k);
                    if (!s) continue;
                    m_cursors.push_back({s, 0});
                    m_nTotal += CountOf(s);
                }
            }
        } catch (...) {
            // No memory for the cursors: an empty sequence.
            std::vector<Cursor>().swap(m_cursors);
            m_nTotal = 0;
        }
    }
    return SeekToTime(ticks);
}

LONG CMergedEventIter::SeekToTime(LONG ticks) {
    LONG sum = 0;
    for (Cursor& c : m_cursors) {
        const LONG n = CountOf(c.stream);
        // The two end values are handled before the search, so they are not looked up as times.
        if (ticks == kVeryStart)
            c.next = 0;
        else if (ticks == kVeryEnd)
            c.next = n;
        else
            c.next = n ? c.stream->FindEventByTicks(ticks, FALSE) : 0;
        if (c.next > n) c.next = n;
        sum += c.next;
    }
    m_iCurrent = EarliestNext();
    // Each next index is the number of that clip's events already passed, so their sum is the
    // merged position: cursors at 3 and 2 give position 5.
    m_nPos = m_iCurrent < 0 ? m_nTotal : sum;
    return m_nPos;
}

BOOL CMergedEventIter::Next() {
    if (m_nPos >= m_nTotal) return FALSE;
    if (m_iCurrent < 0) m_iCurrent = EarliestNext();
    // After Free the total keeps its value while the cursors are gone; this test stops the walk
    // then.
    if (m_iCurrent < 0) return FALSE;
    Cursor& c = m_cursors[static_cast<size_t>(m_iCurrent)];
    if (c.next < CountOf(c.stream)) ++c.next;
    ++m_nPos;
    m_iCurrent = m_nPos < m_nTotal ? EarliestNext() : -1;
    return TRUE;
}

BOOL CMergedEventIter::Prev() {
    if (m_nPos <= 0) return FALSE;
    // The latest previous event; ties to the later cursor, the exact reverse of Next.
    LONG best = -1;
    LONGLONG bestTick = 0;
    for (size_t i = 0; i < m_cursors.size(); ++i) {
        const Cursor& c = m_cursors[i];
        if (c.next <= 0 || c.next > CountOf(c.stream)) continue;
        const LONGLONG t = TickOf(c.stream, c.next - 1);
        if (best < 0 || t >= bestTick) {
            best = static_cast<LONG>(i);
            bestTick = t;
        }
    }
    if (best < 0) return FALSE;
    --m_nPos;
    --m_cursors[static_cast<size_t>(best)].next;
    // The event just stepped back over is now the earliest one ahead, so no new scan is needed.
    m_iCurrent = best;
    return TRUE;
}

LONG CMergedEventIter::Seek(LONG origin, LONG offset) {
    LONGLONG target;
    switch (origin) {
    case kSeekSet:
        if (offset == 0) return SeekToTime(kVeryStart);
        target = offset;
        break;
    case kSeekCur: target = static_cast<LONGLONG>(m_nPos) + offset; break;
    case kSeekEnd:
        SeekToTime(kVeryEnd);
        // From the end the offset counts backwards: with 10 events, offset 3 goes to position 7.
        target = static_cast<LONGLONG>(m_nPos) - offset;
        break;
    default: return m_nPos;
    }
    // The walk goes one event at a time from the present position and stops at either end, so a
    // target out of range lands on 0 or the total.
    while (m_nPos < target && Next()) {
    }
    while (m_nPos > target && Prev()) {
    }
    return m_nPos;
}

BOOL CMergedEventIter::GetCurrent(CStream** stream, LONG* index) const {
    if (m_nPos < 0 || m_nPos >= m_nTotal || m_iCurrent < 0) return FALSE;
    const Cursor& c = m_cursors[static_cast<size_t>(m_iCurrent)];
    if (c.next >= CountOf(c.stream)) return FALSE;
    if (stream) *stream = c.stream;
    if (index) *index = c.next;
    return TRUE;
}

BOOL CMergedEventIter::GetAt(LONG position, CStream** stream, LONG* index) {
    Seek(kSeekSet, position);
    // Seek stops at the ends, so a position outside the sequence shows up here as a mismatch.
    return m_nPos == position && GetCurrent(stream, index);
}

BOOL CMergedEventIter::GetTickAt(LONG position, LONGLONG* ticks) {
    CStream* s = nullptr;
    LONG i = 0;
    if (!GetAt(position, &s, &i)) return FALSE;
    if (ticks) *ticks = TickOf(s, i);
    return TRUE;
}

BOOL CMergedEventIter::GetEventAt(CEvent* out, LONG position) {
    CStream* s = nullptr;
    LONG i = 0;
    if (!out || !GetAt(position, &s, &i)) return FALSE;
    return s->GetAbsoluteEvent(out, i) != nullptr;
}

LONG CMergedEventIter::FindFirstAfter(LONG ticks) {
    // Begins at the first event at or after ticks, then steps over those whose rounded time equals
    // ticks.
    SeekToTime(ticks);
    CStream* s = nullptr;
    LONG i = 0;
    while (GetCurrent(&s, &i) && TickOf(s, i) == ticks) Next();
    return m_nPos;
}
