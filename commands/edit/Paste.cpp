/*
 * Pastes the clipboard's clips, envelopes, tempos, meters and markers into a project, as a group
 * of undoable steps. CCmdPaste::Run first wipes or slides what is there, unless the paste blends,
 * then runs CCmdPasteImp, and reverts the group if either fails. Prepare records what the paste
 * may change, and Execute, which depends on those records, pastes the tracks, the bus envelopes
 * and then the three maps. The two walk the same tracks through MapTrack and repeat the same
 * conditions, so a change to one needs the same change in the other. New tracks and clips are
 * handed to the undo record as they are made.
 */
#include "commands/edit/Paste.h"

#include <algorithm>
#include <new>

#include "commands/DuperSwapper.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/SlideOrWipe.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/TonfixRegion.h"
#include "model/XTime.h"
#include "model/engine/TopologyManager.h"

namespace {

constexpr LONGLONG kFixed = xtime::kFixedPerTick;
constexpr UINT kWarnOutOfMemory = 17146;

// Drops the fraction of a tick and holds the result between 0 and 0x7FFFFFFF, so a negative time
// becomes 0 and a very late one cannot wrap in the cast.
LONG Ticks(LONGLONG fixed) { return static_cast<LONG>(std::clamp<LONGLONG>(fixed / kFixed, 0, 0x7FFFFFFF)); }

CTrack* TrackOf(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

// The clipboard's tracks in the order it shows them.
std::vector<LONG> ClipboardTrackIds(CSeq* clip) {
    std::vector<LONG> ids;
    if (clip) clip->GetTrackIds(&ids, FALSE);
    return ids;
}

BOOL IsContentClip(CStream* s) { return s && s->GetStreamKind() != 2; }

// Envelopes that belong to a clip are left out. They travel with their clip in PasteClipEnvelopes,
// and taking them here as well would paste them twice.
BOOL IsTrackEnvelope(CStream* s) { return s && s->GetStreamKind() == 2 && !CTrack::IsClipContainerEnvelope(s); }

// What the envelope drives; FALSE when it is bound to nothing.
BOOL EnvelopeParameter(CStream* s, AutomationParameter* out, LONG* containerNumber) {
    DWORD number = 0;
    LONG owner = 0;
    if (!s->GetEnvelopeParameter(&out->container, &owner, &out->parameter, &number)) return FALSE;
    out->index = static_cast<LONG>(number);
    if (containerNumber) *containerNumber = owner;
    return TRUE;
}

// The envelope drives the parameter (on a bus, of that bus; on a track, whatever its number); an
// envelope bound to nothing is the target of one bound to nothing.
BOOL Drives(CStream* s, BOOL bound, const AutomationParameter& want, LONG bus) {
    AutomationParameter have;
    LONG owner = 0;
    if (!EnvelopeParameter(s, &have, &owner)) return !bound;
    // A negative wanted index matches any number, which suits parameters such as volume that have
    // none. A controller must match its number, so controller 7 does not land on the envelope of
    // controller 10. For a bus the owner must match as well.
    return bound && have.container == want.container && have.parameter == want.parameter &&
           (want.index < 0 || have.index == want.index) && (want.container != CONTAINER_BUS || owner == bus);
}

// The parameter's values as one of a track of the kind knows them: a table of the parameters the
// automation of one kind of owner has in common with another. Each pair maps both ways.
struct TranslationRow {
    AutomationParameter from;
    LONG fromKind;
    AutomationParameter to;
    LONG toKind;
};
// Read from the top, the first matching row deciding. An index of -1 on the from side matches any
// index, and on the to side it means the target has none. A parameter without a row, such as
// controller 11, has no counterpart on another kind of owner.
const TranslationRow kTranslations[] = {
    {{PARAM_TYPE_VOLUME, -1, CONTAINER_TRACK}, kAutomationAudioTrack, {PARAM_TYPE_CONTROLLER, 7, CONTAINER_TRACK}, kAutomationMidiTrack},
    {{PARAM_TYPE_CONTROLLER, 7, CONTAINER_TRACK}, kAutomationMidiTrack, {PARAM_TYPE_VOLUME, -1, CONTAINER_TRACK}, kAutomationAudioTrack},
    {{PARAM_TYPE_PAN, -1, CONTAINER_TRACK}, kAutomationAudioTrack, {PARAM_TYPE_CONTROLLER, 10, CONTAINER_TRACK}, kAutomationMidiTrack},
    {{PARAM_TYPE_CONTROLLER, 10, CONTAINER_TRACK}, kAutomationMidiTrack, {PARAM_TYPE_PAN, -1, CONTAINER_TRACK}, kAutomationAudioTrack},
    {{PARAM_TYPE_MUTE, -1, CONTAINER_TRACK}, kAutomationAudioTrack, {PARAM_TYPE_NO_MIDI, -1, CONTAINER_TRACK}, kAutomationMidiTrack},
    // Back to mute, the parameter the row above maps from (not to pan: the envelope would change meaning).
    {{PARAM_TYPE_NO_MIDI, -1, CONTAINER_TRACK}, kAutomationMidiTrack, {PARAM_TYPE_MUTE, -1, CONTAINER_TRACK}, kAutomationAudioTrack},
    {{PARAM_TYPE_VOLUME, -1, CONTAINER_TRACK}, kAutomationAudioTrack, {PARAM_TYPE_VOLUME, -1, CONTAINER_BUS}, kAutomationBus},
    {{PARAM_TYPE_VOLUME, -1, CONTAINER_BUS}, kAutomationBus, {PARAM_TYPE_VOLUME, -1, CONTAINER_TRACK}, kAutomationAudioTrack},
    {{PARAM_TYPE_CONTROLLER, 7, CONTAINER_TRACK}, kAutomationMidiTrack, {PARAM_TYPE_VOLUME, -1, CONTAINER_BUS}, kAutomationBus},
    {{PARAM_TYPE_VOLUME, -1, CONTAINER_BUS}, kAutomationBus, {PARAM_TYPE_CONTROLLER, 7, CONTAINER_TRACK}, kAutomationMidiTrack},
    {{PARAM_TYPE_PAN, -1, CONTAINER_TRACK}, kAutomationAudioTrack, {PARAM_TYPE_PAN, -1, CONTAINER_BUS}, kAutomationBus},
    {{PARAM_TYPE_PAN, -1, CONTAINER_BUS}, kAutomationBus, {PARAM_TYPE_PAN, -1, CONTAINER_TRACK}, kAutomationAudioTrack},
    {{PARAM_TYPE_CONTROLLER, 10, CONTAINER_TRACK}, kAutomationMidiTrack, {PARAM_TYPE_PAN, -1, CONTAINER_BUS}, kAutomationBus},
    {{PARAM_TYPE_PAN, -1, CONTAINER_BUS}, kAutomationBus, {PARAM_TYPE_CONTROLLER, 10, CONTAINER_TRACK}, kAutomationMidiTrack},
};

// The system track holds the buses' envelopes, so it counts as a bus, and so does a null track.
LONG AutomationKindOf(CTrack* track) {
    if (!track || track->GetId() == CTrack::kSystemTrackId) return kAutomationBus;
    return track->IsAudioTrack() ? kAutomationAudioTrack : kAutomationMidiTrack;
}

// The segments of source, moved by offset, into target over what lay there.
BOOL PlaceSegments(CStream* source, CStream* target, LONGLONG offset, LONGLONG* reach) {
    const LONG n = source->GetEventCount();
    if (n == 0) return TRUE;
    ITimeConvert* conv = target->GetAbsoluteStart().PeekConverter();
    LONGLONG first = 0, end = 0, ignored = 0;
    GetEventSpan(source, 0, &first, &ignored, TRUE);
    GetEventSpan(source, n - 1, &ignored, &end, TRUE);
    // The span from the first segment's start to the last one's end is cleared once, before any
    // copying. Clearing segment by segment could cut into segments just placed. With segments over
    // 0 to 100 and an offset of 500, the range 500 to 600 is emptied.
    target->EraseEnvelopeRange(CXTime(conv, first + offset), CXTime(conv, end + offset));
    for (LONG i = 0; i < n; ++i) {
        const CEvent* at = source->GetEventAt(i);
        const CShapeEvent* src = at ? at->GetShapeEvent() : nullptr;
        if (!src) continue;
        LONGLONG start = 0, stop = 0;
        GetEventSpan(source, i, &start, &stop, TRUE);
        CShapeEvent* copy = CShapeEvent::Create(conv);
        if (!copy) return FALSE;
        copy->SetCurve(src->GetCurve());
        const CXTime when(conv, start + offset);
        copy->SetStart(when);
        copy->SetStartValue(src->GetStartValue());
        copy->SetEndValue(src->GetEndValue());
        // A jump has no extent in time, so it is left without a length. For the other curves a
        // negative span is raised to zero.
        if (src->GetCurve() != MP_CURVE_JUMP) {
            const CXTime length(conv, std::max<LONGLONG>(stop - start, 0));
            copy->SetLength(&length);
        }
        CEvent ev;
        const BOOL made = ev.InitAsShape(copy);
        // The local shape is given up whether or not the event was made, which is why the result
        // is tested after this line.
        CShapeEvent::SafeDelete(copy);
        if (!made) return FALSE;
        ev.SetTime(when);
        // The index is taken after any events at the same time, so segments that start together
        // keep their source order. An empty target is appended to instead.
        const LONG index = target->UpperBoundTicks(when);
        if (target->GetEventCount() == 0 ? !target->AppendEvent(ev) : !target->PlaceEvent(index, &ev)) return FALSE;
        *reach = std::max(*reach, stop + offset);
    }
    return TRUE;
}

LONG NewTrackId(CSeq* project) {
    ITopologyManager* topology = project ? project->GetTopologyManager() : nullptr;
    LONG id = -1;
    return topology && SUCCEEDED(topology->AllocateTrackId(&id, TRUE)) ? id : -1;
}

}  // namespace

// Between owners of the same kind the parameter passes through unchanged. Otherwise the table
// decides: volume on an audio track becomes controller 7 on a MIDI track. When no row fits, the
// result is FALSE and *to is not written.
BOOL TranslateAutomation(const AutomationParameter& from, LONG fromKind, LONG toKind, AutomationParameter* to) {
    if (!to) return FALSE;
    if (fromKind == toKind) {
        *to = from;
        return TRUE;
    }
    for (const TranslationRow& row : kTranslations)
        if (row.fromKind == fromKind && row.toKind == toKind && row.from.parameter == from.parameter &&
            row.from.container == from.container && (row.from.index < 0 || row.from.index == from.index)) {
            *to = row.to;
            return TRUE;
        }
    return FALSE;
}

// Gives the length of the whole measures that the range touches, at least one. The start is
// rounded down to its measure and the end up to the next bar line.
LONGLONG RoundLengthToMeasures(CSeq* project, LONGLONG start, LONGLONG length) {
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    const LONG s = Ticks(start), e = Ticks(start + std::max<LONGLONG>(length, 0));
    if (!meters) {
        // Without a meter map a measure is 3840 ticks. A start of 1920 with a length of 3840 ends
        // at 5760, touches measures 0 and 1, and gives 7680 ticks.
        const LONG m0 = s / 3840, m1 = std::max<LONG>((e + 3839) / 3840, m0 + 1);
        return static_cast<LONGLONG>(m1 - m0) * 3840 * kFixed;
    }
    const LONG m0 = meters->TicksToMeasure(s);
    // Adding one tick less than a measure rounds the end up, while an end already on a bar line
    // stays there. The sum is made in 64 bits and capped, since an end near the limit would
    // overflow a LONG.
    LONG m1 = meters->TicksToMeasure(static_cast<LONG>(
        std::min<LONGLONG>(static_cast<LONGLONG>(e) + meters->GetMeasureLengthAt(e) - 1, 0x7FFFFFFF)));
    if (m1 == m0) m1 = m0 + 1;
    LONG a = 0, b = 0;
    // Taking the difference of two bar positions, and not a count times a fixed length, gives the
    // right total when the meter changes inside the range.
    meters->MbtToTicks(&a, m0, 1, 0);
    meters->MbtToTicks(&b, m1, 1, 0);
    return static_cast<LONGLONG>(b - a) * kFixed;
}

// Maps each clipboard track to a project track, with -1 standing for a track still to be made. The
// project must not be null. Tracks copied from this same project keep their spacing: tracks at
// positions 2 and 5 pasted from position 7 go to 7 and 10. Tracks from another project go side by
// side.
std::map<LONG, LONG> BuildPasteTrackMap(CSeq* project, LONG start) {
    std::map<LONG, LONG> map;
    CClipboardHolder& holder = GetClipboardHolder();
    const std::vector<LONG> ids = ClipboardTrackIds(holder.GetProject());
    const BOOL here = holder.GetSource() == project;
    const LONG count = project->GetTrackCount(FALSE);
    LONG base = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const LONG position = here ? (project->HasTrackId(ids[i]) ? project->TrackIdToIndex(ids[i]) : -1)
                                   : static_cast<LONG>(i);
        if (i == 0) base = position;
        const LONG index = position < 0 ? start + static_cast<LONG>(i) : start + (position - base);
        map[ids[i]] = index >= 0 && index < count ? project->TrackIndexToId(index) : -1;
    }
    return map;
}

