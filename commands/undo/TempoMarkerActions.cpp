/*
 * Carries out tempo, meter, marker, snap offset and record range edits as undo actions. Tempo and
 * meter edits work on a duplicate map: a creator makes the record, the edit changes the copy, and
 * Commit swaps it in and files the action with the history. Marker actions change the live map and
 * look a marker up by value when its index may have shifted. The snap offset and range actions
 * hold one value and trade it with the live one. Undo and Redo run only from the matching state.
 */
#include "commands/undo/TempoMarkerActions.h"

#include <algorithm>
#include <cstdlib>

#include <new>

#include "commands/DuperSwapper.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr LONG kHintMarkers = 1, kHintTempo = 2, kHintMeters = 3, kHintTrackClips = 15;
constexpr UINT kAddTempoName = 17225, kModifyTempoName = 17226;

CMarkerMap* Markers(CSeq* project) { return project ? project->GetMarkerMap() : nullptr; }

}  // namespace

CUndoDupeAndSwap::~CUndoDupeAndSwap() {
    // The record is null when MakeRecord was refused, as in a creator that fails early.
    if (m_record) CDuperSwapper::Release(m_record);
}

CString CUndoDupeAndSwap::GetName() {
    CString name;
    name.LoadString(m_nameId);
    return name;
}

