/*
 * Keeps the selection as a list of per-stream entries, a track set, a bus set and one time range.
 * Selecting a clip or event finds or makes the stream's entry, records the events there and widens
 * the range; deselecting empties the entry and then shrinks the range. Each entry made here goes
 * with a registration on its stream, so that a dying stream can have its entry dropped. Whether
 * anything was selected has to be read before an entry changes, because the first material
 * replaces the range instead of extending it. The free functions supply clip windows, event
 * extents and range moves in the same fixed-point ticks.
 */
#include "commands/selection/TrkEvtSelection.h"

#include <algorithm>
#include <limits>
#include <new>

#include "commands/selection/EvtSel.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/Track.h"

namespace {

// Starting values for a search: the first real time replaces both, and a bound still holding its
// start value means nothing was found.
constexpr LONGLONG kLatest = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kEarliest = std::numeric_limits<LONGLONG>::min();

// Gives -1 when there is no stream or the stream has no track.
LONG TrackIdOf(CStream* stream) {
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? track->GetId() : -1;
}

// Another clip of the stream's own track plays the same event store.
BOOL HasLinkedCloneInSameTrack(CStream* stream) {
    CSet<CStream*>* linked = stream ? stream->GetLinkedStreams() : nullptr;
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    if (!linked || !track) return FALSE;
    for (int i = 0; i < linked->GetCount(); ++i)
        if (CStream* s = linked->GetAt(i); s != stream && s->GetTrack() == track) return TRUE;
    return FALSE;
}

}  // namespace

// With 65536 units to a tick, an end at tick 1920 is 125829120 and the bound becomes 125829121. A
// missing project or an end at 0 gives 0, which leaves Select All an empty range.
LONGLONG ProjectEndBound(CSeq* project) {
    if (!project) return 0;
    CXTime end;
    project->GetEndTime(&end, TRUE);
    const LONGLONG endFixed = end.GetFixedTicks();
    // One unit past, so that an event at the very end is inside.
    return endFixed != 0 ? endFixed + 1 : 0;
}

// Only computes the new range and changes no selection; the caller applies the result.
SRangeMove MoveRangeEnd(ERangeMove move, LONGLONG from, LONGLONG thru, LONGLONG now, LONGLONG end) {
    switch (move) {
        // The end never falls before the new start: 100..300 with now at 500 becomes 500..500, and
        // takeTracks is FALSE because the range is empty.
        case ERangeMove::kFromNow:
            from = now;
            thru = std::max(now, thru);
            return {from, thru, from != thru};
        // The mirror case: 100..300 with now at 50 becomes 50..50, again without taking the
        // tracks.
        case ERangeMove::kToNow:
            from = std::min(now, from);
            thru = now;
            return {from, thru, from != thru};
        case ERangeMove::kFromStart:
            return {0, thru, TRUE};
        // A start beyond the end is pulled back: from 900 with end 700 gives 700..700. Unlike the
        // two moves to now, takeTracks is TRUE even then.
        case ERangeMove::kToEnd:
            return {std::min(from, end), end, TRUE};
    }
    // Reached only with a value outside the four enumerators; the range comes back unchanged.
    return {from, thru, FALSE};
}

// The stream must not be null: it is used without a check.
void GetStreamWindow(CStream* stream, LONGLONG* start, LONGLONG* end) {
    CXTime s, e;
    stream->GetTimeRange(&s, &e, 1);
    *start = s.GetFixedTicks();
    *end = e.GetFixedTicks();
}

// Needs an entry with all events selected, and a window that may touch both ends of the range:
// window 0..100 passes for range 0..100 but not for 1..100.
BOOL IsWholeClipInRange(const CTrkEvtSelection* selection, CStream* stream) {
    CEvtSel* sel = selection->GetEventSel(stream);
    if (!sel || !sel->IsAllSelected()) return FALSE;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(stream, &start, &end);
    return start >= selection->GetFrom() && end <= selection->GetThru() ? TRUE : FALSE;
}

