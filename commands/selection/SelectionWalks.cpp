// The walks of a selection over its tracks, clips, events, tempo changes and markers, and the
// copies and exchanges of its entries that an edit makes.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/Track.h"

namespace {

// The exempt flag counts for audio streams alone, and kStreamsEvery is the one filter that lets
// such a clip through. An unknown filter value acts like kStreamsAll.
BOOL PassesFilter(CStream* s, int filter) {
    const LONG kind = s->GetStreamKind();
    const BOOL hidden = kind == 1 && s->TestClipFlags(kClipFlagExempt);
    switch (filter) {
    case kStreamsMidi: return kind == 0;
    case kStreamsAudio: return kind == 1 && !hidden;
    case kStreamsNoShapes: return kind != 2 && !hidden;
    case kStreamsShapes: return kind == 2;
    case kStreamsEvery: return TRUE;
    default: return !hidden;
    }
}

// The event's time for the window test: audio and shape events by their end.
LONGLONG TestTime(CStream* s, LONG i) {
    LONGLONG start = 0, end = 0;
    GetEventSpan(s, i, &start, &end, FALSE);
    CEvent* ev = s->GetEventAt(i);
    const BYTE kind = ev ? ev->GetKind() : 0;
    // A shape that began before the window but ends inside it therefore takes part, while other
    // events go by their start.
    return kind == EventKind::WAVE || kind == EventKind::SHAPE ? end : start;
}

BOOL InWindow(CStream* s, LONG i, LONGLONG ws, LONGLONG we) {
    // Audio that plays in the window takes part: the end of a clip's audio is the window's end
    // as often as not, and audio past a cropped end still plays up to it.
    if (const CEvent* ev = s->GetEventAt(i); ev && ev->GetKind() == EventKind::WAVE) {
        LONGLONG start = 0, end = 0;
        GetEventSpan(s, i, &start, &end, FALSE);
        // Overlap with both ends open: for a window of 100 to 200, audio from 50 to 101 takes
        // part, but audio ending at 100 or starting at 200 does not.
        return start < we && end > ws ? TRUE : FALSE;
    }
    // Half-open, so an event exactly on the boundary of two adjoining windows belongs to the later
    // one alone.
    const LONGLONG t = TestTime(s, i);
    return ws <= t && t < we;
}

}  // namespace

// Orders the entries by track index, and within one track in the order they are held, since a
// multimap keeps equal keys in insertion order. Entries whose stream belongs to another project
// are left out, and without a project the result is empty. The result is a copy, so callbacks may
// change m_entries during a walk, but its pointers can then be stale and must be looked up again
// before use.
std::vector<CEvtSel*> CTrkEvtSelection::WalkOrder(int filter) const {
    std::multimap<LONG, CEvtSel*> order;
    for (CEvtSel* e : m_entries) {
        CStream* s = e->GetStream();
        if (!m_project || s->GetGrandParent() != m_project) continue;
        CTrack* t = s->GetTrack();
        // Streams without a track and those on the system track share the key -1, which no real
        // track index undercuts.
        const LONG key = t && t->GetId() != CSeq::kSystemTrackId ? m_project->TrackIdToIndex(t->GetId()) : -1;
        order.emplace(key, e);
    }
    std::vector<CEvtSel*> out;
    for (auto& [key, e] : order)
        if (PassesFilter(e->GetStream(), filter)) out.push_back(e);
    return out;
}

BOOL CTrkEvtSelection::ForEachStream(IForEachStream* callback, BOOL visitLinked, int filter) {
    std::set<const void*> seen;
    for (CEvtSel* e : WalkOrder(filter)) {
        // A callback may have removed an entry meanwhile.
        if (std::find(m_entries.begin(), m_entries.end(), e) == m_entries.end()) continue;
        CStream* s = e->GetStream();
        // An empty clip is offered on the strength of its entry alone; a clip with events needs a
        // selection.
        if (s->GetEventCount() > 0 && !e->HasSelection()) continue;
        if (seen.count(s->GetStore())) continue;
        const int r = callback->OnStream(this, s);
        // Linked clips share one store, so after the first of them the others are passed over. A
        // kWalkChanged answer does not mark the store, and the next clip on it is still offered.
        if (!visitLinked && r != kWalkChanged) seen.insert(s->GetStore());
        if (r == kWalkAbort) return FALSE;
    }
    return TRUE;
}