// ---- The paste -------------------------------------------------------------------------------------

LONG CCmdPasteImp::MapTrack(CSeq* project, LONG clipboardId, LONG i) {
    // A bus's envelopes are held by the bus-automation track.
    if (m_options.automationToBus) return CTrack::kSystemTrackId;
    // Worked out at the first call and kept, so that all clipboard tracks are counted from the
    // same place. When the start track is not in the project the index is the track count, and
    // every track mapped by position becomes a new one.
    if (m_startIndex < 0) {
        m_startIndex = m_options.startTrackId >= 0 && project->HasTrackId(m_options.startTrackId)
                           ? project->TrackIdToIndex(m_options.startTrackId)
                           : project->GetTrackCount(FALSE);
    }
    // The choices are tried in order: the bus track, one track for all, the caller's map, then the
    // position. The one-track id may still be negative here, until PasteTracks makes the track.
    if (m_options.toOneTrack) return m_options.startTrackId;
    if (m_options.hasTrackMap) {
        auto found = m_options.trackMap.find(clipboardId);
        return found == m_options.trackMap.end() ? -1 : found->second;
    }
    // In a project of 5 tracks with the start at index 3, clipboard tracks 0 and 1 go to tracks 3
    // and 4, and the next one gets -1.
    const LONG index = m_startIndex + i;
    return index < project->GetTrackCount(FALSE) ? project->TrackIndexToId(index) : -1;
}

