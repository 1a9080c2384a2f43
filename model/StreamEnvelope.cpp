// Envelope streams: the value at a time and the segments over a range for the automation engine,
// range searches and erases that keep an envelope continuous, and the window of a track envelope.
#include <cmath>
#include <cstring>

#include "model/EnvelopeSegment.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "platform/com/Unknown.h"

namespace {

constexpr LONGLONG kDayRefTime = 864000000000LL;  // 24 hours in 100-ns units

CXTime SecondsTime(ITimeConvert* conv, double seconds) {
    CXTime t;
    t.InitSeconds(conv, seconds);
    return t;
}

// A segment's value at an absolute time, from its absolute span.
HRESULT ValueOn(const CShapeEvent& s, const CXTime& absStart, const CXTime& absEnd, const CXTime& t, double* out) {
    const double start = absStart.GetSeconds();
    // A jump goes to EvaluateCurve with length 0 and its start value at both ends, so the end
    // value stored in it has no part in the result.
    const bool jump = s.GetCurve() == MP_CURVE_JUMP;
    const double length = jump ? 0.0 : absEnd.GetSeconds() - start;
    return EvaluateCurve(out, t.GetSeconds(), s.GetCurve(), start, length, s.GetStartValue(),
                         jump ? s.GetStartValue() : s.GetEndValue());
}

double HeldEndValue(const CShapeEvent& s) { return s.GetCurve() == MP_CURVE_JUMP ? s.GetStartValue() : s.GetEndValue(); }

}  // namespace

// The absolute start and end of segment i; FALSE when the record is not a segment.
BOOL CStream::SegmentSpan(LONG i, CXTime* absStart, CXTime* absEnd) {
    // The index and the store are taken as valid here; GetSegmentAt is the entry that checks them
    // first.
    const CEvent& ev = *m_store->GetEventAt(i);
    const CShapeEvent* shape = ev.GetShapeEvent();
    if (!shape) return FALSE;
    const CXTime start = AbsTimeOf(ev);
    CXTime length;
    shape->GetLength(&length);
    CXTime end(start);
    end += length;
    // Both results take the converter of the segment's start and then a raw value, so whatever
    // converter the caller's objects came with is replaced and the two stay comparable.
    absStart->SetConverter(start.PeekConverter());
    absStart->SetRaw(start.GetRaw());
    absEnd->SetConverter(start.PeekConverter());
    absEnd->SetRaw(end.GetRaw());
    return TRUE;
}

// Checked access to one segment. A null pointer, a missing store or an index outside 0 to count -
// 1 gives FALSE with the outputs untouched; a record without a shape gives FALSE with *shape set
// to null.
BOOL CStream::GetSegmentAt(LONG i, const CShapeEvent** shape, CXTime* absStart, CXTime* absEnd) {
    if (!shape || !absStart || !absEnd || !m_store || i < 0 || i >= GetEventCount()) return FALSE;
    *shape = m_store->GetEventAt(i)->GetShapeEvent();
    return *shape && SegmentSpan(i, absStart, absEnd);
}

// ---- searches ----

LONG CStream::FindEventAfter(const CXTime& t) {
    const LONG n = GetEventCount();
    // The time search gives a place to begin. The loop then passes the events that start at or
    // before t, equal times included, and relies on the store being in time order: with starts 0,
    // 10, 10, 20 and t = 10 the answer is 3. When no event is later, the answer is the event
    // count.
    LONG i = FindEventByTimeEx(t, FALSE, FALSE);
    while (i < n && !AbsTimeOf(*m_store->GetEventAt(i)).IsAfter(t)) ++i;
    return i;
}

