#include "model/StreamImp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BulkMemory.h"
#include "foundation/persist/PersistArchive.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/TimeInterfaces.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/Errors.h"

namespace {

constexpr HRESULT E_STORE_VERSION = MAKE_HRESULT(1, 0xCA2, 8);
// The smallest stored record: the eight time bytes and the kind byte.
constexpr ULONGLONG kMinStoredEvent = 9;
// Without a converter, seconds still order among themselves (as at 120 beats per minute).
constexpr double kFallbackFixedPerSecond = 2.0 * 960.0 * 65536.0;

void ZeroRecords(CEvent* records, LONG n) {
    if (n > 0) ZeroEventArray(records, static_cast<size_t>(n));
}

void MoveRecords(CEvent* to, const CEvent* from, LONG n) {
    if (n > 0) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), static_cast<size_t>(n) * sizeof(CEvent));
}

void SwapRecords(CEvent* a, CEvent* b) {
    alignas(CEvent) unsigned char scratch[sizeof(CEvent)];
    std::memcpy(scratch, static_cast<void*>(a), sizeof(CEvent));
    std::memcpy(static_cast<void*>(a), static_cast<void*>(b), sizeof(CEvent));
    std::memcpy(static_cast<void*>(b), scratch, sizeof(CEvent));
}

LONGLONG RoundToTicks(LONGLONG fixed) { return (fixed >> 16) + ((fixed >> 15) & 1); }

// Identity -> store, one table per kind of load; and, while a save runs, store -> identity.
struct Registries {
    CPtrToPtrDict loaded[2]{CPtrToPtrDict(16), CPtrToPtrDict(16)};
    CPtrToPtrDict saved{16};
    DWORD nextSaveIdentity = 1;
    struct Session {
        const void* stream = nullptr;
        ULONGLONG position = 0;
    } save, load;
};

Registries& Reg() {
    static Registries r;
    return r;
}

void ForgetInTable(CPtrToPtrDict& table, FWCELL value, bool byValue) {
    for (int i = table.GetCount() - 1; i >= 0; --i) {
        if ((byValue ? table.GetValueAt(i) : table.GetKeyAt(i)) == value) table.RemoveAt(i);
    }
}

}  // namespace

// ---- construction and lifetime ----

CStreamImp::CStreamImp()
    : m_streams(16), m_count(0), m_capacity(0), m_keepAlloc(FALSE), m_events(nullptr), m_audioCount(0),
      m_controllerCount(0), m_cursor(-1), m_cursor2(-1), m_loopUnits(0), m_offlineAudio(0) {}

CStreamImp::~CStreamImp() { Destroy(); }

void CStreamImp::Destroy() {
    if (m_count > 0) RemoveAllEvents(FALSE);
    bulkmem::Free(m_events);
    m_events = nullptr;
    m_capacity = 0;
    m_timeBase.SetConverter(nullptr);
    // A store deleted while a load or save runs must not be found again by its identity.
    Registries& r = Reg();
    const FWCELL self = reinterpret_cast<FWCELL>(this);
    ForgetInTable(r.loaded[0], self, true);
    ForgetInTable(r.loaded[1], self, true);
    ForgetInTable(r.saved, self, false);
}

CStreamImp* CStreamImp::NewWithRecords(CStream* owner, LONG capacity) {
    CStreamImp* store = new (std::nothrow) CStreamImp;
    if (!store) return nullptr;
    store->m_events = static_cast<CEvent*>(std::malloc(static_cast<size_t>(capacity) * sizeof(CEvent)));
    if (!store->m_events || !store->m_streams.Add(owner, TRUE)) {
        delete store;
        return nullptr;
    }
    ZeroRecords(store->m_events, capacity);
    store->m_capacity = capacity;
    return store;
}

CStreamImp* CStreamImp::Create(CStream* owner, LONG reserve) {
    if (reserve < 0 || reserve >= kMaxCount) return nullptr;
    CStreamImp* store = NewWithRecords(owner, ((reserve + kBlock) / kBlock) * kBlock);
    if (store) store->m_loopUnits = 1;
    return store;
}

BOOL CStreamImp::CloneFor(CStream* stream, CStreamImp** out, LONG first) {
    if (!out || m_keepAlloc || first < 0 || first > m_count) return FALSE;
    *out = nullptr;
    const LONG count = m_count - first;
    const LONG capacity = first == 0 && m_capacity > m_count ? m_capacity : ((count + kBlock) / kBlock) * kBlock;
    CStreamImp* copy = NewWithRecords(stream, capacity);
    if (!copy) return FALSE;
    copy->m_name = m_name;
    copy->m_cursor = m_cursor;
    copy->m_cursor2 = m_cursor2;
    copy->m_loopUnits = m_loopUnits;
    copy->m_keepAlloc = m_keepAlloc;
    const BOOL quiet = stream && stream->GetStreamKind() == 2;
    LONG offline = 0;
    for (LONG i = 0; i < count; ++i) {
        ++copy->m_count;
        copy->ReplaceEventAt(i, m_events[first + i], quiet);
        if (m_events[first + i].GetKind() == EventKind::WAVE && !m_events[first + i].GetAudEvent()) ++offline;
    }
    copy->m_offlineAudio = first == 0 ? m_offlineAudio : offline;
    *out = copy;
    return TRUE;
}

