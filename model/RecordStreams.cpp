#include "model/RecordStreams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <new>

#include "model/EventKinds.h"
#include "model/MfxEvent.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/BaseSeqCont.h"
#include "model/EventPatch.h"
#include "model/XTime.h"

namespace {

constexpr DWORD kOpenNote = 0x7FFFFFFF;
// From this time on (fixed ticks) an open note's end lies past the musical time range.
constexpr LONGLONG kOpenNoteWraps = (1LL << 47) - static_cast<LONGLONG>(kOpenNote) * xtime::kFixedPerTick;
constexpr int kAllNotesOff = 123;
// A take holds this many events before its store grows: the input thread stores a long
// performance without allocating.
constexpr LONG kTakeReserve = 4096;

LONG TicksOf(const CEvent& e) { return static_cast<LONG>(e.GetFixedTicks() / xtime::kFixedPerTick); }

// The time of an event waiting in a batch (a kind with no payload, so its own), read in place.
LONGLONG BatchedFixed(const CEvent& e) {
    ULONGLONG raw;
    std::memcpy(&raw, e.rawTime, sizeof raw);
    return xtime::Fixed(raw);
}

// Fixed ticks as a musical time keeps them: wrapped to 48 bits.
LONGLONG Wrapped48(LONGLONG fixed) { return xtime::Fixed(xtime::FromFixed(fixed)); }

CEvent ChannelEvent(BYTE kind, int channel, LONG time, int port) {
    CEvent e(static_cast<BYTE>(kind | (channel & 0x0F)));
    e.SetTicks(time);
    e.port = static_cast<WORD>(port);
    return e;
}

}  // namespace

inline LONGLONG CRecordStreams::BatchedAt(size_t at) const { return BatchedFixed(m_batch[at]) + m_batchOrigin; }

inline void CRecordStreams::FitBatched(LONGLONG fixed, DWORD duration, bool note) {
    const LONGLONG length = note ? Wrapped48(static_cast<LONGLONG>(duration) * xtime::kFixedPerTick) : 0;
    LONGLONG end = Wrapped48(fixed + length);
    if (end <= fixed) end = fixed == LLONG_MAX ? fixed : fixed + 1;
    m_fitEnd = std::max(m_fitEnd, end);
}

inline void CRecordStreams::Reach(CStream* take, LONGLONG fixed, LONGLONG length) {
    if (take != m_reachTake) {
        m_reachTake = take;
        m_reachKnown = take->GetEventCount() == 0;
        m_reachOrigin = take->GetAbsoluteStart().GetFixedTicks();
        m_reachEnd = 0;
    }
    const LONGLONG end = Wrapped48(fixed - m_reachOrigin) + length;
    if (end > m_reachEnd) m_reachEnd = end;
}

void CRecordStreams::ReachFirst(CStream* take, LONGLONG fixed) {
    if (take != m_reachTake || take->GetEventCount() != 1) return;
    m_reachOrigin = take->GetAbsoluteStart().GetFixedTicks();
    m_reachEnd = std::max<LONGLONG>(0, Wrapped48(fixed - m_reachOrigin));
}

// The length a note's record reaches, as the content end counts it.
LONGLONG NoteReach(DWORD duration) { return Wrapped48(static_cast<LONGLONG>(duration) * xtime::kFixedPerTick); }

inline void CRecordStreams::PlaceBatched(size_t at, LONGLONG fixed) {
    CEvent& e = m_batch[at];
    const ULONGLONG raw = xtime::FromFixed(fixed - m_batchOrigin);
    std::memcpy(e.rawTime, &raw, sizeof raw);
    e.flags = 1;
    m_batchLast = fixed;
    // A note left open from a tick on: its length wraps past the time range, so its span is the
    // tick after its start, which the last event's covers (see StoreBatch).
    if (e.duration == kOpenNote && fixed >= kOpenNoteWraps && e.GetKind() == EventKind::NOTE) return;
    FitBatched(fixed, e.duration, e.GetKind() == EventKind::NOTE);
}

CRecordStreams::CRecordStreams(IRecordStreamEngine* engine) : m_engine(engine) { ClearPendingNotes(); }

// Takes never published belong to no clip list: they go with the state.
CRecordStreams::~CRecordStreams() {
    UnlistFinished();
    for (const Take& t : m_activeTakes) CStream::Destroy(t.stream);
}

void CRecordStreams::ClearPendingNotes() {
    for (auto& channel : m_pendingNotes) std::fill(std::begin(channel), std::end(channel), -1);
}