// Counts the events that touch a closed range and puts the index of the first in *first. An event
// that began earlier counts if it ends after `from`; one ending exactly at `from` does not, and
// one starting exactly at `to` does. With segments 0-10, 10-20 and 20-30, the range 10 to 20 gives
// *first = 1 and a count of 2.
LONG CStream::FindEventsInRange(const CXTime& fromIn, const CXTime& toIn, BOOL limitToWindow, LONG* first) {
    LONG scratch = 0;
    if (!first) first = &scratch;
    *first = 0;
    const LONG count = GetEventCount();
    if (count == 0) return 0;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    CXTime from(fromIn), to(toIn);
    // A time that comes without a converter is read on the stream's own, so that it can be
    // compared with event times.
    if (!from.PeekConverter()) from.SetConverter(conv);
    if (!to.PeekConverter()) to.SetConverter(conv);
    if (limitToWindow) {
        const CXTime ws(GetAbsStart());
        const CXTime we(GetAbsEnd());
        // The range is cut to the window before the search. One that lies wholly outside returns 0
        // with *first still 0, while a `from` exactly on the window end passes.
        if (from.IsBeforeRounded(ws)) from.SetRaw(xtime::FromFixed(ws.GetFixedTicks()));
        if (to.IsBeforeRounded(ws)) return 0;
        if (to.IsAfter(we)) to.SetRaw(we.GetRaw());
        if (from.IsAfter(we)) return 0;
    }
    const LONG n = FindEventAfter(to);
    // The walk begins at index 0 because a start time alone does not tell whether an earlier event
    // is still running at `from`.
    LONG f = 0;
    while (f < count) {
        const CEvent& ev = *m_store->GetEventAt(f);
        const CXTime start = AbsTimeOf(ev);
        CXTime d;
        ev.GetDurationTime(&d, conv, FALSE);
        CXTime end(start);
        end += d;
        if (!start.IsBeforeRounded(from) || end.IsAfter(from)) break;
        ++f;
    }
    *first = f;
    LONG k = f + 1 < n ? f + 1 : n;
    while (k < n && !AbsTimeOf(*m_store->GetEventAt(k)).IsAfter(to)) ++k;
    // When the walk stops at or beyond n, nothing touches the range and the count is 0, though
    // *first still holds the place reached.
    return k > f ? k - f : 0;
}

// ---- values and segments for the automation engine ----

HRESULT CStream::GetAutomationValueAt(LONGLONG* refTime, double* value) {
    // *refTime goes in as the time asked for and comes out as the time the value belongs to: the
    // same time on a running curve, the start of a jump, the end of a segment already over.
    // S_FALSE tells that the first segment's start value stands in because none precedes the time.
    if (!refTime || !value) return E_POINTER;
    // Asked from the engine's side while editors may change the store: read under the lock.
    CSeqContLock lock(this);
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    // Reference time counts 100-ns units: 25000000 becomes 2.5 seconds.
    CXTime t = SecondsTime(conv, static_cast<double>(*refTime) * 1e-7);
    double v = 0.0;
    HRESULT hr = S_OK;
    CXTime s, e;
    LONG i = 0;
    const LONG count = GetEventCount();
    // A range with both ends at t finds the segment covering t. Where two segments meet at t, the
    // earlier one ends there and is passed over, so the later one decides.
    if (FindEventsInRange(t, t, TRUE, &i) > 0) {
        const CShapeEvent* shape = m_store->GetEventAt(i)->GetShapeEvent();
        if (!shape || !SegmentSpan(i, &s, &e)) return E_UNEXPECTED;
        // A segment without length has no span to evaluate along, so like a jump it answers with
        // its start value and start time.
        if (shape->GetCurve() == MP_CURVE_JUMP || !e.IsAfter(s)) {
            v = shape->GetStartValue();
            t = s;
        } else if (ValueOn(*shape, s, e, t, &v) == E_FAIL) {
            v = shape->GetStartValue();
        }
    } else if ((i = FindLastEventBefore(t, TRUE)) < count) {
        const CShapeEvent* shape = m_store->GetEventAt(i)->GetShapeEvent();
        if (!shape || !SegmentSpan(i, &s, &e)) return E_UNEXPECTED;
        // No segment covers t, so the one before it goes on holding its last value, reported with
        // the time at which it ended.
        v = HeldEndValue(*shape);
        t = e;
    } else if (count > 0) {
        const CShapeEvent* shape = m_store->GetEventAt(0)->GetShapeEvent();
        if (!shape || !SegmentSpan(0, &s, &e)) return E_UNEXPECTED;
        v = shape->GetStartValue();
        t = s;
        hr = S_FALSE;
    } else {
        *refTime = kDayRefTime;
        *value = 0.0;
        // A success code of its own for a stream without events, sent with value 0 and a time of
        // 24 hours. A caller that tests FAILED alone has to rule out the empty stream itself, as
        // ApplyEnvelopeAtNow does.
        return 2;
    }
    *value = v;
    *refTime = t.GetRefTime();
    return hr;
}

