// Putting events into a stream, replacing and removing them: absolute times in, stored relative
// to the origin in the start's domain, with envelope joining and window fitting on the normal
// path and a raw path while a bulk load runs.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "model/Event.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"
#include "platform/win/Sync.h"

namespace {

// Read for every event placed: a plain load, where an exchange made each one a locked write of
// a line all threads share.
std::atomic<LONG> g_bulkLoad{0};

// Neighbouring envelope values closer than this are made equal; a wider step stays a step.
constexpr double kJoinTolerance = 0.01;

double HeldEndValue(const CShapeEvent& s) { return s.GetCurve() == MP_CURVE_JUMP ? s.GetStartValue() : s.GetEndValue(); }

// The value to take over when two touching values are closer than the tolerance.
bool CloseButNotEqual(double a, double b) { return a != b && std::fabs(a - b) < kJoinTolerance; }

}  // namespace

void CStream::BeginBulkLoad() { g_bulkLoad.fetch_add(1); }
void CStream::EndBulkLoad() { g_bulkLoad.fetch_sub(1); }
BOOL CStream::IsBulkLoading() { return g_bulkLoad.load() > 0 ? TRUE : FALSE; }

// Loop remix objects are not built yet, so no stream is a loop clip.
BOOL CStream::IsLoopClipWithUnits() const { return (m_loopRemix && m_store && m_store->GetLoopUnitCount() > 0) ? TRUE : FALSE; }

// ---- placement ----

LONG CStream::PlaceEvent(LONG index, CEvent* ev) {
    if (!ev || !m_store || index < 0 || index > GetEventCount()) return 0;
    // Read only before anything here moves the origin; a moved origin keeps its converter.
    const CXTime& origin = GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    const BOOL raw = IsBulkLoading() || IsLoopClipWithUnits();
    ev->SetTimeConverter(conv);
    if (ev->IsMusicalTime() != GetStart().IsMusical()) ev->ConvertTimeLike(GetStart(), raw ? &origin : nullptr);
    if (raw) return InsertEventRaw(index, ev);
    DetachFromOtherProjects();

    if (CShapeEvent* shape = ev->GetShapeEvent(); shape && m_linkSuspend == 0 && !IsProjectBeingLoaded() && IsShapeStream()) {
        CommitEdit();
        const CXTime t = ev->GetTime(conv);
        CXTime length;
        ev->GetDurationTime(&length, conv, FALSE);
        CXTime end(t);
        end += length;
        // The erase tells where the segment now belongs; the caller's index was found before it.
        index = EraseEnvelopeRangeCore(t, end);
        if (index > 0) {
            CXTime ls, le;
            CShapeEvent* left = m_store->GetEventAt(index - 1)->GetShapeEvent();
            if (left && SegmentSpan(index - 1, &ls, &le) && le.IsEqual(t)) {
                if (CloseButNotEqual(shape->GetStartValue(), HeldEndValue(*left))) left->SetEndValue(shape->GetStartValue());
            }
        }
        if (index < GetEventCount()) {
            CXTime rs, re;
            CShapeEvent* right = m_store->GetEventAt(index)->GetShapeEvent();
            if (right && SegmentSpan(index, &rs, &re) && rs.IsEqual(end)) {
                if (CloseButNotEqual(HeldEndValue(*shape), right->GetStartValue()))
                    right->SetStartValue(HeldEndValue(*shape));
            }
        }
        // A segment without length is not stored, but a jump is a point and has none.
        if (t.IsEqual(end) && shape->GetCurve() != MP_CURVE_JUMP) return 1;
    }

    m_editMode = 2;
    if (GetEventCount() == 0) {
        const CXTime musicalZero(conv, 0);
        ev->ConvertTimeLike(musicalZero, nullptr);
        if (!ev->GetShapeEvent()) {
            if (GetStart().GetFixedTicks() == 0) SetAbsOrigin(ev->GetTime(conv));
        } else {
            ResetOriginFromContent(musicalZero);
        }
    }
    CEvent copy(*ev);
    // A copy short of memory lost its segment or audio: nothing to store.
    if ((ev->GetShapeEvent() && !copy.GetShapeEvent()) || (ev->GetAudEvent() && !copy.GetAudEvent())) return 0;
    FitEvent(&copy);
    const BOOL stored = m_store->InsertEvents(index, copy, 1, StoreQuiet());
    if (StoreQuiet()) MarkContentStale();
    if (stored) TellClipEnvelopeEdited();
    return stored ? 1 : 0;
}