CStream* CRecordStreams::CreateTake(CSeq* project, CTrack* track, LONG pass) {
    CStream* take = CStream::Create(track, kTakeReserve, CStream::kPendingClip);
    if (!take) return nullptr;
    // A new take may have the address of one gone: what was followed there is not its own.
    if (take == m_reachTake) m_reachTake = nullptr;
    // The input thread stores into the room reserved here: a store of a few events does not
    // give the rest back (a reallocation on that thread); the finish does.
    take->SetKeepAllocation(TRUE);
    take->SetPass(pass);
    if (project && project->GetRecordPlacement() == 0) PlaceTake(take, track, project->GetNowTime());
    return take;
}

void CRecordStreams::PlaceTake(CStream* take, CTrack* track, LONGLONG nowFixed) {
    const LONGLONG offset = static_cast<LONGLONG>(track->GetStrip().GetTimeOffset()) * xtime::kFixedPerTick;
    CSeqContLock lock(take);
    take->SetStart(CXTime(take->GetAbsoluteStart().PeekConverter(), nowFixed + offset));
}

BOOL CRecordStreams::PrepareRecordStreams(CSeq* project) {
    if (m_suspend.load() > 0) return TRUE;
    if (!project) return FALSE;
    std::lock_guard<std::mutex> guard(m_lock);
    // What came after the last finish belongs to no take.
    StoreQueuedLocked();
    m_pass = 0;
    UnlistFinished();
    m_eventPorts.clear();
    m_recordedAny = FALSE;
    ClearPendingNotes();
    if (m_engine) m_engine->ResetParameterStates();
    CTrack* track = nullptr;
    if (FAILED(project->GetTrackById(m_recordTrackId.load(), &track)) || !track)
        return project->GetTrackCount(FALSE) < 2 ? TRUE : FALSE;
    TakeInputFilter(track);
    m_currentTake = 0;
    CStream* first = CreateTake(project, track, 0);
    CStream* spare = first ? CreateTake(project, track, 0) : nullptr;
    if (!first || !spare) {
        CStream::Destroy(first);
        return FALSE;
    }
    try {
        m_activeTakes.push_back({first});
        m_activeTakes.push_back({spare});
    } catch (...) {
        if (!m_activeTakes.empty() && m_activeTakes.back().stream == first) m_activeTakes.pop_back();
        CStream::Destroy(first);
        CStream::Destroy(spare);
        return FALSE;
    }
    return TRUE;
}

void CRecordStreams::SetRecordTrack(CSeq* project, LONG trackId) {
    std::lock_guard<std::mutex> guard(m_lock);
    CTrack* track = nullptr;
    if (project && SUCCEEDED(project->GetTrackById(trackId, &track)) && track) TakeInputFilter(track);
    if (trackId == m_recordTrackId.load()) return;
    if (!m_activeTakes.empty()) {
        if (!track) return;
        for (LONG i = m_currentTake; i < static_cast<LONG>(m_activeTakes.size()) && i <= m_currentTake + 1; ++i)
            m_activeTakes[static_cast<size_t>(i)].stream->MoveToTrack(track, FALSE);
    }
    m_recordTrackId = trackId;
}

void CRecordStreams::TakeInputFilter(CTrack* track) {
    track->GetStrip().GetEchoSettings(&m_inputFilter);
    // The take captures what any armed MIDI track hears: the commit hands each event to the
    // tracks whose filters take it.
    CSeq* project = track->GetProject();
    if (!project) return;
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* other = nullptr;
        if (FAILED(project->GetTrack(i, &other)) || !other || other == track || !other->GetStrip().GetRecordArm() ||
            other->IsAudioTrack())
            continue;
        StripEchoRoute route;
        other->GetStrip().GetEchoSettings(&route);
        if (!route.hasFilter || !route.hasAnyInput) {
            m_inputFilter.hasFilter = false;
            return;
        }
        if (!m_inputFilter.hasFilter || !m_inputFilter.hasAnyInput) return;
        m_inputFilter.passesAll = m_inputFilter.passesAll || route.passesAll;
        for (int port = 0; port < StripEchoRoute::kInputPorts; ++port) m_inputFilter.filterMasks[port] |= route.filterMasks[port];
    }
}

bool CRecordStreams::FilterPasses(int port, int channel) const {
    // A track that listens to no input in particular records whatever comes in.
    if (!m_inputFilter.hasFilter || !m_inputFilter.hasAnyInput) return true;
    return m_inputFilter.Passes(port, channel);
}

void CRecordStreams::AddSpareRecordStream(CSeq* project) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A wrap the input thread queued makes the spare current first.
        StoreQueuedLocked();
        if (m_currentTake + 1 != static_cast<LONG>(m_activeTakes.size())) return;
        CTrack* track = nullptr;
        if (!project || FAILED(project->GetTrackById(m_recordTrackId.load(), &track)) || !track) return;
        CStream* spare = CreateTake(project, track, m_pass.load());
        try {
            if (spare) m_activeTakes.push_back({spare});
            else failed = true;
        } catch (...) {
            CStream::Destroy(spare);
            failed = true;
        }
    }
    if (failed && m_engine) m_engine->StopRecording();
}

