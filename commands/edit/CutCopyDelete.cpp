#include "commands/edit/CutCopyDelete.h"

#include <algorithm>
#include <limits>
#include <new>

#include "commands/DuperSwapper.h"
#include "commands/WaitCursor.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/undo/TonfixActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TonfixRegion.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr LONGLONG kFixed = xtime::kFixedPerTick;

LONG RoundedTicks(LONGLONG fixed) {
    return static_cast<LONG>(std::clamp<LONGLONG>((fixed + kFixed / 2) / kFixed, 0, 0x7FFFFFFF));
}

LONG Measure(const CMeterMap* meters, LONGLONG fixed) {
    const LONG ticks = RoundedTicks(fixed);
    return meters ? meters->TicksToMeasure(ticks) : 1 + ticks / 3840;
}

LONGLONG MeasureStart(const CMeterMap* meters, LONG measure) {
    LONG ticks = (measure - 1) * 3840;
    if (meters) meters->MbtToTicks(&ticks, measure, 1, 0);
    return static_cast<LONGLONG>(ticks) * kFixed;
}

CTrack* TrackOf(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

// A time in the domain of the clip's window, so that a clip held in seconds is cut on whole samples.
CXTime WindowTime(CStream* clip, LONGLONG fixed) {
    CXTime t(clip->GetAbsoluteStart().PeekConverter(), fixed);
    t.ConvertLike(clip->GetStart());
    return t;
}

// The tempo changes with from <= tick < thru leave the map; the first entry stays.
void RemoveTempos(CTempoMap* map, LONG from, LONG thru) {
    for (LONG i = map->GetCount() - 1; i >= 1; --i) {
        const LONG t = map->GetEntry(i).tick;
        if (t >= from && t < thru) map->DeleteEntryAt(nullptr, i);
    }
}

// The meter/key changes of the measures with from <= tick < thru; the first entry stays.
void RemoveMeters(CMeterMap* map, LONG from, LONG thru) {
    for (LONG i = map->GetCount() - 1; i >= 1; --i) {
        const MeterEntry* e = map->GetEntry(i);
        if (e && e->tick >= from && e->tick < thru) map->DeleteEntryAndRecompute(i);
    }
}

// A segment of the envelope reaches into from .. thru.
BOOL ReachesInto(CStream* envelope, LONGLONG from, LONGLONG thru) {
    for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
        LONGLONG start = 0, end = 0;
        GetEventSpan(envelope, i, &start, &end, TRUE);
        if (start < thru && end > from) return TRUE;
    }
    return FALSE;
}

}  // namespace

HRESULT CopyClipEffects(CStream* from, CStream* to) {
    IClip* source = nullptr;
    IClip* target = nullptr;
    if (from) from->GetClip(&source);
    if (to) to->GetClip(&target);
    CClip* a = dynamic_cast<CClip*>(source);
    CClip* b = dynamic_cast<CClip*>(target);
    CSeq* project = to ? to->GetProject() : nullptr;
    const HRESULT hr = a && b && project ? b->CopyOwnEffectsFrom(a, project) : S_FALSE;
    if (target) target->Release();
    if (source) source->Release();
    return hr;
}

std::set<LONG> SelectionTrackIds(CTrkEvtSelection* selection) {
    std::set<LONG> tracks;
    for (LONG id : selection->GetSelectedTracks()) tracks.insert(id);
    for (CStream* s : selection->GetSelectedStreams())
        if (s->GetTrack()) tracks.insert(s->GetTrack()->GetId());
    // The system track holds the buses' envelopes: they take part bus by bus, not as a track.
    tracks.erase(CTrack::kSystemTrackId);
    return tracks;
}

std::vector<CStream*> SelectedBusEnvelopes(CTrkEvtSelection* selection) {
    std::vector<CStream*> out;
    CTrack* system = selection ? TrackOf(selection->GetProject(), CTrack::kSystemTrackId) : nullptr;
    for (LONG i = 0; system && i < system->GetClipCount(); ++i) {
        CStream* s = system->GetClipAt(i);
        GUID container{}, parameter{};
        LONG bus = 0;
        DWORD number = 0;
        if (!s || s->GetStreamKind() != 2 || CTrack::IsClipContainerEnvelope(s) ||
            !s->GetEnvelopeParameter(&container, &bus, &parameter, &number) || !IsEqualGUID(container, CONTAINER_BUS))
            continue;
        if (selection->IsStreamSelected(s) || selection->IsBusSelected(bus)) out.push_back(s);
    }
    return out;
}

