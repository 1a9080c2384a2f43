// The first clip of a project, in track order: the clip of a one-clip test song.
#pragma once

#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace talvotest {

inline CStream* FirstClipOf(CSeq* seq) {
    for (LONG i = 0; seq && i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) return t->GetClipAt(0);
    }
    return nullptr;
}

}  // namespace talvotest