// Puts into the undo record each clip, track and map that Execute may alter. It changes nothing in
// the project itself, and a FALSE from the record stops the paste before any work is done.
BOOL CCmdPasteImp::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* clip = holder.GetProject();
    CSeq* project = record->GetProject();
    if (!clip) return FALSE;
    // Run may already have used MapTrack on this object to slide or wipe, so the start index is
    // worked out afresh.
    m_startIndex = -1;
    // Automation to a bus takes the envelopes alone.
    if (m_options.automationToBus) {
        if (m_options.destinationBus < 0) return FALSE;
        m_options.events = FALSE;
    }
    const LONGLONG from = m_options.pasteTime;
    const LONGLONG thru = from + (selection->GetThru() - selection->GetFrom());
    if (m_options.events || PasteEnvelopes()) {
        const std::vector<LONG> ids = ClipboardTrackIds(clip);
        for (size_t i = 0; i < ids.size(); ++i) {
            const LONG dest = MapTrack(project, ids[i], static_cast<LONG>(i));
            CTrack* track = TrackOf(project, dest);
            // A track that does not exist yet has nothing to record. DestinationTrack adds it to
            // the record when it is made.
            if (!track) continue;
            BOOL any = FALSE;
            // The envelopes the pasted segments may land on.
            if (PasteEnvelopes())
                for (LONG c = 0; c < track->GetClipCount(); ++c)
                    if (CStream* s = track->GetClipAt(c); IsTrackEnvelope(s)) {
                        if (!record->AddStream(s, nullptr)) return FALSE;
                        any = TRUE;
                    }
            // Merging needs the clips the paste may land in, a crossfade the audio clips it meets.
            const BOOL merging = m_options.events && m_options.method == kPasteIntoExistingClips;
            const BOOL fading = m_options.events && m_options.autoCrossfade;
            if (merging || fading)
                for (LONG c = 0; c < track->GetClipCount(); ++c) {
                    CStream* s = track->GetClipAt(c);
                    LONGLONG start = 0, end = 0;
                    if (!IsContentClip(s) || (s->GetStreamKind() == 1 ? !fading : !merging)) continue;
                    GetStreamWindow(s, &start, &end);
                    // The range reaches to the later of the selection's length and the end of the
                    // last repetition. With a repeat length of 4 measures and 3 repetitions it
                    // covers at least 12. A clip that merely touches either edge is kept in, as a
                    // crossfade or merge may still meet it.
                    if (end < from || start > std::max(thru, from + m_options.repeatLength * m_options.repetitions))
                        continue;
                    if (!record->AddStream(s, nullptr)) return FALSE;
                    any = TRUE;
                }
            // When no clip of the track had to be recorded, the track itself is.
            if (!any && !record->AddTrack(dest, nullptr)) return FALSE;
        }
    }
    // The envelopes the buses' pasted segments may land on.
    if (!ClipboardBusEnvelopes().empty()) {
        CTrack* system = TrackOf(project, CTrack::kSystemTrackId);
        if (!system || !record->AddTrack(CTrack::kSystemTrackId, nullptr)) return FALSE;
        for (LONG c = 0; c < system->GetClipCount(); ++c)
            if (CStream* s = system->GetClipAt(c); IsTrackEnvelope(s) && !record->AddStream(s, nullptr)) return FALSE;
    }
    // A slide moves later tempos, meters and markers even when the clipboard holds none, so the
    // maps are recorded for it in any case. Execute repeats these tests, and PasteTempos and
    // PasteMeters fail if their map was not copied here.
    const BOOL slide = m_options.doWithExisting == kPasteSlide;
    if (((m_options.tempos && (slide || holder.GetWord(kClipTempos))) ||
         (m_options.meters && (slide || holder.GetWord(kClipMeters)))) &&
        !record->AddTempoMeterMaps())
        return FALSE;
    if (m_options.markers && (slide || (clip->GetMarkerMap() && clip->GetMarkerMap()->GetCount() > 0)) &&
        !record->AddMarkers())
        return FALSE;
    return TRUE;
}

