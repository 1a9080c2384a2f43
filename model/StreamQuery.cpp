// The read operations of a stream over its store and window, and the moves of all its events.
#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"

namespace {

// Rounds to the nearest whole tick by adding the highest fraction bit to the floor, so a half goes
// up: 0x18000 (1.5 ticks) gives 1 + 1 = 2, 0x17FFF gives 1, and -0x8000 (-0.5) gives -1 + 1 = 0.
LONGLONG RoundToTicks(LONGLONG fixed) { return (fixed >> 16) + ((fixed >> 15) & 1); }

// Keeps the low 32 bits, so a position before sample 0 survives as a two's complement pattern: -5
// becomes 0xFFFFFFFB. A reader has to cast back to LONG before comparing, as IsWindowEmpty does.
DWORD SampleWord(LONGLONG samples) { return static_cast<DWORD>(static_cast<LONG>(samples)); }

}  // namespace

// The absolute time of an event in its own domain: the origin converted to that domain plus the
// event time.
CXTime CStream::AbsTimeOf(const CEvent& ev) {
    const CXTime& origin = GetAbsoluteStart();
    CXTime t = ev.GetTime(origin.PeekConverter());
    CXTime abs(origin);
    // The copy of the origin is converted, not the event time, so the sum stays in the event's own
    // domain and the stream's origin is left alone.
    abs.ConvertLike(t);
    abs += t;
    return abs;
}

// The quick route to an absolute time, with no converter and no temporary time values. On FALSE
// nothing has been written to out, and callers fall back to AbsTimeOf.
BOOL CStream::MusicalAbsFixed(const CEvent& ev, LONGLONG* out) {
    const CXTime& origin = GetAbsoluteStart();
    if (!origin.IsMusical() || ev.GetKind() == EventKind::SHAPE) return FALSE;
    const ULONGLONG raw = ev.GetRawTime();
    if (!xtime::IsMusical(raw)) return FALSE;
    // As a time value adds: wrapping, kept to 48 bits.
    const ULONGLONG sum = static_cast<ULONGLONG>(xtime::Fixed(origin.GetRaw())) + static_cast<ULONGLONG>(xtime::Fixed(raw));
    *out = xtime::Fixed(xtime::FromFixed(static_cast<LONGLONG>(sum)));
    return TRUE;
}

// An absolute time as fixed-point ticks relative to the absolute origin.
LONGLONG CStream::RelativeFixed(const CXTime& t) {
    const CXTime& origin = GetAbsoluteStart();
    // Two musical times subtract directly. A time in seconds first has to become ticks, which
    // needs a converter; a time without one borrows the origin's, on a copy, so the caller's value
    // stays as it was.
    if (t.IsMusical()) return xtime::Fixed(t.GetRaw()) - origin.GetFixedTicks();
    CXTime tt(t);
    if (!tt.PeekConverter()) tt.SetConverter(origin.PeekConverter());
    return tt.GetFixedTicks() - origin.GetFixedTicks();
}

// ---- event access ----

CEvent* CStream::GetEventAt(LONG i, LONGLONG* absTicks) {
    // The returned event still holds its time relative to the origin; only absTicks receives the
    // absolute one, as fixed-point ticks with 16 fraction bits rather than whole ticks.
    CEvent* ev = m_store->GetEventAt(i);
    if (absTicks && !MusicalAbsFixed(*ev, absTicks)) *absTicks = AbsTimeOf(*ev).GetFixedTicks();
    return ev;
}

CEvent* CStream::GetAbsoluteEvent(CEvent* out, LONG i) {
    if (!out) return nullptr;
    // The index must name an existing event, because the result is dereferenced at once. Only the
    // caller's copy gets the absolute time; the record in the store stays relative to the origin.
    const CEvent& ev = *m_store->GetEventAt(i);
    *out = ev;
    LONGLONG abs = 0;
    if (MusicalAbsFixed(ev, &abs))
        out->SetFixedTicks(abs);
    else
        out->SetTime(AbsTimeOf(ev));
    return out;
}