// Hands body one selection at a time together with its stream and window. The last argument tells
// body whether it must still test events against that window. With perClone each entry goes out as
// it stands; otherwise clips on one store are gathered into a single set. FALSE means that body
// aborted or that the merged set could not be built.
template <class Body>
BOOL CTrkEvtSelection::WalkEntries(BOOL perClone, BOOL wholeIfAllSelected, int filter, Body&& body) {
    std::set<const void*> seen;
    const std::vector<CEvtSel*> order = WalkOrder(filter);
    // Compares pointers without following them, so it also works for an entry that has been
    // deleted.
    const auto held = [this](CEvtSel* e) { return std::find(m_entries.begin(), m_entries.end(), e) != m_entries.end(); };
    for (CEvtSel* e : order) {
        // A callback may have removed an entry meanwhile.
        if (!held(e)) continue;
        CStream* s = e->GetStream();
        LONGLONG ws = 0, we = 0;
        GetStreamWindow(s, &ws, &we);
        if (perClone) {
            if (!body(e, s, ws, we, TRUE)) return FALSE;
            continue;
        }
        // Clips that share their events are edited once, through the first of them, over what
        // each of them selects.
        if (!seen.insert(s->GetStore()).second) continue;
        std::vector<CEvtSel*> sharing{e};
        for (CEvtSel* o : order)
            if (o != e && o->GetStream()->GetStore() == s->GetStore() && o->HasSelection() && held(o)) sharing.push_back(o);
        if (sharing.size() == 1) {
            if (!body(e, s, ws, we, TRUE)) return FALSE;
            continue;
        }
        // The merged set is registered with the stream like any other, so it follows the edits
        // body makes, and it unregisters when it goes out of scope. If one clip selects [0,4) and
        // another [2,6), all within their windows, it holds [0,6) and each event is offered once.
        std::unique_ptr<CEvtSel> merged(CEvtSel::Create(s));
        if (!merged) return FALSE;
        for (CEvtSel* o : sharing) {
            CStream* os = o->GetStream();
            // A fully selected clip can contribute its whole range, including events outside its
            // window, when the caller asks for that.
            const BOOL whole = wholeIfAllSelected && o->IsAllSelected();
            LONGLONG ows = 0, owe = 0;
            GetStreamWindow(os, &ows, &owe);
            // A MIDI clip's events in its window lie between the window's ends (notes count by
            // their start): many clips over one long store look only at their own stretch.
            LONG lo = 0, hi = s->GetEventCount();
            if (!whole && os->GetStreamKind() == 0) {
                ITimeConvert* conv = os->GetAbsoluteStart().PeekConverter();
                lo = os->FindEventByTimeEx(CXTime(conv, ows), FALSE, FALSE);
                hi = std::min(hi, os->FindEventByTimeEx(CXTime(conv, owe), FALSE, FALSE));
            }
            const CIndexRanges& ranges = o->Ranges();
            for (int j = 0; j < ranges.GetCount(); ++j) {
                // Clipping to lo and hi only narrows the search; the events left are still tested
                // one by one against this clip's own window.
                const LONG first = std::max(ranges.GetAt(j).first, lo), end = std::min(ranges.GetAt(j).second, hi);
                if (whole) {
                    if (first < end && !merged->Ranges().Add(first, end)) return FALSE;
                    continue;
                }
                for (LONG i = first; i < end; ++i)
                    if (InWindow(os, i, ows, owe) && !merged->IsIndexSelected(i) && !merged->Select(i)) return FALSE;
            }
        }
        // No window test remains for body: each event passed that of the clip selecting it, and
        // the window of s would wrongly drop events that only a linked clip shows.
        if (!body(merged.get(), s, ws, we, FALSE)) return FALSE;
    }
    return TRUE;
}