std::vector<CStream*> SelectionTrackEnvelopes(CTrkEvtSelection* selection) {
    std::vector<CStream*> out;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return out;
    for (LONG id : SelectionTrackIds(selection)) {
        CTrack* track = TrackOf(project, id);
        for (LONG i = 0; track && i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 2 && !CTrack::IsClipContainerEnvelope(s))
                out.push_back(s);
    }
    for (CStream* s : SelectedBusEnvelopes(selection)) out.push_back(s);
    return out;
}

std::vector<CStream*> ClipEnvelopesOf(CStream* clip) {
    std::vector<CStream*> out;
    for (CStream* s : clip->GetClipEnvelopeStreams())
        if (s != clip && s->GetStreamKind() == 2) out.push_back(s);
    return out;
}

std::vector<CStream*> AudioClipsOver(CTrkEvtSelection* selection) {
    std::vector<CStream*> out;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return out;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    for (LONG id : SelectionTrackIds(selection)) {
        CTrack* track = TrackOf(project, id);
        for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (!clip || clip->GetStreamKind() != 1) continue;
            LONGLONG start = 0, end = 0;
            GetStreamWindow(clip, &start, &end);
            if (start < thru && end > from) out.push_back(clip);
        }
    }
    return out;
}

BOOL SelectionHasClipAutomation(CTrkEvtSelection* selection) {
    for (CStream* clip : AudioClipsOver(selection))
        if (!ClipEnvelopesOf(clip).empty()) return TRUE;
    return FALSE;
}

BOOL SelectionHasTrackAutomation(CTrkEvtSelection* selection) {
    for (CStream* s : SelectionTrackEnvelopes(selection))
        if (ReachesInto(s, selection->GetFrom(), selection->GetThru())) return TRUE;
    return FALSE;
}

CopyOptions& GetCopyOptions() {
    static CopyOptions options;
    return options;
}

CutOrDeleteOptions& GetCutOrDeleteOptions() {
    static CutOrDeleteOptions options;
    return options;
}

BOOL TakeFirstCutDialogUse() {
    static BOOL used = FALSE;
    if (used) return FALSE;
    used = TRUE;
    CutOrDeleteOptions& o = GetCutOrDeleteOptions();
    o.tempos = o.meters = o.markers = o.trackAutomation = o.deleteHole = FALSE;
    return TRUE;
}

// ---- Copy ---------------------------------------------------------------------------------------

namespace {

// Each copy keeps the file's own microseconds, so a paste writes the tempo back unchanged.
TempoEntry TempoCopyOf(const TempoEntry& e, LONG tick) {
    TempoEntry c;
    MakeTempoEntry(&c, tick, e.tempo);
    c.fileMicros = e.fileMicros;
    return c;
}

}  // namespace