BOOL CStreamImp::AddStream(CStream* s) {
    if (!s || !m_streams.Add(s, TRUE)) return FALSE;
    if (m_audioCount > 0) {
        if (CSeqAudBridge* bridge = s->GetAudioBridge()) {
            for (LONG i = 0; i < m_count; ++i)
                if (m_events[i].GetKind() == EventKind::WAVE) bridge->AddAudioEvent(s, &m_events[i]);
        }
    }
    return TRUE;
}

BOOL CStreamImp::RemoveStream(CStream* s) {
    if (m_streams.GetCount() > 1) {
        if (m_streams.Remove(s) && m_audioCount > 0) {
            if (CSeqAudBridge* bridge = s->GetAudioBridge()) {
                for (LONG i = 0; i < m_count; ++i)
                    if (m_events[i].GetKind() == EventKind::WAVE) bridge->RemoveAudioEvent(s, &m_events[i]);
            }
        }
        return TRUE;
    }
    RemoveAllEvents(FALSE);
    if (m_streams.Remove(s)) delete this;
    return FALSE;
}

void CStreamImp::ExchangeStreams(CStream* a, CStreamImp* other, CStream* b) {
    if (!other || other == this) return;
    m_streams.Remove(a);
    m_streams.Add(b, FALSE);
    other->m_streams.Remove(b);
    other->m_streams.Add(a, FALSE);
}

// ---- size ----

BOOL CStreamImp::SetCount(LONG n) {
    if (n < 0 || n >= kMaxCount) return FALSE;
    LONG want = ((n + kBlock) / kBlock) * kBlock;
    // Records dropped by a direct shrink give up their payloads; the tail stays zeroed.
    if (n < m_count) {
        for (LONG i = n; i < m_count; ++i) m_events[i].ReleasePayload();
        ShrinkTo(n);
        return TRUE;
    }
    if (want == m_capacity || (want < m_capacity && KeepsRoom(want))) {
        m_count = n;
        return TRUE;
    }
    // Growth is by half the room at least (whole blocks), so that appends one by one copy each
    // record a bounded number of times.
    if (want > m_capacity && m_count > 0) {
        const LONGLONG grown = ((LONGLONG(m_capacity) + m_capacity / 2 + kBlock - 1) / kBlock) * kBlock;
        if (grown > want) want = LONG(std::min<LONGLONG>(grown, kMaxCount));
    }
    if (!m_events || (m_count == 0 && want > m_capacity)) {
        // A first block, or a larger one for a store with no records (a load's), comes zeroed as
        // fresh pages, huge ones where the system has them: never written twice, nothing copied.
        void* fresh = bulkmem::Allocate(static_cast<size_t>(want) * sizeof(CEvent));
        if (!fresh) return FALSE;
        bulkmem::Free(m_events);
        m_events = static_cast<CEvent*>(fresh);
        m_count = n;
        m_capacity = want;
        return TRUE;
    }
    void* grown = bulkmem::Resize(static_cast<void*>(m_events), static_cast<size_t>(want) * sizeof(CEvent));
    if (!grown) return FALSE;
    m_events = static_cast<CEvent*>(grown);
    if (want > m_capacity) ZeroRecords(m_events + m_capacity, want - m_capacity);
    m_count = n;
    m_capacity = want;
    return TRUE;
}

BOOL CStreamImp::KeepsRoom(LONG want) const {
    // The room kept: what the records fit in until they shrink below half of it, so that appends
    // and removals about one size move nothing.
    return m_keepAlloc || want > m_capacity / 2;
}

void CStreamImp::ShrinkTo(LONG n) {
    const LONG want = ((n + kBlock) / kBlock) * kBlock;
    if (want >= m_capacity || KeepsRoom(want)) {
        ZeroRecords(m_events + n, m_count - n);
        m_count = n;
        return;
    }
    // Only what the smaller room takes along is cleared: the rest of the block goes back whole,
    // so a large store emptied at close is not written over first.
    ZeroRecords(m_events + n, std::min(m_count, want) - n);
    void* smaller = bulkmem::Resize(static_cast<void*>(m_events), static_cast<size_t>(want) * sizeof(CEvent));
    if (!smaller) {
        // No smaller block to be had: the room stays, and its whole tail is cleared after all.
        ZeroRecords(m_events + want, m_count - want);
        m_count = n;
        return;
    }
    m_events = static_cast<CEvent*>(smaller);
    m_capacity = want;
    m_count = n;
}

void CStreamImp::SetKeepAllocation(BOOL keep) {
    m_keepAlloc = keep ? TRUE : FALSE;
    if (!m_keepAlloc) SetCount(m_count);
}