// Both outputs are written even when no event comes back, so callers need not test for that. The
// end is exclusive and at least one unit past the start.
void GetEventSpan(CStream* stream, LONG index, LONGLONG* start, LONGLONG* end, BOOL withNoteDuration) {
    LONGLONG abs = 0;
    CEvent* ev = stream->GetEventAt(index, &abs);
    *start = abs;
    *end = abs + 1;
    if (!ev) return;
    const BYTE kind = ev->GetKind();
    // A note counts as a single point unless the caller asks for its length, so a note at 100
    // normally spans 100..101 however long it sounds.
    if (kind == EventKind::WAVE || kind == 6 || kind == EventKind::SHAPE ||
        (kind == EventKind::NOTE && withNoteDuration)) {
        CXTime d;
        ev->GetDurationTime(&d, stream->GetAbsStart().PeekConverter(), TRUE);
        *end = std::max(abs + 1, abs + d.GetFixedTicks());
    }
}

// Project, history and document are borrowed; the destructor deletes none of them. The range
// starts empty at the project's now time, or at 0 without a project.
CTrkEvtSelection::CTrkEvtSelection(CSeq* project, CUndoHistory* history, IEditDocument* document)
    : m_project(project), m_history(history), m_document(document) {
    m_from = m_thru = project ? project->GetNowTime() : 0;
}

// Entries go before the listeners are told, so no stream still has this object registered through
// an entry, and the listeners meet a selection without clips.
CTrkEvtSelection::~CTrkEvtSelection() {
    while (!m_entries.empty()) DropEntry(static_cast<int>(m_entries.size()) - 1, TRUE);
    // From here on AddAdviseSink and RemoveAdviseSink both answer FALSE.
    m_notifying = TRUE;
    // A listener may remove itself meanwhile: walk a copy.
    const std::vector<ISelectionAdviseSink*> sinks = m_sinks;
    for (ISelectionAdviseSink* sink : sinks) sink->OnSelectionDestroyed(this);
}

// Dropping from the back means that no remaining entry has to move. Listeners stay registered.
void CTrkEvtSelection::Clear() {
    while (!m_entries.empty()) DropEntry(static_cast<int>(m_entries.size()) - 1, TRUE);
    m_tracks.clear();
    m_buses.clear();
    m_from = m_thru = m_project ? m_project->GetNowTime() : 0;
}

// An entry alone is not a selection: deselecting leaves entries behind that hold nothing, so each
// one has to be asked.
BOOL CTrkEvtSelection::IsEmpty() const {
    for (CEvtSel* e : m_entries)
        if (e->HasSelection()) return FALSE;
    return TRUE;
}