BOOL CSelectionCopier::Run(CTrkEvtSelection* selection) {
    CClipboardHolder& holder = GetClipboardHolder();
    if (!selection || !m_source) return FALSE;
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    m_got = FALSE;
    if (!holder.Init(m_source)) return FALSE;
    CSeq* clip = holder.GetProject();
    const auto fail = [&holder]() {
        holder.Reset();
        return FALSE;
    };
    // The tempo in force at From leads the clipboard's map, then the changes of the range.
    if (m_tempos && m_tempos->GetCount() > 0) {
        CTempoMap* into = clip->GetTempoMap();
        if (!into) return fail();
        const LONG from = RoundedTicks(m_from), thru = RoundedTicks(m_thru);
        const LONG seed = std::max<LONG>(m_tempos->FindEntryAtTicks(from), 0);
        const TempoEntry seedEntry = m_tempos->GetEntry(seed);
        if (!into->ReplaceEntryAt(0, TempoCopyOf(seedEntry, 0), nullptr)) return fail();
        if (!into->SetTempoEntry(nullptr, TempoCopyOf(seedEntry, seedEntry.tick), nullptr)) return fail();
        // A change right at From lies in the range too.
        if (seedEntry.tick >= from) {
            holder.SetWord(kClipTempos, m_options.tempos);
            m_got = TRUE;
        }
        for (LONG i = seed + 1; i < m_tempos->GetCount(); ++i) {
            const TempoEntry e = m_tempos->GetEntry(i);
            if (e.tick < from) continue;
            if (e.tick >= thru) break;
            if (!into->SetTempoEntry(nullptr, TempoCopyOf(e, e.tick), nullptr)) return fail();
            holder.SetWord(kClipTempos, m_options.tempos);
            m_got = TRUE;
        }
        into->Recompute(clip, 0);
    }
    if (m_options.events) {
        m_lastSource = m_lastCopy = nullptr;
        const BOOL walked = selection->ForEachEventInRange(this, TRUE, TRUE, kStreamsAll);
        FinishStream();
        if (!walked || !CopyAudioClips(selection) || !selection->ForEachTrack(this)) return fail();
    }
    if (m_options.trackAutomation && !CopyEnvelopes(selection)) return fail();
    if (!holder.SetRange(m_from, m_thru)) return fail();
    if (m_options.meters && m_meters && clip->GetMeterMap()) {
        const LONG a = Measure(m_meters, m_from), b = Measure(m_meters, m_thru);
        // A change inside the range counts as copied; the one in force at From leads the copy.
        BOOL inRange = FALSE;
        for (LONG i = 0; i < m_meters->GetCount(); ++i)
            if (const MeterEntry* e = m_meters->GetEntry(i); e && e->measure >= a && e->tick < RoundedTicks(m_thru) &&
                                                             e->tick >= RoundedTicks(m_from))
                inRange = TRUE;
        LONG copied = 0;
        if (!const_cast<CMeterMap*>(m_meters)->CopyRange(clip->GetMeterMap(), a, b, &copied)) return fail();
        if (inRange) {
            holder.SetWord(kClipMeters, 1);
            m_got = TRUE;
        }
    }
    if (m_options.markers && m_markers && clip->GetMarkerMap()) {
        LONG copied = 0;
        const LONGLONG from = static_cast<LONGLONG>(RoundedTicks(m_from)) * kFixed;
        if (!m_markers->CopyRange(clip->GetMarkerMap(), from, m_thru, &copied)) return fail();
        if (copied) m_got = TRUE;
    }
    if (!m_got) {
        holder.Reset();
        return TRUE;
    }
    OrderTracks();
    return TRUE;
}

void CSelectionCopier::OrderTracks() {
    CSeq* clip = GetClipboardHolder().GetProject();
    std::vector<LONG> ids;
    clip->GetTrackIds(&ids, FALSE);
    std::stable_sort(ids.begin(), ids.end(),
                     [this](LONG a, LONG b) { return m_source->TrackIdToIndex(a) < m_source->TrackIdToIndex(b); });
    clip->SetTrackOrder(ids);
}

BOOL CSelectionCopier::RunForTransfer(const std::vector<CStream*>& clips, LONGLONG from, LONGLONG thru) {
    CClipboardHolder& holder = GetClipboardHolder();
    m_got = FALSE;
    if (!m_source || !holder.Init(m_source)) return FALSE;
    const auto fail = [&holder]() {
        holder.Reset();
        return FALSE;
    };
    // The clipboard's times convert as the project's: an audio clip's origin in ticks and its
    // window start in seconds (a snap offset) give its start back only under the same tempos.
    // Nothing marks them as carried, so the paste leaves the project's tempos alone.
    if (m_tempos && m_tempos->GetCount() > 0) {
        CSeq* clipProject = holder.GetProject();
        CTempoMap* into = clipProject ? clipProject->GetTempoMap() : nullptr;
        if (!into || !into->ReplaceEntryAt(0, TempoCopyOf(m_tempos->GetEntry(0), 0), nullptr)) return fail();
        for (LONG i = 0; i < m_tempos->GetCount(); ++i) {
            const TempoEntry e = m_tempos->GetEntry(i);
            if (!into->SetTempoEntry(nullptr, TempoCopyOf(e, e.tick), nullptr)) return fail();
        }
        into->Recompute(clipProject, 0);
    }
    // A clip's envelopes come whole: nothing of them is cut away.
    m_from = std::numeric_limits<LONGLONG>::min();
    m_thru = std::numeric_limits<LONGLONG>::max();
    for (CStream* clip : clips) {
        const LONG kind = clip ? clip->GetStreamKind() : -1;
        CTrack* track = clip ? clip->GetTrack() : nullptr;
        if ((kind != 0 && kind != 1) || !track) continue;
        CTrack* into = ClipboardTrack(track);
        CStream* copy = into ? clip->Duplicate(into, 2, 1, nullptr, 0) : nullptr;
        if (!copy || FAILED(CopyClipEffects(clip, copy))) return fail();
        if (kind == 1 && m_options.clipAutomation && !CopyClipEnvelopes(clip, copy)) return fail();
        holder.SetSourceClip(copy, clip, track->GetId());
        holder.SetWord(kind == 1 ? kClipAudio : kClipMidi, 1);
        m_got = TRUE;
    }
    m_from = from;
    m_thru = thru;
    if (!m_got || !holder.SetRange(from, thru)) return fail();
    OrderTracks();
    return TRUE;
}