// ---- notifications ----

void CStreamImp::TellInserted(LONG index, LONG n) {
    for (int k = 0; k < m_streams.GetCount(); ++k) {
        CStream* s = m_streams.GetAt(k);
        if (CTrack* track = s->GetTrack()) track->InvalidateEventCount();
        s->OnEventsInserted(index, n);
    }
}

void CStreamImp::TellRemoved(LONG first, LONG n) {
    for (int k = 0; k < m_streams.GetCount(); ++k) {
        CStream* s = m_streams.GetAt(k);
        if (CTrack* track = s->GetTrack()) track->InvalidateEventCount();
        s->OnEventsRemoved(first, n);
    }
}

void CStreamImp::TellReplaced(LONG i) {
    for (int k = 0; k < m_streams.GetCount(); ++k) m_streams.GetAt(k)->OnEventReplaced(i);
}

void CStreamImp::TellSwapped(LONG a, LONG b) {
    for (int k = 0; k < m_streams.GetCount(); ++k) m_streams.GetAt(k)->OnEventsSwapped(a, b);
}

void CStreamImp::NotifyCleared(LONG arg) {
    for (int k = 0; k < m_streams.GetCount(); ++k) m_streams.GetAt(k)->OnStreamCleared(arg);
}

void CStreamImp::MarkStreamsStale() {
    for (int k = 0; k < m_streams.GetCount(); ++k) m_streams.GetAt(k)->MarkContentStale();
}

void CStreamImp::RegisterAudio(LONG i) {
    for (int k = 0; k < m_streams.GetCount(); ++k) {
        CStream* s = m_streams.GetAt(k);
        if (CSeqAudBridge* bridge = s->GetAudioBridge()) bridge->AddAudioEvent(s, &m_events[i]);
    }
}

void CStreamImp::UnregisterAudio(LONG i) {
    for (int k = 0; k < m_streams.GetCount(); ++k) {
        CStream* s = m_streams.GetAt(k);
        if (CSeqAudBridge* bridge = s->GetAudioBridge()) bridge->RemoveAudioEvent(s, &m_events[i]);
    }
}

// ---- writing records ----

BOOL CStreamImp::InsertEvents(LONG index, const CEvent& ev, LONG n, BOOL quiet) {
    if (n <= 0) return n == 0;
    const LONG old = m_count;
    if (n > kMaxCount - old || !SetCount(old + n)) return FALSE;
    if (index != old) MoveRecords(m_events + index + n, m_events + index, old - index);
    const bool audio = ev.GetKind() == EventKind::WAVE;
    const bool controller = !audio && IsControllerKind(ev.kind);
    for (LONG i = index; i < index + n; ++i) {
        ZeroRecords(m_events + i, 1);
        m_events[i] = ev;
        m_events[i].flags = 1;
        // A segment or audio event whose copy ran short of memory would be stored empty: nothing
        // is inserted then.
        if ((ev.GetShapeEvent() && !m_events[i].GetShapeEvent()) || (ev.GetAudEvent() && !m_events[i].GetAudEvent())) {
            for (LONG j = index; j <= i; ++j) m_events[j].ReleasePayload();
            MoveRecords(m_events + index, m_events + index + n, old - index);
            ZeroRecords(m_events + old, n);
            SetCount(old);
            return FALSE;
        }
    }
    for (LONG i = index; i < index + n; ++i) {
        if (audio) {
            ++m_audioCount;
            RegisterAudio(i);
        } else if (controller) {
            ++m_controllerCount;
        }
    }
    if (!quiet) TellInserted(index, n);
    return TRUE;
}

BOOL CStreamImp::AppendEvents(const CEvent* events, LONG n, BOOL quiet) {
    if (n <= 0) return n == 0;
    const LONG old = m_count;
    if (n > kMaxCount - old || !SetCount(old + n)) return FALSE;
    for (LONG i = 0; i < n; ++i) {
        const CEvent& ev = events[i];
        CEvent& slot = m_events[old + i];
        // A record that owns nothing is its bytes: copied whole, with no copy of a payload to make.
        if (!CEvent::KindHasPayload(ev.kind) || !CEvent::KindOwnsMemory(ev.GetKind())) {
            std::memcpy(static_cast<void*>(&slot), &ev, sizeof(CEvent));
            slot.flags = 1;
            continue;
        }
        ZeroRecords(&slot, 1);
        slot = ev;
        slot.flags = 1;
        if ((ev.GetShapeEvent() && !slot.GetShapeEvent()) || (ev.GetAudEvent() && !slot.GetAudEvent())) {
            for (LONG j = old; j <= old + i; ++j) m_events[j].ReleasePayload();
            ZeroRecords(m_events + old, n);
            SetCount(old);
            return FALSE;
        }
    }
    for (LONG i = old; i < old + n; ++i) {
        if (m_events[i].GetKind() == EventKind::WAVE) {
            ++m_audioCount;
            RegisterAudio(i);
        } else if (IsControllerKind(m_events[i].kind)) {
            ++m_controllerCount;
        }
    }
    if (!quiet) TellInserted(old, n);
    return TRUE;
}

