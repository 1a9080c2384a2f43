/*
 * Places a single stored event on one track. Prepare registers either the clip at the event's time
 * or, when there is none, the whole track; Execute then repeats the same search in the working
 * project and inserts a copy of the event, creating a clip if needed.
 */
#include "commands/midi/InsertPatch.h"

#include <algorithm>

#include "commands/DuperSwapper.h"
#include "commands/midi/InsertControllers.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr LONG kEventClip = 0;

CTrack* PatchTrack(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

}  // namespace

CCmdInsertPatch::CCmdInsertPatch(LONG trackId, const CEvent& event, BOOL cropMidi)
    : m_trackId(trackId), m_event(event), m_cropMidi(cropMidi) {}

// Shared by Prepare and Execute so that both choose by the same rule; a different search in either
// could edit a clip that was not registered.
CStream* CCmdInsertPatch::ClipAt(CTrack* track) {
    const LONGLONG t = m_event.GetFixedTicks();
    CStream* clip = track->FindClipAt(&t, kEventClip, m_cropMidi, nullptr, CTrack::kSkipEnvelopes);
    return clip && clip->GetStreamKind() == kEventClip ? clip : nullptr;
}

BOOL CCmdInsertPatch::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    CTrack* track = PatchTrack(record->GetProject(), m_trackId);
    if (!track || track->IsAudioTrack() || track->IsSystemTrack()) return FALSE;
    // The clip the event goes into; else the whole track, for the new clip the edit makes.
    CStream* clip = ClipAt(track);
    const BOOL registered = clip ? record->AddStream(clip, nullptr) : record->AddTrack(m_trackId, nullptr);
    if (!registered) m_warning = kWarnOutOfMemory;
    return registered;
}

BOOL CCmdInsertPatch::Execute(CTrkEvtSelection* work) {
    CTrack* track = work ? PatchTrack(work->GetProject(), m_trackId) : nullptr;
    if (!track) return FALSE;
    CStream* target = ClipAt(track);
    if (!target) {
        target = CStream::Create(track, 1, kEventClip);
        if (!target || !GetRecord()->AddNewStream(target)) {
            m_warning = kWarnOutOfMemory;
            return FALSE;
        }
    }
    CEvent ev(m_event);
    const LONG ticks = static_cast<LONG>(ev.GetFixedTicks() >> 16);
    // The position is searched by whole tick, the fraction cut off (100.75 looks up 100), and
    // clamped so that it is valid in an empty clip too.
    const LONG index = std::clamp<LONG>(target->FindEventByTicks(ticks, FALSE), 0, target->GetEventCount());
    if (!target->PlaceEvent(index, &ev)) {
        m_warning = kWarnOutOfMemory;
        return FALSE;
    }
    return TRUE;
}
