#include "commands/edit/InsertTime.h"

#include <algorithm>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/edit/SlideOrWipe.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr LONGLONG kGapFixed = xtime::kFixedPerTick;

LONG GapRoundedTicks(LONGLONG fixed) {
    return static_cast<LONG>(std::clamp<LONGLONG>((fixed + kGapFixed / 2) / kGapFixed, 0, 0x7FFFFFFF));
}

LONG GapMeasureAt(const CMeterMap* meters, LONGLONG fixed) {
    const LONG ticks = GapRoundedTicks(fixed);
    return meters ? meters->TicksToMeasure(ticks) : 1 + ticks / 3840;
}

// The fixed-point ticks seconds take from the time at on.
LONGLONG GapSecondsFrom(CSeq* project, LONGLONG at, double seconds) {
    ITimeConvert* conv = project->GetTimeServer();
    CXTime end;
    end.InitSeconds(conv, CXTime(conv, at).GetSeconds() + seconds);
    return std::max<LONGLONG>(end.GetFixedTicks() - at, 0);
}

// The tracks the gap opens in: the selected ones (and those of selected clips), every track when
// the selection names none.
std::vector<CTrack*> GapTrackList(CTrkEvtSelection* selection, CSeq* project) {
    std::set<LONG> ids;
    if (!selection->IsEmpty() || selection->HasSelectedTracks()) {
        for (LONG id : selection->GetSelectedTracks()) ids.insert(id);
        for (CStream* s : selection->GetSelectedStreams())
            if (s->GetTrack()) ids.insert(s->GetTrack()->GetId());
    }
    std::vector<CTrack*> tracks;
    const LONG count = project->GetTrackCount(TRUE);
    for (LONG i = 0; i < count; ++i) {
        const LONG id = project->TrackIndexToId(i);
        CTrack* track = nullptr;
        if (!ids.empty() && !ids.count(id)) continue;
        if (SUCCEEDED(project->GetTrackById(id, &track)) && track) tracks.push_back(track);
    }
    return tracks;
}

}  // namespace

LONGLONG ComputeInsertedLength(CSeq* project, const InsertTimeOptions& options) {
    if (!project || options.amount <= 0) return 0;
    switch (options.units) {
    case 0: {
        LONG tick = GapRoundedTicks(options.at);
        if (tick > 0) --tick;
        const CMeterMap* meters = project->GetMeterMap();
        const LONGLONG measure = meters ? meters->GetMeasureLengthAt(tick) : 3840;
        return static_cast<LONGLONG>(options.amount) * measure * kGapFixed;
    }
    case 1: {
        const LONG timebase = project->GetTimebase() > 0 ? project->GetTimebase() : 960;
        return static_cast<LONGLONG>(options.amount) * 960 / timebase * kGapFixed;
    }
    case 2:
        return GapSecondsFrom(project, options.at, options.amount);
    case 3: {
        const CTempoMap* tempos = project->GetTempoMap();
        const LONGLONG ref = tempos ? tempos->FramesToRefTime(options.amount) : options.amount * 10000000LL / 30;
        return GapSecondsFrom(project, options.at, static_cast<double>(ref) * 0.0000001);
    }
    default:
        return 0;
    }
}

BOOL CCmdInsertTime::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_clips.clear();
    CSeq* project = record->GetProject();
    m_length = ComputeInsertedLength(project, m_options);
    // No gap, nothing to move: the command is no step.
    if (m_length <= 0) return FALSE;
    if (m_options.eventsAndClips) {
        for (CTrack* track : GapTrackList(selection, project)) {
            for (LONG i = 0; i < track->GetClipCount(); ++i) {
                CStream* clip = track->GetClipAt(i);
                if (!clip) continue;
                // Envelopes of a clip travel with their clip.
                if (clip->GetStreamKind() == 2 && CTrack::IsClipContainerEnvelope(clip)) continue;
                LONGLONG start = 0, end = 0;
                GetStreamWindow(clip, &start, &end);
                if (end <= m_options.at) continue;
                CStream* duplicate = nullptr;
                if (!record->AddStream(clip, &duplicate) || !duplicate) return FALSE;
                if (std::find(m_clips.begin(), m_clips.end(), duplicate) == m_clips.end()) m_clips.push_back(duplicate);
            }
        }
    }
    if ((m_options.tempos || m_options.meters) && !record->AddTempoMeterMaps()) return FALSE;
    if (m_options.markers && !record->AddMarkers()) return FALSE;
    return TRUE;
}