void CRecordStreams::AdvanceRecordStream(LONG now) {
    Queued q;
    q.kind = Queued::kAdvance;
    q.time = now;
    q.port = static_cast<int>(m_pass.load());
    Queue(q);
}

void CRecordStreams::AdvanceLocked(LONG now, LONG pass) {
    CStream* take = CurrentTake();
    if (!take || take->GetEventCount() == 0) return;
    CloseAllPendingNotes(take, now);
    ++m_currentTake;
    if (m_currentTake >= static_cast<LONG>(m_activeTakes.size())) return;
    CStream* next = m_activeTakes[static_cast<size_t>(m_currentTake)].stream;
    next->SetPass(pass);
    // The next pass begins now: a take placed at the current time starts at the wrap, not where
    // the spare happened to be made.
    CTrack* track = next->GetTrack();
    CSeq* project = next->GetProject();
    if (track && project && project->GetRecordPlacement() == 0)
        PlaceTake(next, track, static_cast<LONGLONG>(now) * xtime::kFixedPerTick);
}

LONG CRecordStreams::FinishRecording(CSeq*, LONG now, BOOL discardCurrent) {
    if (m_suspend.load() > 0) return 0;
    // Stores take the same lock, and the takes are gone when it is left: nothing more reaches a
    // take once the finish has it, and the finish always completes.
    LONG published = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        StoreQueuedLocked();
        // What waits for a reader's lock still belongs to the recording.
        if (m_lockedStream) {
            StoreDeferredEvents(m_lockedStream);
            m_lockedStream = nullptr;
            m_lockCount = 0;
        }
        if (CStream* take = CurrentTake()) {
            CloseAllPendingNotes(take, now);
            const size_t at = static_cast<size_t>(m_currentTake);
            if (!discardCurrent && take->GetEventCount() > 0) {
                ++m_currentTake;
            } else {
                m_activeTakes.erase(m_activeTakes.begin() + static_cast<std::ptrdiff_t>(at));
                CStream::Destroy(take);
            }
            const size_t spare = static_cast<size_t>(m_currentTake);
            if (spare < m_activeTakes.size()) {
                CStream* s = m_activeTakes[spare].stream;
                m_activeTakes.erase(m_activeTakes.begin() + static_cast<std::ptrdiff_t>(spare));
                CStream::Destroy(s);
            }
        }
        for (const Take& t : m_activeTakes) {
            CStream* s = t.stream;
            if (s->GetEventCount() > 0) {
                if (s == m_reachTake && m_reachKnown && s->GetAbsoluteStart().GetFixedTicks() == m_reachOrigin)
                    s->SetKnownContentEnd(m_reachEnd);
                CXTime end;
                s->GetContentEnd(&end, 0, FALSE);
                s->SetLength(end - s->GetStart(), 0);
            }
            {
                CSeqContLock lock(s);
                s->SetKeepAllocation(FALSE);
            }
            s->ListInTrack(FALSE);
            ListFinished(s);
            ++published;
        }
        m_activeTakes.clear();
        m_currentTake = 0;
        m_reachTake = nullptr;
    }
    return published;
}

void CRecordStreams::HandOverFinishedTakes(std::vector<CStream*>* out) {
    if (!out) return;
    for (; m_handedOver < m_finishedTakes.size(); ++m_handedOver) out->push_back(m_finishedTakes[m_handedOver]);
}

void CRecordStreams::ListFiledTakes(const std::vector<CStream*>& made) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (CStream* take : made)
        if (take && std::find(m_finishedTakes.begin(), m_finishedTakes.end(), take) == m_finishedTakes.end())
            ListFinished(take);
    m_handedOver = m_finishedTakes.size();
}

void CRecordStreams::ListFinished(CStream* take) {
    if (!take->AddStreamSink(&m_takeWatch)) return;
    try {
        m_finishedTakes.push_back(take);
    } catch (...) {
        // The take is in its track already; only the hand-over list misses it.
        take->RemoveStreamSink(&m_takeWatch);
    }
}

void CRecordStreams::UnlistFinished() {
    // Each one listed is alive: its destruction would have taken it out.
    for (CStream* take : m_finishedTakes) take->RemoveStreamSink(&m_takeWatch);
    m_finishedTakes.clear();
    m_handedOver = 0;
}

STDMETHODIMP_(void) CRecordStreams::TakeWatch::OnStreamDestroyed(CStream* stream) {
    std::lock_guard<std::mutex> guard(owner->m_lock);
    std::vector<CStream*>& list = owner->m_finishedTakes;
    const auto it = std::find(list.begin(), list.end(), stream);
    if (it != list.end()) {
        if (size_t(it - list.begin()) < owner->m_handedOver) --owner->m_handedOver;
        list.erase(it);
    }
    // Its address may come back as another stream's.
    for (auto port = owner->m_eventPorts.begin(); port != owner->m_eventPorts.end();)
        port = port->first.first == stream ? owner->m_eventPorts.erase(port) : std::next(port);
}