namespace {

// Fixed ticks as a musical time value keeps them: wrapped to 48 bits.
LONGLONG Wrapped48(ULONGLONG fixed) { return xtime::Fixed(xtime::FromFixed(static_cast<LONGLONG>(fixed))); }

// For a record that is neither audio nor a shape, whose time is its own: read and written in
// place, as the record's getters and setters do, without a call per record of a long append.
ULONGLONG OwnRawTime(const CEvent& ev) {
    ULONGLONG raw;
    std::memcpy(&raw, ev.rawTime, sizeof raw);
    return raw;
}
void SetOwnFixed(CEvent& ev, LONGLONG fixed) {
    const ULONGLONG raw = xtime::FromFixed(fixed);
    std::memcpy(ev.rawTime, &raw, sizeof raw);
}
LONGLONG OwnTickLength(const CEvent& ev) {
    const BYTE kind = ev.GetKind();
    return kind == EventKind::NOTE || kind == EventKind::HAIRPIN
               ? xtime::Fixed(xtime::FromFixed(static_cast<LONGLONG>(ev.duration) * xtime::kFixedPerTick))
               : 0;
}

}  // namespace

BOOL CStream::FitMusicalEvent(CEvent* ev, bool growWindows) {
    LONGLONG length = 0;
    const ULONGLONG raw = ev->GetRawTime();
    if (!GetStart().IsMusical() || !xtime::IsMusical(raw) || ev->GetShapeEvent() || ev->GetKind() == EventKind::SHAPE ||
        !ev->GetTickDuration(&length))
        return FALSE;
    const LONGLONG abs = xtime::Fixed(raw);
    LONGLONG rel = Wrapped48(static_cast<ULONGLONG>(abs) - static_cast<ULONGLONG>(GetAbsoluteStart().GetFixedTicks()));
    if (rel < 0 && !IsShapeStream()) {
        MoveOrigin(CXTime(GetAbsoluteStart().PeekConverter(), abs));
        rel = Wrapped48(static_cast<ULONGLONG>(abs) - static_cast<ULONGLONG>(GetAbsoluteStart().GetFixedTicks()));
    }
    ev->SetFixedTicks(rel);
    if (IsClipEnvelope() || !growWindows) return TRUE;
    GrowWindowsTo(GetAbsoluteStart().PeekConverter(), abs,
                  Wrapped48(static_cast<ULONGLONG>(abs) + static_cast<ULONGLONG>(length)));
    return TRUE;
}

void CStream::FitEvent(CEvent* ev, bool growWindows) {
    if (!ev || FitMusicalEvent(ev, growWindows)) return;
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    const CXTime abs = ev->GetTime(conv);
    const BOOL musical = GetStart().IsMusical();
    auto relative = [&](const CXTime& o) {
        if (musical) return CXTime(conv, abs.GetFixedTicks() - o.GetFixedTicks());
        CXTime r;
        r.SetConverter(conv);
        r.SetSeconds(0.0);
        r.SetSamples(abs.GetSamples() - o.GetSamples());
        return r;
    };
    CXTime rel = relative(origin);
    if (rel.IsNegative() && !IsShapeStream() && !ev->GetShapeEvent()) {
        MoveOrigin(abs);
        rel = relative(GetAbsoluteStart());
    }
    ev->SetTime(rel);
    if (IsClipEnvelope() || !growWindows) return;

    CXTime d;
    ev->GetDurationTime(&d, conv, FALSE);
    CXTime endTime(abs);
    endTime += d;
    GrowWindowsTo(conv, abs.GetFixedTicks(), endTime.GetFixedTicks());
}

void CStream::GrowWindowsTo(ITimeConvert* conv, LONGLONG evStart, LONGLONG evEnd) {
    if (evEnd <= evStart) evEnd = evStart == LLONG_MAX ? evStart : evStart + 1;
    if (m_fitHold > 0) {
        m_fitStart = m_fitPending ? std::min(m_fitStart, evStart) : evStart;
        m_fitEnd = m_fitPending ? std::max(m_fitEnd, evEnd) : evEnd;
        m_fitPending = true;
        return;
    }
    FitWindowTo(conv, evStart, evEnd);
}