BOOL CUndoDupeAndSwap::MakeRecord(CTrkEvtSelection* selection) {
    // A second call is refused, because overwriting m_record would lose the record already held.
    if (!selection || !selection->GetProject() || m_record) return FALSE;
    m_record = CDuperSwapper::Create(selection->GetProject(), selection, selection->GetDocument());
    m_history = selection->GetHistory();
    return m_record ? TRUE : FALSE;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForStream(UINT nameId, CTrkEvtSelection* selection, CStream* stream,
                                                    CStream** out) {
    auto* action = new (std::nothrow) CUndoDupeAndSwap(nameId);
    // The tests run left to right, so AddStream is reached only with a record in place. On failure
    // the delete also releases a record that was made, through the destructor.
    if (!action || !action->MakeRecord(selection) || !action->m_record->AddStream(stream, out)) {
        delete action;
        return nullptr;
    }
    return action;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForTempoMap(UINT nameId, CTrkEvtSelection* selection, CTempoMap** out) {
    auto* action = new (std::nothrow) CUndoDupeAndSwap(nameId);
    if (!action || !action->MakeRecord(selection) || !action->m_record->AddTempoMeterMaps()) {
        delete action;
        return nullptr;
    }
    if (out) *out = action->m_record->GetTempoMapCopy();
    return action;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForMeterMap(UINT nameId, CTrkEvtSelection* selection, CMeterMap** out) {
    auto* action = new (std::nothrow) CUndoDupeAndSwap(nameId);
    // The meter map copy is checked here so that the edit which follows never gets a null map.
    if (!action || !action->MakeRecord(selection) || !action->m_record->AddTempoMeterMaps() ||
        !action->m_record->GetMeterMapCopy()) {
        delete action;
        return nullptr;
    }
    if (out) *out = action->m_record->GetMeterMapCopy();
    return action;
}

BOOL CUndoDupeAndSwap::Apply() { return Step(kNew, kDone); }

BOOL CUndoDupeAndSwap::Commit() {
    // A missing history is refused before the swap, so the project is not touched in that case.
    if (!m_history || !Apply()) return FALSE;
    // After TRUE the caller must leave the action alone; after FALSE it still has to delete it, as
    // the helpers below do.
    if (m_history->Add(this)) return TRUE;
    // A change the history cannot keep is taken back: nothing may stay that cannot be undone.
    m_record->Swap(FALSE, TRUE, TRUE);
    m_state = kNew;
    return FALSE;
}

BOOL CUndoDupeAndSwap::Step(int from, int to) {
    // The state moves only after a successful swap, so a failed step can be tried again from the
    // same state.
    if (m_state != from || !m_record || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    m_state = to;
    return TRUE;
}

namespace {

template <class Edit>
BOOL TempoUndoable(CTrkEvtSelection* selection, UINT nameId, Edit&& edit) {
    CTempoMap* copy = nullptr;
    CUndoDupeAndSwap* action = CUndoDupeAndSwap::CreateForTempoMap(nameId, selection, &copy);
    if (!action) return FALSE;
    action->AddHint(kHintTempo, -1, 0, nullptr);
    // The edit touches only the duplicate. If it is refused, Commit is not reached, and deleting
    // the action discards the copy while the live map stays as it was.
    if (!edit(copy) || !action->Commit()) {
        delete action;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL AddTempoUndoable(CTrkEvtSelection* selection, const TempoEntry& entry) {
    return TempoUndoable(selection, kAddTempoName, [&entry](CTempoMap* map) {
        // SetTempoEntry reports an index through this variable, but nothing here uses it.
        LONG index = -1;
        return map->SetTempoEntry(nullptr, entry, &index);
    });
}

BOOL ModifyTempoUndoable(CTrkEvtSelection* selection, LONG index, const TempoEntry& entry) {
    return TempoUndoable(selection, kModifyTempoName,
                         [&](CTempoMap* map) { return map->ReplaceEntryAt(index, entry, nullptr); });
}

BOOL ModifyTempoOutsideHistory(CTrkEvtSelection* selection, LONG index, const TempoEntry& entry) {
    CTempoMap* copy = nullptr;
    CUndoDupeAndSwap* action = CUndoDupeAndSwap::CreateForTempoMap(kModifyTempoName, selection, &copy);
    if (!action) return FALSE;
    action->AddHint(kHintTempo, -1, 0, nullptr);
    // A refused entry skips the swap, so the project keeps its present map. Apply is used in place
    // of Commit because the action is not to reach the history.
    const BOOL done = copy->ReplaceEntryAt(index, entry, nullptr) && action->Apply();
    // The record keeps the map swapped out and frees it with the action.
    delete action;
    return done;
}

namespace {

template <class Edit>
BOOL MeterUndoable(CTrkEvtSelection* selection, UINT nameId, Edit&& edit) {
    CMeterMap* copy = nullptr;
    CUndoDupeAndSwap* action = CUndoDupeAndSwap::CreateForMeterMap(nameId, selection, &copy);
    if (!action) return FALSE;
    action->AddHint(kHintMeters, -1, 0, nullptr);
    // Same order as for tempos: edit the copy, then commit, and delete the action if either fails.
    if (!edit(copy) || !action->Commit()) {
        delete action;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL SetMeterEntryUndoable(CTrkEvtSelection* selection, UINT nameId, const MeterEntry& entry) {
    return MeterUndoable(selection, nameId, [&](CMeterMap* map) { return map->SetMeterEntry(entry); });
}

BOOL ReplaceMeterEntryUndoable(CTrkEvtSelection* selection, UINT nameId, LONG index, const MeterEntry& entry) {
    return MeterUndoable(selection, nameId, [&](CMeterMap* map) { return map->ReplaceEntryAt(index, entry, TRUE); });
}

BOOL DeleteMeterEntriesUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<LONG>& indexes) {
    // Nothing to delete makes no undo step and counts as failure.
    if (indexes.empty()) return FALSE;
    return MeterUndoable(selection, nameId, [&](CMeterMap* map) {
        // Deletion runs from the highest index down so that the remaining indexes stay valid. For
        // 2 and 5, entry 5 goes first; deleting 2 first would move the old entry 5 to index 4. The
        // list must therefore ascend without repeats. Index 0 is refused, and a refusal halfway
        // spoils only the copy, which is then dropped.
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            if (*it < 1 || *it >= map->GetCount() || !map->DeleteEntryAndRecompute(*it)) return FALSE;
        return TRUE;
    });
}

std::vector<TempoEntry> TempoSeries(LONG from, LONG thru, LONG begin, LONG end, LONG step) {
    std::vector<TempoEntry> out;
    TempoEntry entry;
    // This also keeps the division below from having a zero divisor. If only the range is empty,
    // the single entry holds begin, not end.
    if (begin == end || from == thru) {
        MakeTempoEntry(&entry, from, begin);
        out.push_back(entry);
        return out;
    }
    // The difference is taken in 64 bits, so distant tempos do not overflow. A step of 0 becomes 1
    // and a negative one loses its sign; the direction comes from begin and end alone.
    const LONGLONG span = std::llabs(LONGLONG(end) - begin), size = std::max<LONGLONG>(1, std::llabs(step));
    // For begin 12000, end 12600 and step 200, the span is 600 and n is 3, so the loop makes four
    // tempos: 12000, 12200, 12400 and 12600.
    const LONGLONG n = span / size, signedStep = begin > end ? -size : size;
    LONG last = 0;
    for (LONGLONG k = 0; k <= n; ++k) {
        // With the range 0 to 960, those four tempos fall at 0, 320, 640 and 960. For a falling
        // ramp both differences in the time formula are negative, so the times still run forward
        // from the start.
        const LONG tempo = LONG(begin + k * signedStep);
        // 64-bit: a long range times a wide ramp overflows 32 bits.
        const LONG time = LONG(LONGLONG(thru - from) * (tempo - begin) / (LONGLONG(end) - begin) + from);
        // Rounding down can give neighbours the same time. From 0 to 2 with tempos 100 to 104 in
        // steps of 1, the times are 0, 0, 1, 1, 2, and 100, 102 and 104 remain. The test for k is
        // needed because last starts at 0, which can equal the first time.
        if (k == 0 || time != last || tempo == end) {
            if (k > 0 && time == last) out.pop_back();
            MakeTempoEntry(&entry, time, tempo);
            out.push_back(entry);
        }
        last = time;
    }
    return out;
}

BOOL InsertTempoSeriesUndoable(CTrkEvtSelection* selection, UINT nameId, LONG from, LONG thru, LONG begin, LONG end,
                               LONG step) {
    return ReplaceTempoRangeUndoable(selection, nameId, from, thru, TempoSeries(from, thru, begin, end, step));
}

BOOL ReplaceTempoRangeUndoable(CTrkEvtSelection* selection, UINT nameId, LONG from, LONG thru,
                               const std::vector<TempoEntry>& series) {
    // One pass over the copy: an entry at a time would copy the whole map at each.
    return TempoUndoable(selection, nameId, [&](CTempoMap* map) {
        return map->ReplaceRange(nullptr, from, thru, series.data(), LONG(series.size()));
    });
}

CAddMarker::CAddMarker(CSeq* project, const MarkerEntry& marker) : m_project(project), m_marker(marker) {
    AddHint(kHintMarkers, -1, 0, nullptr);
}

BOOL CAddMarker::Do() {
    CMarkerMap* map = Markers(m_project);
    // Redo comes through here too, after checking that the action is undone.
    if (!map || !map->InsertMarker(m_marker)) return FALSE;
    map->Sort();
    m_state = kDone;
    return TRUE;
}

BOOL CAddMarker::Undo() {
    CMarkerMap* map = Markers(m_project);
    // The marker is searched by value, since sorting and other edits can shift its index. A
    // missing map, a wrong state and a marker that is gone all end as a negative index, and
    // nothing is removed.
    const LONG index = map && m_state == kDone ? map->FindMarker(m_marker) : -1;
    if (index < 0) return FALSE;
    map->RemoveAt(index);
    m_state = kUndone;
    return TRUE;
}

CRemoveMarker* CRemoveMarker::Create(CSeq* project, LONG index) {
    CMarkerMap* map = Markers(project);
    if (!map || index < 0 || index >= map->GetCount()) return nullptr;
    auto* action = new (std::nothrow) CRemoveMarker(project, index);
    if (!action) return nullptr;
    // The marker is copied before the removal, as Undo has only this copy to insert. The action is
    // allocated earlier still, so lack of memory leaves the map unchanged.
    action->m_marker = map->GetMarker(index);
    map->RemoveAt(index);
    action->AddHint(kHintMarkers, -1, 0, nullptr);
    action->m_state = kDone;
    return action;
}

BOOL CRemoveMarker::Undo() {
    CMarkerMap* map = Markers(m_project);
    // The index is not updated here, which is why Redo compares the marker at m_index with the
    // kept one before removing it.
    if (!map || m_state != kDone || !map->InsertMarker(m_marker)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CRemoveMarker::Redo() {
    CMarkerMap* map = Markers(m_project);
    if (!map || m_state != kUndone) return FALSE;
    // Other edits may have moved it: found again by value.
    if (m_index >= map->GetCount() || !MarkerEntriesEqual(map->GetMarker(m_index), m_marker))
        m_index = map->FindMarker(m_marker);
    // No marker equals the kept one any more, so nothing is removed and the action stays undone.
    if (m_index < 0) return FALSE;
    map->RemoveAt(m_index);
    m_state = kDone;
    return TRUE;
}

CModifyMarker* CModifyMarker::Create(CSeq* project, LONG index, const MarkerEntry& marker) {
    CMarkerMap* map = Markers(project);
    if (!map || index < 0 || index >= map->GetCount()) return nullptr;
    auto* action = new (std::nothrow) CModifyMarker(project, index, marker);
    if (!action) return nullptr;
    // The old value has to be read before SetAt overwrites it; Undo puts it back.
    action->m_old = map->GetMarker(index);
    if (!map->SetAt(index, marker, TRUE)) {
        delete action;
        return nullptr;
    }
    action->AddHint(kHintMarkers, -1, 0, nullptr);
    action->m_state = kDone;
    return action;
}

BOOL CModifyMarker::Exchange(int from, int to) {
    CMarkerMap* map = Markers(m_project);
    if (!map || m_state != from) return FALSE;
    // What the map should hold now depends on the state: on undo it shows m_new and gets m_old, on
    // redo the reverse.
    const MarkerEntry& shown = from == kDone ? m_new : m_old;
    const MarkerEntry& put = from == kDone ? m_old : m_new;
    // The search works on a local index, and m_index takes the result only after SetAt has
    // succeeded, so a failed step leaves the action as it was.
    LONG i = m_index;
    if (i >= map->GetCount() || !MarkerEntriesEqual(map->GetMarker(i), shown)) i = map->FindMarker(shown);
    if (i < 0 || !map->SetAt(i, put, TRUE)) return FALSE;
    m_index = i;
    m_state = to;
    return TRUE;
}

CModifySnapOffset* CModifySnapOffset::Create(CStream* stream, LONG sampleOffset) {
    if (!stream) return nullptr;
    auto* action = new (std::nothrow) CModifySnapOffset(stream, sampleOffset);
    if (!action) return nullptr;
    if (!action->Exchange(kNew, kDone)) {
        delete action;
        return nullptr;
    }
    // A clip without a track only goes without the hint; the change itself is already made.
    if (CTrack* track = stream->GetTrack()) action->AddHint(kHintTrackClips, track->GetId(), 0, nullptr);
    return action;
}

BOOL CModifySnapOffset::Exchange(LONG from, LONG to) {
    if (m_state != from) return FALSE;
    IClip* object = nullptr;
    // GetClip hands out a reference, which is released below whether or not the value changed.
    if (FAILED(m_stream->GetClip(&object)) || !object) return FALSE;
    CClip* clip = dynamic_cast<CClip*>(object);
    // Both calls must return exactly S_OK; another success code counts as no change. An object
    // that is not a CClip fails the cast and ends the same way.
    LONG was = 0;
    // A value the clip refuses, or one it holds already, is no change.
    const BOOL changed = clip && clip->GetStartOffsetSamples(&was) == S_OK && clip->SetStartOffsetSamples(m_offset) == S_OK;
    object->Release();
    if (!changed) return FALSE;
    // The replaced value becomes the next one to set. With 100 in the clip and 250 asked for, the
    // clip now holds 250 and the action 100, which Undo then sets.
    m_offset = was;
    m_state = to;
    return TRUE;
}

CModifyRecordRange* CModifyRecordRange::Create(CSeq* project, LONGLONG from, LONGLONG thru) {
    // Both ends must match for the range to count as unchanged; a difference in one is enough to
    // make an action.
    if (!project || (project->GetFromTime() == from && project->GetThruTime() == thru)) return nullptr;
    auto* action = new (std::nothrow) CModifyRecordRange(project, from, thru);
    if (!action) return nullptr;
    // The result needs no check: Exchange fails only on a wrong state, and a new action is in
    // kNew.
    action->Exchange(kNew, kDone);
    // The rulers draw the range's flags with the markers'.
    action->AddHint(kHintMarkers, -1, 0, nullptr);
    return action;
}

BOOL CModifyRecordRange::Exchange(LONG from, LONG to) {
    if (m_state != from) return FALSE;
    // Both old ends are read before either is set, so the action keeps the complete former range.
    // If 0 to 960 becomes 1920 to 3840, it then holds 0 and 960 for Undo.
    const LONGLONG wasFrom = m_project->GetFromTime(), wasThru = m_project->GetThruTime();
    m_project->SetFromTime(m_from);
    m_project->SetThruTime(m_thru);
    m_from = wasFrom;
    m_thru = wasThru;
    m_state = to;
    return TRUE;
}