void CRecordStreams::DropLastRecordStream() {
    std::lock_guard<std::mutex> guard(m_lock);
    StoreQueuedLocked();
    if (m_currentTake <= 0) return;
    const size_t at = static_cast<size_t>(m_currentTake - 1);
    CStream* s = m_activeTakes[at].stream;
    if (m_engine) m_engine->RemoveStreamFromEngine(s);
    m_activeTakes.erase(m_activeTakes.begin() + static_cast<std::ptrdiff_t>(at));
    CStream::Destroy(s);
    --m_currentTake;
}

BOOL CRecordStreams::GetCurrentRecordStream(CStream** out) {
    std::lock_guard<std::mutex> guard(m_lock);
    StoreQueuedLocked();
    CStream* take = CurrentTake();
    if (out) *out = take;
    return take ? TRUE : FALSE;
}

BOOL CRecordStreams::HasCompletedPass() {
    std::lock_guard<std::mutex> guard(m_lock);
    StoreQueuedLocked();
    return m_currentTake > 0 ? TRUE : FALSE;
}

LONG CRecordStreams::GetTakePass(CStream* take) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Take& t : m_activeTakes)
        if (t.stream == take) return take->GetPass();
    for (CStream* s : m_finishedTakes)
        if (s == take) return take->GetPass();
    return -1;
}

const IMfxInputPort* CRecordStreams::GetEventPort(CStream* take, LONG index) {
    std::lock_guard<std::mutex> guard(m_lock);
    StoreQueuedLocked();
    auto it = m_eventPorts.find({take, index});
    return it == m_eventPorts.end() ? nullptr : it->second;
}

// Pending notes and remembered ports keep pointing at their events when one lands before them.
void CRecordStreams::OnInserted(LONG index) {
    for (auto& channel : m_pendingNotes)
        for (LONG& slot : channel)
            if (slot >= index) ++slot;
    if (m_eventPorts.empty()) return;
    CStream* take = CurrentTake();
    std::map<std::pair<CStream*, LONG>, const IMfxInputPort*> moved;
    for (const auto& [key, port] : m_eventPorts)
        moved[{key.first, key.first == take && key.second >= index ? key.second + 1 : key.second}] = port;
    m_eventPorts.swap(moved);
}

LONG CRecordStreams::AddRecordedEvent(CStream* take, CEvent* event) {
    CSeqContLock lock(take);
    const LONG index = take->UpperBoundOfEvent(*event);
    if (!take->PlaceEvent(index, event)) return -1;
    if (index + 1 < take->GetEventCount()) OnInserted(index);  // an append moves nothing
    return index;
}

void CRecordStreams::SetPendingNote(CStream* take, LONG now, int channel, int key, LONG index) {
    if (m_pendingNotes[channel][key] >= 0) ClosePendingNote(take, now, channel, key);
    m_pendingNotes[channel][key] = index;
}

void CRecordStreams::ClosePendingNote(CStream* take, LONG now, int channel, int key) {
    LONG& slot = m_pendingNotes[channel][key];
    const LONG index = slot;
    slot = -1;
    if (take && take == m_batchTake && m_batchCount > 0 && index >= m_batchBase &&
        index - m_batchBase < static_cast<LONG>(m_batchCount)) {
        // Not stored yet: it goes in with its length.
        EndBatchedNote(size_t(index - m_batchBase), now);
        return;
    }
    if (!take || index < 0 || index >= take->GetEventCount()) {
        if (take) LoseReach(take);
        return;
    }
    CSeqContLock lock(take);
    // A note's length alone changes: in place, not as a new record.
    LONGLONG abs = 0;
    const CEvent* placed = take->GetEventAt(index, &abs);
    const bool open = placed && placed->duration == kOpenNote;
    if (take->SetNoteEnd(index, now)) {
        if (open) Reach(take, abs, NoteReach(take->GetEventAt(index)->duration));
        else LoseReach(take);
        return;
    }
    LoseReach(take);
    CEvent note;
    take->GetAbsoluteEvent(&note, index);
    const LONG length = now - TicksOf(note);
    note.SetDuration(static_cast<DWORD>(length < 1 ? 0 : length));
    take->ReplaceEventAt(index, &note);
}

void CRecordStreams::CloseAllPendingNotes(CStream* take, LONG now) {
    LONG end = 0;
    if (m_engine && m_engine->GetRecordRangeEnd(&end)) now = std::min(now, end);
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k)
            if (m_pendingNotes[c][k] >= 0) ClosePendingNote(take, now, c, k);
}