// Returns the track to paste into, as the undo record holds it, and writes the final id back
// through id. A negative id gets a newly allocated one. Null means the id, the copy or the new
// track could not be had.
CTrack* CCmdPasteImp::DestinationTrack(LONG* id, CTrack* source) {
    CDuperSwapper* record = GetRecord();
    CSeq* project = record->GetProject();
    if (*id < 0) *id = NewTrackId(project);
    if (*id < 0) return nullptr;
    if (project->HasTrackId(*id)) {
        CTrack* duplicate = nullptr;
        return record->AddTrack(*id, &duplicate) ? duplicate : nullptr;
    }
    // A track made earlier in this paste is remembered under its id. Without this lookup, a second
    // clipboard track sent to the same new id would make a second track.
    auto found = m_newTracks.find(*id);
    if (found != m_newTracks.end()) return found->second;
    // A new track with the clipboard track's properties, after the project's tracks.
    CTrack* track = source->Duplicate(record->GetScratchProject(), 0, 1, 0, 0, *id, nullptr, 0, FALSE);
    if (!track) return nullptr;
    // The count of tracks already made is added so the new ones line up in order: in a project of
    // 5 tracks, the third new one goes to position 7. If the record refuses the track, it is still
    // ours to let go.
    if (!record->AddNewTrack(track, project->GetTrackCount(FALSE) + m_created)) {
        CTrack::Detach(track);
        return nullptr;
    }
    ++m_created;
    m_newTracks[*id] = track;
    return track;
}

// Transposes a note and shifts its tablature string, and tells whether anything changed so that
// RetuneClip can skip the write. The event must already carry its new time, since the key
// signature is looked up there.
BOOL CCmdPasteImp::RetuneNote(CEvent* ev) {
    if (ev->GetKind() != EventKind::NOTE) return FALSE;
    BOOL changed = FALSE;
    if (m_options.transpose != 0) {
        LONG pitch = 0;
        if (m_options.chromatic) {
            pitch = TransposePitch(ev->GetKey(), m_options.transpose);
        } else {
            // The key signature in force where the note lands.
            const CMeterMap* meters = GetRecord()->GetProject()->GetMeterMap();
            const LONG ticks = Ticks(ev->GetFixedTicks());
            const MeterEntry* meter = meters ? meters->GetEntry(meters->FindEntryAtTicks(ticks)) : nullptr;
            pitch = DiatonicTransposePitch(ev->GetKey(), ev->GetHighBits(), meter ? meter->key : 0, m_options.transpose);
        }
        // A transposed note carries no spelling.
        ev->SetData1ClearFlag(pitch);
        ev->SetData2Plain(ev->GetVelocity());
        changed = TRUE;
    }
    if (m_options.tabStringOffset != 0) {
        // A result outside strings 1 to 15 leaves the note's string alone: string 6 with an offset
        // of 10 would be 16, so it stays 6.
        const int string = ev->GetTabString() + m_options.tabStringOffset;
        if (string > 0 && string <= 15) {
            ev->SetTabString(string);
            changed = TRUE;
        }
    }
    return changed;
}

BOOL CCmdPasteImp::RetuneClip(CStream* clip) {
    if (m_options.transpose == 0 && m_options.tabStringOffset == 0) return TRUE;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    CEvent ev;
    for (LONG i = 0; i < clip->GetEventCount(); ++i) {
        if (!clip->GetAbsoluteEvent(&ev, i)) return FALSE;
        const LONGLONG at = ev.GetFixedTicks();
        // Notes outside the clip's window keep their pitch. The window includes its start and
        // excludes its end. RetuneNote does not alter times, so replacing an event does not
        // disturb the order that this loop counts on.
        if (at < start || at >= end || !RetuneNote(&ev)) continue;
        if (!clip->ReplaceEventAt(i, &ev)) return FALSE;
    }
    clip->CommitEdit();
    return TRUE;
}

BOOL CCmdPasteImp::MergeEvents(CStream* source, CTrack* into, CStream* target, LONGLONG offset) {
    const LONG n = source->GetEventCount();
    if (n == 0) return TRUE;
    CEvent ev;
    if (!target) {
        // The existing clip of the kind that holds the first event's new time, else a new one.
        LONGLONG first = 0;
        source->GetEventAt(0, &first);
        for (LONG c = 0; c < into->GetClipCount() && !target; ++c) {
            CStream* s = into->GetClipAt(c);
            LONGLONG start = 0, end = 0;
            if (!IsContentClip(s) || s->GetStreamKind() != source->GetStreamKind()) continue;
            GetStreamWindow(s, &start, &end);
            // The first event alone picks the clip, and all the others follow it there, even past
            // that clip's end. The growth at the bottom makes room for them.
            if (first + offset >= start && first + offset < end) target = s;
        }
        if (!target) {
            target = CStream::Create(into, n, CStream::kListedClip);
            if (!target || !GetRecord()->AddNewStream(target)) return FALSE;
            target->SetName(source->GetName());
        }
    }
    ITimeConvert* conv = target->GetAbsoluteStart().PeekConverter();
    LONGLONG reach = 0;
    for (LONG i = 0; i < n; ++i) {
        if (!source->GetAbsoluteEvent(&ev, i)) return FALSE;
        LONGLONG start = 0, end = 0;
        GetEventSpan(source, i, &start, &end, TRUE);
        const LONGLONG at = start + offset;
        // The new time is set before the retuning, because a diatonic transpose reads the key at
        // the event's time.
        ev.SetFixedTicks(at);
        RetuneNote(&ev);
        if (target->GetEventCount() == 0) {
            if (!target->AppendEvent(ev)) return FALSE;
        } else {
            // Incoming events go after those already at the same tick. The index is looked up anew
            // for each event, since every insertion shifts the ones behind it.
            const LONG index = target->UpperBoundTicks(CXTime(conv, at));
            if (!target->PlaceEvent(index, &ev)) return FALSE;
        }
        reach = std::max(reach, end + offset);
    }
    target->CommitEdit();
    // The clip grows over what came in.
    LONGLONG start = 0, end = 0;
    GetStreamWindow(target, &start, &end);
    // The length counts from the window's start. For a window of 1000 to 4000 and a reach of 5000
    // it becomes 4000. A clip that already reaches further is never shortened.
    if (reach > end) target->SetLength(CXTime(conv, reach - start), 0);
    return TRUE;
}