// Appends the segments of a time range to the caller's array. *count comes in as the capacity and
// goes out as the number of records in use; the first `kept` records are preserved and new ones
// follow them. The array may be replaced by a larger one, so it must come from CoTaskMemAlloc, and
// the caller owns whichever block *segments names afterwards.
HRESULT CStream::SendEnvelope(LONGLONG refStart, LONGLONG refEnd, DWORD* count, _MP_ENVELOPE_SEGMENT** segments,
                              DWORD kept) {
    if (!count || !segments) return E_POINTER;
    CSeqContLock lock(this);
    const DWORD capacity = *count;
    if (kept > capacity || (kept > 0 && !*segments)) return E_INVALIDARG;
    *count = 0;
    CTrack* track = GetTrack();
    // Synth-rack outputs are not built yet, so only the archived track is left out here.
    if ((track && track->GetStrip().IsArchived()) || refEnd < refStart) return S_OK;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    // Without a converter the rate is 0, which turns off the one-sample test below.
    const LONG rate = conv ? conv->GetSampleRate() : 0;
    m_lastRequestEnd = refEnd;
    LONG first = 0;
    const LONG n = FindEventsInRange(SecondsTime(conv, static_cast<double>(refStart) * 1e-7),
                                     SecondsTime(conv, static_cast<double>(refEnd) * 1e-7), TRUE, &first);
    // Room is made for the whole range at once, before anything is written: with capacity 4, kept
    // 3 and n 2, five records are needed and a new block is taken.
    if (n > 0 && capacity < static_cast<DWORD>(n) + kept) {
        const ULONGLONG want = static_cast<ULONGLONG>(n) + kept;
        // The sum is 64 bits wide and the limit keeps the block below 2 GB, so the byte size
        // cannot wrap.
        if (want > 0x7FFFFFFFull / sizeof(_MP_ENVELOPE_SEGMENT)) return E_OUTOFMEMORY;
        auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(static_cast<SIZE_T>(want * sizeof(_MP_ENVELOPE_SEGMENT))));
        if (!grown) return E_OUTOFMEMORY;
        // The kept records are copied before the old block is freed. If the allocation fails, the
        // caller still has its old block.
        if (kept > 0) std::memcpy(grown, *segments, kept * sizeof(_MP_ENVELOPE_SEGMENT));
        if (*segments) CoTaskMemFree(*segments);
        *segments = grown;
    }
    *count = kept;
    const LONG total = GetEventCount();
    for (LONG j = first; j < first + n; ++j) {
        const CShapeEvent* shape = m_store->GetEventAt(j)->GetShapeEvent();
        CXTime s, e;
        // A record skipped here or below leaves no hole, as the write position advances only when
        // a segment is stored; n is thus an upper bound for what is sent.
        if (!shape || !SegmentSpan(j, &s, &e)) continue;
        _MP_ENVELOPE_SEGMENT rec{};
        rec.rtStart = s.GetRefTime();
        rec.rtEnd = e.GetRefTime();
        rec.valStart = static_cast<float>(shape->GetStartValue());
        rec.valEnd = static_cast<float>(HeldEndValue(*shape));
        rec.iCurve = static_cast<_MP_CURVE_TYPE>(shape->GetCurve());
        rec.flags = 0;
        CXTime ns, ne;
        // The neighbour is looked up in the whole store and not just in the range, so the last
        // segment sent is also fitted to the one that follows it.
        if (j < total - 1 && SegmentSpan(j + 1, &ns, &ne)) {
            const LONGLONG nextStart = ns.GetRefTime();
            // At 50000 Hz a sample lasts 200 units. A segment ending at 1000000, sample 5000, with
            // the next one starting there, goes out ending at 999800; had it started at 999800
            // itself, it would be dropped.
            const LONG endSample = RefTimeToSamples(rec.rtEnd, rate, TRUE);
            if (rate > 0 && RefTimeToSamples(nextStart, rate, TRUE) == endSample) {
                // The engine would see two segments on one sample: this one ends a sample early,
                // and one that then has no length left is not sent.
                rec.rtEnd = SamplesToRefTime(static_cast<LONGLONG>(endSample) - 1, rate);
                if (rec.rtEnd <= rec.rtStart) continue;
            } else if (shape->GetCurve() == MP_CURVE_JUMP) {
                rec.rtEnd = nextStart;  // a jump holds until the next segment
            }
        }
        (*segments)[(*count)++] = rec;
    }
    // Cleared once the segments are handed over; the earlier returns leave the flag as it was.
    m_envelopeChanged = FALSE;
    return S_OK;
}

// ---- erasing ----