bool CRecordStreams::Batches(CStream* take, const CEvent& event) {
    if (take != m_batchTake) {
        StoreBatch();
        m_batchTake = take;
    }
    if (!m_storeInBulk || take == m_lockedStream) return false;
    if (m_batchCount > 0) return BatchHasRoom() && event.GetFixedTicks() >= m_batchLast;
    // Where a placement would put it: after every event at its time or earlier. A store step
    // drains at most a queue's worth: room for that is made once, in the take itself.
    CSeqContLock lock(take);
    if (take->GetEventCount() == 0 || take->UpperBoundOfEvent(event) != take->GetEventCount()) return false;
    m_batch = take->OpenAppendRoom(static_cast<LONG>(kQueueSize), &m_batchOrigin);
    m_batchRoom = m_batch ? kQueueSize : 0;
    // The batch's events are followed from here, their starts together when they go in.
    Reach(take, event.GetFixedTicks(), 0);
    if (m_reachOrigin != m_batchOrigin) LoseReach(take);
    m_batchControllers = 0;
    m_fitEnd = LLONG_MIN;
    return m_batch && event.GetFixedTicks() >= m_batchOrigin;
}


void CRecordStreams::StoreBatch() {
    CStream* take = m_batchTake;
    if (take && m_batchCount > 0) {
        // Written in place already: they are only counted in.
        CSeqContLock lock(take);
        // Every waiting event reaches at least the tick after its start; the earliest is the first.
        const LONGLONG fitStart = BatchedAt(0);
        const LONGLONG fitEnd = std::max(m_fitEnd, m_batchLast + 1);
        Reach(take, m_batchLast, 0);
        take->CloseAppendRoom(static_cast<LONG>(m_batchCount), m_batchControllers, fitStart, fitEnd);
    }
    m_batchCount = 0;
    m_batch = nullptr;
    m_batchRoom = 0;
}

void CRecordStreams::EndBatchedNote(size_t at, LONG now) {
    CEvent& note = m_batch[at];
    const LONGLONG fixed = BatchedAt(at);
    const LONG length = now - static_cast<LONG>(fixed / xtime::kFixedPerTick);
    note.SetDuration(static_cast<DWORD>(length < 1 ? 0 : length));
    // The windows reach both the end it was placed with and this one, as when the note was placed
    // and closed.
    FitBatched(fixed, note.duration, true);
    // Its take is the one followed since the batch began: its time from the origin is in place.
    const LONGLONG end = BatchedFixed(note) + NoteReach(note.duration);
    if (m_reachTake != m_batchTake) m_reachKnown = false;
    else if (end > m_reachEnd) m_reachEnd = end;
}

LONG CRecordStreams::AppendOpenNote(LONGLONG fixed, int port, int channel, int key, int velocity) {
    // Written over a waiting slot, which owns nothing: a fresh note's bytes, then its fields.
    CEvent& note = m_batch[m_batchCount];
    std::memcpy(static_cast<void*>(&note), &m_noteModel, sizeof note);
    note.kind = static_cast<BYTE>(EventKind::NOTE | channel);
    note.port = static_cast<WORD>(port);
    note.SetKey(key);
    note.data2 = static_cast<BYTE>(velocity);
    note.duration = kOpenNote;
    PlaceBatched(m_batchCount, fixed);
    return m_batchBase + static_cast<LONG>(m_batchCount++);
}

bool CRecordStreams::StoreNoteFast(CStream* take, LONG time, int port, int channel, int key, int velocity) {
    if (velocity == 0) {
        // A note-off closes its note where it waits; it stores nothing.
        if (take != m_batchTake) StoreBatch();
        ClosePendingNote(take, time, channel, key);
        return true;
    }
    // A note-on after the last one waiting is made in the batch itself, not copied there.
    const LONGLONG fixed = static_cast<LONGLONG>(time) * xtime::kFixedPerTick;
    if (!m_storeInBulk || take != m_batchTake || m_batchCount == 0 || !BatchHasRoom() ||
        fixed < m_batchLast)
        return false;
    const LONG index = AppendOpenNote(fixed, port, channel, key, velocity);
    SetPendingNote(take, time, channel, key, index);
    return true;
}