// Makes a copy linked to the clip that the clipboard content came from. Null means no such clip of
// the same kind was found or the copy could not be placed, and PasteClip then makes a plain copy.
CStream* CCmdPasteImp::LinkToSource(CStream* source, CTrack* into, LONGLONG offset) {
    CStream* original = GetClipboardHolder().FindSourceClip(source, GetRecord()->GetProject());
    if (!original || original->GetStreamKind() != source->GetStreamKind()) return nullptr;
    CStream* clone = original->Duplicate(into, 1, 1, nullptr, 0);
    if (!clone) return nullptr;
    LONGLONG start = 0, end = 0, from = 0, thru = 0;
    GetStreamWindow(original, &start, &end);
    GetStreamWindow(source, &from, &thru);
    const auto at = [clone](LONGLONG fixed) {
        CXTime t(clone->GetAbsoluteStart().PeekConverter(), fixed);
        t.ConvertLike(clone->GetStart());
        return t;
    };
    // The source's content moved by the offset, seen through the copied range's window.
    if (FAILED(clone->MoveAbsStartTo(CXTime(clone->GetAbsoluteStart().PeekConverter(), start + offset))) ||
        (from > start && FAILED(clone->SetAbsoluteContentStart(at(from + offset)))) ||
        (thru < end && FAILED(clone->SetAbsoluteEnd(at(thru + offset))))) {
        CStream::Destroy(clone);
        return nullptr;
    }
    return clone;
}

BOOL CCmdPasteImp::PasteClip(CStream* source, CTrack* into, CStream* mergeInto) {
    const LONG reps = std::max<LONG>(m_options.repetitions, 1);
    CStream* first = nullptr;
    for (LONG k = 0; k < reps; ++k) {
        // Repetitions are spaced by the repeat length, not by the clip's own length, so several
        // clips keep their places relative to each other in every round.
        const LONGLONG offset = m_offset + k * m_options.repeatLength;
        if (mergeInto || m_options.method == kPasteIntoExistingClips) {
            if (!MergeEvents(source, into, mergeInto, offset)) return FALSE;
            // MergeEvents has already retuned the events and grown the clip, so the steps below,
            // which are for new clips, do not apply.
            continue;
        }
        // Linked to the source: the first copy, and with linked repetitions every one; else
        // repetitions share one store when linked. The clipboard's own store is never shared.
        const BOOL toSource = m_options.linkToSource && !m_options.otherProject && (k == 0 || m_options.linkRepetitions);
        CStream* clone = toSource ? LinkToSource(source, into, offset) : nullptr;
        const BOOL link = !clone && first && m_options.linkRepetitions && !m_options.linkToSource;
        CClip* region = nullptr;
        LONGLONG was = 0;
        if (!clone) {
            // A linked repetition is made from the first copy in this project and shares its
            // events. All other copies are made from the clipboard's clip with events of their
            // own.
            clone = link ? first->Duplicate(into, 1, 1, nullptr, 0) : source->Duplicate(into, 2, 1, nullptr, 0);
            if (!clone) return FALSE;
            LONGLONG start = 0, end = 0;
            GetStreamWindow(source, &start, &end);
            ITimeConvert* conv = clone->GetAbsoluteStart().PeekConverter();
            region = TonfixRegionOf(clone);
            // The region's start in samples is noted before the clip moves. The same song distance
            // need not be the same number of samples, and the comparison below needs the old
            // value.
            was = region ? ContentStartSamples(clone) : 0;
            if (FAILED(clone->MoveAbsStartTo(CXTime(conv, start + offset)))) {
                CStream::Destroy(clone);
                return FALSE;
            }
            if (!first) first = clone;
        }
        // Up to this point a failure has to destroy the clone. Once the record has taken it, the
        // later failures just return and leave it to the record.
        if (!GetRecord()->AddNewStream(clone)) {
            CStream::Destroy(clone);
            return FALSE;
        }
        // A pasted clip plays through effects of its own, made for the project it lands in.
        {
            IClip* object = nullptr;
            clone->GetClip(&object);
            CClip* own = dynamic_cast<CClip*>(object);
            // A clip object of another type gives S_FALSE, which is not a failure, so the paste
            // goes on without copying effects. The reference from GetClip is released before the
            // result is tested, so no path leaks it.
            const HRESULT fx = own ? own->CopyOwnEffectsFrom(own, GetRecord()->GetProject()) : S_FALSE;
            if (object) object->Release();
            if (FAILED(fx)) return FALSE;
        }
        // A pasted region gets a plug-in of its own, which moves with it once the paste is in place.
        if (region) {
            if (FAILED(CopyTonfixPlugIn(region, region))) return FALSE;
            const LONGLONG now = ContentStartSamples(clone);
            // The region change is queued only when the plug-in is there and the start in samples
            // really moved.
            if (HoldsTonfixPlugIn(region) && now != was &&
                !AddOwnedAction(CCmdSetTonfixRegion::Prepare(region, now, -1, was, -1, 0)))
                return FALSE;
        }
        if (!PasteClipEnvelopes(source, clone)) return FALSE;
        // A linked copy shares notes already retuned, or the source's own.
        if (!link && !toSource && !RetuneClip(clone)) return FALSE;
        if (m_options.autoCrossfade && clone->GetStreamKind() == 1)
            clone->AutoCrossfade(m_options.crossInCurve, m_options.crossOutCurve, nullptr, nullptr, into, 0, nullptr,
                                 nullptr, nullptr);
        m_pasted[clone] = source;
    }
    return TRUE;
}