// Walks from the last event to the first, so edits above the current index do not disturb what is
// still to come, and the cursor absorbs those below it. The window is applied even to fully
// selected clips.
BOOL CTrkEvtSelection::ForEachEvent(IForEachEvent* callback, BOOL perClone, BOOL wholeIfAllSelected, int filter) {
    (void)wholeIfAllSelected;
    return WalkEntries(perClone, FALSE, filter, [&](CEvtSel* e, CStream* s, LONGLONG ws, LONGLONG we, BOOL windowed) {
        CStreamIndexReverse cursor(s);
        BOOL changed = FALSE;
        for (cursor.index = s->GetEventCount() - 1; cursor.index >= 0; --cursor.index) {
            const LONG i = cursor.index;
            // Everything is checked anew at each step, because the callback may have shortened the
            // stream or moved the selection. Events it inserted are unselected and so are passed
            // over.
            if (i >= s->GetEventCount() || !e->IsIndexSelected(i) || (windowed && !InWindow(s, i, ws, we))) continue;
            const int r = callback->OnEvent(this, s, i);
            // An abort leaves at once, without reaching CommitEdit.
            if (r == kWalkAbort) return FALSE;
            if (r == kWalkChanged || r == kWalkChangedNext) changed = TRUE;
            if (r == kWalkNextStream) break;
        }
        // The cursor's flag catches inserts and removals that the callback did not report in its
        // answer.
        if (changed || cursor.changed) s->CommitEdit();
        return TRUE;
    });
}

// Walks upwards through the ranges, for callbacks that need events in stream order. It leans on
// the entry following the stream: a removal during the callback has already renumbered the ranges
// when the answer is looked at.
BOOL CTrkEvtSelection::ForEachEventInRange(IForEachEvent* callback, BOOL perClone, BOOL wholeIfAllSelected,
                                           int filter) {
    return WalkEntries(perClone, wholeIfAllSelected, filter, [&](CEvtSel* e, CStream* s, LONGLONG ws, LONGLONG we,
                                                                 BOOL windowed) {
        const BOOL useWindow = windowed && !(e->IsAllSelected() && wholeIfAllSelected);
        BOOL changed = FALSE, done = FALSE;
        // A live reference, not a copy: its count and bounds can change with every callback, so
        // they are read again at each use.
        const CIndexRanges& ranges = e->Ranges();
        int n = ranges.GetCount();
        const LONG last = n ? ranges.GetAt(n - 1).second : 0;
        for (int j = 0; j < n && !done; ++j) {
            LONG i = ranges.GetAt(j).first;
            if (i >= last) break;
            while (!done && j < ranges.GetCount() && i < ranges.GetAt(j).second) {
                if (i >= s->GetEventCount()) break;
                if (useWindow && !InWindow(s, i, ws, we)) {
                    ++i;
                    continue;
                }
                const int r = callback->OnEvent(this, s, i);
                if (r == kWalkAbort) return FALSE;
                if (r == kWalkNextStream) {
                    done = TRUE;
                    break;
                }
                if (r == kWalkChanged || r == kWalkChangedNext) {
                    changed = TRUE;
                    // After a plain kWalkChanged the index stays, since the next event has slid
                    // into it: with event 3 of [3,6) removed, the range is [3,5) and 3 names the
                    // former event 4.
                    if (r == kWalkChangedNext) ++i;
                    if (j >= ranges.GetCount()) {
                        done = TRUE;
                        break;
                    }
                    // When the removal used up range j, the next range has taken its place. From
                    // [5,6) and [8,10), removing event 5 leaves [7,9) at j, so the index jumps
                    // from 5 to 7.
                    if (i < ranges.GetAt(j).first) i = ranges.GetAt(j).first;
                    n = std::min(n, ranges.GetCount());
                    continue;
                }
                ++i;
            }
        }
        if (changed) s->CommitEdit();
        return TRUE;
    });
}