CEvent* CStream::GetEventTime(LONG i, CXTime* out) {
    CEvent* ev = m_store->GetEventAt(i);
    if (out) {
        const CXTime abs = AbsTimeOf(*ev);
        // A converter the caller has already set is kept. The raw value carries the domain, so out
        // ends up musical or in seconds as the event is, whatever it was before.
        if (!out->PeekConverter()) out->SetConverter(abs.PeekConverter());
        out->SetRaw(abs.GetRaw());
    }
    return ev;
}

CEvent* CStream::GetEventSampleRange(LONG i, DWORD* start, DWORD* end) {
    CEvent* ev = m_store->GetEventAt(i);
    if (start || end) {
        const CXTime abs = AbsTimeOf(*ev);
        if (start) *start = SampleWord(abs.GetSamples());
        if (end) {
            CXTime d;
            ev->GetDurationTime(&d, abs.PeekConverter(), FALSE);
            // The end is formed by adding the duration as a time and converting the sum to
            // samples, not by adding two sample counts, so start and end are each converted once
            // from an absolute position.
            CXTime e(abs);
            e += d;
            *end = SampleWord(e.GetSamples());
        }
    }
    return ev;
}

// Returns the index the store's lower bound search gives for t, or the event count when no event
// qualifies. For an empty stream that count is 0, so callers must compare the result with the
// count before using it as an index.
LONG CStream::FindEventByTimeEx(const CXTime& t, BOOL limitToWindow, BOOL wholeTicks) {
    const LONG n = GetEventCount();
    if (n == 0) return 0;
    if (limitToWindow && t.IsAfter(GetAbsEnd())) return n;
    const CXTime& origin = GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    LONGLONG rel = RelativeFixed(t);
    // The store searches by times relative to the origin, and the window start is already held
    // that way. A time at or before the window therefore searches from the window start, which
    // skips events trimmed off the front.
    if (limitToWindow && !t.IsAfter(GetAbsStart())) rel = GetStart().GetFixedTicks(&origin);
    // The whole-tick search rounds the key first, so a time a fraction of a tick off still meets
    // the event on that tick.
    const LONG i = wholeTicks ? m_store->LowerBoundTicks(conv, static_cast<LONG>(RoundToTicks(rel)), &origin)
                              : m_store->LowerBound(conv, rel, &origin);
    if (limitToWindow && i < n) {
        const LONGLONG windowEnd = RelativeFixed(GetAbsEnd());
        // The window end is exclusive: an event found exactly at it counts as not found.
        if (CStreamImp::TimeKey(*m_store->GetEventAt(i), conv, &origin) >= windowEnd) return n;
    }
    return i;
}

LONG CStream::FindEventByTicks(LONG ticks, BOOL limitToWindow) {
    // Here ticks is an absolute time in whole ticks. It is widened before the multiplication
    // because 40000 ticks, with 16 fraction bits added, already exceed a 32-bit LONG.
    const CXTime t(GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick);
    return FindEventByTimeEx(t, limitToWindow, TRUE);
}

LONG CStream::UpperBoundTicks(const CXTime& t) {
    if (!m_store) return 0;
    const CXTime& origin = GetAbsoluteStart();
    return m_store->UpperBound(origin.PeekConverter(), RelativeFixed(t), &origin);
}

// Unlike the records in the store, ev carries an absolute time here, which is why the origin is
// subtracted before the search. A time in seconds takes the longer way through the converter.
LONG CStream::UpperBoundOfEvent(const CEvent& ev) {
    if (!m_store) return 0;
    const CXTime& origin = GetAbsoluteStart();
    const ULONGLONG raw = ev.GetRawTime();
    if (!xtime::IsMusical(raw)) return UpperBoundTicks(ev.GetTime(origin.PeekConverter()));
    return m_store->UpperBound(origin.PeekConverter(), xtime::Fixed(raw) - origin.GetFixedTicks(), &origin);
}