CTrack* CSelectionCopier::ClipboardTrack(CTrack* source) {
    CSeq* clip = GetClipboardHolder().GetProject();
    if (!source || !clip) return nullptr;
    const LONG id = source->GetId();
    if (CTrack* t = TrackOf(clip, id)) return t;
    return source->Duplicate(clip, 0, 1, 1, 0, id, nullptr, 0, FALSE);
}

void CSelectionCopier::FinishStream() {
    if (m_lastCopy) {
        m_lastCopy->CommitEdit();
        ITimeConvert* conv = m_lastCopy->GetAbsoluteStart().PeekConverter();
        m_lastCopy->SetLength(CXTime(conv, m_copyEnd - m_copyFirst + 1), 0);
    }
    m_lastSource = m_lastCopy = nullptr;
}

BOOL CSelectionCopier::CopyAudioClips(CTrkEvtSelection* selection) {
    for (CStream* clip : AudioClipsOver(selection)) {
        // A pitch-editing region comes only selected as a clip, and whole: its plug-in analysed
        // all of it.
        const BOOL region = TonfixRegionOf(clip) ? TRUE : FALSE;
        if (region && !IsWholeClipInRange(selection, clip)) continue;
        CTrack* track = clip->GetTrack();
        LONGLONG start = 0, end = 0;
        if (!region) GetStreamWindow(clip, &start, &end);
        // The clip's window cut to the range, over a private copy of its audio events.
        CTrack* into = ClipboardTrack(track);
        CStream* copy = into ? clip->Duplicate(into, 2, 1, nullptr, 0) : nullptr;
        if (!copy || FAILED(CopyClipEffects(clip, copy))) return FALSE;
        // Its envelopes join the copy's clip before the window is cut: the window is the clip's.
        if (m_options.clipAutomation && !CopyClipEnvelopes(clip, copy)) return FALSE;
        if (start < m_from && FAILED(copy->SetAbsoluteContentStart(WindowTime(copy, m_from)))) return FALSE;
        if (end > m_thru && FAILED(copy->SetAbsoluteEnd(WindowTime(copy, m_thru)))) return FALSE;
        GetClipboardHolder().SetSourceClip(copy, clip, track->GetId());
        GetClipboardHolder().SetWord(kClipAudio, 1);
        m_got = TRUE;
    }
    return TRUE;
}

BOOL CSelectionCopier::CopyClipEnvelopes(CStream* clip, CStream* copy) {
    IClip* object = nullptr;
    copy->GetClip(&object);
    if (!object) return FALSE;
    BOOL ok = TRUE;
    for (CStream* e : ClipEnvelopesOf(clip)) {
        CStream* part = e->Duplicate(copy->GetTrack(), 2, 1, object, 0);
        if (!part) {
            ok = FALSE;
            break;
        }
        // What lies outside the range goes; a segment over an edge is cut there.
        ITimeConvert* conv = part->GetAbsoluteStart().PeekConverter();
        LONGLONG first = m_from, last = m_thru;
        const LONG n = part->GetEventCount();
        if (n > 0) {
            LONGLONG ignored = 0, end = 0;
            GetEventSpan(part, 0, &first, &ignored, TRUE);
            GetEventSpan(part, n - 1, &ignored, &end, TRUE);
            last = std::max(end, ignored);
        }
        if (first < m_from) part->EraseEnvelopeRange(CXTime(conv, first), CXTime(conv, m_from));
        if (last > m_thru) part->EraseEnvelopeRange(CXTime(conv, m_thru), CXTime(conv, last + kFixed));
        part->CommitEdit();
        GetClipboardHolder().SetWord(kClipClipAutomation, 1);
    }
    object->Release();
    return ok;
}

