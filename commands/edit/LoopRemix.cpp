/*
 * Runs one edit of a loop clip's settings, chosen by a mode number, as a command that can be
 * undone. Perform goes through Run, which checks the clip and fills in parameters before the
 * command is done. Prepare must come before Execute, because it stores the undo record's copy of
 * the clip in m_work, and ExecuteMode changes that copy. A FALSE from any step makes Run take the
 * edit back and delete the command. Undo and Redo work through the base class and then bring
 * m_clip's loop settings back into effect. MIDI clips accept fewer modes, and their events and
 * window are reshaped to fit the loop.
 */
#include "commands/edit/LoopRemix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "commands/DuperSwapper.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/XTime.h"

namespace {

// The undo names: one a mode, modes 6 and 7 share one, and so do 11, 12, 13, 14, 17 and 20.
// Plain strings, clear of the command ids (a name under a command's id stands as its prompt).
constexpr UINT kLoopRemixNames[kLoopRemixModes] = {27901, 27902, 27903, 27904, 27905, 27906, 27907, 27907,
                                                   27908, 27909, 27910, 27911, 27911, 27911, 27911, 27912,
                                                   27913, 27911, 27914, 27915, 27911};

// The modes listed here can also run on a clip with no audio events. Run turns such a clip away
// for every other mode, and a mode number unknown to the switch counts as needing audio.
BOOL LoopNeedsAudio(LONG mode) {
    switch (mode) {
    case kSetTempoFollow: case kSetLoopFlag: case kSetLoopBeats: case kSetLoopOption: case kSetLoopTempo:
    case kSetLoopPitch: case kApplyClipProperties:
        return FALSE;
    default:
        return TRUE;
    }
}

BOOL IsSliceMode(LONG mode) {
    return mode == kSetSliceGain || mode == kSetSlicePan || mode == kSetSliceTranspose || mode == kSetSliceFineTune;
}

LONG Semitones(double ratio) { return LONG(std::floor(12.0 * std::log(ratio) / std::log(2.0) + 0.5)); }

CXTime Musical(CStream* s, LONGLONG fixed) { return CXTime(s->GetAbsoluteStart().PeekConverter(), fixed); }

// A MIDI loop of fewer beats keeps only the events that start before its end (the beats counted
// from the clip's start); with none before the end, nothing goes.
void TrimMidiLoop(CStream* s, LONG beats) {
    const CXTime& start = s->GetAbsStart();
    // A beat is 960 ticks and a tick is 65536 fixed units, so 4 beats make 251,658,240. The count
    // is widened before it is multiplied, since 35 beats would already overflow 32 bits.
    const CXTime end(start.PeekConverter(), start.GetFixedTicks() + LONGLONG(beats) * 960 * 65536);
    const LONG n = s->GetEventCount();
    const LONG last = s->FindLastEventBefore(end, FALSE);
    // The index found is the last event to keep. With 10 events and last at 6, the 3 events from
    // index 7 on are removed.
    if (last >= 0 && last + 1 < n) s->RemoveEvents(last + 1, n - last - 1);
}

// A MIDI clip fitted to a loop of that many beats: the loop starts at the first event when the
// window holds it (else at the window's start, the events before it gone), its origin goes there
// with every event and the window kept at their song times, and what starts after its end goes.
void MakeMidiLoop(CStream* s, LONG beats) {
    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    const LONGLONG origin = s->GetAbsoluteStart().GetFixedTicks();
    const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
    CXTime first;
    s->GetContentStart(&first);
    const LONGLONG f = first.GetFixedTicks();
    // This comes before the first change to the events, because both the removal and the shift
    // below edit the clip's event list.
    s->DetachSharedEvents();
    LONGLONG start = a;
    if (f >= a && f < b) {
        start = f;
    } else {
        const LONG n = s->GetEventCount();
        const LONG last = s->FindLastEventBefore(CXTime(conv, a), FALSE);
        if (last >= 0 && last < n) s->RemoveEvents(0, last + 1);
    }
    if (start != origin) {
        // Event times count from the origin, so the two moves cancel out. With the origin at 100
        // and the start at 148, each event loses 48 and the origin gains 48, which leaves every
        // event at the same song time.
        s->OffsetEventTimes(origin - start);
        s->SetAbsOrigin(CXTime(conv, start));
    }
    s->SetStart(CXTime(conv, 0));
    // The trim measures its beats from the window's start, so it must wait until the start has
    // been put on the new origin. The length follows last and makes the window exactly the loop.
    TrimMidiLoop(s, beats);
    s->SetLength(CXTime(conv, LONGLONG(beats) * 960 * 65536), 0);
}

// A MIDI loop let go: the origin goes to the first event, which with every other event and the
// window keeps its song time. A window that would then begin before the origin leaves it as it is.
void UnloopMidiClip(CStream* s) {
    if (s->GetEventCount() <= 0) return;
    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    const LONGLONG origin = s->GetAbsoluteStart().GetFixedTicks(), window = s->GetAbsStart().GetFixedTicks();
    // The length is worked out while the old origin still stands, and is set again at the end so
    // that the window keeps its size.
    const LONGLONG length = s->GetAbsEnd().GetFixedTicks() - window;
    CXTime first;
    s->GetContentStart(&first);
    const LONGLONG f = first.GetFixedTicks();
    if (f == origin || window < f) return;
    s->OffsetEventTimes(origin - f);
    s->SetAbsOrigin(CXTime(conv, f));
    // The window's start is stored relative to the origin. With the first event at 480 and the
    // window at 960, it becomes 480. The test above keeps this difference from going negative.
    s->SetStart(CXTime(conv, window - f));
    s->SetLength(CXTime(conv, length), 0);
}

}  // namespace

