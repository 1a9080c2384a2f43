// The tracks of a project that hold a clip, in the project's order, by id.
#pragma once

#include <map>

#include "model/Seq.h"
#include "model/Track.h"

namespace talvotest {

inline std::map<LONG, CTrack*> TracksWithClips(CSeq* seq) {
    std::map<LONG, CTrack*> tracks;
    for (LONG i = 0; seq && i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        const LONG id = seq->TrackIndexToId(i);
        if (SUCCEEDED(seq->GetTrackById(id, &t)) && t && t->GetClipCount() > 0) tracks[id] = t;
    }
    return tracks;
}

}  // namespace talvotest