// The event count is the answer for "none" here too, not -1, so a caller checks for it in the same
// way as with FindEventByTimeEx.
LONG CStream::FindLastEventBefore(const CXTime& t, BOOL limitToWindow) {
    const LONG n = GetEventCount();
    const CXTime& absStart = GetAbsStart();
    if (limitToWindow && !t.IsAfter(absStart)) return n;
    CXTime at(t);
    if (limitToWindow && t.IsAfter(GetAbsEnd())) {
        const CXTime& end = GetAbsEnd();
        // One fixed-point unit past the window end makes the search below include an event that
        // starts exactly at the end. With the end at 5000, the last event at or before 5000
        // becomes the candidate.
        at = CXTime(end.PeekConverter(), end.GetFixedTicks() + 1);
    }
    const LONG i = FindEventByTimeEx(at, FALSE, FALSE) - 1;
    if (i < 0) return n;
    if (!limitToWindow) return i;
    // The last event that still reaches into the window: it starts inside it, or it ends after
    // the window start.
    const LONGLONG startFixed = absStart.GetFixedTicks();
    // Walking back is needed because an earlier event can outlast a later one. With the window
    // start at 960, an event at 900 of length 30 ends at 930 and is passed over, while one at 800
    // of length 300 ends at 1100 and is returned. Ending exactly at the start does not count.
    for (LONG k = i; k >= 0; --k) {
        const CEvent& ev = *m_store->GetEventAt(k);
        const CXTime abs = AbsTimeOf(ev);
        const LONGLONG evStart = abs.GetFixedTicks();
        if (evStart >= startFixed) return k;
        CXTime d;
        ev.GetDurationTime(&d, abs.PeekConverter(), FALSE);
        if (evStart + d.GetFixedTicks(&abs) > startFixed) return k;
    }
    return n;
}

// ---- kinds ----

LONG CStream::GetEventClass(LONG i) {
    if (i < 0 || i >= GetEventCount()) return -1;
    switch (m_store->GetEventAt(i)->kind) {
    case EventKind::WAVE:
        return 1;
    case EventKind::SHAPE:
        return 2;
    default:
        return 0;
    }
}

// The first event decides for the whole stream, and later events of another class do not change
// the answer; HasMixedKinds looks for those. An empty stream counts as an envelope (2) if it has
// an envelope connection, otherwise as nothing (-1).
LONG CStream::GetStreamKind() {
    if (GetEventCount() == 0) return HasEnvelopeConnection() ? 2 : -1;
    return GetEventClass(0);
}

// Passing -1 matches a stream of any kind, not only an empty one.
BOOL CStream::IsStreamKind(LONG k) { return (k == -1 || k == GetStreamKind()) ? TRUE : FALSE; }

BOOL CStream::HasMixedKinds() {
    // The value 2 means "not known yet", and AppendEvent sets it again. The scan stores 0 first,
    // so an empty stream or a single event is remembered as not mixed.
    if (m_mixedKinds == 2) {
        m_mixedKinds = 0;
        const LONG n = GetEventCount();
        if (n > 0) {
            const LONG first = GetEventClass(0);
            for (LONG i = 1; i < n; ++i) {
                if (GetEventClass(i) != first) {
                    m_mixedKinds = 1;
                    break;
                }
            }
        }
    }
    return m_mixedKinds == 1 ? TRUE : FALSE;
}

// ---- window and content ----

BOOL CStream::ContainsTime(const CXTime& t) {
    // The window is half-open: its start belongs to it and its end does not, so of two clips that
    // touch, only the later one contains the shared time.
    return (!GetAbsStart().IsAfter(t) && t.IsBeforeRounded(GetAbsEnd())) ? TRUE : FALSE;
}