CString CCmdLoopRemix::GetName() {
    CString text;
    if (m_mode >= 0 && m_mode < kLoopRemixModes) text.LoadString(kLoopRemixNames[m_mode]);
    return text;
}

BOOL CCmdLoopRemix::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    m_work = nullptr;
    // The copy carries the clip's loop settings as they stand.
    return record->AddStream(m_clip, &m_work) && m_work ? TRUE : FALSE;
}

// Without the copy that Prepare obtains there is nothing to edit, and the command fails.
BOOL CCmdLoopRemix::Execute(CTrkEvtSelection*) { return m_work ? ExecuteMode(m_work) : FALSE; }

// Applies the mode to the record's copy. The first switch refuses modes that a MIDI clip or a
// missing slice index rules out, and the second does the edit. A FALSE may leave the copy partly
// changed, so the caller has to drop or undo the step.
BOOL CCmdLoopRemix::ExecuteMode(CStream* s) {
    const BOOL midi = m_p.midiClip;
    switch (m_mode) {
    case kAddSliceMarker: case kRemoveSliceMarker: case kDisableSliceMarker: case kRestoreSliceMarker:
    case kMoveSliceMarker: case kResetSliceMarkers: case kSetLooping: case kSetSlicing:
        if (midi) return FALSE;
        break;
    default:
        if (IsSliceMode(m_mode) && (midi || m_p.sliceIndex < 0)) return FALSE;
    }
    // The three modes that can turn looping on ask through GetLoopRemix, the rest through
    // FindLoopRemix. A null is accepted for the window and length modes alone, as these work on
    // the stream and never touch the loop settings.
    CStreamLoopRemix* loop = m_mode == kSetTempoFollow || m_mode == kSetLooping || m_mode == kApplyClipProperties
                                 ? s->GetLoopRemix()
                                 : s->FindLoopRemix();
    if (!loop && m_mode != kSetLoopWindow && m_mode != kSetLoopLength) return FALSE;
    CLoopMarkerManager* markers = loop ? &loop->GetMarkers() : nullptr;
    const auto markerOk = [&](LONG i) { return markers && i >= 0 && i < markers->GetMarkerCount(); };
    switch (m_mode) {
    case kAddSliceMarker:
        if (m_p.position < 0 || markers->AddMarker(CLoopMarkerManager::kUser, m_p.position, FALSE, FALSE, -1) < 0) return FALSE;
        // Changes to the markers or to the slicing end in Rebuild. Changes to a value such as
        // gain, pan or root note end in ApplyToClips instead.
        loop->Rebuild(TRUE);
        return TRUE;
    case kRemoveSliceMarker:
        if (!markerOk(m_p.markerIndex) || !markers->DeleteMarker(m_p.markerIndex)) return FALSE;
        loop->Rebuild(TRUE);
        return TRUE;
    case kDisableSliceMarker:
        if (!markerOk(m_p.markerIndex) || !markers->DisableMarker(m_p.markerIndex)) return FALSE;
        loop->Rebuild(TRUE);
        return TRUE;
    case kRestoreSliceMarker: {
        // A marker switched off cuts again; any other has nothing to restore and no step is made.
        if (!markerOk(m_p.markerIndex) || !markers->GetMarkers()[size_t(m_p.markerIndex)].disabled) return FALSE;
        // The markers are copied out before the manager is emptied, then put back one by one with
        // the chosen one switched on. Working from the manager's own list would lose them at
        // ClearMarkers.
        std::vector<LoopMarker> all = markers->GetMarkers();
        all[size_t(m_p.markerIndex)].disabled = 0;
        markers->ClearMarkers();
        for (const LoopMarker& m : all)
            if (!markers->AddMarker(m)) return FALSE;
        loop->Rebuild(TRUE);
        return TRUE;
    }
    case kMoveSliceMarker:
        if (!markerOk(m_p.markerIndex) || m_p.position < 0 || !markers->MoveMarker(m_p.markerIndex, m_p.position)) return FALSE;
        loop->Rebuild(TRUE);
        return TRUE;
    case kResetSliceMarkers:
        markers->PurgeMarkers();
        loop->Rebuild(TRUE);
        return TRUE;
    case kSetLoopWindow:
        if (m_p.position < 0 || m_p.length <= 0) return FALSE;
        return SUCCEEDED(s->SetStart(Musical(s, m_p.position))) && SUCCEEDED(s->SetLength(Musical(s, m_p.length), 0));
    case kSetLoopLength:
        return m_p.length > 0 && SUCCEEDED(s->SetLength(Musical(s, m_p.length), 0));
    case kSetTempoFollow:
        // A clip that is already in the state asked for is left alone, and the step still
        // succeeds.
        if (!m_p.tempoFollow) {
            if (loop->IsBeatMode()) {
                loop->DisableBeatMode();
                if (midi) UnloopMidiClip(s);
            }
            return TRUE;
        }
        if (loop->IsBeatMode()) return TRUE;
        if (loop->IsLooping()) loop->DisableLoopMode();
        {
            DWORD beats = 0;
            double tempo = 0;
            s->GetLoopBeatsAndTempo(&beats, &tempo, 0);
            // The events are fitted to the loop before beat mode is switched on. When the clip
            // reports 0 beats there is no loop length to fit, so the events and window stay as
            // they are.
            if (midi && beats > 0) MakeMidiLoop(s, LONG(beats));
            if (!midi) markers->ClearMarkers();
            if (!loop->EnableBeatMode(beats)) return FALSE;
        }
        if (!midi) {
            loop->SetSliceResolution(4);
            loop->SetTransientSensitivity(90);
            loop->Rebuild(TRUE);
        }
        return TRUE;
    case kSetLooping:
        if (!m_p.looping) {
            if (loop->IsLooping()) loop->DisableLoopMode();
            return TRUE;
        }
        // IsLooping does not tell loop mode from beat mode, so both are asked. A clip in beat mode
        // has to leave it before loop mode is enabled.
        if (loop->IsLooping() && !loop->IsBeatMode()) return TRUE;
        if (loop->IsBeatMode()) loop->DisableBeatMode();
        {
            DWORD beats = 0;
            double tempo = 0;
            s->GetLoopBeatsAndTempo(&beats, &tempo, 1);
            markers->ClearMarkers();
            if (!loop->EnableLoopMode(tempo)) return FALSE;
        }
        loop->SetSliceResolution(0);
        loop->SetTransientSensitivity(90);
        loop->Rebuild(TRUE);
        return TRUE;
    case kSetLoopFlag:
        loop->SetFollowPitch(m_p.loopFlag);
        loop->ApplyToClips();
        return TRUE;
    case kSetLoopBeats:
        if (m_p.beats <= 0) return FALSE;
        if (midi) TrimMidiLoop(s, m_p.beats);
        return loop->SetBeatsAndTempo(DWORD(m_p.beats), m_p.tempo) ? TRUE : FALSE;
    case kSetLoopOption:
        loop->SetRootNote(DWORD(m_p.loopOption));
        loop->ApplyToClips();
        return TRUE;
    case kSetLoopTempo:
        return loop->SetSourceTempo(m_p.tempo) ? TRUE : FALSE;
    case kSetLoopPitch:
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // ratios. A ratio of exactly 0 was already turned into 1.0 by Run.
        if (!(m_p.pitchRatio > 0)) return FALSE;
        if (midi) {
            // A MIDI loop at a whole-octave-pair limit goes no further.
            const LONG to = Semitones(m_p.pitchRatio), now = Semitones(loop->GetPitchRatio());
            // With the loop at -24, a ratio of 0.2 (-28 semitones) is refused. The same ratio
            // asked for at -12 passes this test and goes on to SetPitchRatio.
            if ((to < -24 && now == -24) || (to > 24 && now == 24)) return FALSE;
        }
        loop->SetPitchRatio(m_p.pitchRatio);
        loop->ApplyToClips();
        return TRUE;
    case kSetSliceGain:
        loop->SetSliceGain(m_p.sliceIndex, m_p.sliceGain, TRUE);
        loop->ApplyToClips();
        return TRUE;
    case kSetSlicePan:
        loop->SetSlicePan(m_p.sliceIndex, m_p.slicePan, TRUE);
        loop->ApplyToClips();
        return TRUE;
    case kSetSlicing:
        loop->SetSliceResolution(DWORD(m_p.slicingMode));
        loop->SetTransientSensitivity(DWORD(m_p.slicingSensitivity));
        loop->Rebuild(TRUE);
        return TRUE;
    case kSetSliceTranspose:
        loop->SetSliceSemitones(m_p.sliceIndex, m_p.sliceTranspose, TRUE);
        loop->ApplyToClips();
        return TRUE;
    case kSetSliceFineTune:
        loop->SetSliceCents(m_p.sliceIndex, m_p.sliceFineTune, TRUE);
        loop->ApplyToClips();
        return TRUE;
    // The batch first settles the mode, then sets the values that differ from the present ones,
    // then the name and the length. The order matters because a mode switch already takes in the
    // beats or tempo, and the switched flag keeps them from being set a second time.
    case kApplyClipProperties: {
        BOOL switched = FALSE, beatsSet = FALSE, tempoSet = FALSE;
        if (!m_p.tempoFollow && loop->IsBeatMode()) {
            switched = loop->DisableBeatMode() != 0;
            if (midi) UnloopMidiClip(s);
        }
        else if (!m_p.looping && loop->IsLooping()) switched = loop->DisableLoopMode() != 0;
        // Tempo following wins when both it and looping are asked for. The beats are raised to at
        // least 1 here, so a MIDI loop never gets an empty window.
        if (m_p.tempoFollow && !loop->IsBeatMode()) {
            if (loop->IsLooping()) loop->DisableLoopMode();
            if (midi) MakeMidiLoop(s, std::max<LONG>(m_p.beats, 1));
            if (!midi) markers->ClearMarkers();
            if (!loop->EnableBeatMode(DWORD(std::max<LONG>(m_p.beats, 1)))) return FALSE;
            if (!midi) {
                loop->SetSliceResolution(4);
                loop->SetTransientSensitivity(80);
                loop->Rebuild(TRUE);
            }
            switched = TRUE;
        } else if (m_p.looping && !loop->IsLooping() && !midi) {
            markers->ClearMarkers();
            if (!loop->EnableLoopMode(m_p.tempo)) return FALSE;
            loop->SetSliceResolution(0);
            loop->SetTransientSensitivity(90);
            loop->Rebuild(TRUE);
            switched = TRUE;
        }
        if (loop->IsLooping()) {
            if (loop->GetFollowPitch() != m_p.loopFlag) loop->SetFollowPitch(m_p.loopFlag);
            if (m_p.beats > 0 && DWORD(m_p.beats) != loop->GetBeats() && !switched && loop->IsBeatMode()) {
                if (midi) TrimMidiLoop(s, m_p.beats);
                beatsSet = loop->SetBeatsAndTempo(DWORD(m_p.beats), m_p.tempo) != 0;
            }
            if (DWORD(m_p.loopOption) != loop->GetRootNote()) loop->SetRootNote(DWORD(m_p.loopOption));
            if (m_p.tempo > 0 && m_p.tempo != loop->GetSourceTempo() && !switched && !loop->IsBeatMode())
                tempoSet = loop->SetSourceTempo(m_p.tempo) != 0;
            if (m_p.pitchRatio > 0 && m_p.pitchRatio != loop->GetPitchRatio()) loop->SetPitchRatio(m_p.pitchRatio);
            // The setters above run without an ApplyToClips of their own; for audio this one
            // Rebuild follows them all.
            if (!midi) loop->Rebuild(TRUE);
        }
        if (!m_p.name.IsEmpty()) s->SetName(m_p.name.GetString());
        // When the mode, beats or tempo changed, the clip keeps the length that step left it with.
        // Otherwise a positive length from the batch is applied.
        if (!switched && !beatsSet && !tempoSet && m_p.length > 0 && FAILED(s->SetLength(Musical(s, m_p.length), 0)))
            return FALSE;
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Works on m_clip, the project's clip, and not on m_work. After a swap that clip holds other loop
// settings, which are applied again if it loops.
void CCmdLoopRemix::AfterSwap() {
    CStreamLoopRemix* loop = m_clip ? m_clip->FindLoopRemix() : nullptr;
    if (loop && loop->IsLooping()) loop->ApplyToClips();
}

BOOL CCmdLoopRemix::Undo() {
    if (!CFenwCommand::Undo()) return FALSE;
    AfterSwap();
    return TRUE;
}

BOOL CCmdLoopRemix::Redo() {
    if (!CFenwCommand::Redo()) return FALSE;
    AfterSwap();
    return TRUE;
}

// Does the edit and hands the command to the caller, who must file or delete it. The parameters
// come by value, so the MIDI flag and the default pitch ratio set here stay out of the caller's
// copy.
CCmdLoopRemix* CCmdLoopRemix::Run(CTrkEvtSelection* selection, CStream* clip, LONG mode, LoopRemixParams params) {
    if (!selection || !clip || mode < 0 || mode >= kLoopRemixModes) return nullptr;
    if (mode == kSetTempoFollow && clip->IsStreamKind(2)) return nullptr;
    if (clip->GetAudioEventCount() < 1) {
        if (LoopNeedsAudio(mode) || clip->GetEventCount() < 1) return nullptr;
        params.midiClip = TRUE;
    }
    if (mode == kSetLoopPitch && params.pitchRatio == 0.0) params.pitchRatio = 1.0;
    auto* command = new (std::nothrow) CCmdLoopRemix(clip, mode, params);
    if (!command) return nullptr;
    // A command that ran but cannot be undone counts as failed too. One that failed and can still
    // be undone is undone first, because deleting it alone would leave its changes in the clip.
    if (!command->Do(selection) || !command->CanUndo()) {
        if (command->CanUndo()) command->Undo();
        delete command;
        return nullptr;
    }
    return command;
}

BOOL CCmdLoopRemix::Perform(CTrkEvtSelection* selection, CUndoHistory& history, CStream* clip, LONG mode,
                            LoopRemixParams params) {
    CCmdLoopRemix* command = Run(selection, clip, mode, params);
    if (!command) return FALSE;
    // Once added, the command belongs to the history. If the history does not take it, the edit is
    // undone before the command is deleted.
    if (!history.Add(command)) {
        command->Undo();
        delete command;
        return FALSE;
    }
    return TRUE;
}