LONG CStream::EraseEnvelopeRange(const CXTime& from, const CXTime& to) {
    if (GetEventCount() == 0) return -1;
    // The core takes no lock of its own, so a direct caller of it must already hold this one.
    CSeqContLock lock(this);
    return EraseEnvelopeRangeCore(from, to);
}

// Cuts the segment that crosses `from`, cuts the one that crosses `to`, and removes what lies
// between. Erasing 5 to 25 from segments 0-10, 10-20 and 20-30 leaves 0-5 and 25-30. Returns the
// index the time search gives for `from`, or -1 without a store.
LONG CStream::EraseEnvelopeRangeCore(const CXTime& fromIn, const CXTime& toIn) {
    if (!m_store) return -1;
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    CXTime from(fromIn), to(toIn);
    if (!from.PeekConverter()) from.SetConverter(conv);
    if (!to.PeekConverter()) to.SetConverter(conv);
    LONG first = 0;
    LONG n = FindEventsInRange(from, to, TRUE, &first);
    const LONGLONG fromRef = from.GetRefTime();
    const LONGLONG toRef = to.GetRefTime();
    // A time relative to the origin, in the domain of the segment's own start.
    auto relativeLike = [&](const CXTime& abs, const CXTime& like) {
        CXTime rel(abs);
        // Time and origin are both brought into one domain first, since the difference of a
        // musical time and a time in seconds would mean nothing.
        rel.ConvertLike(like);
        CXTime o(origin);
        o.ConvertLike(like);
        rel -= o;
        return rel;
    };
    // A length from start to end in the form of like, never negative.
    auto lengthTo = [&](const CXTime& end, const CXTime& start, const CXTime& like) {
        CXTime len(like);
        if (!len.PeekConverter()) len.SetConverter(conv);
        // A musical length is measured in ticks and any other in seconds, so a cut piece keeps the
        // form of length it had before.
        if (like.IsMusical()) {
            const LONGLONG d = end.GetFixedTicks() - start.GetFixedTicks();
            len.SetFixedTicks(d > 0 ? d : 0);
        } else {
            const double d = end.GetSeconds() - start.GetSeconds();
            len.SetSeconds(d > 0.0 ? d : 0.0);
        }
        return len;
    };
    CXTime s, e;
    // The comparison is strict: a segment that starts exactly at `from` has no part to keep in
    // front of the range and is not cut here.
    if (n > 0 && SegmentSpan(first, &s, &e) && s.GetRefTime() < fromRef) {
        CEvent* ev = m_store->GetEventAt(first);
        CShapeEvent* shape = ev->GetShapeEvent();
        double v = 0.0;
        // The value at the cut is read while the segment still has its old values. For a line from
        // 0 to 1 over 0-10 seconds and a range of 4 to 6, the head ends at 0.4 and the tail starts
        // at 0.6.
        if (ValueOn(*shape, s, e, from, &v) != S_OK) v = shape->GetStartValue();
        if (e.GetRefTime() > toRef) {
            // The range lies inside this segment: its tail goes on from `to` as a segment of its own.
            CShapeEvent* tail = shape->Clone();
            if (tail) {
                double vt = 0.0;
                if (ValueOn(*shape, s, e, to, &vt) != S_OK) vt = shape->GetStartValue();
                const CXTime like(shape->GetStart());
                tail->SetStart(relativeLike(to, like));
                tail->SetStartValue(vt);
                const CXTime tailLength = lengthTo(e, to, shape->GetStoredLength());
                tail->SetLength(&tailLength);
                CEvent piece;
                if (piece.InitAsShape(tail)) {
                    piece.SetTime(tail->GetStart());
                    // Stored as given, without joining: the pieces keep the curve they cut.
                    if (InsertEventRaw(first + 1, &piece)) ++n;
                }
                CShapeEvent::SafeDelete(tail);
                // The insertion may have moved the records, so both pointers are fetched again
                // before the head is changed.
                ev = m_store->GetEventAt(first);
                shape = ev->GetShapeEvent();
            }
        }
        const CXTime headLength = lengthTo(from, s, shape->GetStoredLength());
        shape->SetLength(&headLength);
        shape->SetEndValue(v);
        // The shortened head stays, so it leaves the range to be removed.
        ++first;
        --n;
    }
    // This also meets the tail inserted above, which was counted into n. It already starts at
    // `to`, so its start does not change, but taking it out of the count here is what saves it
    // from RemoveEvents.
    if (n > 0 && SegmentSpan(first + n - 1, &s, &e) && e.GetRefTime() > toRef) {
        CEvent* ev = m_store->GetEventAt(first + n - 1);
        CShapeEvent* shape = ev->GetShapeEvent();
        double v = 0.0;
        if (ValueOn(*shape, s, e, to, &v) != S_OK) v = shape->GetStartValue();
        const CXTime rest = lengthTo(e, to, shape->GetStoredLength());
        ev->SetTime(relativeLike(to, shape->GetStart()));
        shape->SetStartValue(v);
        shape->SetLength(&rest);
        --n;
    }
    if (n > 0) RemoveEvents(first, n);
    MarkContentStale();
    return FindEventByTimeEx(from, FALSE, FALSE);
}