// Finds the greatest event end, relative to the origin and never below 0. For most streams the
// last event is not enough: a note at 0 of length 3840 outlasts one at 480 of length 10.
void CStream::RecomputeContentEnd() {
    const CXTime& origin = GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    LONGLONG end = 0;
    const LONG n = GetEventCount();
    // An envelope stream looks only at its last shape, which relies on the shapes being stored in
    // time order.
    const LONG from = (GetStreamKind() == 2 && n > 0) ? n - 1 : 0;
    const bool musicalOrigin = origin.IsMusical() != FALSE;
    for (LONG i = from; i < n; ++i) {
        const CEvent& ev = *m_store->GetEventAt(i);
        // A musical record that is neither audio nor a shape, over a musical origin: its own time
        // and its length in ticks, read in place (a long take has many).
        if (musicalOrigin && ev.kind != EventKind::SHAPE && ev.kind != EventKind::WAVE) {
            const ULONGLONG raw = ev.GetRawTime();
            if (xtime::IsMusical(raw)) {
                const BYTE kind = ev.GetKind();
                // Only notes and hairpins have a length on this path; any other musical record
                // ends where it starts.
                const LONGLONG length =
                    kind == EventKind::NOTE || kind == EventKind::HAIRPIN
                        ? xtime::Fixed(xtime::FromFixed(static_cast<LONGLONG>(ev.duration) * xtime::kFixedPerTick))
                        : 0;
                const LONGLONG e = xtime::Fixed(raw) + length;
                if (e > end) end = e;
                continue;
            }
        }
        const CXTime absTime = AbsTimeOf(ev);
        CXTime d;
        ev.GetDurationTime(&d, conv, FALSE);
        // The duration is turned into ticks at the event's absolute time, since the number of
        // ticks in a length given in seconds depends on the tempo where it lies.
        const LONGLONG e = CStreamImp::TimeKey(ev, conv, &origin) + d.GetFixedTicks(&absTime);
        if (e > end) end = e;
    }
    m_contentEnd.SetConverter(conv);
    m_contentEnd.SetFixedTicks(end);
    if (GetStart().IsSeconds()) m_contentEnd.MakeSeconds(&origin);
    // The converter used is remembered because the cached end is only valid under it;
    // GetContentEnd recomputes when the origin's converter is a different one.
    m_contentEndConverter = conv;
    m_contentEndStale = FALSE;
}

// Lets a caller that already knows the end, in fixed-point ticks relative to the origin, spare the
// walk over the events. When the origin or window start is in seconds, or the stream is an
// envelope, the value is ignored and the cache stays as it was.
void CStream::SetKnownContentEnd(LONGLONG end) {
    const CXTime& origin = GetAbsoluteStart();
    if (!origin.IsMusical() || !GetStart().IsMusical() || GetStreamKind() == 2) return;
    ITimeConvert* conv = origin.PeekConverter();
    m_contentEnd.SetConverter(conv);
    m_contentEnd.SetFixedTicks(end);
    m_contentEndConverter = conv;
    m_contentEndStale = FALSE;
}

CXTime* CStream::GetContentEnd(CXTime* out, LONG, BOOL limitToWindow) {
    if (!out) return nullptr;
    const CXTime& origin = GetAbsoluteStart();
    if (m_contentEndStale || m_contentEndConverter != origin.PeekConverter()) RecomputeContentEnd();
    CXTime result(origin);
    // The cache holds a relative end, so the present origin is added on each call.
    result += m_contentEnd;
    const CXTime& windowEnd = GetAbsEnd();
    if (limitToWindow && windowEnd.IsBeforeRounded(result)) result = windowEnd;
    if (!out->PeekConverter()) out->SetConverter(result.PeekConverter());
    out->SetRaw(result.GetRaw());
    return out;
}

CXTime* CStream::GetContentStart(CXTime* out) {
    if (!out) return nullptr;
    // Takes the first stored event as the earliest, so it depends on the store's time order. An
    // empty stream reports its window start instead.
    const CXTime start = GetEventCount() > 0 ? AbsTimeOf(*m_store->GetEventAt(0)) : CXTime(GetAbsStart());
    if (!out->PeekConverter()) out->SetConverter(start.PeekConverter());
    out->SetRaw(start.GetRaw());
    return out;
}