BOOL CSelectionCopier::CopyEnvelopes(CTrkEvtSelection* selection) {
    for (CStream* envelope : SelectionTrackEnvelopes(selection)) {
        CTrack* track = envelope->GetTrack();
        // Only an envelope with a segment reaching into the range.
        BOOL reaches = FALSE, overFrom = FALSE, overThru = FALSE;
        for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
            LONGLONG start = 0, end = 0;
            GetEventSpan(envelope, i, &start, &end, TRUE);
            reaches = reaches || (start < m_thru && end > m_from);
            overFrom = overFrom || (start < m_from && end > m_from);
            overThru = overThru || (start < m_thru && end > m_thru);
        }
        if (!reaches) continue;
        // The values where the range cuts a segment, in the source's time: the clipboard's
        // tempo map differs before the range.
        ITimeConvert* source = envelope->GetAbsoluteStart().PeekConverter();
        double fromValue = 0, thruValue = 0;
        LONGLONG ref = CXTime(source, m_from).GetRefTime();
        overFrom = overFrom && SUCCEEDED(envelope->GetAutomationValueAt(&ref, &fromValue));
        ref = CXTime(source, m_thru).GetRefTime();
        overThru = overThru && SUCCEEDED(envelope->GetAutomationValueAt(&ref, &thruValue));
        CTrack* into = ClipboardTrack(track);
        CStream* copy = into ? envelope->Duplicate(into, 2, 1, nullptr, 0) : nullptr;
        if (!copy) return FALSE;
        // The copy keeps the segments of the range, those over its edges cut there.
        ITimeConvert* conv = copy->GetAbsoluteStart().PeekConverter();
        LONGLONG first = 0, last = 0;
        GetEventSpan(copy, 0, &first, &last, TRUE);
        GetEventSpan(copy, copy->GetEventCount() - 1, &last, &last, TRUE);
        if (first < m_from) copy->EraseEnvelopeRange(CXTime(conv, first), CXTime(conv, m_from));
        if (last > m_thru) copy->EraseEnvelopeRange(CXTime(conv, m_thru), CXTime(conv, last + kFixed));
        const LONG n = copy->GetEventCount();
        if (n == 0) return FALSE;
        CShapeEvent* head = copy->GetEventAt(0, &first)->GetShapeEvent();
        if (overFrom && head && first == m_from) head->SetStartValue(fromValue);
        GetEventSpan(copy, n - 1, &first, &last, TRUE);
        CShapeEvent* tail = copy->GetEventAt(n - 1)->GetShapeEvent();
        if (overThru && tail && last == m_thru && tail->GetCurve() != MP_CURVE_JUMP) tail->SetEndValue(thruValue);
        copy->CommitEdit();
        GetClipboardHolder().SetWord(kClipTrackAutomation, 1);
        m_got = TRUE;
    }
    return TRUE;
}

int CSelectionCopier::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    // Audio clips are copied by their windows, envelopes by their segments over the range.
    if (stream->GetStreamKind() != 0) return kWalkNextStream;
    if (stream != m_lastSource) {
        FinishStream();
        m_lastSource = stream;
        CTrack* track = ClipboardTrack(stream->GetTrack());
        if (!track) return kWalkAbort;
        m_lastCopy = CStream::Create(track, 0, CStream::kListedClip);
        if (!m_lastCopy) return kWalkAbort;
        // The copied events keep the clip's MIDI effects, in a chain the clipboard's own.
        if (FAILED(CopyClipEffects(stream, m_lastCopy))) return kWalkAbort;
        m_lastCopy->SetName(stream->GetName());
        GetClipboardHolder().SetSourceClip(m_lastCopy, stream, track->GetId());
        m_copyFirst = -1;
        CClipboardHolder& holder = GetClipboardHolder();
        holder.SetWord(stream->GetStreamKind() == 1 ? kClipAudio : kClipMidi, 1);
    }
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    LONGLONG start = 0, end = 0;
    GetEventSpan(stream, index, &start, &end, TRUE);
    if (!m_lastCopy->AppendEvent(ev)) return kWalkAbort;
    if (m_copyFirst < 0) m_copyFirst = start;
    m_copyEnd = std::max(m_copyEnd, end);
    m_got = TRUE;
    return kWalkContinue;
}

int CSelectionCopier::OnTrack(CTrkEvtSelection*, CTrack* track) {
    // Selected tracks come along even without events of the range.
    return ClipboardTrack(track) ? kWalkContinue : kWalkAbort;
}

BOOL CCmdCopy::Do(CTrkEvtSelection* selection) {
    if (!selection || !selection->GetProject()) return FALSE;
    CWaitCursorScope cursor;
    CSeq* project = selection->GetProject();
    CSelectionCopier copier(m_options, project, project->GetTempoMap(), project->GetMeterMap(),
                            project->GetMarkerMap());
    try {
        return copier.Run(selection);
    } catch (const std::bad_alloc&) {
        ResetClipboardHolder();
        return FALSE;
    }
}