CEvent* CStreamImp::TailRoom(LONG n) {
    const LONG old = m_count;
    if (n < 0 || n > kMaxCount - old - 1) return nullptr;
    if (m_capacity - old >= n) return m_events + old;
    // Grown as an append of n would grow it; the records past the count stay zeroed.
    if (!SetCount(old + n)) return nullptr;
    m_count = old;
    return m_events + old;
}

void CStreamImp::CountInTail(LONG n, LONG controllers, BOOL quiet) {
    if (n <= 0) return;
    const LONG old = m_count;
    m_count = old + n;
    m_controllerCount += controllers;
    if (!quiet) TellInserted(old, n);
}

BOOL CStreamImp::AppendEvent(const CEvent& ev) {
    if (!SetCount(m_count + 1)) return FALSE;
    const LONG last = m_count - 1;
    AssignEventAt(last, ev);
    // Counted and registered like any insert, so that the counters and the bridge stay in step
    // with the removals that follow.
    if (ev.GetKind() == EventKind::WAVE) {
        ++m_audioCount;
        RegisterAudio(last);
    } else if (IsControllerKind(ev.kind)) {
        ++m_controllerCount;
    }
    TellInserted(last, 1);
    return TRUE;
}

void CStreamImp::AssignEventAt(LONG i, const CEvent& ev) {
    m_events[i] = ev;
    m_events[i].flags = 1;
}

void CStreamImp::UncountEventAt(LONG i, BOOL quiet) {
    if (quiet) return;
    if (m_events[i].GetKind() == EventKind::WAVE) {
        --m_audioCount;
        UnregisterAudio(i);
    } else if (IsControllerKind(m_events[i].kind)) {
        --m_controllerCount;
    }
}

void CStreamImp::CountEventAt(LONG i, BOOL quiet) {
    if (quiet) return;
    if (m_events[i].GetKind() == EventKind::WAVE) {
        ++m_audioCount;
        RegisterAudio(i);
    } else if (IsControllerKind(m_events[i].kind)) {
        ++m_controllerCount;
    }
    for (int k = 0; k < m_streams.GetCount(); ++k) m_streams.GetAt(k)->BindEnvelopeTarget(i);
}

void CStreamImp::ReplaceEventAt(LONG i, const CEvent& ev, BOOL quiet) {
    UncountEventAt(i, quiet);
    AssignEventAt(i, ev);
    CountEventAt(i, quiet);
    TellReplaced(i);
}

// ---- removing records ----

void CStreamImp::DropVacated(LONG n) {
    // They hold copies of moved pointers: cleared (never released) where the room kept holds them.
    ShrinkTo(m_count - n);
}

void CStreamImp::RemoveEvents(LONG first, LONG n, BOOL quiet) {
    if (n <= 0 || first < 0 || first + n > m_count) return;
    const bool whole = first == 0 && n == m_count;
    if (whole && m_audioCount > 0) {
        for (int k = 0; k < m_streams.GetCount(); ++k) {
            CStream* s = m_streams.GetAt(k);
            if (CSeqAudBridge* bridge = s->GetAudioBridge()) bridge->RemoveAllAudio(s);
        }
    }
    for (LONG i = first; i < first + n; ++i) {
        CEvent& ev = m_events[i];
        // Most records are notes, which own nothing and are not counted: a closing project of a
        // million of them passes over each with one test.
        if ((ev.kind & 0xF0) == EventKind::NOTE) continue;
        if (ev.GetKind() == EventKind::WAVE) {
            --m_audioCount;
            if (!ev.GetAudEvent() && m_offlineAudio > 0) --m_offlineAudio;
            if (!whole) UnregisterAudio(i);
        } else if (IsControllerKind(ev.kind)) {
            --m_controllerCount;
        }
        ev.ReleasePayload();
    }
    const LONG tail = m_count - (first + n);
    MoveRecords(m_events + first, m_events + first + n, tail);
    DropVacated(n);
    if (!quiet) TellRemoved(first, n);
}