void CStream::HoldWindowFit() { ++m_fitHold; }

void CStream::ReleaseWindowFit() {
    if (m_fitHold <= 0 || --m_fitHold > 0 || !m_fitPending) return;
    m_fitPending = false;
    CSeqContLock lock(this);
    if (m_store) FitWindowTo(GetAbsoluteStart().PeekConverter(), m_fitStart, m_fitEnd);
}

// Every stream of the store reaches to evEnd and starts no later than evStart.
void CStream::FitWindowTo(ITimeConvert* conv, LONGLONG evStart, LONGLONG evEnd) {
    CSet<CStream*>& streams = m_store->GetStreams();
    for (int k = 0; k < streams.GetCount(); ++k) {
        CStream* s = streams.GetAt(k);
        const LONGLONG sStart = s->GetAbsStart().GetFixedTicks();
        if (s->GetAbsEnd().GetFixedTicks() < evEnd) s->SetLength(CXTime(conv, HeldDifference(evEnd, sStart)), 0);
        if (evStart < sStart) {
            s->SetAbsoluteContentStart(CXTime(conv, evStart));
        } else if (!s->IsProjectBeingLoaded()) {
            const CXTime start(s->GetStart());
            s->SetStart(start);
        }
    }
}

void CStream::DeleteRange(const CXTime& from, const CXTime& to, LONG* trackedIndex, BOOL keepTracked) {
    const LONG a = FindEventByTimeEx(from, FALSE, FALSE);
    const LONG b = FindEventByTimeEx(to, FALSE, FALSE);
    for (LONG i = b - 1; i >= a; --i) {
        // The record being replaced is not one of those the new one displaces.
        if (keepTracked && trackedIndex && i == *trackedIndex) continue;
        RemoveEvents(i, 1);
        if (trackedIndex && i < *trackedIndex) --*trackedIndex;
    }
}

void CStream::DeleteEventsInRange(const CXTime& from, const CXTime& to, LONG* trackedIndex) {
    CSeqContLock lock(this);
    DeleteRange(from, to, trackedIndex, FALSE);
}

// The events in the parts of ev's span that lie outside the window make way for it.
void CStream::DeleteOutsideWindow(CEvent* ev, LONG* index, BOOL keepIndexed) {
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    const CXTime ws(GetAbsStart());
    const CXTime we(GetAbsEnd());
    const CXTime es = ev->GetTime(conv);
    CXTime d;
    ev->GetDurationTime(&d, conv, FALSE);
    CXTime ee(es);
    ee += d;
    if (we.IsBeforeRounded(ee)) DeleteRange(we, ee, index, keepIndexed);
    if (es.IsBeforeRounded(ws)) DeleteRange(es, ws, index, keepIndexed);
}

HRESULT CStream::AddEvent(LONG index, CEvent* ev, LONG mode) {
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    if (!ev) return E_POINTER;
    if (!m_store) return E_UNEXPECTED;
    CSeqContLock lock(this);
    if (index < 0 || index > GetEventCount()) return E_INVALIDARG;
    LONG stored = 0;
    if (mode == 2) {
        stored = InsertEventRaw(index, ev);
    } else {
        if (mode == 1) DeleteOutsideWindow(ev, &index, FALSE);
        stored = PlaceEvent(index, ev);
    }
    return stored ? S_OK : E_FAIL;
}

