/*
 * Manages a stream's life and its link to an event store that several streams can share. Create
 * builds the stream, gives it a store and lists it in the track if its kind asks for that; Destroy
 * tells the listeners and takes it out of track and store before deleting it. Edits in the store
 * come back through the notification methods, which log the changed range and, where indexes move,
 * tell the event sinks. A sink list stays unchanged while a notification runs, so a sink may
 * remove itself from inside one.
 */
#include "model/Seq.h"
#include "model/Stream.h"

#include <atomic>
#include "model/StreamLoopRemix.h"
#include "model/Track.h"

#include <new>

#include "foundation/CritSec.h"
#include "model/Event.h"
#include "model/SeqAudBridge.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"

namespace {

template <class T>
bool Contains(const CSet<T*>& set, T* value) {
    const int i = set.LowerBound(value);
    return i < set.GetCount() && set.GetAt(i) == value;
}

}  // namespace

// ---- listeners ----

template <class Sink>
BOOL CStream::SinkList<Sink>::Add(Sink* s) {
    // Adds are refused during a notification, since a new entry could shift the indexes that Tell
    // is walking.
    if (!s || telling > 0) return FALSE;
    return sinks.Add(s, TRUE);
}

template <class Sink>
BOOL CStream::SinkList<Sink>::Remove(Sink* s) {
    if (!s) return FALSE;
    if (telling == 0) return sinks.Remove(s);
    // Called from inside a notification: the set stays as it is until the notification ends.
    if (!Contains(sinks, s) || Contains(removed, s)) return FALSE;
    return removed.Add(s, TRUE);
}

// The depth counts nested calls. If a sink's call leads to another Tell on this list, the inner
// one ends at depth 1 and leaves the pending removals to the outer one, whose loop still depends
// on the indexes.
template <class Sink>
template <class Call>
void CStream::SinkList<Sink>::Tell(Call call) {
    ++telling;
    for (int i = 0; i < sinks.GetCount(); ++i) {
        Sink* s = sinks.GetAt(i);
        if (!Contains(removed, s)) call(s);
    }
    if (--telling == 0 && !removed.IsEmpty()) {
        for (int i = 0; i < removed.GetCount(); ++i) sinks.Remove(removed.GetAt(i));
        removed.RemoveAll();
    }
}

BOOL CStream::AddStreamSink(IStreamAdviseSink* sink) { return m_streamSinks.Add(sink); }
BOOL CStream::RemoveStreamSink(IStreamAdviseSink* sink) { return m_streamSinks.Remove(sink); }
BOOL CStream::AddEventsSink(IStreamEventsAdviseSink* sink) { return m_eventSinks.Add(sink); }
BOOL CStream::RemoveEventsSink(IStreamEventsAdviseSink* sink) { return m_eventSinks.Remove(sink); }

// ---- construction and lifetime ----