// Mode 0 gives the content's range, 1 the window's, and 2 the span covering both. With content 100
// to 900 and window 300 to 1200, mode 2 gives 100 to 1200. Another mode or a null pointer leaves
// both outputs untouched.
void CStream::GetTimeRange(CXTime* start, CXTime* end, LONG mode) {
    if (!start || !end || mode < 0 || mode > 2) return;
    // The window alone needs no walk over the events (linked pieces each keep their own cache).
    CXTime contentStart, contentEnd;
    if (mode != 1) {
        GetContentStart(&contentStart);
        GetContentEnd(&contentEnd, 0, FALSE);
    }
    CXTime windowStart(GetAbsStart());
    CXTime windowEnd(windowStart);
    windowEnd += GetLength();
    const CXTime* s = &contentStart;
    const CXTime* e = &contentEnd;
    if (mode == 1) {
        s = &windowStart;
        e = &windowEnd;
    } else if (mode == 2) {
        if (windowStart.IsBeforeRounded(contentStart)) s = &windowStart;
        if (contentEnd.IsBeforeRounded(windowEnd)) e = &windowEnd;
    }
    if (!start->PeekConverter()) start->SetConverter(s->PeekConverter());
    if (!end->PeekConverter()) end->SetConverter(e->PeekConverter());
    start->SetRaw(s->GetRaw());
    end->SetRaw(e->GetRaw());
}

BOOL CStream::IsWindowEmpty() {
    const CXTime& start = GetAbsStart();
    const CXTime& end = GetAbsEnd();
    const LONG n = GetEventCount();
    if (GetStreamKind() == 1) {
        const LONGLONG s = start.GetSamples();
        const LONGLONG e = end.GetSamples();
        if (e - s <= 0) return TRUE;
        // A remixed loop counts as filling any window that has a width, so its events are not
        // examined.
        if (m_loopRemix) return FALSE;
        DWORD evStart = 0, evEnd = 0;
        GetEventSampleRange(0, &evStart, &evEnd);
        // The sample words are read as signed again, so audio that starts before sample 0 compares
        // as negative and not as a huge position. Only the first event is measured on this audio
        // path.
        const LONGLONG a = static_cast<LONG>(evStart), b = static_cast<LONG>(evEnd);
        return (a < e && b > s) ? FALSE : TRUE;
    }
    for (LONG i = 0; i < n; ++i) {
        const CXTime t = AbsTimeOf(*m_store->GetEventAt(i));
        // Outside audio only the start of an event counts: a note that begins before the window
        // and sounds into it does not make the window non-empty.
        if (!t.IsBeforeRounded(start) && t.IsBeforeRounded(end)) return FALSE;
    }
    return TRUE;
}

BOOL CStream::IsContentPastWindow() {
    CXTime contentEnd;
    GetContentEnd(&contentEnd, 0, FALSE);
    const CXTime& end = GetAbsEnd();
    // The comparison uses the unit of the window: ticks for a musical one, samples for one in
    // seconds. IsStartTrimmed chooses in the same way.
    if (GetStart().IsMusical()) return contentEnd.GetFixedTicks() > end.GetFixedTicks() ? TRUE : FALSE;
    return contentEnd.GetSamples() > end.GetSamples() ? TRUE : FALSE;
}

BOOL CStream::IsStartTrimmed() {
    CXTime contentStart;
    GetContentStart(&contentStart);
    const CXTime& start = GetAbsStart();
    if (GetStart().IsMusical()) return start.GetFixedTicks() > contentStart.GetFixedTicks() ? TRUE : FALSE;
    return start.GetSamples() > contentStart.GetSamples() ? TRUE : FALSE;
}

BOOL CStream::OverlapsOtherAudioClip() {
    CTrack* track = GetTrack();
    if (!track) return FALSE;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* other = track->GetClipAt(i);
        if (!other || other == this || other->GetAudioEventCount() <= 0) continue;
        // When two windows overlap, the start of one lies inside the other, so these two tests
        // cover partial overlap in either direction as well as one clip enclosing the other.
        if (other->ContainsTime(GetAbsStart()) || ContainsTime(other->GetAbsStart())) return TRUE;
    }
    return FALSE;
}