// ---- windows and store exchange ----

void CStream::FitEnvelopeWindow() {
    // Applies to shape streams that have an envelope target and are not of the kind
    // kEnvelopeStream; others keep their window.
    if (!IsShapeStream() || m_kind == kEnvelopeStream || !HasEnvelopeTarget()) return;
    CSeqContLock lock(this);
    CXTime zero(GetStart());
    if (zero.IsMusical()) zero.SetFixedTicks(0);
    else zero.SetSeconds(0.0);
    SetStart(zero);
    const CXTime oldOrigin(GetAbsoluteStart());
    if (!oldOrigin.IsZero()) {
        CXTime contentStart;
        GetContentStart(&contentStart);
        SetAbsOrigin(contentStart);
        if (!contentStart.IsZero()) OffsetEventTimes(oldOrigin.GetFixedTicks());
    }
    CXTime contentEnd;
    GetContentEnd(&contentEnd, 0, FALSE);
    // One tick more than the distance to the content end, so that the end itself lies inside the
    // window: content from 0 to 1920 gives a length of 1921.
    const LONGLONG length = contentEnd.GetFixedTicks() - GetAbsStart().GetFixedTicks() + 1;
    SetLength(CXTime(oldOrigin.PeekConverter(), length), 0);
}

// Swaps the event stores of two streams, with both locks held, and keeps the stores' lists of
// streams in step with the pointers. TRUE also comes back when there was nothing to swap.
BOOL CStream::ExchangeEvents(CStream* other) {
    if (!other || other == this || !m_store || !other->m_store) return TRUE;
    CSeqContLock lock(this);
    CSeqContLock otherLock(other);
    if (m_store == other->m_store) return TRUE;
    // Added before removed, so that neither store is left without a stream and deleted.
    m_store->AddStream(other);
    m_store->RemoveStream(this);
    other->m_store->AddStream(this);
    other->m_store->RemoveStream(other);
    CStreamImp* mine = m_store;
    m_store = other->m_store;
    other->m_store = mine;
    MarkContentStale();
    other->MarkContentStale();
    m_mixedKinds = other->m_mixedKinds = 2;
    // The windows depend on the content, so they are fitted after the swap. FitEnvelopeWindow
    // takes the stream's lock once more while it is held here, so that lock has to allow nesting.
    FitEnvelopeWindow();
    other->FitEnvelopeWindow();
    return TRUE;
}

// The last event that starts before the window end, or without inWindow the last one in the store;
// -1 when there is none.
LONG CStream::GetLastEventIndex(BOOL inWindow) {
    const LONG n = GetEventCount();
    if (!inWindow) return n - 1;
    const CXTime& ws = GetAbsStart();
    // The length is turned into ticks at the window start, because a length in seconds covers a
    // different number of ticks depending on the tempo there.
    const CXTime windowEnd(ws.PeekConverter(), ws.GetFixedTicks() + GetLength().GetFixedTicks(&ws));
    // Kept with the window end it was found for, so that a window change is seen as well.
    if (m_lastEventStale || m_lastEventWindowEnd != windowEnd.GetFixedTicks()) {
        LONG i = FindEventByTimeEx(windowEnd, TRUE, FALSE) - 1;
        while (i >= 0 && !AbsTimeOf(*m_store->GetEventAt(i)).IsBeforeRounded(windowEnd)) --i;
        m_lastEventIndex = i;
        m_lastEventWindowEnd = windowEnd.GetFixedTicks();
        m_lastEventStale = FALSE;
    }
    // The kept index is limited to the current count, so it cannot point past the end of the
    // store.
    return m_lastEventIndex < n ? m_lastEventIndex : n - 1;
}