LONG CStream::ReplaceEventAt(LONG index, CEvent* ev) {
    if (!ev || !m_store || index < 0 || index >= GetEventCount()) return 0;
    // Read only before anything here moves the origin.
    const CXTime& origin = GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    const BOOL raw = IsBulkLoading();
    ev->SetTimeConverter(conv);
    if (ev->IsMusicalTime() != GetStart().IsMusical()) ev->ConvertTimeLike(GetStart(), raw ? &origin : nullptr);
    if (raw) return ReplaceEventRaw(index, ev);
    if (IsShapeStream()) {
        // Through removal and placement, so that the new segment joins its neighbours.
        RemoveEvents(index, 1);
        return PlaceEvent(index, ev);
    }
    DetachFromOtherProjects();
    m_editMode = 2;
    CEvent copy(*ev);
    // A record that keeps its place and length (a new pitch, velocity or value) asks no window
    // to grow: linked pieces of one store each keep the stretch they show.
    CEvent before;
    CXTime beforeLength, afterLength;
    const bool placed = GetAbsoluteEvent(&before, index) != nullptr;
    if (placed) {
        before.GetDurationTime(&beforeLength, conv, FALSE);
        copy.GetDurationTime(&afterLength, conv, FALSE);
    }
    const bool samePlace = placed && before.GetTime(conv).IsEqual(copy.GetTime(conv)) && beforeLength.IsEqual(afterLength);
    FitEvent(&copy, !samePlace);
    const BOOL quiet = StoreQuiet();
    m_store->ReplaceEventAt(index, copy, quiet);
    if (quiet) MarkContentStale();
    TellClipEnvelopeEdited();
    return 1;
}

LONG CStream::AppendEventsInOrder(CEvent* events, LONG n, const DWORD* placed) {
    if (!events || n <= 0 || !m_store) return 0;
    LONG done = 0;
    // The first event of an empty stream sets its origin: placed as it was recorded, then closed.
    if (GetEventCount() == 0) {
        const DWORD length = events[0].duration;
        const bool reopened = placed && events[0].GetKind() == EventKind::NOTE && placed[0] != length;
        if (reopened) events[0].SetDuration(placed[0]);
        if (!PlaceEvent(0, &events[0])) return 0;
        if (reopened) {
            LONGLONG abs = 0;
            GetEventAt(0, &abs);
            if (!SetNoteEnd(0, LONG(abs / xtime::kFixedPerTick) + LONG(length))) {
                CEvent note;
                GetAbsoluteEvent(&note, 0);
                note.SetDuration(length);
                ReplaceEventAt(0, &note);
            }
        }
        done = 1;
        if (n == 1) return 1;
    }
    const CXTime& origin = GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    const LONGLONG originFixed = origin.GetFixedTicks();
    bool bulk = !IsBulkLoading() && !IsLoopClipWithUnits() && !IsShapeStream() && !IsClipEnvelope() &&
                GetStart().IsMusical();
    for (LONG i = done; bulk && i < n; ++i) {
        const CEvent& ev = events[i];
        const ULONGLONG raw = OwnRawTime(ev);
        bulk = ev.kind != EventKind::SHAPE && ev.kind != EventKind::WAVE && xtime::IsMusical(raw) &&
               xtime::Fixed(raw) >= originFixed;
    }
    if (!bulk) {
        for (LONG i = done; i < n; ++i) done += PlaceEvent(GetEventCount(), &events[i]) ? 1 : 0;
        return done;
    }
    DetachFromOtherProjects();
    m_editMode = 2;
    // The times relative to the origin and the span the windows must reach, in one sweep.
    LONGLONG fitStart = LLONG_MAX, fitEnd = LLONG_MIN;
    for (LONG i = done; i < n; ++i) {
        CEvent& ev = events[i];
        const LONGLONG length = OwnTickLength(ev);
        const LONGLONG abs = xtime::Fixed(OwnRawTime(ev));
        LONGLONG end = Wrapped48(static_cast<ULONGLONG>(abs) + static_cast<ULONGLONG>(length));
        if (end <= abs) end = abs == LLONG_MAX ? abs : abs + 1;
        fitStart = std::min(fitStart, abs);
        fitEnd = std::max(fitEnd, end);
        if (placed && placed[i] != ev.duration && ev.GetKind() == EventKind::NOTE) {
            LONGLONG reach = Wrapped48(static_cast<ULONGLONG>(abs) + static_cast<ULONGLONG>(placed[i]) *
                                                                       static_cast<ULONGLONG>(xtime::kFixedPerTick));
            if (reach <= abs) reach = abs == LLONG_MAX ? abs : abs + 1;
            fitEnd = std::max(fitEnd, reach);
        }
        SetOwnFixed(ev, Wrapped48(static_cast<ULONGLONG>(abs) - static_cast<ULONGLONG>(originFixed)));
    }
    if (!m_store->AppendEvents(events + done, n - done, StoreQuiet())) return done;
    GrowWindowsTo(conv, fitStart, fitEnd);
    if (StoreQuiet()) MarkContentStale();
    TellClipEnvelopeEdited();
    return n;
}

