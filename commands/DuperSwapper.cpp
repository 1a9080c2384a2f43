#include "commands/DuperSwapper.h"

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include "commands/EditDocument.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "model/Track.h"

namespace {

constexpr DWORD kClipHiddenByFreeze = 0x4;

// One track frozen and the other not yet rendered, in either order.
bool IsFreezePair(LONG a, LONG b) { return (a == 1 && b == 2) || (a == 2 && b == 1); }

CTrack* TrackById(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

// The edit pause of the swap, ended on every way out.
class CSwapPause {
public:
    CSwapPause(IEditDocument* document, CSeq* project, DWORD flags) : m_document(project ? document : nullptr) {
        if (m_document) m_document->BeginEditPause(project, flags);
    }
    ~CSwapPause() {
        if (m_document) m_document->EndEditPause();
    }
    CSwapPause(const CSwapPause&) = delete;
    CSwapPause& operator=(const CSwapPause&) = delete;

private:
    IEditDocument* m_document;
};

// The track's list put back in an order it had before, when it holds the same clips and their
// starts do not go back in it; otherwise it stays as it is.
void RestoreClipOrder(CTrack* track, const std::vector<CStream*>& order) {
    CSeqContLock lock(track);
    const LONG n = track->GetClipCount();
    if (LONG(order.size()) != n) return;
    try {
        std::vector<CStream*> now, wanted(order);
        now.reserve(order.size());
        for (LONG i = 0; i < n; ++i) now.push_back(track->GetClipAt(i));
        if (now == wanted) return;
        std::sort(now.begin(), now.end());
        std::sort(wanted.begin(), wanted.end());
        if (now != wanted || std::adjacent_find(wanted.begin(), wanted.end()) != wanted.end()) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t i = 0; i + 1 < order.size(); ++i)
        if (!order[i] || !order[i + 1] ||
            order[i]->GetAbsStart().GetFixedTicks() > order[i + 1]->GetAbsStart().GetFixedTicks())
            return;
    CStream* first = track->GetClipAt(0);
    for (LONG i = 0; i < n; ++i) {
        LONG at = -1;
        if (track->GetClipAt(i) == order[size_t(i)] || !track->FindClipIndex(order[size_t(i)], &at) || at < i) continue;
        // One out, one in: the list never grows past the room it has.
        if (!track->RemoveClipAt(at)) continue;
        if (!track->InsertClipAt(i, order[size_t(i)])) track->InsertClipAt(track->GetClipCount(), order[size_t(i)]);
    }
    if (track->GetClipAt(0) != first)
        if (CSeq* project = track->GetProject())
            if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->OnFirstClipChanged(track->GetClipAt(0));
}

}  // namespace

CDuperSwapper* CDuperSwapper::Create(CSeq* project, CTrkEvtSelection* selection, IEditDocument* document) {
    if (!project) return nullptr;
    CSeq* scratch = CSeq::CreateProject(project->GetServices(), project, FALSE, 0);
    if (!scratch) return nullptr;
    CDuperSwapper* record = new (std::nothrow) CDuperSwapper(project, scratch, document);
    if (!record) {
        CSeq::Close(scratch);
        return nullptr;
    }
    if (selection) {
        CTrkEvtSelection* clone = selection->Clone(scratch);
        BOOL ok = clone != nullptr;
        try {
            if (ok) record->m_selections.push_back({selection, clone});
        } catch (const std::bad_alloc&) {
            ok = FALSE;
        }
        if (!ok || !selection->AddAdviseSink(record)) {
            if (ok) record->m_selections.pop_back();
            delete clone;
            delete record;
            return nullptr;
        }
        record->m_history = selection->GetHistory();
    }
    if (record->m_history) record->m_history->AddLiveRecord();
    return record;
}

CDuperSwapper::~CDuperSwapper() {
    for (auto& [live, clone] : m_selections) {
        live->RemoveAdviseSink(this);
        delete clone;
    }
    m_selections.clear();
    // The scratch project takes the duplicates and whatever moved out of the live project with it.
    CSeq::Close(m_scratch);
    if (m_history) m_history->ReleaseLiveRecord();
}

void CDuperSwapper::OnSelectionDestroyed(CTrkEvtSelection* selection) {
    for (auto it = m_selections.begin(); it != m_selections.end(); ++it)
        if (it->first == selection) {
            delete it->second;
            m_selections.erase(it);
            return;
        }
}

BOOL CDuperSwapper::AddTrack(LONG id, CTrack** duplicate) {
    CTrack* live = TrackById(m_live, id);
    if (!live) return FALSE;
    auto found = m_tracks.find(live);
    if (found != m_tracks.end()) {
        if (duplicate) *duplicate = found->second;
        return TRUE;
    }
    CTrack* copy = TrackById(m_scratch, id);
    if (!copy) copy = live->Duplicate(m_scratch, 0, 1, 1, 0, id, nullptr, 0, FALSE);
    if (!copy) return FALSE;
    try {
        m_tracks.emplace(live, copy);
    } catch (const std::bad_alloc&) {
        CTrack::Detach(copy);
        return FALSE;
    }
    m_changed = TRUE;
    if (duplicate) *duplicate = copy;
    return TRUE;
}

BOOL CDuperSwapper::DuplicateStream(CStream* stream, CStream** duplicate) {
    for (auto& [live, copy] : m_streams)
        if (live == stream && copy) {
            *duplicate = copy;
            return TRUE;
        }
    // The other streams of its clip (the envelopes of a clip, or the content of an envelope) come
    // along onto one new clip object: each swap hands the clip objects over, and streams that
    // shared one before must share one after.
    std::vector<CStream*> group;
    try {
        group.push_back(stream);
        for (CStream* s : stream->GetClipEnvelopeStreams()) {
            if (s == stream || s->GetCreationKind() != CStream::kListedClip || s->GetGrandParent() != m_live) continue;
            const bool known = std::any_of(m_streams.begin(), m_streams.end(),
                                           [s](const auto& pair) { return pair.first == s && pair.second; });
            if (!known) group.push_back(s);
        }
        m_streams.reserve(m_streams.size() + group.size());
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    IClip* shared = nullptr;
    const auto done = [&shared](BOOL result) {
        if (shared) shared->Release();
        return result;
    };
    for (CStream* s : group) {
        CTrack* track = s->GetTrack();
        CTrack* copyTrack = nullptr;
        if (!track || !AddTrack(track->GetId(), &copyTrack)) return done(FALSE);
        CStream* copy = s->Duplicate(copyTrack, 2, 1, shared, 0);
        if (!copy) return done(FALSE);
        // Linked clips stay linked: a duplicate shares the store of one made before for a clip
        // on the same events, so that an edit through either reaches both and the swap brings
        // them in still linked.
        for (const auto& [live, made] : m_streams)
            if (made && live != s && live->GetStore() == s->GetStore() && !copy->ShareStoreOf(made)) return done(FALSE);
        if (!shared) copy->GetClip(&shared);
        m_streams.push_back({s, copy});
        m_changed = TRUE;
        // The copies of the selections name the duplicate from now on; one that cannot follow it
        // fails the edit rather than edit the wrong events.
        for (auto& [live, clone] : m_selections)
            if (clone->GetEventSel(s) && !clone->ReplaceStream(s, copy)) return done(FALSE);
        if (s == stream) *duplicate = copy;
    }
    return done(TRUE);
}

BOOL CDuperSwapper::AddStream(CStream* stream, CStream** duplicate) {
    if (!stream || stream->GetGrandParent() != m_live) return FALSE;
    CStream* first = nullptr;
    if (!DuplicateStream(stream, &first)) return FALSE;
    // Clips sharing the events change with it.
    if (CSet<CStream*>* linked = stream->GetLinkedStreams())
        for (int i = 0; i < linked->GetCount(); ++i) {
            CStream* other = linked->GetAt(i);
            CStream* ignored = nullptr;
            if (other && other != stream && other->GetGrandParent() == m_live && !DuplicateStream(other, &ignored))
                return FALSE;
        }
    if (duplicate) *duplicate = first;
    return TRUE;
}

BOOL CDuperSwapper::SelectAfterSwap(CStream* stream) {
    // The clones are what each swap exchanges with the live selections.
    BOOL ok = TRUE;
    for (auto& [live, clone] : m_selections)
        if (!clone->SelectStream(stream)) ok = FALSE;
    return ok;
}

BOOL CDuperSwapper::AddNewStream(CStream* stream) {
    if (!stream) return FALSE;
    try {
        m_streams.push_back({stream, nullptr});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_changed = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::ForgetStream(CStream* live) {
    m_places.erase(live);
    const auto before = m_streams.size();
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(), [live](const auto& p) { return p.first == live; }),
                    m_streams.end());
    return m_streams.size() != before ? TRUE : FALSE;
}

BOOL CDuperSwapper::RemoveStream(CStream* duplicate) {
    for (auto& [live, copy] : m_streams)
        if (copy == duplicate && duplicate) {
            copy = nullptr;
            m_changed = TRUE;
            return TRUE;
        }
    return FALSE;
}

BOOL CDuperSwapper::AddNewTrack(CTrack* track, LONG index) {
    if (!track || track->GetProject() != m_scratch) return FALSE;
    try {
        m_movingTracks.push_back({track, track->GetId() == CTrack::kSystemTrackId ? -1 : index});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_changed = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::RemoveTrack(CTrack* duplicate) {
    if (!duplicate) return FALSE;
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        if (it->second != duplicate) continue;
        for (auto& [stream, copy] : m_streams)
            if ((copy && copy->GetTrack() == duplicate) || stream->GetTrack() == duplicate) return FALSE;
        CTrack* live = it->first;
        try {
            m_movingTracks.reserve(m_movingTracks.size() + 1);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        const LONG index = live->GetId() == CTrack::kSystemTrackId ? -1 : m_live->TrackIdToIndex(live->GetId());
        // The duplicate would hold the id the track comes back to.
        m_tracks.erase(it);
        CTrack::Detach(duplicate);
        m_movingTracks.push_back({live, index});
        m_changed = TRUE;
        return TRUE;
    }
    return FALSE;
}

bool CDuperSwapper::OnMovingTrack(CStream* stream) const {
    return std::any_of(m_movingTracks.begin(), m_movingTracks.end(),
                       [&](const auto& m) { return m.first == stream->GetTrack(); });
}

BOOL CDuperSwapper::AddTempoMeterMaps() {
    if (m_tempoMeter) return TRUE;
    CTimeServer* copy = CreateTimeServerCopy(m_live->GetTimeServerObject());
    if (!copy) return FALSE;
    ITimeServer* face = copy->GetTimeServerFace();
    const HRESULT hr = m_scratch->SetTimeConverter(face);
    face->Release();
    if (FAILED(hr)) return FALSE;
    m_tempoMeter = TRUE;
    return TRUE;
}

CTempoMap* CDuperSwapper::GetTempoMapCopy() const { return m_tempoMeter ? m_scratch->GetTempoMap() : nullptr; }

CMeterMap* CDuperSwapper::GetMeterMapCopy() const { return m_tempoMeter ? m_scratch->GetMeterMap() : nullptr; }

BOOL CDuperSwapper::AddMarkers() {
    if (m_markers) return TRUE;
    CMarkerMap* live = m_live->GetMarkerMap();
    CMarkerMap* copy = m_scratch->GetMarkerMap();
    if (!live || !copy) return FALSE;
    LONG copied = 0;
    if (!live->CopyRange(copy, 0, static_cast<LONGLONG>(0x7FFFFFFF) << 16, &copied)) return FALSE;
    m_markers = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::Swap(BOOL resetSelections, BOOL useGuard, BOOL notifyingGuard) {
    if (!m_live) return FALSE;
    // Every move must have somewhere to go before anything moves: a swap that leaves a clip or a
    // track behind would report an undo that did not happen.
    for (auto& [track, index] : m_movingTracks) {
        CSeq* to = track->GetProject() == m_live ? m_scratch : m_live;
        if (to->HasTrackId(track->GetId())) return FALSE;
    }
    for (auto& [stream, copy] : m_streams) {
        if (copy) continue;
        // A clip on a track that moves goes with it.
        if (OnMovingTrack(stream)) continue;
        CSeq* from = stream->GetProject();
        CSeq* to = from == m_live ? m_scratch : m_live;
        CTrack* track = stream->GetTrack();
        if (!track || !TrackById(to, track->GetId())) return FALSE;
    }
    // What the exchange needs is taken first: once streams start to change places nothing may
    // fail half-way.
    std::vector<LONG> changedTracks, freezeChanged, order;
    std::vector<std::pair<LONG, CStream*>> returning;
    std::map<LONG, std::vector<CStream*>> listed;
    try {
        changedTracks.reserve(m_streams.size() + m_movingTracks.size());
        freezeChanged.reserve(m_tracks.size());
        if (!m_movingTracks.empty() && FAILED(m_live->GetTrackIds(&order, FALSE))) order.clear();
        order.reserve(order.size() + m_movingTracks.size());
        CXTime now;
        m_live->GetNowTime(&now);
        m_scratch->SetNowTime(now);
        // Where the streams that leave stand, all taken before any moves.
        returning.reserve(m_streams.size());
        for (auto& [stream, copy] : m_streams)
            if (!copy && stream->GetProject() == m_live && !OnMovingTrack(stream)) {
                LONG at = -1;
                if (!stream->GetTrack() || !stream->GetTrack()->FindClipIndex(stream, &at)) at = -1;
                m_places[stream] = at;
            }
        // Each live list the exchange touches, as it stands now, for the swap after this one.
        for (auto& [stream, copy] : m_streams) {
            CTrack* track = stream->GetTrack();
            CTrack* live = track && !OnMovingTrack(stream) ? TrackById(m_live, track->GetId()) : nullptr;
            if (!live || listed.count(live->GetId())) continue;
            std::vector<CStream*>& list = listed[live->GetId()];
            list.reserve(size_t(live->GetClipCount()));
            for (LONG i = 0; i < live->GetClipCount(); ++i) list.push_back(live->GetClipAt(i));
        }
        // Room in the clip list of every track a clip goes to: a move refused half-way would
        // leave the clip listed on one track and owned by the other.
        std::map<CTrack*, LONG> arrivals;
        for (auto& [stream, copy] : m_streams) {
            if (copy || OnMovingTrack(stream)) continue;
            CSeq* to = stream->GetProject() == m_live ? m_scratch : m_live;
            ++arrivals[TrackById(to, stream->GetTrack()->GetId())];
        }
        // A list keeps the room of places taken and given back.
        for (const auto& [track, count] : arrivals) {
            // Held throughout: no other thread sees the places before they are given back.
            CSeqContLock lock(track);
            const LONG size = track->GetClipCount();
            LONG made = 0;
            while (made < count && track->InsertClipAt(size + made, nullptr)) ++made;
            while (track->GetClipCount() > size) track->RemoveClipAt(track->GetClipCount() - 1);
            if (made < count) return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    CSwapPause pause(useGuard ? m_document : nullptr, m_live, notifyingGuard ? 1 : 3);
    BOOL tracksMoved = FALSE, cameIn = FALSE;
    // Tracks leave last first and come in first first, so that what each took in the engine's
    // graph (the stream ids of the buses it feeds) is given back in the order it was taken.
    auto move = [&](CTrack* track, BOOL leaving) {
        const LONG id = track->GetId();
        if (leaving && m_document) m_document->OnEditHint(kEditHintTrackLeaves, id);
        track->MoveToProject(leaving ? m_scratch : m_live);
        changedTracks.push_back(id);
        tracksMoved = TRUE;
        if (!leaving) cameIn = TRUE;
    };
    std::vector<CTrack*> arriving;
    try {
        arriving.reserve(m_movingTracks.size());
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (auto& [track, index] : m_movingTracks)
        if (track->GetProject() != m_live) arriving.push_back(track);
    for (auto it = m_movingTracks.rbegin(); it != m_movingTracks.rend(); ++it)
        if (it->first->GetProject() == m_live) move(it->first, TRUE);
    for (CTrack* track : arriving) move(track, FALSE);
    // Tracks that came in take their old places again.
    if (cameIn && !order.empty()) {
        std::vector<std::pair<LONG, LONG>> places;
        for (auto& [track, index] : m_movingTracks)
            if (track->GetProject() == m_live && index >= 0) places.push_back({index, track->GetId()});
        std::sort(places.begin(), places.end());
        std::vector<LONG> ids;
        if (SUCCEEDED(m_live->GetTrackIds(&ids, FALSE))) {
            for (const auto& [index, id] : places) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            for (const auto& [index, id] : places)
                ids.insert(ids.begin() + std::min<LONG>(index, static_cast<LONG>(ids.size())), id);
            m_live->SetTrackOrder(ids);
        }
    }
    // A freeze that the edit made or took back changes places with the track's.
    const BOOL ready = m_live->IsReady();
    if (ready)
        for (auto& [live, copy] : m_tracks) {
            const LONG a = live->GetStrip().GetFreezeMode(), b = copy->GetStrip().GetFreezeMode();
            if (!IsFreezePair(a, b)) continue;
            live->GetStrip().SetFreezeMode(b);
            copy->GetStrip().SetFreezeMode(a);
            freezeChanged.push_back(live->GetId());
        }
    for (auto& [stream, copy] : m_streams) {
        if (copy) {
            // Only the clip's own tracks decide whether a freeze hides it; the edited copy gets its
            // flag once, and the exchanges that follow carry it.
            if (ready && m_swaps == 0 && stream->GetTrack() && copy->GetTrack() &&
                IsFreezePair(stream->GetTrack()->GetStrip().GetFreezeMode(), copy->GetTrack()->GetStrip().GetFreezeMode()))
                copy->SetClipFlags(kClipHiddenByFreeze, copy->TestClipFlags(kClipHiddenByFreeze) ? 0 : kClipHiddenByFreeze);
            stream->ExchangeContents(copy);
        } else {
            CSeq* from = stream->GetProject();
            CSeq* to = from == m_live ? m_scratch : m_live;
            const LONG id = stream->GetTrack()->GetId();
            // Moved already with its track.
            if (OnMovingTrack(stream)) continue;
            if (to == m_scratch && m_document) m_document->OnEditHint(kEditHintClipLeaves, id);
            stream->MoveToTrack(TrackById(to, id), TRUE);
            if (auto place = m_places.find(stream); to == m_live && place != m_places.end() && place->second >= 0)
                returning.push_back({place->second, stream});
        }
        if (CTrack* t = stream->GetTrack()) changedTracks.push_back(t->GetId());
        for (auto& [live, clone] : m_selections) live->SwapStreamSelection(clone, stream, copy, resetSelections);
    }
    // Streams that come back take the places they left, lowest first, so that the list is again
    // the one they left (streams of one start in their order).
    std::sort(returning.begin(), returning.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, stream] : returning) {
        CTrack* back = stream->GetTrack();
        LONG at = -1;
        if (!back || !back->FindClipIndex(stream, &at) || at <= place || !back->RemoveClip(stream)) continue;
        if (!back->InsertClipAt(std::min(place, back->GetClipCount()), stream))
            back->InsertClipAt(back->GetClipCount(), stream);  // listed at the end rather than lost
    }
    // Exchanged windows keep their places in the lists and clips that came in join at the end:
    // a live track whose clips are no longer in time order is put back in order, as every walk
    // over a track's clips expects. Each track once: a split adds thousands of clips to one track.
    std::sort(changedTracks.begin(), changedTracks.end());
    changedTracks.erase(std::unique(changedTracks.begin(), changedTracks.end()), changedTracks.end());
    for (LONG id : changedTracks) {
        CTrack* t = TrackById(m_live, id);
        BOOL ordered = TRUE;
        for (LONG i = 0; t && ordered && i + 1 < t->GetClipCount(); ++i) {
            CStream* a = t->GetClipAt(i);
            CStream* b = t->GetClipAt(i + 1);
            if (a && b && a->GetAbsStart().GetFixedTicks() > b->GetAbsStart().GetFixedTicks()) ordered = FALSE;
        }
        if (t && !ordered) t->SortClips();
        // A swap that takes an edit back (or makes it again) gives the list the order it had
        // before the swap before: the sort cannot tell clips of one start apart.
        if (auto was = m_clipOrders.find(id); t && was != m_clipOrders.end()) RestoreClipOrder(t, was->second);
    }
    m_clipOrders.swap(listed);
    // The maps exchange their entries; each project's cached times follow its own map.
    BOOL tempoChanged = FALSE, markersChanged = FALSE;
    if (m_tempoMeter) {
        CTempoMap* lt = m_live->GetTempoMap();
        CTempoMap* st = m_scratch->GetTempoMap();
        if (lt && st && lt != st && lt->IsDifferent(*st)) {
            lt->SwapContents(*st);
            tempoChanged = TRUE;
        }
        CMeterMap* lm = m_live->GetMeterMap();
        CMeterMap* sm = m_scratch->GetMeterMap();
        if (lm && sm && lm != sm) lm->SwapContents(*sm);
        if (tempoChanged) {
            lt->Recompute(m_live, 0);
            st->Recompute(m_scratch, 0);
        }
        if (lm && sm && lm != sm) {
            lm->Recompute(0);
            sm->Recompute(0);
        }
        m_live->InvalidateTimes();
        m_scratch->InvalidateTimes();
    }
    if (m_markers) {
        CMarkerMap* lk = m_live->GetMarkerMap();
        CMarkerMap* sk = m_scratch->GetMarkerMap();
        if (lk && sk) {
            markersChanged = lk->IsDifferent(*sk);
            lk->Swap(*sk);
        }
    }
    ++m_swaps;
    for (auto& [live, clone] : m_selections) {
        if (resetSelections) {
            live->ResetEdit();
            clone->ResetEdit();
        } else {
            live->SwapTimes(clone);
        }
    }
    if (!m_document) return TRUE;
    // The swap is made; a notice that cannot be sent changes nothing of it.
    try {
        if (tracksMoved) m_document->OnEditHint(kEditHintTracksAdded, -1);
        for (LONG id : changedTracks)
            if (m_live->HasTrackId(id)) m_document->OnEditHint(kEditHintTrackContents, id);
        for (LONG id : freezeChanged)
            if (m_live->HasTrackId(id)) m_document->OnEditHint(kEditHintTrackChanged, id);
        if (m_tempoMeter) {
            m_document->OnEditHint(kEditHintTempo, -1);
            m_document->OnEditHint(kEditHintMeter, -1);
        }
        if (markersChanged) m_document->OnEditHint(kEditHintMarkers, -1);
        m_document->OnEditModified();
        m_document->OnEditSelectionChanged();
    } catch (const std::bad_alloc&) {
    }
    return TRUE;
}