// Gives the start of the last event, not its end, and falls back to the window start or the origin
// when there is no event. The return value is the caller's own pointer, null if that was null.
LONG* CStream::GetLastEventTicks(LONG* out, BOOL inWindow) {
    if (!out) return nullptr;
    const LONG i = GetLastEventIndex(inWindow);
    if (i >= 0 && i < GetEventCount()) *out = AbsTimeOf(*m_store->GetEventAt(i)).GetRoundedTicks();
    else *out = (inWindow ? GetAbsStart() : GetAbsoluteStart()).GetRoundedTicks();
    return out;
}

// ---- parameter defaults ----

namespace {

struct DefaultEntry {
    GUID type;
    double value;
};

// About 0.795, close to but not the same as the 0.79 given to types that are not in the table.
constexpr double kDefaultLevel = 101.0 / 127.0;

const DefaultEntry kDefaults[] = {
    {{0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, kDefaultLevel},
    {{0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, kDefaultLevel},
    {{0xf2e61c62, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, kDefaultLevel},
    {{0xb7bdd950, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, 0.5},
    {{0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, 0.5},
    {{0xf70b12d4, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}, 0.5},
    {{0x6e8d8b0f, 0x627b, 0x4ca0, {0x81, 0xde, 0xf6, 0x71, 0x2f, 0x34, 0x5d, 0x54}}, 0.5},
    {{0xb05ff56c, 0xc049, 0x4665, {0x8a, 0xdc, 0x57, 0x0b, 0xa3, 0x47, 0xd4, 0x9f}}, 0.5},
    {{0x27c8cb6b, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}}, 0.5},
    {{0xcfa692bd, 0x659f, 0x48d1, {0x8a, 0x4c, 0x71, 0x6b, 0x0b, 0x1e, 0x6a, 0x9b}}, 0.5},
    {{0xb49e23ae, 0x221f, 0x4531, {0x9a, 0x15, 0xdd, 0x63, 0x62, 0x11, 0xdf, 0x28}}, 0.5},
    {{0x825e90c9, 0x9f03, 0x4873, {0x85, 0xbf, 0x94, 0xab, 0xcd, 0x6d, 0x06, 0xd2}}, 0.5},
    {{0x638b2cda, 0x96fb, 0x412b, {0x81, 0xe0, 0xcb, 0x98, 0x98, 0xb6, 0xae, 0xbc}}, 0.5},
    {{0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}}, 0.5},
    {{0x0fcdc3b1, 0x07f6, 0x4820, {0xba, 0x83, 0xaf, 0xf8, 0x3e, 0xdc, 0xfc, 0x88}}, 0.25},
    {{0x33381fe0, 0x87fb, 0x4f44, {0x9c, 0x17, 0x3a, 0x60, 0x4e, 0x6e, 0x2a, 0x53}}, 0.25},
    {{0x3397148b, 0x64e8, 0x4f21, {0x83, 0x5e, 0xd1, 0xbc, 0x42, 0x8b, 0x65, 0x4e}}, 1.0},
    {{0x50ef9480, 0xcdbf, 0x4f40, {0xb2, 0x11, 0x9b, 0x22, 0x93, 0x8d, 0x6a, 0xda}}, 1.0},
    {{0xf3f0d3b7, 0xf075, 0x4ffb, {0x8f, 0xb1, 0x18, 0xae, 0x38, 0xe5, 0x3c, 0x0d}}, 0.0},
    {{0x897b6960, 0x9f58, 0x46b0, {0xa7, 0x5e, 0xc5, 0x3e, 0xf4, 0x43, 0x9d, 0x0f}}, 0.0},
};

// Its default depends on the parameter number: number 7 is a level, any other a centre.
constexpr GUID kNumberedParamType = {0xb7bdd95b, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

}  // namespace

HRESULT GetDefaultParamValue(const GUID& paramType, LONG paramNum, double* value) {
    if (!value) return E_POINTER;
    // The low 24 bits of the number decide, so 0x01000007 counts as 7 too. This type is settled
    // before the table is searched.
    if (paramType == kNumberedParamType) {
        *value = (static_cast<DWORD>(paramNum) & 0xFFFFFF) == 7 ? kDefaultLevel : 0.5;
        return S_OK;
    }
    *value = 0.79;
    for (const DefaultEntry& d : kDefaults) {
        if (d.type == paramType) {
            *value = d.value;
            break;
        }
    }
    // A type that the table does not list is no error: it gets 0.79 and S_OK, so a caller cannot
    // tell it from a listed one by the result code.
    return S_OK;
}