BOOL CCmdInsertTime::SplitClip(CStream* clip) {
    const LONGLONG at = m_options.at;
    if (clip->GetStreamKind() == 1) {
        // The audio from the time on, with its share of the clip's envelopes, moves as a clip of
        // its own.
        CStream* tail = SplitAudioClipAt(GetRecord(), clip, at, at);
        return tail && SUCCEEDED(tail->MoveAbsStartTo(ClipWindowTime(tail, at + m_length)));
    }
    // The part from the insertion time on becomes a clip of its own, on a private copy of the
    // events; it starts at the end of the gap.
    CStream* tail = clip->Duplicate(clip->GetTrack(), 2, 1, nullptr, 0);
    if (!tail || !GetRecord()->AddNewStream(tail)) return FALSE;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    if (clip->GetStreamKind() == 0 && !m_cropMidi) {
        if (!clip->DetachSharedEvents()) return FALSE;
        // Each part keeps only the events of its own window.
        const LONG first = clip->FindEventByTime(CXTime(clip->GetAbsoluteStart().PeekConverter(), at));
        const LONG count = clip->GetEventCount();
        if (first >= 0 && first < count) {
            clip->RemoveEvents(first, count - first);
            tail->RemoveEvents(0, first);
        } else if (first >= count) {
            tail->RemoveAllEvents();
        }
        clip->CommitEdit();
        tail->CommitEdit();
    }
    if (FAILED(tail->SetAbsoluteContentStart(ClipWindowTime(tail, at)))) return FALSE;
    if (FAILED(tail->MoveAbsStartTo(ClipWindowTime(tail, at + m_length)))) return FALSE;
    return SUCCEEDED(clip->SetAbsoluteEnd(ClipWindowTime(clip, at)));
}

BOOL CCmdInsertTime::MoveStream(CStream* clip) {
    const LONGLONG at = m_options.at;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    if (end <= at) return TRUE;
    CClip* region = TonfixRegionOf(clip);
    if (start >= at) {
        const LONGLONG was = region ? ContentStartSamples(clip) : 0;
        if (FAILED(clip->MoveAbsStartTo(ClipWindowTime(clip, start + m_length)))) return FALSE;
        // The region's plug-in follows once the move is in place.
        return !HoldsTonfixPlugIn(region) ||
               AddOwnedAction(CCmdSetTonfixRegion::Prepare(region, ContentStartSamples(clip), -1, was, -1, 0));
    }
    // A pitch-editing region over the time stays whole, where it is.
    if (region) return TRUE;
    if (clip->GetStreamKind() == 2) {
        // A track envelope over the time keeps its start; the segment over the time is cut there,
        // the nodes from there on move and it grows by the gap.
        if (!SplitEnvelopeAt(clip, at)) return FALSE;
        clip->ShiftEventsFrom(at, m_length);
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        clip->SetLength(CXTime(conv, clip->GetLength().GetFixedTicks() + m_length), 0);
        clip->CommitEdit();
        return TRUE;
    }
    return SplitClip(clip);
}

BOOL CCmdInsertTime::Execute(CTrkEvtSelection* work) {
    CDuperSwapper* record = GetRecord();
    if (!work || !record || m_length <= 0) return FALSE;
    CSeq* live = record->GetProject();
    std::set<CTrack*> tracks;
    for (CStream* clip : m_clips) {
        if (!MoveStream(clip)) return FALSE;
        if (clip->GetTrack()) tracks.insert(clip->GetTrack());
    }
    for (CTrack* t : tracks) t->SortClips();
    const LONGLONG at = m_options.at;
    if (m_options.tempos && record->GetTempoMapCopy()) {
        const LONGLONG ticks = (m_length + kGapFixed / 2) / kGapFixed;
        if (ticks > 0x7FFFFFFF || !record->GetTempoMapCopy()->ShiftFrom(nullptr, GapRoundedTicks(at), 1, static_cast<LONG>(ticks)))
            return FALSE;
    }
    if (m_options.meters && record->GetMeterMapCopy()) {
        // Meter changes sit on barlines: those from the first barline at or after the time move
        // by the whole measures nearest the gap (its amount in measures), none for a gap of less
        // than half a measure.
        const CMeterMap* meters = live->GetMeterMap();
        const LONG ticks = GapRoundedTicks(at);
        LONG first = GapMeasureAt(meters, at), barline = ticks;
        if (meters) meters->MbtToTicks(&barline, first, 1, 0);
        if (barline < ticks) ++first;
        const LONGLONG measure = (meters ? meters->GetMeasureLengthAt(ticks > 0 ? ticks - 1 : 0) : 3840) * kGapFixed;
        const LONGLONG count = m_options.units == 0 ? m_options.amount : (m_length + measure / 2) / measure;
        if (count > 0 && !record->GetMeterMapCopy()->ShiftFrom(
                             nullptr, first, static_cast<LONG>(std::min<LONGLONG>(count, 0x7FFFFFFF)), 1))
            return FALSE;
    }
    if (m_options.markers) {
        CMarkerMap* markers = work->GetProject()->GetMarkerMap();
        for (LONG i = 0; markers && i < markers->GetCount(); ++i) {
            MarkerEntry entry = markers->GetMarker(i);
            const LONGLONG t = markers->GetMarkerTicks(entry);
            if (t < at) continue;
            if (entry.timeKind != MARKER_MUSICAL && !m_options.moveLockedMarkers) continue;
            markers->SetMarkerTime(&entry, t + m_length);
            if (!markers->SetAt(i, entry, FALSE)) return FALSE;
        }
    }
    return TRUE;
}
