// Which tracks a track-wide edit acts on: with tracks selected, those selected themselves or
// holding selected clips or events; else only the current track.
#pragma once

#include "commands/selection/TrkEvtSelection.h"
#include "model/Track.h"

inline bool IsTrackEditTarget(CTrkEvtSelection* selection, CTrack* track, BOOL anySelected, LONG currentTrack) {
    if (!anySelected) return track->GetId() == currentTrack;
    if (selection->IsTrackInSelection(track->GetId())) return true;
    for (LONG c = 0; c < track->GetClipCount(); ++c)
        if (selection->IsStreamSelected(track->GetClipAt(c))) return true;
    return false;
}