bool CRecordStreams::StoreNoteInBatch(CStream* take, LONG time, int port, DWORD message) {
    const DWORD status = message & 0xF0;
    if ((status != 0x80 && status != 0x90) || take != m_batchTake || m_batchCount == 0 || take == m_lockedStream ||
        !m_storeInBulk)
        return false;
    const int channel = static_cast<int>(message & 0x0F);
    if (m_inputFilter.hasFilter && m_inputFilter.hasAnyInput && !m_inputFilter.Passes(port, channel)) return true;
    if (time < 0) time = 0;
    const int key = static_cast<int>((message >> 8) & 0x7F);
    const int velocity = status == 0x90 ? static_cast<int>((message >> 16) & 0x7F) : 0;
    LONG& slot = m_pendingNotes[channel][key];
    const LONG waiting = slot - m_batchBase;
    const bool waitsHere = slot >= 0 && waiting >= 0 && waiting < static_cast<LONG>(m_batchCount);
    if (velocity == 0) {
        // The note it closes waits in the batch: it gets its length there.
        if (!waitsHere) return false;
        slot = -1;
        EndBatchedNote(size_t(waiting), time);
        return true;
    }
    // A note-on after the last one waiting; a key still sounding from an earlier step goes the
    // ordinary way.
    const LONGLONG fixed = static_cast<LONGLONG>(time) * xtime::kFixedPerTick;
    if ((slot >= 0 && !waitsHere) || !BatchHasRoom() || fixed < m_batchLast) return false;
    // The key struck again before its release: the note it held ends here.
    if (waitsHere) EndBatchedNote(size_t(waiting), time);
    slot = AppendOpenNote(fixed, port, channel, key, velocity);
    return true;
}

void CRecordStreams::StoreRecordedEvent(CStream* take, const CEvent& recorded, const IMfxInputPort* port, bool patch) {
    const BYTE kind = recorded.GetKind();
    const bool note = kind == EventKind::NOTE;
    // Channel messages without a port to remember; a note-off closes, it stores nothing.
    const bool plain = kind == EventKind::NOTE || kind == EventKind::KEYAFT || kind == EventKind::CONTROL ||
                       kind == EventKind::CHANAFT || kind == EventKind::WHEEL;
    if (plain && !patch && !port && !(note && recorded.GetVelocity() == 0) && Batches(take, recorded)) {
        if (m_batchCount == 0) m_batchBase = take->GetEventCount();
        const LONG index = m_batchBase + static_cast<LONG>(m_batchCount);
        // A kind that owns nothing is its bytes: written whole into the take's room.
        std::memcpy(static_cast<void*>(&m_batch[m_batchCount]), &recorded, sizeof(CEvent));
        // A note with a length of its own may be closed shorter, which a running end cannot follow.
        if (note && recorded.duration != kOpenNote) LoseReach(take);
        PlaceBatched(m_batchCount++, recorded.GetFixedTicks());
        if (CEvent::IsControllerKind(recorded.kind)) ++m_batchControllers;
        if (note) SetPendingNote(take, TicksOf(recorded), recorded.GetChannel(), recorded.GetKey(), index);
        if (index == 0) m_recordedAny = TRUE;
        return;
    }
    // A note-off closes its note where it waits; anything else goes in after what waits.
    if (!(note && recorded.GetVelocity() == 0 && take == m_batchTake)) StoreBatch();
    if (note && recorded.GetVelocity() == 0 && !patch) {
        ClosePendingNote(take, TicksOf(recorded), recorded.GetChannel(), recorded.GetKey());
        return;
    }
    CEvent event(recorded);
    Reach(take, event.GetFixedTicks(), 0);
    if (note && event.duration != kOpenNote) LoseReach(take);
    if (patch) {
        const LONG index = m_engine ? m_engine->PlacePatch(take, event) : -1;
        if (index >= 0) OnInserted(index);
        if (index >= 0) ReachFirst(take, recorded.GetFixedTicks());
        if (index >= 0 && take->GetEventCount() == 1) m_recordedAny = TRUE;
        return;
    }
    const LONG index = AddRecordedEvent(take, &event);
    if (index < 0) return;
    ReachFirst(take, recorded.GetFixedTicks());
    if (note) SetPendingNote(take, TicksOf(event), event.GetChannel(), event.GetKey(), index);
    if (take->GetEventCount() == 1) m_recordedAny = TRUE;
    if (port) {
        try {
            m_eventPorts[{take, index}] = port;
        } catch (...) {
            // The event is kept; only the note of its port is lost.
        }
    }
}

void CRecordStreams::RecordEvent(CStream* take, const CEvent& event, const IMfxInputPort* port, bool patch) {
    if (take == m_lockedStream) {
        try {
            m_deferredEvents.push_back({event, port, patch});
        } catch (...) {
        }
        return;
    }
    StoreRecordedEvent(take, event, port, patch);
}

CStream* CRecordStreams::BeginStore() { return CurrentTake(); }