// Reports only partial overlaps at the edges, in samples. For this clip at 1000 to 5000, one at
// 200 to 1500 is "before" with length 500, and one at 4000 to 9000 is "after" with length 1000. A
// clip that encloses this one or lies within it is not reported. Outputs for a side not found are
// not written, so the caller must preset them.
HRESULT CStream::FindOverlappingNeighbours(CStream** before, LONG* beforeLen, CStream** after, LONG* afterLen,
                                           CSet<CStream*>* skip) {
    CTrack* track = GetTrack();
    if (!track) return E_UNEXPECTED;
    const LONGLONG s0 = GetAbsStart().GetSamples();
    const LONGLONG e0 = GetAbsEnd().GetSamples();
    bool foundBefore = false, foundAfter = false;
    for (LONG i = 0; i < track->GetClipCount() && !(foundBefore && foundAfter); ++i) {
        CStream* other = track->GetClipAt(i);
        if (!other) return E_UNEXPECTED;
        if (other == this || other->GetAudioEventCount() <= 0) continue;
        if (skip) {
            // The set is searched by lower bound, which yields a position even when the clip is
            // absent, hence the second test for equality.
            const int k = skip->LowerBound(other);
            if (k < skip->GetCount() && skip->GetAt(k) == other) continue;
        }
        const LONGLONG s1 = other->GetAbsStart().GetSamples();
        const LONGLONG e1 = other->GetAbsEnd().GetSamples();
        if (!foundBefore && s1 < s0 && e1 > s0 && e1 < e0) {
            foundBefore = true;
            if (before) *before = other;
            if (beforeLen) *beforeLen = static_cast<LONG>(e1 - s0);
        } else if (!foundAfter && s1 > s0 && s1 < e0 && e1 > e0) {
            foundAfter = true;
            if (after) *after = other;
            if (afterLen) *afterLen = static_cast<LONG>(e0 - s1);
        }
    }
    return S_OK;
}

// ---- moving all events ----

void CStream::OffsetEventTimes(LONGLONG delta) {
    if (!m_store) return;
    CSeqContLock lock(this);
    m_store->OffsetEventTimes(GetAbsoluteStart(), delta);
    MarkContentStale();
}

void CStream::ShiftEventsAfter(LONGLONG delta) {
    // Only a shift to earlier times is handled. For a delta of -480 the store receives 480 as the
    // point and -480 as the shift, which puts an event at that point on 0.
    if (!m_store || delta >= 0) return;
    CSeqContLock lock(this);
    m_store->ShiftEventsFrom(GetAbsoluteStart(), -delta, delta);
}

BOOL CStream::AppendEvent(const CEvent& ev) {
    if (!m_store) return FALSE;
    CSeqContLock lock(this);
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    CXTime at = ev.GetTime(conv);
    // The event comes in with an absolute time. The first one in an empty stream also sets the
    // origin: a musical event at 960 moves the origin to 960 and is stored at 0.
    if (GetEventCount() == 0) SetAbsOrigin(at);
    m_mixedKinds = 2;
    CEvent copy(ev);
    // The origin is read again here because the line for an empty stream may just have moved it,
    // and it is brought to the event's domain so that the two can be subtracted.
    CXTime origin(GetAbsoluteStart());
    origin.ConvertLike(at);
    at -= origin;
    copy.SetTime(at);
    return m_store->AppendEvent(copy);
}

// ---- recorded envelope points ----

HRESULT CStream::GetRecordedPointCount(LONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(m_recordedPoints.size());
    return S_OK;
}

HRESULT CStream::GetRecordedPoint(LONG i, CoordPair* out) {
    if (!out) return E_POINTER;
    if (i < 0 || static_cast<size_t>(i) >= m_recordedPoints.size()) return E_INVALIDARG;
    *out = m_recordedPoints[static_cast<size_t>(i)];
    return S_OK;
}

// Finds the left point of the segment around t by bisection, so the points must be in time order.
// With times 0, 10, 20 and 30, t = 15 gives index 1, while t = 35 gives 2, since the last point
// only serves as a right end. A time before the first point gives 0.
HRESULT CStream::FindRecordedPoint(LONGLONG t, LONG* out) {
    if (!out) return E_POINTER;
    if (m_recordedPoints.empty()) {
        *out = 0;
        return S_FALSE;
    }
    auto timeOf = [this](size_t i) {
        const CoordPair& p = m_recordedPoints[i];
        return static_cast<LONGLONG>((static_cast<ULONGLONG>(p.timeHi) << 32) | p.timeLo);
    };
    size_t lo = 0, hi = m_recordedPoints.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (timeOf(mid) <= t) lo = mid;
        else hi = mid;
    }
    *out = static_cast<LONG>(lo);
    return S_OK;
}