CEvent* CStream::OpenAppendRoom(LONG n, LONGLONG* origin) {
    if (!m_store || n <= 0 || GetEventCount() == 0 || IsBulkLoading() || IsLoopClipWithUnits() || IsShapeStream() ||
        IsClipEnvelope() || !GetStart().IsMusical())
        return nullptr;
    DetachFromOtherProjects();
    CEvent* room = m_store->TailRoom(n);
    if (!room) return nullptr;
    m_editMode = 2;
    if (origin) *origin = GetAbsoluteStart().GetFixedTicks();
    return room;
}

void CStream::CloseAppendRoom(LONG n, LONG controllers, LONGLONG fitStart, LONGLONG fitEnd) {
    if (!m_store || n <= 0) return;
    m_store->CountInTail(n, controllers, StoreQuiet());
    GrowWindowsTo(GetAbsoluteStart().PeekConverter(), fitStart, fitEnd);
    if (StoreQuiet()) MarkContentStale();
    TellClipEnvelopeEdited();
}

BOOL CStream::SetNoteEnd(LONG index, LONG endTicks) {
    if (!m_store || index < 0 || index >= GetEventCount() || IsBulkLoading() || IsShapeStream() || !GetStart().IsMusical())
        return FALSE;
    LONGLONG abs = 0;
    CEvent* ev = GetEventAt(index, &abs);
    if (!ev || ev->GetKind() != EventKind::NOTE || !xtime::IsMusical(ev->GetRawTime())) return FALSE;
    DetachFromOtherProjects();
    m_editMode = 2;
    const LONGLONG length = LONGLONG(endTicks) - abs / xtime::kFixedPerTick;
    ev->SetDuration(static_cast<DWORD>(length < 1 ? 0 : length));
    if (!IsClipEnvelope())
        GrowWindowsTo(GetAbsoluteStart().PeekConverter(), abs,
                      Wrapped48(static_cast<ULONGLONG>(abs) +
                                static_cast<ULONGLONG>(LONGLONG(ev->GetDurationTicks()) * xtime::kFixedPerTick)));
    m_store->TellReplaced(index);
    TellClipEnvelopeEdited();
    return TRUE;
}

HRESULT CStream::ReplaceEvent(LONG index, CEvent* ev, LONG mode) {
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    if (!ev) return E_POINTER;
    if (!m_store) return E_UNEXPECTED;
    CSeqContLock lock(this);
    if (index < 0 || index >= GetEventCount()) return E_INVALIDARG;
    LONG done = 0;
    if (mode == 2) {
        done = ReplaceEventRaw(index, ev);
    } else {
        if (mode == 1) DeleteOutsideWindow(ev, &index, TRUE);
        done = ReplaceEventAt(index, ev);
    }
    // A replacement that could not store its record is reported, not passed off as done.
    return done ? S_OK : E_FAIL;
}

LONG CStream::InsertEventRaw(LONG index, CEvent* ev) {
    if (!ev || !m_store || index < 0 || index > GetEventCount()) return 0;
    ev->SetTimeConverter(GetAbsoluteStart().PeekConverter());
    DetachFromOtherProjects();
    m_editMode = 2;
    const BOOL stored = m_store->InsertEvents(index, *ev, 1, StoreQuiet());
    if (StoreQuiet()) MarkContentStale();
    if (stored) TellClipEnvelopeEdited();
    return stored ? 1 : 0;
}

LONG CStream::ReplaceEventRaw(LONG index, CEvent* ev) {
    if (!ev || !m_store || index < 0 || index >= GetEventCount()) return 0;
    ev->SetTimeConverter(GetAbsoluteStart().PeekConverter());
    DetachFromOtherProjects();
    m_editMode = 2;
    m_store->ReplaceEventAt(index, *ev, StoreQuiet());
    if (StoreQuiet()) MarkContentStale();
    TellClipEnvelopeEdited();
    return 1;
}