void CStreamImp::RemoveEventsAt(const LONG* at, LONG n, BOOL quiet) {
    if (!at || n <= 0) return;
    for (LONG k = 0; k < n; ++k)
        if (at[k] < 0 || at[k] >= m_count || (k > 0 && at[k] <= at[k - 1])) return;
    if (n == 1 || at[n - 1] - at[0] == n - 1) {
        RemoveEvents(at[0], n, quiet);
        return;
    }
    for (LONG k = 0; k < n; ++k) {
        CEvent& ev = m_events[at[k]];
        if (ev.GetKind() == EventKind::WAVE) {
            --m_audioCount;
            if (!ev.GetAudEvent() && m_offlineAudio > 0) --m_offlineAudio;
            UnregisterAudio(at[k]);
        } else if (IsControllerKind(ev.kind)) {
            --m_controllerCount;
        }
        ev.ReleasePayload();
    }
    // The kept records between the removed ones close up, each moved once.
    LONG write = at[0];
    for (LONG k = 0; k < n; ++k) {
        const LONG keepFrom = at[k] + 1, keepTo = k + 1 < n ? at[k + 1] : m_count;
        MoveRecords(m_events + write, m_events + keepFrom, keepTo - keepFrom);
        write += keepTo - keepFrom;
    }
    DropVacated(n);
    if (quiet) return;
    for (LONG k = n - 1; k >= 0;) {
        LONG first = k;
        while (first > 0 && at[first - 1] == at[first] - 1) --first;
        TellRemoved(at[first], k - first + 1);
        k = first - 1;
    }
}

void CStreamImp::RemoveAllEvents(BOOL quiet) {
    if (m_count > 0) RemoveEvents(0, m_count, quiet);
}

// ---- order and search ----

LONGLONG CStreamImp::SecondsKey(ULONGLONG raw, ITimeConvert* conv, const CXTime* base) {
    const double seconds = xtime::Seconds(raw);
    if (!conv) {
        const double f = seconds * kFallbackFixedPerSecond;
        if (!(f == f)) return 0;
        return f >= 9.2e18 ? INT64_MAX : (f <= -9.2e18 ? INT64_MIN : static_cast<LONGLONG>(f));
    }
    const double from = base ? base->GetSeconds() : 0.0;
    return conv->ToUTicks(seconds, from);
}