void CRecordStreams::RecordController(CStream* take, LONG time, int port, int channel, int number, int value) {
    if (!m_engine) return;
    // The translator reads the take's newest event.
    StoreBatch();
    CEvent previous;
    CEvent* last = nullptr;
    // While the take is locked, its newest event may still wait in the queue.
    if (take == m_lockedStream) {
        if (!m_deferredEvents.empty()) last = &m_deferredEvents.back().event;
    } else if (const LONG n = take->GetEventCount(); n > 0) {
        take->GetAbsoluteEvent(&previous, n - 1);
        last = &previous;
    }
    CEvent out;
    const int result = m_engine->TranslateController(time, port, channel, number, value, last, &out);
    if (result == 1) {
        out.SetTicks(time);
        out.port = static_cast<WORD>(port);
        RecordEvent(take, out, nullptr, false);
    } else if (result == 2 && last == &previous) {
        CSeqContLock lock(take);
        take->ReplaceEventAt(take->GetEventCount() - 1, &previous);
    }
}

void CRecordStreams::Queue(const Queued& item) {
    if (m_queue.Push(item)) return;
    ReleaseSysex(item.sysex);
    m_queueDropped.fetch_add(1, std::memory_order_relaxed);
}

int CRecordStreams::CopySysex(const BYTE* data, int length) {
    return length > kMaxSysexBytes ? -1 : m_sysexSlots.Copy(data, length);
}

void CRecordStreams::ReleaseSysex(int first) { m_sysexSlots.Release(first); }

