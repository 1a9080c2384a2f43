/*
 * Finds a clip of a track to write into, or makes the track and clip as needed. Both entry points
 * search with the same rule, and the creating one searches again, so calling it directly does not
 * add a second matching clip.
 */
#include "app/TrackStreams.h"

#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "ui/framework/BaseApp.h"

namespace {

// The first match in clip order wins: a clip of kind -1 standing before one of the wanted kind is
// the one returned.
CStream* FindStream(CTrack* track, LONG kind) {
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (s && (s->IsStreamKind(kind) || s->GetStreamKind() == -1)) return s;
    }
    return nullptr;
}

void Warn(BOOL warn) {
    if (!warn) return;
    if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(16408, 0);
}

void Notify(CSeq* project, BOOL notify, LONG hint, LONG value) {
    if (!notify) return;
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->NotifyViews(nullptr, hint, value);
}

}  // namespace

CStream* GetOrCreateTrackStream(CSeq* project, LONG trackId, LONG kind, BOOL warn, BOOL notify, BOOL* created) {
    CTrack* track = nullptr;
    if (project && SUCCEEDED(project->GetTrackById(trackId, &track)) && track)
        if (CStream* s = FindStream(track, kind)) {
            if (created) *created = FALSE;
            return s;
        }
    // Set before the attempt, so it is TRUE even when null comes back.
    if (created) *created = TRUE;
    return CreateTrackStream(project, trackId, kind, warn, notify);
}

CStream* CreateTrackStream(CSeq* project, LONG trackId, LONG kind, BOOL warn, BOOL notify) {
    if (!project) return nullptr;
    CTrack* track = nullptr;
    if (FAILED(project->GetTrackById(trackId, &track)) || !track) {
        track = CTrack::Create(project, trackId, 0, 1);
        if (!track) {
            Warn(warn);
            return nullptr;
        }
        // From here the new track stays in the project, even if making its clip fails below.
        track->SetMute(FALSE);
        Notify(project, notify, 15, trackId);
    }
    if (CStream* s = FindStream(track, kind)) return s;
    CStream* s = CStream::Create(track, 1, 0);
    if (!s) {
        Warn(warn);
        return nullptr;
    }
    Notify(project, notify, 6, trackId);
    return s;
}