// ---- Cut and Delete -------------------------------------------------------------------------------

BOOL CCmdCutOrDelete::ComputeHole(const CMeterMap* meters) {
    m_holeFrom = m_from;
    m_holeThru = m_thru;
    if (!m_options.wholeMeasures) return TRUE;
    const LONG a = Measure(meters, m_holeFrom), b = Measure(meters, m_holeThru);
    const BOOL aBar = MeasureStart(meters, a) == m_holeFrom, bBar = MeasureStart(meters, b) == m_holeThru;
    if (aBar && bBar) return TRUE;
    if (a == b || (b == a + 1 && !aBar && !bBar)) return FALSE;
    if (!aBar) m_holeFrom = MeasureStart(meters, a + 1);
    if (!bBar) m_holeThru = MeasureStart(meters, b);
    return TRUE;
}

BOOL CCmdCutOrDelete::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_moving.clear();
    m_overRange.clear();
    m_edited.clear();
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    CSeq* project = selection->GetProject();
    m_hole = m_options.deleteHole && m_options.holeBookkeeping;
    if ((m_options.tempos || m_options.meters || m_hole) && !record->AddTempoMeterMaps()) return FALSE;
    if (m_options.markers && !record->AddMarkers()) return FALSE;
    m_holeFrom = m_holeThru = m_from;
    if (m_hole && !ComputeHole(project->GetMeterMap())) {
        m_hole = FALSE;
        m_holeFrom = m_holeThru = m_from;
    }
    const BOOL envelopes = m_options.clipAutomation || m_options.trackAutomation;
    const auto take = [&](CStream* clip) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(clip, &start, &end);
        const LONG kind = clip->GetStreamKind();
        // Audio clips and envelopes are cut by their windows, not event by event.
        BOOL over = start < m_thru && end > m_from && ((kind == 1 && m_options.events) || (kind == 2 && envelopes));
        // A pitch-editing region goes only whole, selected as a clip; it is never trimmed.
        if (over && TonfixRegionOf(clip) && !IsWholeClipInRange(selection, clip)) over = FALSE;
        // Every clip of a track that takes part and reaches past the hole's start may move.
        const BOOL moves = m_hole && end >= m_holeFrom;
        if (!over && !moves) return TRUE;
        CStream* duplicate = nullptr;
        if (!record->AddStream(clip, &duplicate)) return FALSE;
        if (over) m_overRange.push_back(duplicate);
        if (moves) m_moving.push_back(duplicate);
        return TRUE;
    };
    for (LONG id : SelectionTrackIds(selection)) {
        CTrack* track = TrackOf(project, id);
        for (LONG i = 0; track && i < track->GetClipCount(); ++i)
            if (CStream* clip = track->GetClipAt(i); clip && !take(clip)) return FALSE;
    }
    // A selected bus takes part with its envelopes alone.
    for (CStream* envelope : SelectedBusEnvelopes(selection))
        if (!take(envelope)) return FALSE;
    return TRUE;
}

int CCmdCutOrDelete::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    // Audio clips and envelopes are trimmed to the range after the walk.
    if (stream->GetStreamKind() != 0) return kWalkNextStream;
    m_edited.insert(stream);
    stream->RemoveEvents(index, 1);
    return kWalkChanged;
}

BOOL CCmdCutOrDelete::MovesWithClip(CStream* envelope) const {
    CStream* content = CTrack::IsClipContainerEnvelope(envelope) ? envelope->GetClipContentStream() : nullptr;
    return content && std::find(m_moving.begin(), m_moving.end(), content) != m_moving.end() ? TRUE : FALSE;
}

BOOL CCmdCutOrDelete::TakesEnvelope(CStream* envelope) const {
    return CTrack::IsClipContainerEnvelope(envelope) ? m_options.clipAutomation : m_options.trackAutomation;
}