// Visits selected tracks and the tracks of clips with a selection, each once, from the highest id
// to the lowest. It works on a copy of the ids, so the callback may change m_tracks.
BOOL CTrkEvtSelection::ForEachTrack(IForEachTrack* callback) {
    if (!m_project) return TRUE;
    std::set<LONG> ids = m_tracks;
    for (CEvtSel* e : m_entries)
        if (e->HasSelection() && e->GetStream()->GetTrack()) ids.insert(e->GetStream()->GetTrack()->GetId());
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        CTrack* track = nullptr;
        // An id the project cannot resolve is dropped from the selection on the way.
        if (FAILED(m_project->GetTrackById(*it, &track)) || !track) {
            m_tracks.erase(*it);
            continue;
        }
        if (callback->OnTrack(this, track) == kWalkAbort) return FALSE;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::ForEachTempo(IForEachTempo* callback) {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    if (!map) return TRUE;
    for (LONG i = 0; i < map->GetCount(); ++i) {
        // The selection's times are fixed ticks with 16 fraction bits, so tick 960 compares as
        // 62914560. The span takes in m_from and leaves out m_thru.
        const LONGLONG t = static_cast<LONGLONG>(map->GetEntry(i).tick) << 16;
        if (t < m_from || t >= m_thru) continue;
        const int r = callback->OnTempo(this, i);
        if (r == kWalkAbort) return FALSE;
        if (r == kWalkNextStream) break;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::ForEachMeter(IForEachMeter* callback, BOOL reverse) {
    CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map || m_thru <= m_from) return TRUE;
    auto start = [map](LONG i) { return static_cast<LONGLONG>(map->GetEntry(i)->tick) * 65536; };
    // The lookup takes whole ticks, so m_from is rounded to the nearest one and held within LONG.
    // As that can land on either side of m_from, the two loops then settle on the first entry not
    // before it.
    LONG n = map->GetCount();
    // The first entry at or after from: the one in effect there, or the next.
    LONG i = map->FindEntryAtTicks(static_cast<LONG>(std::clamp<LONGLONG>((m_from + 0x8000) >> 16, 0, 0x7FFFFFFF)));
    while (i < n && start(i) < m_from) ++i;
    while (i > 0 && start(i - 1) >= m_from) --i;
    if (reverse) {
        // Going down, a removal shifts only entries already visited, so no index needs correcting.
        for (LONG j = n - 1; j >= i; --j) {
            if (j >= map->GetCount() || start(j) >= m_thru) continue;
            if (callback->OnMeter(this, j) == kWalkAbort) return FALSE;
        }
        return TRUE;
    }
    while (i < n && i < map->GetCount() && start(i) < m_thru) {
        const int r = callback->OnMeter(this, i);
        if (r == kWalkAbort) return FALSE;
        // The removed entry's successor now has index i, and the bound falls with it: with three
        // entries and entry 1 removed, n becomes 2 and i stays 1.
        if (r == kWalkChanged)
            --n;
        else
            ++i;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::ForEachMarker(IForEachMarker* callback) {
    CMarkerMap* map = m_project ? m_project->GetMarkerMap() : nullptr;
    if (!map) return TRUE;
    for (LONG i = 0; i < map->GetCount(); ++i) {
        const LONGLONG t = map->GetMarkerTicks(map->GetMarker(i));
        if (t < m_from || t >= m_thru) continue;
        const int r = callback->OnMarker(this, i);
        if (r == kWalkAbort) return FALSE;
        if (r == kWalkNextStream) break;
    }
    return TRUE;
}

// Copies tracks, buses, times and entries into a selection for the given project. The new entries
// watch the same streams as the old ones, each with its own registration. A failure at any point
// deletes the partial copy and returns null.
CTrkEvtSelection* CTrkEvtSelection::Clone(CSeq* project) const {
    CTrkEvtSelection* copy = new (std::nothrow) CTrkEvtSelection(project, m_history, m_document);
    if (!copy) return nullptr;
    try {
        copy->m_tracks = m_tracks;
        copy->m_buses = m_buses;
    } catch (const std::bad_alloc&) {
        delete copy;
        return nullptr;
    }
    copy->m_from = m_from;
    copy->m_thru = m_thru;
    copy->m_timesStale = m_timesStale;
    for (CEvtSel* e : m_entries) {
        CEvtSel* c = copy->AddStreamEntry(e->GetStream(), nullptr);
        if (!c || !c->AssignFrom(*e)) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

// Moves an entry to another stream with its indices unchanged. If oldStream has no entry or
// newStream is null, nothing happens; any later failure drops the entry, so FALSE can mean that
// the selection on oldStream is gone.
BOOL CTrkEvtSelection::ReplaceStream(CStream* oldStream, CStream* newStream) {
    const int i = FindEntry(oldStream);
    if (i < 0 || !newStream) return FALSE;
    CEvtSel* e = m_entries[static_cast<size_t>(i)];
    if (FindEntry(newStream) >= 0 || !newStream->AddStreamSink(this)) {
        DropEntry(i, TRUE);
        return FALSE;
    }
    if (!e->ReplaceStream(oldStream, newStream)) {
        // Takes back the stream registration made just above, leaving newStream with no sink from
        // this attempt.
        newStream->RemoveStreamSink(this);
        DropEntry(i, TRUE);
        return FALSE;
    }
    oldStream->RemoveStreamSink(this);
    return TRUE;
}

// Exchanges what this selection holds on a with what other holds on b, or, if neither exists, b
// here with a there. Without b, the entry on a simply changes sides. markRecalc has the times
// marked stale where the change affects them.
void CTrkEvtSelection::SwapStreamSelection(CTrkEvtSelection* other, CStream* a, CStream* b, BOOL markRecalc) {
    if (!other) return;
    auto move = [markRecalc](CTrkEvtSelection* from, CTrkEvtSelection* to, CEvtSel* e, CStream* under) {
        // The entry moves whole: a new one in `to` under `under`, the old one dropped.
        if (markRecalc && to->WidenTimesToEntry(e)) to->m_timesStale = TRUE;
        if (CEvtSel* moved = to->AddStreamEntry(under, nullptr)) moved->AssignFrom(*e);
        if (markRecalc) from->m_timesStale = TRUE;
        // Comes last, since dropping the entry ends the use of e, which the copy above still
        // reads.
        from->RemoveStreamEntry(e->GetStream());
    };
    if (!b) {
        if (CEvtSel* eS = GetEventSel(a))
            move(this, other, eS, a);
        else if (CEvtSel* eO = other->GetEventSel(a))
            move(other, this, eO, a);
        return;
    }
    CStream* x = a;
    CStream* y = b;
    CEvtSel* e1 = GetEventSel(a);
    CEvtSel* e2 = other->GetEventSel(b);
    if (!e1 && !e2) {
        x = b;
        y = a;
        e1 = GetEventSel(b);
        e2 = other->GetEventSel(a);
    }
    if (e1 && e2) {
        // Both entries exist, so only ranges and clip flags trade places; each stays on its stream
        // and the registrations remain valid.
        e1->SwapSelections(e2, FALSE);
        if (markRecalc && WidenTimesToEntry(e1)) m_timesStale = TRUE;
        if (markRecalc && other->WidenTimesToEntry(e2)) other->m_timesStale = TRUE;
    } else if (e1) {
        move(this, other, e1, y);
    } else if (e2) {
        move(other, this, e2, x);
    }
}

// Prepares an edit: a record holding duplicates and a work selection over its scratch project.
// With snapshot, selected tracks and streams are duplicated and the work entries point at the
// duplicates; without it, the work selection gets just the times. Both results are written only on
// success and then belong to the caller.
BOOL CTrkEvtSelection::BeginEdit(CDuperSwapper** record, CTrkEvtSelection** work, BOOL snapshot) {
    if (!record || !work) return FALSE;
    CDuperSwapper* rec = CDuperSwapper::Create(m_project, this, m_document);
    if (!rec) return FALSE;
    CTrkEvtSelection* w = new (std::nothrow) CTrkEvtSelection(rec->GetScratchProject(), m_history, m_document);
    auto fail = [&]() {
        // The work selection goes before the record, because its entries are registered with
        // streams the record supplied.
        delete w;
        CDuperSwapper::Release(rec);
        return FALSE;
    };
    if (!w) return fail();
    // Memory that runs out while the duplicates are made leaves nothing behind either.
    try {
        if (snapshot) {
            w->m_tracks = m_tracks;
            for (auto it = m_tracks.begin(); it != m_tracks.end();) {
                if (!m_project->HasTrackId(*it)) {
                    it = m_tracks.erase(it);
                    continue;
                }
                if (!rec->AddTrack(*it, nullptr)) return fail();
                ++it;
            }
            for (CEvtSel* e : WalkOrder(kStreamsAll)) {
                if (!e->HasSelection()) continue;
                CStream* dup = nullptr;
                if (!rec->AddStream(e->GetStream(), &dup)) return fail();
                CEvtSel* entry = w->AddStreamEntry(dup, nullptr);
                // The index ranges are copied as they are, so they select the same positions in
                // the duplicate.
                if (!entry || !entry->AssignFrom(*e)) return fail();
            }
        }
    } catch (const std::bad_alloc&) {
        return fail();
    }
    w->m_from = m_from;
    w->m_thru = m_thru;
    *record = rec;
    *work = w;
    return TRUE;
}