namespace {

// The first index of [lo, hi) at which before(i) no longer holds (before holds on a prefix).
template <class Before>
LONG FirstNotBefore(LONG lo, LONG hi, Before before) {
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        if (before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

}  // namespace

LONG CStreamImp::LowerBound(ITimeConvert* conv, LONGLONG t, const CXTime* base) const {
    return FirstNotBefore(0, m_count, [&](LONG i) { return TimeKey(m_events[i], conv, base) < t; });
}

LONG CStreamImp::UpperBound(ITimeConvert* conv, LONGLONG t, const CXTime* base) const {
    return FirstNotBefore(0, m_count, [&](LONG i) { return TimeKey(m_events[i], conv, base) <= t; });
}

LONG CStreamImp::LowerBoundTicks(ITimeConvert* conv, LONG ticks, const CXTime* base) const {
    return FirstNotBefore(0, m_count, [&](LONG i) { return RoundToTicks(TimeKey(m_events[i], conv, base)) < ticks; });
}

LONG CStreamImp::CompareTimes(LONG a, LONG b) const {
    return TimeKey(m_events[a], m_timeBase.PeekConverter(), &m_timeBase) <
                   TimeKey(m_events[b], m_timeBase.PeekConverter(), &m_timeBase)
               ? -1
               : 0;
}

void CStreamImp::SwapEvents(LONG i, LONG j) {
    if (i == j) return;
    SwapRecords(m_events + i, m_events + j);
    TellSwapped(i, j);
}

void CStreamImp::SwapAdjacent(LONG i, LONG j) { SwapEvents(i, j); }

LONG CStreamImp::LowerBoundIn(LONG first, LONG last, LONG pivot) const {
    // First index in [first, last) whose record is not earlier than the pivot record.
    ITimeConvert* conv = m_timeBase.PeekConverter();
    const LONGLONG key = TimeKey(m_events[pivot], conv, &m_timeBase);
    return FirstNotBefore(first, last, [&](LONG i) { return TimeKey(m_events[i], conv, &m_timeBase) < key; });
}

LONG CStreamImp::UpperBoundIn(LONG first, LONG last, LONG pivot) const {
    // First index in [first, last) whose record is later than the pivot record.
    ITimeConvert* conv = m_timeBase.PeekConverter();
    const LONGLONG key = TimeKey(m_events[pivot], conv, &m_timeBase);
    return FirstNotBefore(first, last, [&](LONG i) { return TimeKey(m_events[i], conv, &m_timeBase) <= key; });
}

void CStreamImp::Rotate(LONG first, LONG mid, LONG last) {
    if (first == mid || mid == last) return;
    LONG a = last - first, b = mid - first;
    while (b != 0) {
        const LONG r = a % b;
        a = b;
        b = r;
    }
    const LONG cycles = a;
    const LONG shift = mid - first;
    const LONG span = last - first;
    alignas(CEvent) unsigned char scratch[sizeof(CEvent)];
    for (LONG start = first + cycles - 1; start >= first; --start) {
        std::memcpy(scratch, static_cast<void*>(m_events + start), sizeof(CEvent));
        LONG hole = start;
        for (;;) {
            LONG next = hole + shift;
            if (next >= last) next -= span;
            if (next == start) break;
            std::memcpy(static_cast<void*>(m_events + hole), static_cast<void*>(m_events + next), sizeof(CEvent));
            hole = next;
        }
        std::memcpy(static_cast<void*>(m_events + hole), scratch, sizeof(CEvent));
    }
}

void CStreamImp::MergeInPlace(LONG first, LONG mid, LONG last, LONG len1, LONG len2, BOOL* sorted) {
    while (len1 != 0 && len2 != 0) {
        if (len1 + len2 == 2) {
            if (CompareTimes(mid, first) < 0) {
                SwapAdjacent(first, mid);
                if (sorted) *sorted = FALSE;
            }
            return;
        }
        LONG cut1, cut2, len11, len22;
        if (len1 > len2) {
            len11 = len1 / 2;
            cut1 = first + len11;
            cut2 = LowerBoundIn(mid, last, cut1);
            len22 = cut2 - mid;
        } else {
            len22 = len2 / 2;
            cut2 = mid + len22;
            cut1 = UpperBoundIn(first, mid, cut2);
            len11 = cut1 - first;
        }
        if (cut1 != mid && mid != cut2 && sorted) *sorted = FALSE;
        Rotate(cut1, mid, cut2);
        const LONG newMid = cut1 + (cut2 - mid);
        MergeInPlace(first, cut1, newMid, len11, len22, sorted);
        first = newMid;
        mid = cut2;
        len1 -= len11;
        len2 -= len22;
    }
}

void CStreamImp::StableSort(LONG first, LONG last, BOOL* sorted) {
    if (last - first >= 12) {
        const LONG mid = (first + last) / 2;
        StableSort(first, mid, sorted);
        StableSort(mid, last, sorted);
        MergeInPlace(first, mid, last, mid - first, last - mid, sorted);
        return;
    }
    for (LONG k = first + 1; k < last; ++k) {
        for (LONG j = k; j > first && CompareTimes(j, j - 1) < 0; --j) {
            SwapAdjacent(j - 1, j);
            if (sorted) *sorted = FALSE;
        }
    }
}

BOOL CStreamImp::ShellSort(const CXTime& ref) {
    if (m_count < 2) return FALSE;
    ITimeConvert* conv = ref.PeekConverter();
    // Records already in order (one event placed where it belongs) are left as the passes below
    // would leave them: one pass tells, where the passes take one per halving of the gap.
    LONG k = 1;
    for (LONGLONG previous = TimeKey(m_events[0], conv, &ref); k < m_count; ++k) {
        const LONGLONG key = TimeKey(m_events[k], conv, &ref);
        if (key < previous) break;
        previous = key;
    }
    if (k == m_count) {
        MarkStreamsStale();
        return FALSE;
    }
    BOOL moved = FALSE;
    for (LONG g = m_count / 2; g >= 1; g /= 2) {
        for (LONG i = g; i < m_count; ++i) {
            for (LONG j = i - g; j >= 0 && TimeKey(m_events[j + g], conv, &ref) < TimeKey(m_events[j], conv, &ref); j -= g) {
                SwapRecords(m_events + j, m_events + j + g);
                TellSwapped(j, j + g);
                moved = TRUE;
            }
        }
    }
    MarkStreamsStale();
    return moved;
}

BOOL CStreamImp::SetTimeBase(const CXTime& t, BOOL knownInOrder) {
    m_timeBase.SetConverter(t.PeekConverter());
    m_timeBase = t;
    BOOL sorted = TRUE;
    // Records in order already (as a loaded store's are) need no sort: one pass tells.
    ITimeConvert* conv = m_timeBase.PeekConverter();
    LONG k = knownInOrder ? m_count : 1;
    if (!knownInOrder && m_count > 1) {
        LONGLONG previous = TimeKey(m_events[0], conv, &m_timeBase);
        for (; k < m_count; ++k) {
            const LONGLONG key = TimeKey(m_events[k], conv, &m_timeBase);
            if (key < previous) break;
            previous = key;
        }
    }
    if (k < m_count) StableSort(0, m_count, &sorted);
    MarkStreamsStale();
    return sorted ? FALSE : TRUE;
}

// ---- times ----

void CStreamImp::RefreshBridges() {
    if (m_audioCount <= 0) return;
    CSet<CSeqAudBridge*> bridges(16);
    for (int k = 0; k < m_streams.GetCount(); ++k)
        if (CSeqAudBridge* bridge = m_streams.GetAt(k)->GetAudioBridge()) bridges.Add(bridge, FALSE);
    for (int k = 0; k < bridges.GetCount(); ++k) bridges.GetAt(k)->Refresh();
}

namespace {

void MoveRecordTime(CEvent& ev, LONGLONG dMus, double dSec) {
    const ULONGLONG raw = ev.GetRawTime();
    if (xtime::IsMusical(raw)) ev.SetRawTime(xtime::FromFixed(xtime::Fixed(raw) + dMus));
    else ev.SetRawTime(xtime::FromSeconds(xtime::Seconds(raw) + dSec));
}

double SecondsOfSpan(const CXTime& ref, LONGLONG delta) {
    CXTime span(ref.PeekConverter(), delta);
    span.MakeSeconds(&ref);
    return span.IsSeconds() ? xtime::Seconds(span.GetRaw()) : 0.0;
}

}  // namespace

void CStreamImp::ShiftEventsFrom(const CXTime& ref, LONGLONG from, LONGLONG delta) {
    if (delta == 0) return;
    const double dSec = SecondsOfSpan(ref, delta);
    const LONG i = LowerBound(ref.PeekConverter(), from, &ref);
    for (LONG k = i; k < m_count; ++k) MoveRecordTime(m_events[k], delta, dSec);
    if (delta < 0 && i > 0) ShellSort(ref);
    else MarkStreamsStale();
    RefreshBridges();
}

void CStreamImp::OffsetEventTimes(const CXTime& ref, LONGLONG delta) {
    const double dSec = SecondsOfSpan(ref, delta);
    for (LONG k = 0; k < m_count; ++k) MoveRecordTime(m_events[k], delta, dSec);
    MarkStreamsStale();
    RefreshBridges();
}

LONG CStreamImp::GetLoopUnits(const CXTime& t, LONGLONG unitFixed) {
    const LONGLONG unit = unitFixed > 0 ? unitFixed : 3840LL * xtime::kFixedPerTick;
    const LONGLONG fixed = t.GetFixedTicks();
    if (fixed <= 0) return 0;
    const LONGLONG units = fixed / unit + (fixed % unit ? 1 : 0);
    return units > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(units);
}

// ---- persistence ----

IAudEventServices& CStreamImp::AudioServices() {
    CSeq* project = nullptr;
    for (int i = 0; i < m_streams.GetCount() && !project; ++i) project = m_streams.GetAt(i)->GetProject();
    return *AudEventServicesOf(project);
}

HRESULT CStreamImp::Serialize(DWORD version, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    switch (version & 0xFFFF) {
    case 0: {
        HRESULT hr = archive->SerializeDWord(&m_cursor);
        if (FAILED(hr)) return hr;
        IAudEventServices& audio = AudioServices();
        if (!archive->IsStoring()) return LoadEvents(archive, audio);
        DWORD count = static_cast<DWORD>(m_count);
        hr = archive->SerializeDWord(&count);
        // Runs of records whose fields all lie in the record go out as one transfer each.
        BYTE run[4096];
        for (LONG i = 0; SUCCEEDED(hr) && i < m_count;) {
            ULONG used = 0;
            const LONG n = CEvent::PackInlineRecords(m_events + i, m_count - i, run, sizeof run, &used);
            i += n;
            if (used) hr = archive->SerializeBytes(used, run);
            if (SUCCEEDED(hr) && n == 0) hr = m_events[i++].Serialize(0, archive, audio);
        }
        return FAILED(hr) ? hr : S_OK;
    }
    case 3: {
        HRESULT hr = archive->SerializeDWord(&m_cursor);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_cursor2);
        return FAILED(hr) ? hr : S_OK;
    }
    default:
        return E_STORE_VERSION;
    }
}

HRESULT CStreamImp::LoadEvents(CPersistArchive* archive, IAudEventServices& audio) {
    DWORD count = 0;
    HRESULT hr = archive->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    // A count the chunk cannot hold is damage, not a reason to allocate.
    if (count >= static_cast<DWORD>(kMaxCount)) return STG_E_READFAULT;
    hr = archive->CheckRemaining(count, kMinStoredEvent);
    if (FAILED(hr)) return hr;
    // Room for every record at once (the count is bounded by the bytes left in the chunk); the
    // tail past the count stays zeroed, so each record is read straight into its slot.
    const LONG first = m_count;
    m_loadedMusicalInOrder = FALSE;
    CEvent::MusicalOrder order;
    if (count > 0) {
        if (static_cast<LONG>(count) > kMaxCount - 1 - first || !SetCount(first + static_cast<LONG>(count)))
            return E_OUTOFMEMORY;
        m_count = first;
    }
    // The records are appended quietly and announced as one range when the loop ends, however it
    // ends; room a skipped record left goes back to the usual size.
    struct Announce {
        CStreamImp* store;
        LONG first;
        ~Announce() {
            store->SetCount(store->m_count);
            if (store->m_count > first) store->TellInserted(first, store->m_count - first);
        }
    } announce{this, first};
    for (DWORD k = 0; k < count;) {
        // Runs of records whose fields all lie in the record are read where the archive holds them.
        ULONG avail = 0;
        if (const BYTE* p = archive->PeekRead(&avail)) {
            ULONG used = 0;
            LONG controllers = 0;
            const LONG n = CEvent::UnpackInlineRecords(p, avail, m_events + m_count, static_cast<LONG>(count - k), &used,
                                                       &controllers, &hr, &order);
            archive->Consume(used);
            m_controllerCount += controllers;
            m_count += n;
            k += static_cast<DWORD>(n);
            if (FAILED(hr)) return hr;
            if (n > 0) continue;
        }
        // A record of another kind, or one that the archive does not hold whole yet.
        CEvent& slot = m_events[m_count];
        ++k;
        hr = slot.Serialize(0, archive, audio);
        const bool offline = SUCCEEDED(hr) && hr != S_OK && slot.kind == EventKind::WAVE;
        if (hr != S_OK && !offline) {
            // A record that failed left its slot as it was; one skipped gives its payload back.
            slot.ReleasePayload();
            ZeroRecords(&slot, 1);
            if (FAILED(hr)) return hr;
            continue;
        }
        ++m_count;
        slot.flags = 1;
        // A segment takes its clip's converter after the load: only other records keep the order known.
        const ULONGLONG raw = slot.GetRawTime();
        order.holds = order.holds && slot.kind != EventKind::SHAPE && xtime::IsMusical(raw) && xtime::Fixed(raw) >= order.last;
        order.last = xtime::Fixed(raw);
        // An audio record whose audio could not be read stays as an offline placeholder.
        if (slot.GetKind() == EventKind::WAVE) {
            ++m_audioCount;
            RegisterAudio(m_count - 1);
            if (offline) ++m_offlineAudio;
        } else if (IsControllerKind(slot.kind)) {
            ++m_controllerCount;
        }
    }
    m_loadedMusicalInOrder = first == 0 && order.holds ? TRUE : FALSE;
    return S_OK;
}

// ---- load-time registries ----

CStreamImp* CStreamImp::FindLoadedStore(DWORD identity, BOOL second) {
    FWCELL value = 0;
    if (!Reg().loaded[second ? 1 : 0].Lookup(static_cast<FWCELL>(identity), &value)) return nullptr;
    return reinterpret_cast<CStreamImp*>(value);
}

BOOL CStreamImp::RegisterLoadedStore(DWORD identity, CStreamImp* store, BOOL second) {
    return Reg().loaded[second ? 1 : 0].Add(static_cast<FWCELL>(identity), reinterpret_cast<FWCELL>(store));
}

void CStreamImp::ForgetLoadedStore(DWORD identity, BOOL second) {
    Reg().loaded[second ? 1 : 0].RemoveKey(static_cast<FWCELL>(identity));
}

void CStreamImp::ClearLoadRegistries() {
    Registries& r = Reg();
    r.loaded[0].RemoveAll();
    r.loaded[1].RemoveAll();
    r.saved.RemoveAll();
    r.nextSaveIdentity = 1;
    r.save = r.load = Registries::Session{};
}

void CStreamImp::NoteSerializeSession(const void* stream, ULONGLONG position, BOOL storing) {
    Registries& r = Reg();
    Registries::Session& session = storing ? r.save : r.load;
    if (session.stream && (session.stream != stream || position < session.position)) {
        if (storing) {
            r.saved.RemoveAll();
            r.nextSaveIdentity = 1;
        } else {
            r.loaded[0].RemoveAll();
            r.loaded[1].RemoveAll();
        }
    }
    session.stream = stream;
    session.position = position;
}

DWORD CStreamImp::IdentityForSave(CStreamImp* store, BOOL* first, BOOL record) {
    Registries& r = Reg();
    FWCELL value = 0;
    if (r.saved.Lookup(reinterpret_cast<FWCELL>(store), &value)) {
        if (first) *first = FALSE;
        return static_cast<DWORD>(value);
    }
    if (first) *first = TRUE;
    if (!record) return r.nextSaveIdentity;
    const DWORD identity = r.nextSaveIdentity++;
    r.saved.Add(reinterpret_cast<FWCELL>(store), static_cast<FWCELL>(identity));
    return identity;
}

BOOL CStreamImp::AdoptRecords(CEvent* records, LONG count, LONG capacity, LONG controllers) {
    if (!records || records == m_events || count < m_count || count >= kMaxCount || capacity < count) return FALSE;
    // Whole blocks with the spare, the tail zeroed, as SetCount keeps them.
    const LONG want = ((count + kBlock) / kBlock) * kBlock;
    if (want != capacity) {
        void* fitted = bulkmem::Resize(static_cast<void*>(records), static_cast<size_t>(want) * sizeof(CEvent));
        if (!fitted) return FALSE;
        records = static_cast<CEvent*>(fitted);
    }
    ZeroRecords(records + count, want - count);
    const LONG old = m_count;
    MoveRecords(records, m_events, old);
    bulkmem::Free(m_events);
    m_events = records;
    m_capacity = want;
    m_count = count;
    if (controllers >= 0) m_controllerCount += controllers;
    for (LONG i = controllers >= 0 ? count : old; i < count; ++i) {
        CEvent& ev = m_events[i];
        ev.flags = 1;
        if (ev.GetKind() == EventKind::WAVE) {
            ++m_audioCount;
            RegisterAudio(i);
        } else if (IsControllerKind(ev.kind)) {
            ++m_controllerCount;
        }
    }
    if (count > old) TellInserted(old, count - old);
    return TRUE;
}