// Gives an audio clip's copy its own copies of the clip's envelopes, attached to the new clip's
// object. Having no envelopes is a success.
BOOL CCmdPasteImp::PasteClipEnvelopes(CStream* source, CStream* clone) {
    if (!m_options.clipAutomation || source->GetStreamKind() != 1) return TRUE;
    const std::vector<CStream*> envelopes = ClipEnvelopesOf(source);
    if (envelopes.empty()) return TRUE;
    IClip* object = nullptr;
    clone->GetClip(&object);
    if (!object) return FALSE;
    BOOL ok = TRUE;
    for (CStream* e : envelopes) {
        CStream* part = e->Duplicate(clone->GetTrack(), 2, 1, object, 0);
        if (!part) {
            ok = FALSE;
            // Leaves the loop instead of returning, so that the clip object is released below in
            // every case.
            break;
        }
        if (!GetRecord()->AddNewStream(part)) {
            CStream::Destroy(part);
            ok = FALSE;
            break;
        }
        // The clip is in place already: the envelope alone takes its origin, which moved by offset.
        if (FAILED(part->SetAbsOrigin(clone->GetAbsoluteStart()))) {
            // The record already owns the envelope here, so it is not destroyed as in the failures
            // above.
            ok = FALSE;
            break;
        }
    }
    object->Release();
    return ok;
}

BOOL CCmdPasteImp::PasteEnvelopes() const {
    return m_options.trackAutomation && GetClipboardHolder().GetWord(kClipTrackAutomation);
}

// Lists the track envelopes on the clipboard's system track. The list is empty when envelopes are
// not to be pasted or that track is missing. Prepare uses it to decide what to record, and
// PasteBusEnvelopes to do the work.
std::vector<CStream*> CCmdPasteImp::ClipboardBusEnvelopes() const {
    std::vector<CStream*> out;
    CTrack* system = PasteEnvelopes() ? TrackOf(GetClipboardHolder().GetProject(), CTrack::kSystemTrackId) : nullptr;
    for (LONG c = 0; system && c < system->GetClipCount(); ++c)
        if (CStream* s = system->GetClipAt(c); IsTrackEnvelope(s)) out.push_back(s);
    return out;
}

BOOL CCmdPasteImp::PasteBusEnvelopes() {
    const std::vector<CStream*> envelopes = ClipboardBusEnvelopes();
    if (envelopes.empty()) return TRUE;
    CTrack* into = nullptr;
    if (!GetRecord()->AddTrack(CTrack::kSystemTrackId, &into) || !into) return FALSE;
    for (CStream* s : envelopes)
        if (!PasteEnvelope(s, into, kAutomationBus)) return FALSE;
    into->SortClips();
    return TRUE;
}

// Puts one clipboard envelope onto a track: it finds the parameter's counterpart there, then an
// envelope that drives it or a new one, and writes the segments in once per repetition. A
// parameter with no bus counterpart is skipped and still counts as success.
BOOL CCmdPasteImp::PasteEnvelope(CStream* source, CTrack* into, LONG sourceKind) {
    const BOOL toBus = m_options.automationToBus;
    const LONG intoKind = toBus ? kAutomationBus : AutomationKindOf(into);
    AutomationParameter have, want;
    const BOOL bound = EnvelopeParameter(source, &have, nullptr);
    const BOOL mapped = bound && TranslateAutomation(have, sourceKind, intoKind, &want);
    // A parameter no bus has is not pasted onto one; one the table does not hold drives its own on
    // a track of another kind.
    if (bound && !mapped) {
        if (toBus) return TRUE;
        want = have;
    }
    // Says whether a new envelope needs its binding rewritten. Pasting to a chosen bus does so
    // even from another bus, because the owner may differ.
    const BOOL translated = mapped && (toBus || intoKind != sourceKind);
    // A bus's envelope goes back to its own bus unless another is chosen.
    LONG bus = m_options.destinationBus;
    // The call also writes the envelope's own bus number into bus. An envelope bound to nothing
    // has no bus, hence -1.
    if (!toBus && sourceKind == kAutomationBus && !EnvelopeParameter(source, &have, &bus)) bus = -1;
    CStream* target = nullptr;
    for (LONG c = 0; c < into->GetClipCount() && !target; ++c)
        if (CStream* s = into->GetClipAt(c); IsTrackEnvelope(s) && Drives(s, bound, want, bus))
            target = s;
    if (!target) {
        // A new envelope of the owner, driving the clipboard envelope's parameter (or the one it
        // stands for there).
        target = source->Duplicate(into, 2, 1, nullptr, 0);
        if (!target) return FALSE;
        // The duplicate serves for its settings. It is emptied first, so that the segments come in
        // through PlaceSegments at their new times and none stay at the old ones.
        target->RemoveEvents(0, target->GetEventCount());
        if (!GetRecord()->AddNewStream(target)) return FALSE;
        if (!translated) {
            target->KeepEnvelopeBindingOf(source, into->GetId());
        } else {
            const LONG owner = toBus ? m_options.destinationBus : into->GetId();
            // The table writes -1 for a parameter without a number, while the connection takes an
            // unsigned one, so it becomes 0.
            const DWORD number = want.index < 0 ? 0 : static_cast<DWORD>(want.index);
            GUID type = GUID_NULL, category = GUID_NULL, classId = GUID_NULL;
            if (CParamConnectionEnvelope* c = source->PeekEnvelopeConnection()) {
                c->GetConnectionType(&type);
                c->GetCategoryAttributes(&category, &classId);
            }
            IParamConnectionEnvelope* connection = nullptr;
            if (SUCCEEDED(target->GetEnvelopeConnection(&connection)) && connection) {
                // Owner and parameter are changed within one lock, because either alone would
                // describe a binding that mixes old and new.
                connection->Lock(TRUE);
                connection->SetContainerAttributes(&want.container, owner, nullptr);
                connection->SetParameterAttributes(&want.parameter, number);
                connection->Lock(FALSE);
                connection->Release();
            }
            // The binding is also kept on the stream itself, whether or not a connection could be
            // had. Its type and category still come from the source envelope.
            target->KeepEnvelopeBinding(type, want.container, owner, category, want.parameter, number);
        }
    }
    LONGLONG reach = 0;
    for (LONG k = 0; k < std::max<LONG>(m_options.repetitions, 1); ++k)
        if (!PlaceSegments(source, target, m_offset + k * m_options.repeatLength, &reach)) return FALSE;
    target->CommitEdit();
    // The envelope grows over what came in.
    LONGLONG start = 0, end = 0;
    GetStreamWindow(target, &start, &end);
    if (reach > end) target->SetLength(CXTime(target->GetAbsoluteStart().PeekConverter(), reach - start), 0);
    return TRUE;
}