BOOL CTrkEvtSelection::SelectTrack(LONG trackId, BOOL select) {
    // A track the project no longer holds can still leave the track set.
    if (!m_project || (select && !m_project->HasTrackId(trackId))) return FALSE;
    try {
        if (select)
            m_tracks.insert(trackId);
        else
            m_tracks.erase(trackId);
    } catch (const std::bad_alloc&) {
        // The set is unchanged when the insertion runs out of memory.
        return FALSE;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::HasSelectedTracks() const {
    if (!m_tracks.empty()) return TRUE;
    for (CEvtSel* e : m_entries)
        if (e->HasSelection()) return TRUE;
    return FALSE;
}

// Adds to what is already selected, but replaces the range outright instead of widening it. The
// entries get all their events without the clip flag that SelectStream sets.
void CTrkEvtSelection::SelectTracks(const std::vector<LONG>& trackIds) {
    if (!m_project) return;
    for (LONG id : trackIds) {
        CTrack* track = nullptr;
        // A skipped id does not stop the others, and the range is set even when every id was
        // skipped.
        if (FAILED(m_project->GetTrackById(id, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CEvtSel* e = GetOrCreateEvtSel(track->GetClipAt(c))) e->SelectAll();
        SelectTrack(id, TRUE);
    }
    m_from = 0;
    m_thru = ProjectEndBound(m_project);
}

void CTrkEvtSelection::SelectAll() {
    std::vector<LONG> ids;
    if (m_project && SUCCEEDED(m_project->GetTrackIds(&ids, TRUE))) SelectTracks(ids);
}

// Bus ids are not checked against the project, and running out of memory silently leaves the set
// as it was.
void CTrkEvtSelection::SelectBus(LONG busId, BOOL select) {
    try {
        if (select)
            m_buses.insert(busId);
        else
            m_buses.erase(busId);
    } catch (const std::bad_alloc&) {
    }
}

// A linear search by pointer that does not call into the stream passed, so OnStreamDestroyed can
// use it for a stream that is going away.
int CTrkEvtSelection::FindEntry(const CStream* stream) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->GetStream() == stream) return static_cast<int>(i);
    return -1;
}

CEvtSel* CTrkEvtSelection::GetEventSel(const CStream* stream) const {
    const int i = FindEntry(stream);
    return i < 0 ? nullptr : m_entries[static_cast<size_t>(i)];
}

CEvtSel* CTrkEvtSelection::GetOrCreateEvtSel(CStream* stream) {
    if (CEvtSel* e = GetEventSel(stream)) return e;
    return AddStreamEntry(stream, nullptr);
}

// Also answers null when the stream already has an entry, which keeps it to one entry per stream;
// use GetOrCreateEvtSel to get the existing one.
CEvtSel* CTrkEvtSelection::AddStreamEntry(CStream* stream, const CIndexRanges* ranges) {
    if (!stream || FindEntry(stream) >= 0) return nullptr;
    try {
        // Room is reserved before anything is registered, so the push_back below cannot throw and
        // leave a registration without an entry.
        m_entries.reserve(m_entries.size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A stream that would not tell us of its end must get no entry: it would dangle.
    if (!stream->AddStreamSink(this)) return nullptr;
    CEvtSel* e = CEvtSel::Create(stream);
    // Either failure undoes the registration made above; deleting a null entry does nothing.
    if (!e || (ranges && !e->Ranges().Assign(*ranges))) {
        delete e;
        stream->RemoveStreamSink(this);
        return nullptr;
    }
    m_entries.push_back(e);
    return e;
}

// Entries after i move down by one, so indices held across this call go stale. The entry is
// deleted last because its stream is still needed to unregister.
void CTrkEvtSelection::DropEntry(int i, BOOL unadvise) {
    CEvtSel* e = m_entries[static_cast<size_t>(i)];
    m_entries.erase(m_entries.begin() + i);
    if (unadvise) e->GetStream()->RemoveStreamSink(this);
    delete e;
}

BOOL CTrkEvtSelection::RemoveStreamEntry(CStream* stream) {
    const int i = FindEntry(stream);
    if (i < 0) return FALSE;
    DropEntry(i, TRUE);
    return TRUE;
}

// The stream is already going, so the entry is dropped without calling RemoveStreamSink on it.
void CTrkEvtSelection::OnStreamDestroyed(CStream* stream) {
    const int i = FindEntry(stream);
    if (i >= 0) DropEntry(i, FALSE);
}

// With an empty selection and the range at 5000..5000, a clip at 0..1000 gives 0..1000, not
// 0..5000. A second clip at 2000..3000 then gives 0..3000.
void CTrkEvtSelection::Widen(LONGLONG start, LONGLONG end, BOOL wasEmpty) {
    if (wasEmpty) {
        m_from = start;
        m_thru = end;
        return;
    }
    m_from = std::min(m_from, start);
    m_thru = std::max(m_thru, end);
}

BOOL CTrkEvtSelection::SelectStream(CStream* clip) {
    if (!clip) return FALSE;
    // Read before the entry is filled: afterwards the selection would no longer be empty, and the
    // old range would be merged in.
    const BOOL wasEmpty = IsEmpty();
    CEvtSel* e = GetOrCreateEvtSel(clip);
    if (!e) return FALSE;
    e->SelectAll();
    e->SetClipSelected(TRUE);
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(clip, &ws, &we);
    Widen(ws, we, wasEmpty);
    return TRUE;
}

// The emptied entry stays in the list with its registration, ready to be used again. A clip
// without an entry counts as success.
BOOL CTrkEvtSelection::DeselectStream(CStream* clip) {
    CEvtSel* e = GetEventSel(clip);
    if (!e) return TRUE;
    e->Clear();
    RecalcTimes();
    return TRUE;
}

BOOL CTrkEvtSelection::SelectEvent(CStream* stream, LONG index) {
    if (!stream || index < 0 || index >= stream->GetEventCount()) return FALSE;
    const BOOL wasEmpty = IsEmpty();
    CEvtSel* e = GetOrCreateEvtSel(stream);
    if (!e || !e->Select(index)) return FALSE;
    LONGLONG start = 0, end = 0;
    // Notes widen the range by their start only, while audio and shape events bring their whole
    // length.
    GetEventSpan(stream, index, &start, &end, FALSE);
    Widen(start, end, wasEmpty);
    return TRUE;
}

BOOL CTrkEvtSelection::DeselectEvent(CStream* stream, LONG index) {
    CEvtSel* e = GetOrCreateEvtSel(stream);
    if (!e) return FALSE;
    if (!e->IsIndexSelected(index)) return TRUE;
    if (!e->Deselect(index)) return FALSE;
    // With one event gone the clip is no longer taken as a whole, so RecalcTimes must measure the
    // remaining events and not the full window. The flag therefore has to go first.
    e->SetClipSelected(FALSE);
    RecalcTimes();
    return TRUE;
}

BOOL CTrkEvtSelection::IsEventInSelection(CStream* stream, LONG index) const {
    CEvtSel* e = GetEventSel(stream);
    return e && e->IsIndexSelected(index) ? TRUE : FALSE;
}

// Membership through the track set still needs an entry for the clip; without one the answer is
// FALSE.
BOOL CTrkEvtSelection::IsStreamSelected(const CStream* clip) const {
    CEvtSel* e = GetEventSel(clip);
    if (!e) return FALSE;
    if (e->HasSelection()) return TRUE;
    CStream* s = const_cast<CStream*>(clip);
    if (!m_tracks.count(TrackIdOf(s))) return FALSE;
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(s, &ws, &we);
    // Touching is not overlapping: window 0..100 and range 100..200 give FALSE.
    return m_from < we && m_thru > ws ? TRUE : FALSE;
}

// Entries that take no part are skipped, and a single clip is enough if it has a clone in its
// track. Later clips need only share the first one's store and may lie on other tracks.
BOOL CTrkEvtSelection::IsOneLinkedGroup() const {
    CStream* first = nullptr;
    for (CEvtSel* e : m_entries) {
        CStream* s = e->GetStream();
        if (!IsStreamSelected(s)) continue;
        if (!first) {
            if (!HasLinkedCloneInSameTrack(s)) return FALSE;
            first = s;
        } else if (s->GetStore() != first->GetStore()) {
            return FALSE;
        }
    }
    return first ? TRUE : FALSE;
}

void CTrkEvtSelection::SelectLinkedClips() {
    CStream* first = nullptr;
    for (CEvtSel* e : m_entries)
        if (IsStreamSelected(e->GetStream())) {
            first = e->GetStream();
            break;
        }
    // A TRUE answer here also proves that the linked set used below is not null.
    if (!first || !HasLinkedCloneInSameTrack(first)) return;
    // A copy: selecting adds entries, and a clip's registration may touch the store's list.
    CSet<CStream*>* linked = first->GetLinkedStreams();
    std::vector<CStream*> clones;
    for (int i = 0; i < linked->GetCount(); ++i) clones.push_back(linked->GetAt(i));
    for (CStream* s : clones)
        if (s->GetGrandParent() == m_project && !IsStreamSelected(s)) SelectStream(s);
}

// A clip taken as a whole is ruled out by its flag, even when its events happen to match the
// range.
BOOL CTrkEvtSelection::IsStreamRangeSelected(const CStream* clip) const {
    CEvtSel* e = GetEventSel(clip);
    if (!e || e->IsClipSelected()) return FALSE;
    CStream* s = const_cast<CStream*>(clip);
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(s, &ws, &we);
    // The ends are put in order first, so a range with from after thru is treated like its mirror.
    // The result is then cut to the clip's window.
    const LONGLONG lo = std::max(std::min(m_from, m_thru), ws), hi = std::min(std::max(m_from, m_thru), we);
    // Events are kept in time order: the ones inside are one index range.
    auto firstFrom = [s](LONGLONG t) {
        LONG a = 0, b = s->GetEventCount();
        while (a < b) {
            const LONG m = a + (b - a) / 2;
            LONGLONG start = 0, end = 0;
            GetEventSpan(s, m, &start, &end, FALSE);
            if (start < t)
                a = m + 1;
            else
                b = m;
        }
        return a;
    };
    // Binary search for the first event starting at or after a time. For starts 0, 10, 20, 30 with
    // lo 10 and hi 30 it gives 1 and 3: events 1 and 2, since last is exclusive.
    const LONG first = hi > lo ? firstFrom(lo) : 0, last = hi > lo ? firstFrom(hi) : 0;
    const CIndexRanges& r = e->Ranges();
    // No event starts inside, so only an entry holding no events matches.
    if (first == last) return r.IsEmpty();
    // Exactly one range with the same two ends: a gap, a missing event or an extra one makes the
    // answer FALSE.
    return r.GetCount() == 1 && r.GetAt(0) == CIndexRanges::Range{first, last} ? TRUE : FALSE;
}

std::vector<CStream*> CTrkEvtSelection::GetSelectedStreams() const {
    std::vector<CStream*> out;
    for (CEvtSel* e : m_entries)
        if (e->HasSelection()) out.push_back(e->GetStream());
    return out;
}

BOOL CTrkEvtSelection::HasSelectedAudioEvents() const {
    for (CEvtSel* e : m_entries)
        if (e->HasSelectedAudioEvents()) return TRUE;
    return FALSE;
}

BOOL CTrkEvtSelection::HasSelectedMidiEvents() const {
    for (CEvtSel* e : m_entries)
        if (e->HasSelectedMidiEvents()) return TRUE;
    return FALSE;
}

BOOL CTrkEvtSelection::HasSelectedEvents() const {
    for (CEvtSel* e : m_entries)
        if (e->HasRanges()) return TRUE;
    return FALSE;
}

namespace {

// Stops at the first tempo change or marker it is shown.
struct CAnySelected final : IForEachTempo, IForEachMeter, IForEachMarker {
    // The comma stores TRUE in found and then returns kWalkAbort, so the walk ends while the
    // answer stays in the object.
    int OnTempo(CTrkEvtSelection*, LONG) override { return found = TRUE, kWalkAbort; }
    int OnMeter(CTrkEvtSelection*, LONG) override { return found = TRUE, kWalkAbort; }
    int OnMarker(CTrkEvtSelection*, LONG) override { return found = TRUE, kWalkAbort; }
    BOOL found = FALSE;
};

}  // namespace

BOOL CTrkEvtSelection::HasSelectedTempos() const {
    CAnySelected any;
    // The walk is not a const method, hence the cast; the callback writes only its own flag.
    const_cast<CTrkEvtSelection*>(this)->ForEachTempo(&any);
    return any.found;
}

BOOL CTrkEvtSelection::HasSelectedMeters() const {
    CAnySelected any;
    const_cast<CTrkEvtSelection*>(this)->ForEachMeter(&any, FALSE);
    return any.found;
}

BOOL CTrkEvtSelection::IsTempoSelected(LONG index) const {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    // The map's reads take an index outside as its nearest end: that entry is not this one.
    if (!map || index < 0 || index >= map->GetCount()) return FALSE;
    // Widened before multiplying: tick 40000 times 65536 is 2621440000, more than a 32-bit LONG
    // holds.
    const LONGLONG t = static_cast<LONGLONG>(map->GetEntry(index).tick) * 65536;
    return t >= m_from && t < m_thru ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::IsMeterSelected(LONG index) const {
    CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return FALSE;
    const LONGLONG t = static_cast<LONGLONG>(map->GetEntry(index)->tick) * 65536;
    return t >= m_from && t < m_thru ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::IsMarkerSelected(LONG index) const {
    CMarkerMap* map = m_project ? m_project->GetMarkerMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return FALSE;
    // Marker times are compared as they come, without the scaling that tempo and meter ticks need.
    const LONGLONG t = map->GetMarkerTicks(map->GetMarker(index));
    return t >= m_from && t < m_thru ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::HasSelectedMarkers() const {
    CAnySelected any;
    const_cast<CTrkEvtSelection*>(this)->ForEachMarker(&any);
    return any.found;
}

// Without trim the entries are untouched, and from and thru are stored unchecked, even in reverse
// order.
void CTrkEvtSelection::SetTimes(LONGLONG from, LONGLONG thru, BOOL trim) {
    m_from = from;
    m_thru = thru;
    if (!trim) return;
    for (CEvtSel* e : m_entries) {
        CStream* s = e->GetStream();
        // Walks event indices rather than the entry's ranges, because Deselect changes those
        // ranges during the loop.
        for (LONG i = s->GetEventCount() - 1; i >= 0; --i) {
            if (!e->IsIndexSelected(i)) continue;
            LONGLONG start = 0, end = 0;
            GetEventSpan(s, i, &start, &end, FALSE);
            // Only the start decides: with 100..200 an event at 100 stays, one at 200 goes, and
            // one that starts at 90 goes even if it sounds past 100.
            if (start < from || start >= thru) e->Deselect(i);
        }
        // Cleared on every entry, even where no event was dropped, so that IsStreamRangeSelected
        // can recognise the result.
        e->SetClipSelected(FALSE);
    }
}

void CTrkEvtSelection::SelectTracksInRange(LONGLONG from, LONGLONG thru) {
    if (!m_project) return;
    // The tracks are gathered before any entry is added or cleared; clearing first would lose the
    // tracks known only through their selected clips. The member track set itself is not changed.
    std::set<LONG> touched = m_tracks;
    for (CEvtSel* e : m_entries)
        if (e->HasSelection()) touched.insert(TrackIdOf(e->GetStream()));
    for (LONG id : touched) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrackById(id, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* s = track->GetClipAt(c);
            CEvtSel* e = s ? GetOrCreateEvtSel(s) : nullptr;
            if (!e) continue;
            // The earlier selection is discarded, so events outside from..thru do not survive from
            // it.
            e->Clear();
            for (LONG i = 0; i < s->GetEventCount(); ++i) {
                LONGLONG start = 0, end = 0;
                GetEventSpan(s, i, &start, &end, FALSE);
                if (start >= from && start < thru) e->Select(i);
            }
        }
    }
    // No trim is needed for the clips handled above, as their entries were just filled from this
    // range.
    SetTimes(from, thru, FALSE);
}

// Finds the extent of everything still selected, then tightens the range and the track set to it.
// Entries are not changed. With nothing selected it returns TRUE and leaves both as they are.
BOOL CTrkEvtSelection::RecalcTimes() {
    LONGLONG lo = kLatest, hi = kEarliest;
    BOOL none = TRUE;
    // Without memory to tell the tracks apart, the track set stays as it is.
    bool dropTracks = true;
    std::set<LONG> withSelection;
    for (CEvtSel* e : m_entries) {
        if (!e->HasSelection()) continue;
        none = FALSE;
        CStream* s = e->GetStream();
        try {
            withSelection.insert(TrackIdOf(s));
        } catch (const std::bad_alloc&) {
            dropTracks = false;
        }
        LONGLONG ws = 0, we = 0;
        GetStreamWindow(s, &ws, &we);
        // A whole clip counts with its full window, including empty time before its first event
        // and after its last.
        if (e->IsClipSelected() || e->IsAllSelected()) {
            lo = std::min(lo, ws);
            hi = std::max(hi, we);
            continue;
        }
        // The count check keeps a stored range that reaches past the stream's events from being
        // read beyond them.
        for (const auto& r : e->Ranges().Ranges())
            for (LONG i = r.first; i < r.second && i < s->GetEventCount(); ++i) {
                LONGLONG start = 0, end = 0;
                GetEventSpan(s, i, &start, &end, FALSE);
                // Each event is cut to the visible window: an event at 50..120 in window 100..200
                // counts as 100..120.
                lo = std::min(lo, std::max(start, ws));
                hi = std::max(hi, std::min(end, we));
            }
    }
    if (none) return TRUE;
    // The range only shrinks here.
    if (m_from < lo && lo != kLatest) m_from = lo;
    // With material at 200..400, a range of 0..1000 becomes 200..400, while 250..300 stays as it
    // is.
    if (m_thru > hi && hi != kEarliest) m_thru = hi;
    for (auto it = m_tracks.begin(); dropTracks && it != m_tracks.end();) {
        CTrack* t = nullptr;
        // A track leaves the set only if the project finds it, it has clips and none of them holds
        // a selection. Tracks without clips stay, since they can be selected no other way.
        const bool drop = !withSelection.count(*it) && m_project && SUCCEEDED(m_project->GetTrackById(*it, &t)) && t &&
                          t->GetClipCount() > 0;
        it = drop ? m_tracks.erase(it) : std::next(it);
    }
    return FALSE;
}

// The counterpart of RecalcTimes: the range only grows, and for one entry. Range 100..200 with an
// entry at 150..300 becomes 100..300 and gives TRUE; an entry already inside gives FALSE.
BOOL CTrkEvtSelection::WidenTimesToEntry(CEvtSel* entry) {
    if (!entry || !entry->HasSelection()) return FALSE;
    const LONGLONG oldFrom = m_from, oldThru = m_thru;
    CStream* s = entry->GetStream();
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(s, &ws, &we);
    LONGLONG lo = kLatest, hi = kEarliest;
    if (entry->IsClipSelected() || entry->IsAllSelected()) {
        lo = ws;
        hi = we;
    } else {
        for (const auto& r : entry->Ranges().Ranges())
            for (LONG i = r.first; i < r.second && i < s->GetEventCount(); ++i) {
                LONGLONG start = 0, end = 0;
                GetEventSpan(s, i, &start, &end, FALSE);
                // Events wholly outside the window must not count: cutting them to it would give
                // bounds in the wrong order.
                if (start >= we || end <= ws) continue;
                lo = std::min(lo, std::max(start, ws));
                hi = std::max(hi, std::min(end, we));
            }
    }
    // Every selected event was outside the window, so the start values must not reach the range.
    if (lo == kLatest) return FALSE;
    m_from = std::min(m_from, lo);
    m_thru = std::max(m_thru, hi);
    return m_from != oldFrom || m_thru != oldThru ? TRUE : FALSE;
}

// Only the two times change hands; entries, track sets and the stale flag stay where they are.
void CTrkEvtSelection::SwapTimes(CTrkEvtSelection* other) {
    if (!other) return;
    std::swap(m_from, other->m_from);
    std::swap(m_thru, other->m_thru);
}

// Does nothing unless m_timesStale is set, so repeated calls cost one recalculation at most.
void CTrkEvtSelection::ResetEdit() {
    if (!m_timesStale) return;
    RecalcTimes();
    m_timesStale = FALSE;
}

// A listener can be registered only once, so one removal is enough. Null, a duplicate, a running
// notification and lack of memory all give FALSE. Listeners are not owned.
BOOL CTrkEvtSelection::AddAdviseSink(ISelectionAdviseSink* sink) {
    if (m_notifying || !sink || std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end()) return FALSE;
    try {
        m_sinks.push_back(sink);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::RemoveAdviseSink(ISelectionAdviseSink* sink) {
    if (m_notifying) return FALSE;
    auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it == m_sinks.end()) return FALSE;
    m_sinks.erase(it);
    return TRUE;
}