// ---- removal ----

void CStream::RemoveEvents(LONG index, LONG count) {
    if (!m_store) return;
    CSeqContLock lock(this);
    if (index < 0 || count <= 0 || count > GetEventCount() - index) return;
    DetachFromOtherProjects();
    m_store->RemoveEvents(index, count, StoreQuiet());
    if (StoreQuiet()) MarkContentStale();
    TellClipEnvelopeEdited();
    if (IsTrackEnvelope()) {
        const CXTime length(GetLength());
        SetLength(length, 0);
    }
}

void CStream::RemoveEventsAt(const LONG* indexes, LONG n) {
    if (!m_store || !indexes || n <= 0) return;
    CSeqContLock lock(this);
    DetachFromOtherProjects();
    m_store->RemoveEventsAt(indexes, n, StoreQuiet());
    if (StoreQuiet()) MarkContentStale();
    TellClipEnvelopeEdited();
    if (IsTrackEnvelope()) {
        const CXTime length(GetLength());
        SetLength(length, 0);
    }
}

LONG CStream::RemoveAllEvents() {
    if (!m_store) return 0;
    CSeqContLock lock(this);
    DetachFromOtherProjects();
    m_store->RemoveAllEvents(StoreQuiet());
    MarkContentStale();
    TellClipEnvelopeEdited();
    return 0;
}

// ---- sharing across projects, order, moves ----

void CStream::DetachFromOtherProjects() {
    if (!m_store) return;
    CSet<CStream*>& streams = m_store->GetStreams();
    // A store of this stream alone has no other project's stream to leave (the project lookup
    // costs more than the placement it guards).
    if (streams.GetCount() == 0 || (streams.GetCount() == 1 && streams.GetAt(0) == this)) return;
    CSeq* project = GetProject();
    // Nothing is gathered (nor allocated: a recording's input thread places events here) unless a
    // stream of another project shares the store.
    BOOL foreign = FALSE;
    for (int k = 0; k < streams.GetCount() && !foreign; ++k) foreign = streams.GetAt(k)->GetProject() != project;
    if (!foreign) return;
    FWArray<CStream*> mine(16);
    for (int k = 0; k < streams.GetCount(); ++k) {
        CStream* s = streams.GetAt(k);
        if (s->GetProject() == project && !mine.InsertAt(mine.GetCount(), s)) return;
    }
    if (mine.IsEmpty()) return;
    CStreamImp* shared = m_store;
    CStreamImp* copy = nullptr;
    if (!shared->CloneFor(mine.GetAt(0), &copy)) return;  // refused: edits reach every sharer
    for (int i = mine.GetCount() - 1; i >= 0; --i) {
        CStream* s = mine.GetAt(i);
        if (i > 0) copy->AddStream(s);
        s->m_store = copy;
        shared->RemoveStream(s);
        s->MarkContentStale();
        s->m_mixedKinds = 2;
    }
}

void CStream::HoldSegmentLinks() { InterlockedIncrement(&m_linkSuspend); }

void CStream::ReleaseSegmentLinks() {
    if (InterlockedDecrement(&m_linkSuspend) == 0 && m_envelopeTellPending) TellClipEnvelopeEdited();
}

void CStream::CommitEdit() {
    if (!m_store) return;
    CSeqContLock lock(this);
    DetachFromOtherProjects();
    if (IsShapeStream()) m_store->SetTimeBase(GetAbsoluteStart());
    else m_store->ShellSort(GetAbsoluteStart());
    TellClipEnvelopeEdited();
}

void CStream::ShiftEventsFrom(LONGLONG time, LONGLONG delta) {
    if (!m_store) return;
    CSeqContLock lock(this);
    const CXTime origin(GetAbsoluteStart());
    const LONGLONG originFixed = origin.GetFixedTicks();
    if (time <= originFixed && !IsTrackEnvelope()) {
        SetAbsOrigin(CXTime(origin.PeekConverter(), time + delta));
    } else {
        DetachFromOtherProjects();
        m_store->ShiftEventsFrom(GetAbsoluteStart(), time - originFixed, delta);
    }
    m_changed1 = m_changed2 = TRUE;
    TellClipEnvelopeEdited();
}