namespace {

uint64_t NextStreamSerial() {
    // The first serial is 1. Relaxed order is enough, because only the uniqueness of the number
    // counts, not its order against other memory.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

CStream::CStream(ITimeConvert* server, LONG kind, IClipObjectMaker* clips)
    : CBaseSeqCont(server), COVKPersistObject((static_cast<DWORD>(kStreamPersistId) << 16) | kStreamVersion),
      m_kind(kind), m_scratch1(server, 0), m_scratch2(server, 0), m_fadeInEnd(server, 0), m_fadeOutStart(server, 0),
      m_clipId(GUID_NULL), m_contentEnd(server, 0), m_serial(NextStreamSerial()) {
    // Without memory, or when Create fails, the lock stays null and the stream lives on, so users
    // of GetExchangeLock must allow for null.
    m_exchangeLock = new (std::nothrow) CCritSec;
    if (m_exchangeLock && !m_exchangeLock->Create()) {
        delete m_exchangeLock;
        m_exchangeLock = nullptr;
    }
    // Every stream starts as a clip of its own; without memory for one it has none.
    CreateClipWith(clips);
}

// The store is not left here; Destroy and the failure path of Create take the stream out of it
// before the delete.
CStream::~CStream() {
    delete m_loopRemix;
    delete m_exchangeLock;
}

CTrack* CStream::GetTrack() {
    CBaseSeqCont* parent = GetParent();
    return parent ? parent->AsTrack() : nullptr;
}

CSeq* CStream::GetProject() {
    CTrack* track = GetTrack();
    CBaseSeqCont* parent = track ? track->GetParent() : nullptr;
    return parent ? parent->AsProject() : nullptr;
}

BOOL CStream::IsProjectBeingLoaded() {
    CSeq* project = GetProject();
    return project && project->IsBeingLoaded() ? TRUE : FALSE;
}

CSeqAudBridge* CStream::GetAudioBridge() {
    CSeq* project = GetProject();
    return project ? project->GetAudioBridge() : nullptr;
}

CStream* CStream::Create(CTrack* track, LONG reserve, LONG kind) {
    if (!track) return nullptr;
    CSeqContLock lock(track);
    CSeq* project = dynamic_cast<CSeq*>(track->GetParent());
    ITimeConvert* server = project ? project->GetTimeServer() : track->GetAbsoluteStart().PeekConverter();
    CStream* s = new (std::nothrow) CStream(server, kind, ProjectServicesOf(project).clipObjects);
    if (!s) return nullptr;
    s->m_store = CStreamImp::Create(s, reserve);
    if (!s->m_store) {
        delete s;
        return nullptr;
    }
    // Only kind 0 is listed at once. If the track refuses it, the stream must leave the store
    // before it is deleted, or the store would keep a dead pointer.
    if (kind == kListedClip && !track->InsertClipAt(track->GetClipCount(), s)) {
        s->m_store->RemoveStream(s);
        s->m_store = nullptr;
        delete s;
        return nullptr;
    }
    s->SetParent(track);
    const CXTime zero(server, 0);
    s->SetLength(zero, 0);
    s->SetStart(zero);
    s->SetAbsOrigin(zero);
    s->m_changed1 = s->m_changed2 = TRUE;
    s->SetAbsoluteFlag(FALSE);
    s->m_duplicationWord = 0;
    return s;
}

void CStream::Destroy(CStream* s) {
    if (!s) return;
    CTrack* track = s->GetTrack();
    CSeqContLock lock(track);
    // Neither of the project's sets may keep a destroyed stream.
    if (CSeq* project = s->GetProject()) project->ForgetWaitingStream(s);
    // Listeners are told before track and store are left, so the stream still has its events at
    // that point.
    s->m_streamSinks.Tell([s](IStreamAdviseSink* sink) { sink->OnStreamDestroyed(s); });
    if (track && s->m_kind == kListedClip) {
        // Asked while the store is still attached; later the count would read 0 and the track's
        // event count would not be invalidated.
        if (s->GetEventCount() > 0) track->InvalidateEventCount();
        track->RemoveClip(s);
    }
    if (s->m_store) s->m_store->RemoveStream(s);
    s->m_store = nullptr;
    delete s;
}

BOOL CStream::ShareStoreOf(CStream* other) {
    if (!other || !other->m_store || other == this) return FALSE;
    if (other->m_store == m_store) return TRUE;
    if (m_store) m_store->RemoveStream(this);
    m_store = other->m_store;
    // The old store has been left by now, so a refusal here leaves the stream with none at all.
    if (!m_store->AddStream(this)) {
        m_store = nullptr;
        return FALSE;
    }
    if (m_store->GetCount() > 0)
        if (CTrack* track = GetTrack()) track->InvalidateEventCount();
    MarkContentStale();
    m_mixedKinds = 2;
    return TRUE;
}

void CStream::ListInTrack(BOOL skip) {
    if (skip || m_kind != kPendingClip) return;
    m_kind = kListedClip;
    if (CTrack* track = GetTrack()) {
        CSeqContLock lock(track);
        track->InsertClipAt(track->GetClipCount(), this);
    }
}

BOOL CStream::DetachSharedEvents() {
    if (!m_store || m_store->GetStreams().GetCount() < 2) return TRUE;
    CSeqContLock lock(this);
    CStreamImp* copy = nullptr;
    // The copy is made before the shared store is left, so a failed copy changes nothing.
    if (!m_store->CloneFor(this, &copy)) return FALSE;
    CStreamImp* shared = m_store;
    m_store = copy;
    shared->RemoveStream(this);
    return TRUE;
}

// ---- name and store readers ----

LPCWSTR CStream::GetName() { return m_store ? m_store->GetName().GetString() : u""; }

void CStream::SetName(LPCWSTR name) {
    if (m_store) m_store->SetName(name);
    RenameClipObject(name);
}

LONG CStream::GetEventCount() const { return m_store ? m_store->GetCount() : 0; }
LONG CStream::GetAudioEventCount() const { return m_store ? m_store->GetAudioCount() : 0; }
LONG CStream::GetControllerEventCount() const { return m_store ? m_store->GetControllerCount() : 0; }
LONG CStream::GetCachedIndex() const { return m_store ? m_store->GetCursor() : 0; }
void CStream::SetCachedIndex(LONG i) { m_store->SetCursor(i); }
LONG CStream::GetCachedIndex2() const { return m_store ? m_store->GetCursor2() : 0; }
void CStream::SetCachedIndex2(LONG i) { m_store->SetCursor2(i); }
CSet<CStream*>* CStream::GetLinkedStreams() const { return m_store ? &m_store->GetStreams() : nullptr; }

void CStream::SetKeepAllocation(BOOL keep) {
    if (m_store) m_store->SetKeepAllocation(keep);
}

void CStream::ReserveEvents(LONG n) {
    if (!m_store || m_store->GetCount() != 0 || n <= 0) return;
    // The flag goes up first so that setting the count back to 0 keeps the room.
    m_store->SetKeepAllocation(TRUE);
    if (m_store->SetCount(n)) m_store->SetCount(0);
}

void CStream::GrowLoopUnits() {
    if (!m_store) return;
    CXTime end(GetStart());
    CXTime length(GetLength());
    end += length;
    m_store->GrowLoopUnits(CStreamImp::GetLoopUnits(end));
}

// ---- notifications ----

void CStream::ReapplyStart() {
    const CXTime start(GetStart());
    SetStart(start);
}

void CStream::OnEventsInserted(LONG first, LONG count) {
    // The store already holds the new events, so the untouched tail is what lies behind them: 2
    // inserted at 3 into 10 make 12, and 12 - 3 - 2 = 7.
    m_editLog.Note(first, GetEventCount() - first - count, GetEventCount());
    MarkCachesStale();
    m_mixedKinds = 2;
    m_editMode = 2;
    if (first == 0 && count > 0 && GetEventCount() > 0) {
        if (m_store->GetEventAt(0)->kind == EventKind::SHAPE) BindEnvelopeTarget(0);
        else if (!IsProjectBeingLoaded()) ReapplyStart();
    }
    m_eventSinks.Tell([this, first, count](IStreamEventsAdviseSink* s) { s->OnEventsInserted(this, first, count); });
}

void CStream::OnEventsRemoved(LONG first, LONG count) {
    // The events are gone by now, so the count alone gives the tail: 2 removed at 3 from 12 leave
    // 10, and 10 - 3 = 7.
    m_editLog.Note(first, GetEventCount() - first, GetEventCount());
    MarkCachesStale();
    m_mixedKinds = 2;  // what was removed may have been the only event of its kind
    m_eventSinks.Tell([this, first, count](IStreamEventsAdviseSink* s) { s->OnEventsRemoved(this, first, count); });
}

void CStream::OnEventReplaced(LONG i) {
    // No index moves, so the sinks are not called; only the event at i is logged as changed.
    m_editLog.Note(i, GetEventCount() - i - 1, GetEventCount());
    // A record written in place may end or start elsewhere (a note closed with its length).
    m_contentEndStale = TRUE;
    m_lastEventStale = TRUE;
}

void CStream::OnEventsSwapped(LONG a, LONG b) {
    // The log gets one range that covers both: a swap of 2 and 5 among 10 events leaves 2 before
    // and 10 - 5 - 1 = 4 after.
    m_editLog.Note(std::min(a, b), GetEventCount() - std::max(a, b) - 1, GetEventCount());
    m_eventSinks.Tell([this, a, b](IStreamEventsAdviseSink* s) { s->OnEventsSwapped(this, a, b); });
}

void CStream::OnStreamCleared(LONG arg) {
    m_editLog.NoteAll(GetEventCount());
    m_eventSinks.Tell([this, arg](IStreamEventsAdviseSink* s) { s->OnStreamCleared(this, arg); });
}

void CStream::BindEnvelopeTarget(LONG index) {
    m_editMode = 2;  // a record was written through the store
    // The writer logs which event changed; only the caches go stale here.
    if (index != 0) {
        MarkCachesStale();
        return;
    }
    const bool shape = GetEventCount() > 0 && m_store->GetEventAt(0)->kind == EventKind::SHAPE;
    // A shape as first event of an envelope stream touches neither start nor caches here;
    // otherwise both are refreshed, the start only outside a load.
    if (shape && m_kind == kEnvelopeStream) return;
    // An envelope kept in its track would re-target its connection here; no connection is bound
    // to a stream yet, so only the start and the caches follow.
    if (!IsProjectBeingLoaded()) ReapplyStart();
    MarkCachesStale();
}
