// The project's audio bridge to the audio engine, as the clips' event stores use it: each audio
// event of a clip is registered once for every clip that shows it. The bridge itself is built
// with the project; this is the face the stores call.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CEvent;
class CStream;
class CTrack;
class CAudTrack;

class CSeqAudBridge {
public:
    virtual ~CSeqAudBridge() = default;

    // Register or unregister one audio event of a stream for playback.
    virtual void AddAudioEvent(CStream* stream, CEvent* event) = 0;
    virtual void RemoveAudioEvent(CStream* stream, CEvent* event) = 0;
    // Takes every audio event of an audio stream off its engine track at once.
    virtual void RemoveAllAudio(CStream* stream) = 0;
    // Re-times the engine's audio clips after event times moved.
    virtual void Refresh() = 0;
    // The project's tempo map or its markers (the key in force on the timeline) changed; bridges
    // whose engine follows neither have nothing to do.
    virtual void OnTimeMapsChanged() {}
    // The first clip of a track changed (the list was sorted): an audio clip's engine track
    // refreshes itself unless the project is being loaded. Bridges without engine tracks have
    // nothing to refresh.
    virtual void OnFirstClipChanged(CStream* stream) { (void)stream; }
    // The engine-side settings of a track copied onto another's, or exchanged between two tracks
    // that both have engine tracks; bridges without engine tracks have nothing to copy.
    virtual void CopyTrackSettings(CTrack* from, CTrack* to) { (void)from, (void)to; }
    virtual void SwapEngineTracks(CTrack* a, CTrack* b) { (void)a, (void)b; }
    // A clip's window changed (its engine clip is re-read), or a loop clip of a project being
    // loaded moved its origin by whole units. Bridges without engine clips have nothing to tell.
    virtual void OnClipChanged(CStream* stream) { (void)stream; }
    virtual void OnClipMoved(CStream* stream) { (void)stream; }
    // A track's strip changed what its engine track does; bridges without engine tracks have
    // nothing to update. The solo state of every engine track (the bridge asks each track's
    // mute bits again).
    virtual void UpdateSoloStates() {}
    // The engine track is muted exactly when hard is TRUE (transport or scrub mute).
    virtual void UpdateTrackMute(CTrack* track, BOOL hard) { (void)track, (void)hard; }
    virtual void UpdateTrackRecordArm(CTrack* track, BOOL armed) { (void)track, (void)armed; }
    virtual void UpdateTrackInput(CTrack* track, LONG input) { (void)track, (void)input; }
    // The engine's object for a track id; null when the engine has none.
    virtual CAudTrack* GetAudTrack(LONG trackId) {
        (void)trackId;
        return nullptr;
    }
    // The engine drops the track's object; bridges without engine tracks have nothing to drop.
    virtual void RemoveTrack(CTrack* track) { (void)track; }
    // Paused, the bridge holds its registrations back from the engine until it resumes (while a
    // clip's audio is rewritten); bridges without engine clips have nothing to hold.
    virtual void SetPaused(BOOL paused) { (void)paused; }
    // The engine track of the id moves to the other bridge's audio document.
    virtual void MoveTrackTo(LONG trackId, CSeqAudBridge* newBridge) { (void)trackId, (void)newBridge; }

    // Audio was stripped from the project (a load that could not keep it).
    virtual BOOL HasAudioRemoved() { return FALSE; }
};