BOOL CCmdCutOrDelete::TrimAudioClip(CStream* clip) {
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    if (start >= m_thru || end <= m_from) return TRUE;
    m_edited.insert(clip);
    if (start >= m_from && end <= m_thru) {
        // A clip that goes takes its envelopes with it, whatever the options say of automation.
        for (CStream* s : ClipEnvelopesOf(clip))
            if (!GetRecord()->RemoveStream(s)) return FALSE;
        // A region's plug-in leaves with it, once the removal is in place.
        if (CClip* region = TonfixRegionOf(clip); HoldsTonfixPlugIn(region)) {
            GUID id = GUID_NULL;
            region->GetId(&id);
            if (!AddOwnedAction(CCmdDeleteTonfixPlugin::Prepare(GetRecord()->GetProject(), region->GetFxHost(), id)))
                return FALSE;
        }
        return GetRecord()->RemoveStream(clip);
    }
    const auto at = [clip](LONGLONG fixed) { return WindowTime(clip, fixed); };
    if (start < m_from && end > m_thru) {
        // The part after the range becomes a clip of its own, on a private copy of the events.
        CStream* tail = clip->Duplicate(clip->GetTrack(), 2, 1, nullptr, 0);
        if (!tail || !GetRecord()->AddNewStream(tail)) return FALSE;
        if (FAILED(tail->SetAbsoluteContentStart(at(m_thru)))) return FALSE;
        m_edited.insert(tail);
        // Delete Hole moves it with what follows the hole.
        if (m_hole) m_moving.push_back(tail);
        std::vector<CStream*> made, edited;
        if (!SplitClipEnvelopes(GetRecord(), clip, tail, m_from, m_thru, &made, &edited)) return FALSE;
        m_edited.insert(made.begin(), made.end());
        m_edited.insert(edited.begin(), edited.end());
        // Delete Hole moves the tail's envelopes with it.
        if (m_hole) m_moving.insert(m_moving.end(), made.begin(), made.end());
    }
    // What plays from the range's end on stays; the window's offset into the audio grows.
    const HRESULT hr = start < m_from ? clip->SetAbsoluteEnd(at(m_from)) : clip->SetAbsoluteContentStart(at(m_thru));
    return SUCCEEDED(hr);
}

BOOL SplitClipEnvelopes(CDuperSwapper* record, CStream* clip, CStream* tail, LONGLONG headEnd, LONGLONG tailStart,
                        std::vector<CStream*>* made, std::vector<CStream*>* edited) {
    const std::vector<CStream*> envelopes = ClipEnvelopesOf(clip);
    if (envelopes.empty()) return TRUE;
    IClip* tailClip = nullptr;
    tail->GetClip(&tailClip);
    if (!tailClip) return FALSE;
    BOOL ok = TRUE;
    for (CStream* e : envelopes) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(e, &start, &end);
        ITimeConvert* conv = e->GetAbsoluteStart().PeekConverter();
        // The tail's envelope: a copy of what lies from tailStart on, on the tail's clip.
        if (end > tailStart) {
            CStream* part = e->Duplicate(e->GetTrack(), 2, 1, tailClip, 0);
            if (!part || !record->AddNewStream(part)) {
                ok = FALSE;
                break;
            }
            if (start < tailStart) {
                part->EraseEnvelopeRange(CXTime(conv, start), CXTime(conv, tailStart));
                if (FAILED(part->SetAbsoluteContentStart(CXTime(conv, tailStart)))) ok = FALSE;
            }
            if (made) made->push_back(part);
        }
        // The clip's own keeps what lies before headEnd.
        if (end > headEnd) {
            e->EraseEnvelopeRange(CXTime(conv, headEnd), CXTime(conv, std::max(end, tailStart)));
            if (start < headEnd && FAILED(e->SetAbsoluteEnd(CXTime(conv, headEnd)))) ok = FALSE;
            if (edited) edited->push_back(e);
        }
        if (!ok) break;
    }
    tailClip->Release();
    return ok;
}

BOOL CCmdCutOrDelete::TrimClips() {
    for (CStream* s : m_overRange) {
        if (s->GetStreamKind() == 1) {
            if (!TrimAudioClip(s)) return FALSE;
            continue;
        }
        if (!TakesEnvelope(s)) continue;
        // Segments over an edge are cut there; the nodes inside the range go.
        ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
        s->EraseEnvelopeRange(CXTime(conv, m_from), CXTime(conv, m_thru));
        m_edited.insert(s);
    }
    return TRUE;
}

BOOL CCmdCutOrDelete::RemoveTimeMapRange() {
    CDuperSwapper* record = GetRecord();
    const LONG from = RoundedTicks(m_from), thru = RoundedTicks(m_thru);
    if (m_options.tempos && record->GetTempoMapCopy()) RemoveTempos(record->GetTempoMapCopy(), from, thru);
    // With Delete Hole the meters of the hole go with its measures.
    if (m_options.meters && !m_hole && record->GetMeterMapCopy()) RemoveMeters(record->GetMeterMapCopy(), from, thru);
    return TRUE;
}