void CRecordStreams::QueueSysex(LONG time, int port, const IMfxInputPort* inputPort, const BYTE* data, int length) {
    Queued q;
    q.kind = Queued::kSysex;
    q.time = time < 0 ? 0 : time;
    q.port = port;
    q.inputPort = inputPort;
    if (length > 0) {
        q.sysex = CopySysex(data, length);
        if (q.sysex < 0) {
            m_queueDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        q.sysexLength = length;
    }
    Queue(q);
}

void CRecordStreams::StoreQueuedEvents() {
    std::lock_guard<std::mutex> guard(m_lock);
    StoreQueuedLocked();
}

void CRecordStreams::StoreQueuedLocked() {
    // The take's window is fitted once for what this step stores, not once per event, and its
    // lock is taken once.
    CStream* held = nullptr;
    std::optional<CSeqContLock> lock;
    auto release = [this, &held, &lock] {
        StoreBatch();
        if (held) held->ReleaseWindowFit();
        held = nullptr;
        lock.reset();
    };
    m_queue.DrainInPlace([&](const Queued& q) {
        if (q.kind == Queued::kAdvance) {
            release();
        } else if (CStream* take = CurrentTake(); take != held) {
            release();
            if (take) {
                lock.emplace(take);
                take->HoldWindowFit();
            }
            held = take;
        }
        // Most of a performance: a note message joining the batch of its take.
        if (q.kind == Queued::kShort && held && StoreNoteInBatch(held, q.time, q.port, q.message)) return;
        switch (q.kind) {
        case Queued::kShort: StoreMidiMessage(q.time, q.port, q.message); break;
        case Queued::kMfx: StoreMfxEvent(q.time, q.inputPort, q.mfx); break;
        case Queued::kSysex:
            if (CStream* take = BeginStore()) {
                // Gathered here, off the input thread, where the event may allocate its bytes.
                m_sysexBytes.clear();
                m_sysexSlots.ForEachPiece(q.sysex, q.sysexLength, [&](const BYTE* piece, int n) {
                    m_sysexBytes.insert(m_sysexBytes.end(), piece, piece + n);
                });
                CEvent e = m_sysexBytes.empty() ? CEvent(EventKind::SYSXDATA)
                                                : CEvent(EventKind::SYSXDATA, m_sysexBytes.data(),
                                                         static_cast<int>(m_sysexBytes.size()));
                e.SetTicks(q.time);
                e.port = static_cast<WORD>(q.port);
                RecordEvent(take, e, q.inputPort, false);
            }
            ReleaseSysex(q.sysex);
            break;
        case Queued::kAdvance: AdvanceLocked(q.time, static_cast<LONG>(q.port)); break;
        }
    });
    release();
}

void CRecordStreams::RecordMidiMessage(LONG time, int port, DWORD message) {
    Queued q;
    q.time = time;
    q.port = port;
    q.message = message;
    Queue(q);
}

void CRecordStreams::StoreMidiMessage(LONG time, int port, DWORD message) {
    {
        if (CStream* take = BeginStore()) {
            if (time < 0) time = 0;
            const int status = static_cast<int>(message & 0xF0);
            const int channel = static_cast<int>(message & 0x0F);
            const int data1 = static_cast<int>((message >> 8) & 0xFF);
            const int data2 = static_cast<int>((message >> 16) & 0xFF);
            if (!FilterPasses(port, channel)) return;
            switch (status) {
            case 0x80:
            case 0x90: {
                if (take != m_lockedStream && StoreNoteFast(take, time, port, channel, data1 & 0x7F,
                                                            status == 0x90 ? data2 & 0x7F : 0))
                    break;
                CEvent note = ChannelEvent(EventKind::NOTE, channel, time, port);
                note.SetKey(data1);
                const bool on = status == 0x90 && data2 > 0;
                note.data2 = static_cast<BYTE>(on ? data2 & 0x7F : 0);
                if (on) note.SetDuration(kOpenNote);
                RecordEvent(take, note, nullptr, false);
                break;
            }
            case 0xA0: {
                CEvent e = ChannelEvent(EventKind::KEYAFT, channel, time, port);
                e.SetKey(data1);
                e.SetAftVal(data2 & 0x7F);
                RecordEvent(take, e, nullptr, false);
                break;
            }
            case 0xB0:
                if (data1 != kAllNotesOff) RecordController(take, time, port, channel, data1 & 0x7F, data2 & 0x7F);
                break;
            case 0xC0: {
                CEvent patch = ChannelEvent(EventKind::PATCH, channel, time, port);
                SetPatchFields(patch, data1 & 0x7F, 0, -1);
                RecordEvent(take, patch, nullptr, true);
                break;
            }
            case 0xD0: {
                CEvent e = ChannelEvent(EventKind::CHANAFT, channel, time, port);
                e.SetAftVal(data1 & 0x7F);
                RecordEvent(take, e, nullptr, false);
                break;
            }
            case 0xE0: {
                CEvent e = ChannelEvent(EventKind::WHEEL, channel, time, port);
                e.data1 = static_cast<BYTE>(data1);
                e.data2 = static_cast<BYTE>(data2 & 0x7F);
                RecordEvent(take, e, nullptr, false);
                break;
            }
            default: break;
            }
        }
    }
}

// The bytes are copied here: the caller's buffer goes back to its input.
void CRecordStreams::RecordSysexMessage(LONG time, int port, const BYTE* data, int length) {
    QueueSysex(time, port, nullptr, data, length);
}

// A plug-in's system exclusive is fetched here, while its data handle is good.
void CRecordStreams::RecordMfxEvent(LONG time, const IMfxInputPort* inputPort, IMfxEventData* dataSource,
                                    const MfxEvent& event) {
    Queued q;
    q.time = time;
    q.inputPort = inputPort;
    q.mfx = event;
    q.kind = Queued::kMfx;
    CEvent probe;
    if (event.kind == kMfxSysx && MfxChannelDataToEvent(event, &probe) != S_OK) {
        BYTE bytes[255];
        int length = static_cast<int>(sizeof bytes);
        const bool fetched = dataSource && dataSource->FetchBytes(event.Dword(0), bytes, &length) && length > 0;
        QueueSysex(time, event.port, inputPort, bytes, fetched ? std::min(length, static_cast<int>(sizeof bytes)) : 0);
        return;
    }
    Queue(q);
}

void CRecordStreams::StoreMfxEvent(LONG time, const IMfxInputPort* inputPort, const MfxEvent& event) {
    {
        if (CStream* take = BeginStore()) {
            CEvent e;
            if (MfxChannelDataToEvent(event, &e) == S_OK) {
                if (event.kind == kMfxNote && (e.GetDurationTicks() == 0 || e.GetVelocity() == 0)) e.data2 = 0;
            } else {
                e = CEvent(static_cast<BYTE>(event.kind == kMfxText    ? EventKind::TEXT
                                             : event.kind == kMfxLyric ? EventKind::LYRIC
                                                                       : EventKind::EMPTY));
            }
            e.SetTicks(time < 0 ? 0 : time);
            e.port = event.port;
            RecordEvent(take, e, inputPort, false);
        }
    }
}

CAutoLockRecStream::CAutoLockRecStream(CRecordStreams* state, CStream* stream) : m_state(state) {
    if (!m_state || !stream || stream->GetCreationKind() != CStream::kPendingClip) return;
    std::lock_guard<std::mutex> guard(m_state->m_lock);
    // What was recorded before the lock is in the take the reader reads.
    m_state->StoreQueuedLocked();
    if (m_state->m_lockedStream && m_state->m_lockedStream != stream) return;
    m_state->m_lockedStream = stream;
    ++m_state->m_lockCount;
    m_locked = true;
}

CAutoLockRecStream::~CAutoLockRecStream() {
    if (!m_locked) return;
    std::lock_guard<std::mutex> guard(m_state->m_lock);
    // Queued meanwhile: waits with the rest while the take stays locked.
    m_state->StoreQueuedLocked();
    if (!m_state->m_lockedStream || --m_state->m_lockCount > 0) return;
    CStream* stream = m_state->m_lockedStream;
    m_state->m_lockedStream = nullptr;
    m_state->StoreDeferredEvents(stream);
}

void CRecordStreams::StoreDeferredEvents(CStream* stream) {
    std::vector<Deferred> waiting;
    waiting.swap(m_deferredEvents);
    for (Deferred& d : waiting) StoreRecordedEvent(stream, d.event, d.port, d.patch);
    StoreBatch();
}