BOOL CCmdPasteImp::PasteTracks() {
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* clip = holder.GetProject();
    CSeq* project = GetRecord()->GetProject();
    const std::vector<LONG> ids = ClipboardTrackIds(clip);
    // One track for everything: a new one is made once.
    if (m_options.toOneTrack && !project->HasTrackId(m_options.startTrackId) && m_options.startTrackId < 0) {
        // Written back into the options so that MapTrack gives the same id for every clipboard
        // track from here on. DestinationTrack makes the track at its first use and finds it again
        // later.
        m_options.startTrackId = NewTrackId(project);
        if (m_options.startTrackId < 0) return FALSE;
    }
    // Everything onto one track goes into one clip there.
    CStream* merge = nullptr;
    // The shared clip is made when new clips are wanted, the clipboard holds no audio and at least
    // two tracks come together. In other cases each clip is pasted by itself.
    if (m_options.events && m_options.toOneTrack && m_options.method == kPasteIntoNewClips &&
        !holder.GetWord(kClipAudio) && ids.size() >= 2) {
        LONG id = m_options.startTrackId;
        CTrack* into = DestinationTrack(&id, TrackOf(clip, ids[0]));
        merge = into ? CStream::Create(into, 0, CStream::kListedClip) : nullptr;
        if (!merge || !GetRecord()->AddNewStream(merge)) return FALSE;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        CTrack* source = TrackOf(clip, ids[i]);
        if (!source) continue;
        std::vector<CStream*> clips, envelopes;
        for (LONG c = 0; c < source->GetClipCount(); ++c) {
            CStream* s = source->GetClipAt(c);
            if (m_options.events && IsContentClip(s)) clips.push_back(s);
            else if (PasteEnvelopes() && IsTrackEnvelope(s)) envelopes.push_back(s);
        }
        // Without events a track comes only for the envelopes it takes.
        if (!m_options.events && envelopes.empty()) continue;
        LONG dest = MapTrack(project, ids[i], static_cast<LONG>(i));
        // With a shared clip its track is the destination for everything. Otherwise
        // DestinationTrack finds or makes the track, and may replace the id in dest.
        CTrack* into = merge ? merge->GetTrack() : DestinationTrack(&dest, source);
        if (!into) return FALSE;
        for (CStream* s : clips)
            if (!PasteClip(s, into, merge)) return FALSE;
        for (CStream* s : envelopes)
            if (!PasteEnvelope(s, into, AutomationKindOf(source))) return FALSE;
        // Clips were added in clipboard order, so the track is sorted again after both loops.
        into->SortClips();
    }
    // MergeEvents commits after each source clip; this last commit also covers a shared clip that
    // received no events.
    if (merge) merge->CommitEdit();
    return TRUE;
}

// Builds a map of the tempos to paste, counted from tick 0, and lets the project's copy take it in
// at the paste time. That temporary map must be destroyed on every path, so after the clone
// failures are carried in ok and not returned at once.
BOOL CCmdPasteImp::PasteTempos() {
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* clip = holder.GetProject();
    CTempoMap* into = GetRecord()->GetTempoMapCopy();
    CTempoMap* from = clip->GetTempoMap();
    if (!into || !from || from->GetCount() < 1) return FALSE;
    const LONG at = Ticks(m_options.pasteTime);
    CTempoMap* pasted = from->Clone(clip->GetTimeServerObject());
    if (!pasted) return FALSE;
    TempoEntry first = from->GetEntry(0);
    first.tick = 0;
    BOOL ok = TRUE;
    if (holder.GetWord(kClipTempos)) {
        // The copied range from tick 0: entries before it go, the rest move up.
        const LONG lo = Ticks(holder.GetFrom()), hi = Ticks(holder.GetThru());
        ok = pasted->ResetToEntry(nullptr, first);
        for (LONG i = 1; ok && i < from->GetCount(); ++i) {
            TempoEntry e = from->GetEntry(i);
            // Both ends of the copied range count. With the range 3840 to 7680, an entry at 5760
            // moves to 1920 and one at 9600 is left out. The loop starts at 1 because entry 0 has
            // already been placed at tick 0.
            if (e.tick < lo || e.tick > hi) continue;
            e.tick -= lo;
            ok = pasted->SetTempoEntry(nullptr, e, nullptr);
        }
    } else {
        // A slide keeps the tempo in force at the paste time over what it inserts.
        first.tempo = into->GetEntry(into->FindEntryAtTicks(at)).tempo;
        ok = pasted->ResetToEntry(nullptr, first);
    }
    ok = ok && into->PasteRange(GetRecord()->GetScratchProject(), pasted, at, std::max<LONG>(m_options.repetitions, 1),
                                Ticks(m_options.repeatLength), m_options.doWithExisting == kPasteSlide);
    DestroyTempoMap(pasted);
    return ok;
}

// Meters are pasted by whole measures, so the paste time and the repeat length are turned into
// measure numbers first, each by the map it belongs to.
BOOL CCmdPasteImp::PasteMeters() {
    CSeq* clip = GetClipboardHolder().GetProject();
    CMeterMap* into = GetRecord()->GetMeterMapCopy();
    CMeterMap* from = clip->GetMeterMap();
    if (!into || !from) return FALSE;
    const LONG first = into->TicksToMeasure(Ticks(m_options.pasteTime));
    const LONG length = Ticks(m_options.repeatLength);
    LONG per = from->TicksToMeasure(length);
    LONG bar = 0;
    from->MbtToTicks(&bar, per, 1, 0);
    // Measures count from 1. At 3840 ticks each, a length of 7680 lies exactly on the start of
    // measure 3 and so covers 2. A length of 5000 falls inside measure 2 and also counts as 2. A
    // length of 0 gives 0, which is raised to 1.
    if (bar == length) --per;
    per = std::max<LONG>(per, 1);
    return into->PasteRange(from, first, std::max<LONG>(m_options.repetitions, 1), per,
                            m_options.doWithExisting == kPasteSlide);
}