BOOL CCmdCutOrDelete::CloseHole(CSeq* scratch) {
    CDuperSwapper* record = GetRecord();
    const LONGLONG length = m_holeThru - m_holeFrom;
    if (length <= 0) return TRUE;
    if (m_options.meters && record->GetMeterMapCopy()) {
        CMeterMap* meters = record->GetMeterMapCopy();
        const LONG a = Measure(meters, m_holeFrom) + (MeasureStart(meters, Measure(meters, m_holeFrom)) == m_holeFrom ? 0 : 1);
        const LONG b = Measure(meters, m_holeThru);
        if (a < b && !meters->CutRange(nullptr, a, b, TRUE, nullptr)) return FALSE;
    }
    if (m_options.tempos && record->GetTempoMapCopy() &&
        !record->GetTempoMapCopy()->CutRange(nullptr, nullptr, RoundedTicks(m_holeFrom), RoundedTicks(m_holeThru), TRUE,
                                             nullptr))
        return FALSE;
    if (m_options.markers && scratch->GetMarkerMap()) {
        LONG any = 0;
        if (!scratch->GetMarkerMap()->RemoveRange(nullptr, m_holeFrom, m_holeThru, TRUE, &any)) return FALSE;
    }
    if (!m_options.events) return TRUE;
    for (CStream* s : m_moving) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(s, &start, &end);
        if (end <= m_holeFrom) continue;
        // Envelopes follow the hole only when their kind of automation is cut, or with their clip.
        if (s->GetStreamKind() == 2 && !TakesEnvelope(s) && !MovesWithClip(s)) continue;
        ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
        if (s->GetStreamKind() != 1 && start <= m_holeFrom && end > m_holeThru) {
            // A MIDI clip over the whole hole keeps its start; what follows the hole moves up.
            s->ShiftEventsFrom(m_holeThru, -length);
            const LONGLONG kept = s->GetLength().GetFixedTicks() - length;
            s->SetLength(CXTime(conv, std::max<LONGLONG>(kept, kFixed)), 0);
        } else if (start > m_holeFrom) {
            CClip* region = TonfixRegionOf(s);
            const LONGLONG was = region ? ContentStartSamples(s) : 0;
            s->MoveAbsStartTo(CXTime(conv, std::max<LONGLONG>(start - length, 0)));
            // A region that the hole moves takes its plug-in along once the edit is in place.
            if (HoldsTonfixPlugIn(region) &&
                !AddOwnedAction(CCmdSetTonfixRegion::Prepare(region, ContentStartSamples(s), -1, was, -1, 0)))
                return FALSE;
        }
        m_edited.insert(s);
    }
    return TRUE;
}

BOOL CCmdCutOrDelete::Execute(CTrkEvtSelection* work) {
    CDuperSwapper* record = GetRecord();
    if (!work || !record) return FALSE;
    CSeq* live = record->GetProject();
    CSeq* scratch = work->GetProject();
    if (m_cut) {
        // The clipboard takes the material before it goes; the live maps are still the unedited ones.
        CopyOptions copy;
        copy.events = m_options.events;
        copy.tempos = m_options.tempos;
        copy.meters = m_options.meters;
        copy.markers = m_options.markers;
        copy.clipAutomation = m_options.clipAutomation;
        copy.trackAutomation = m_options.trackAutomation;
        CSelectionCopier copier(copy, live, live->GetTempoMap(), live->GetMeterMap(), live->GetMarkerMap());
        if (!copier.Run(work)) return FALSE;
    }
    if (m_options.events && !work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll)) return FALSE;
    if (!TrimClips()) return FALSE;
    if (!RemoveTimeMapRange()) return FALSE;
    if (m_options.markers && scratch->GetMarkerMap()) {
        LONG any = 0;
        if (!scratch->GetMarkerMap()->RemoveRange(nullptr, m_from, m_thru, FALSE, &any)) return FALSE;
    }
    if (m_hole && !CloseHole(scratch)) return FALSE;
    for (CStream* s : m_edited) s->CommitEdit();
    // A clip left with nothing, inside the range, leaves the project.
    for (CStream* s : m_edited) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(s, &start, &end);
        if (s->GetEventCount() == 0 && start >= m_from && end <= m_thru) record->RemoveStream(s);
    }
    return TRUE;
}
