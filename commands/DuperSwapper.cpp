#include "commands/DuperSwapper.h"

#include <algorithm>
#include <new>
#include <vector>

#include "commands/EditDocument.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"

namespace {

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
    if (m_tempoCopy) DestroyTempoMap(m_tempoCopy);
    if (m_meterCopy) DestroyMeterMap(m_meterCopy);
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
    CTrack* track = stream->GetTrack();
    CTrack* copyTrack = nullptr;
    if (!track || !AddTrack(track->GetId(), &copyTrack)) return FALSE;
    try {
        m_streams.reserve(m_streams.size() + 1);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    CStream* copy = stream->Duplicate(copyTrack, 2, 1, nullptr, 0);
    if (!copy) return FALSE;
    m_streams.push_back({stream, copy});
    m_changed = TRUE;
    // The copies of the selections name the duplicate from now on; one that cannot follow it
    // fails the edit rather than edit the wrong events.
    for (auto& [live, clone] : m_selections)
        if (clone->GetEventSel(stream) && !clone->ReplaceStream(stream, copy)) return FALSE;
    *duplicate = copy;
    return TRUE;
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

BOOL CDuperSwapper::RemoveStream(CStream* duplicate) {
    for (auto& [live, copy] : m_streams)
        if (copy == duplicate && duplicate) {
            copy = nullptr;
            m_changed = TRUE;
            return TRUE;
        }
    return FALSE;
}

BOOL CDuperSwapper::AddTimeMaps() {
    if (m_tempoCopy) return TRUE;
    CTempoMap* tempos = m_live->GetTempoMap();
    CMeterMap* meters = m_live->GetMeterMap();
    if (!tempos || !meters) return FALSE;
    m_tempoCopy = tempos->Clone(tempos->GetTimeServer());
    m_meterCopy = m_tempoCopy ? meters->Clone(meters->GetTimeServer()) : nullptr;
    if (!m_meterCopy) {
        if (m_tempoCopy) DestroyTempoMap(m_tempoCopy);
        m_tempoCopy = nullptr;
        return FALSE;
    }
    m_changed = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::AddMarkerMap() {
    if (m_markers) return TRUE;
    CMarkerMap* live = m_live->GetMarkerMap();
    CMarkerMap* scratch = m_scratch->GetMarkerMap();
    if (!live || !scratch) return FALSE;
    CMarkerMap* copy = live->Clone(m_scratch, scratch->GetTimeServer());
    if (!copy) return FALSE;
    scratch->Swap(*copy);
    delete copy;
    m_markers = TRUE;
    m_changed = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::Swap(BOOL resetSelections, BOOL useGuard, BOOL notifyingGuard) {
    if (!m_live) return FALSE;
    // Every move must have somewhere to go before anything moves: a swap that leaves a clip
    // behind would report an undo that did not happen.
    for (auto& [stream, copy] : m_streams) {
        if (copy) continue;
        CSeq* from = stream->GetProject();
        CSeq* to = from == m_live ? m_scratch : m_live;
        CTrack* track = stream->GetTrack();
        if (!track || !TrackById(to, track->GetId())) return FALSE;
    }
    // What the exchange needs is taken first: once streams start to change places nothing may
    // fail half-way.
    std::vector<LONG> changedTracks;
    try {
        changedTracks.reserve(m_streams.size());
        CXTime now;
        m_live->GetNowTime(&now);
        m_scratch->SetNowTime(now);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    CSwapPause pause(useGuard ? m_document : nullptr, m_live, notifyingGuard ? 1 : 3);
    for (auto& [stream, copy] : m_streams) {
        if (copy) {
            stream->ExchangeContents(copy);
        } else {
            CSeq* from = stream->GetProject();
            CSeq* to = from == m_live ? m_scratch : m_live;
            const LONG id = stream->GetTrack()->GetId();
            if (to == m_scratch && m_document) m_document->OnEditHint(kEditHintClipLeaves, id);
            stream->MoveToTrack(TrackById(to, id), TRUE);
        }
        if (CTrack* t = stream->GetTrack()) changedTracks.push_back(t->GetId());
        for (auto& [live, clone] : m_selections) live->SwapStreamSelection(clone, stream, copy, resetSelections);
    }
    if (m_tempoCopy) {
        m_live->GetTempoMap()->SwapContents(*m_tempoCopy);
        m_live->GetTempoMap()->Recompute(m_live, 0);
        m_live->GetMeterMap()->SwapContents(*m_meterCopy);
        m_live->GetMeterMap()->Recompute(0);
    }
    if (m_markers) m_live->GetMarkerMap()->Swap(*m_scratch->GetMarkerMap());
    std::sort(changedTracks.begin(), changedTracks.end());
    changedTracks.erase(std::unique(changedTracks.begin(), changedTracks.end()), changedTracks.end());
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
        for (LONG id : changedTracks)
            if (m_live->HasTrackId(id)) m_document->OnEditHint(kEditHintTrackContents, id);
        if (m_tempoCopy) {
            m_document->OnEditHint(kEditHintTempo, -1);
            m_document->OnEditHint(kEditHintMeter, -1);
        }
        m_document->OnEditModified();
        m_document->OnEditSelectionChanged();
    } catch (const std::bad_alloc&) {
    }
    return TRUE;
}