BOOL CCmdPasteImp::PasteMarkers() {
    CSeq* clip = GetClipboardHolder().GetProject();
    CMarkerMap* into = GetRecord()->GetScratchProject()->GetMarkerMap();
    CMarkerMap* from = clip->GetMarkerMap();
    if (!into || !from) return FALSE;
    const LONG reps = std::max<LONG>(m_options.repetitions, 1);
    // Blending adds the markers one by one beside those already there. The other choices go
    // through PasteRepeated, which is told whether to slide.
    if (m_options.doWithExisting != kPasteBlend)
        return into->PasteRepeated(from, m_options.pasteTime, reps, m_options.repeatLength,
                                   m_options.doWithExisting == kPasteSlide);
    for (LONG k = 0; k < reps; ++k)
        for (LONG i = 0; i < from->GetCount(); ++i) {
            MarkerEntry m = from->GetMarker(i);
            // The paste time is added directly and m_offset is not used. A marker at 960 pasted at
            // 9600 with a repeat length of 3840 goes to 10560 and then to 14400.
            into->SetMarkerTime(&m, from->GetMarkerTicks(m) + m_options.pasteTime + k * m_options.repeatLength);
            if (!into->InsertMarker(m)) return FALSE;
        }
    return TRUE;
}

BOOL CCmdPasteImp::Execute(CTrkEvtSelection*) {
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* clip = holder.GetProject();
    if (!clip || !GetRecord()) return FALSE;
    // The distance from the copied range's start to the paste time, negative when pasting earlier:
    // content copied from 7680 and pasted at 1920 moves by -5760. It is added to song times
    // throughout the paste.
    m_offset = m_options.pasteTime - holder.GetFrom();
    // The lists describe a single execution. Track pointers left from an earlier one would make
    // DestinationTrack return a track that is not part of this paste.
    m_pasted.clear();
    m_newTracks.clear();
    m_created = 0;
    const BOOL slide = m_options.doWithExisting == kPasteSlide;
    if ((m_options.events || PasteEnvelopes()) && clip->GetTrackCount(FALSE) > 0 && !PasteTracks()) {
        m_warning = kWarnOutOfMemory;
        return FALSE;
    }
    if (!PasteBusEnvelopes()) {
        m_warning = kWarnOutOfMemory;
        return FALSE;
    }
    if (m_options.tempos && (slide || holder.GetWord(kClipTempos)) && !PasteTempos()) return FALSE;
    if (m_options.meters && (slide || holder.GetWord(kClipMeters)) && !PasteMeters()) return FALSE;
    if (m_options.markers && (slide || (clip->GetMarkerMap() && clip->GetMarkerMap()->GetCount() > 0)) &&
        !PasteMarkers())
        return FALSE;
    return TRUE;
}

// ---- The command ---------------------------------------------------------------------------------

BOOL CCmdPaste::ClearOrSlideExisting(CTrkEvtSelection* selection, CCmdPasteImp* paste) {
    // Clears the place for the paste as a step of its own, kept in the same group so that it is
    // undone together with the paste. It runs before the paste, so the pasted clips are neither
    // wiped nor moved by it.
    CSeq* project = selection->GetProject();
    LONGLONG start = m_options.pasteTime;
    const LONGLONG length = m_options.repeatLength * std::max<LONG>(m_options.repetitions, 1);
    if (length <= 0) return TRUE;
    // The start goes back to the beginning of its measure. Without a meter map, tick 5000 lies in
    // measure 2, which starts at 3840.
    if (m_options.alignToMeasures) {
        CMeterMap* meters = project->GetMeterMap();
        const LONG measure = meters ? meters->TicksToMeasure(Ticks(start)) : Ticks(start) / 3840 + 1;
        LONG bar = (measure - 1) * 3840;
        if (meters) meters->MbtToTicks(&bar, measure, 1, 0);
        start = static_cast<LONGLONG>(bar) * kFixed;
    }
    const LONGLONG end = GetProjectContentEnd(project);
    // Nothing lies at or after the start, so there is nothing to wipe or slide.
    if (start >= end) return TRUE;
    const BOOL slide = m_options.doWithExisting == kPasteSlide;
    // A slide takes everything up to one tick past the content's end and moves it by the whole
    // pasted length. A wipe takes just the pasted length and moves nothing.
    auto command = std::make_unique<CCmdSlideOrWipe>(start, slide ? end + kFixed : start + length, slide ? length : 0,
                                                     m_options.events);
    const std::vector<LONG> ids = ClipboardTrackIds(GetClipboardHolder().GetProject());
    for (size_t i = 0; i < ids.size(); ++i) {
        // The paste object itself does the mapping, so the tracks cleared are the ones that it
        // will fill. Tracks still to be made have no id in the project and are passed over.
        const LONG dest = paste->MapTrack(project, ids[i], static_cast<LONG>(i));
        if (project->HasTrackId(dest) && !command->AddTrack(dest)) return FALSE;
    }
    if (command->GetTracks().empty()) return TRUE;
    if (!command->DoInteractive(selection) || !command->CanUndo()) {
        m_warning = command->GetFailureText();
        return FALSE;
    }
    return m_group.Add(std::move(command));
}

// Runs the whole paste once: the group must still be empty, so a second call on the same object is
// refused. On success the group holds the optional clearing step and then the paste.
BOOL CCmdPaste::Run(CTrkEvtSelection* selection) {
    if (!selection || !selection->GetProject() || !GetClipboardHolder().HasData() || !m_group.IsEmpty()) return FALSE;
    std::unique_ptr<CCmdPasteImp> paste(new (std::nothrow) CCmdPasteImp(m_options));
    if (!paste) return FALSE;
    BOOL ok = TRUE;
    m_warning = 0;
    try {
        if (m_options.doWithExisting != kPasteBlend) ok = ClearOrSlideExisting(selection, paste.get());
        // A paste that went through but cannot be undone counts as failed, since the group could
        // not take it back later.
        if (ok) ok = paste->Do(selection) && paste->CanUndo();
    } catch (...) {
        ok = FALSE;
        m_warning = CaughtExceptionText();
    }
    if (!ok) {
        // The paste's own warning, or the shortage that stopped it, or the wipe's.
        if (const UINT text = paste->GetFailureText()) m_warning = text;
        // What was wiped or slid for the paste comes back.
        m_group.Revert();
        return FALSE;
    }
    m_pasted.clear();
    try {
        // The list is filled before the paste is moved into the group, because the local pointer
        // is empty after that.
        for (const auto& [clone, source] : paste->GetPastedStreams()) m_pasted.push_back(clone);
    } catch (const std::bad_alloc&) {
        // The paste stands; only what it made is not known.
        m_pasted.clear();
    }
    return m_group.Add(std::move(paste));
}
