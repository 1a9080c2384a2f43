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
    // The project's tempo map or its markers (the key in force on the timeline) changed.
    virtual void OnTimeMapsChanged() = 0;
    // The first clip of a track changed (the list was sorted): an audio clip's engine track
    // refreshes itself unless the project is being loaded.
    virtual void OnFirstClipChanged(CStream* stream) = 0;
    // The engine-side settings of a track copied onto another's, or exchanged between two tracks
    // that both have engine tracks.
    virtual void CopyTrackSettings(CTrack* from, CTrack* to) = 0;
    virtual void SwapEngineTracks(CTrack* a, CTrack* b) = 0;
    // A clip's window changed (its engine clip is re-read), or a loop clip of a project being
    // loaded moved its origin by whole units.
    virtual void OnClipChanged(CStream* stream) = 0;
    virtual void OnClipMoved(CStream* stream) = 0;
    // A track's strip changed what its engine track does. The solo state of every engine track
    // (the bridge asks each track's mute bits again).
    virtual void UpdateSoloStates() = 0;
    // The engine track is muted exactly when hard is TRUE (transport or scrub mute).
    virtual void UpdateTrackMute(CTrack* track, BOOL hard) = 0;
    virtual void UpdateTrackRecordArm(CTrack* track, BOOL armed) = 0;
    virtual void UpdateTrackInput(CTrack* track, LONG input) = 0;
    // The engine's object for a track id; null when the engine has none.
    virtual CAudTrack* GetAudTrack(LONG trackId) = 0;
    // The engine drops the track's object.
    virtual void RemoveTrack(CTrack* track) = 0;
    // Paused, the bridge holds its registrations back from the engine until it resumes (while a
    // clip's audio is rewritten).
    virtual void SetPaused(BOOL paused) = 0;
    // The engine track of the id moves to the other bridge's audio document.
    virtual void MoveTrackTo(LONG trackId, CSeqAudBridge* newBridge) = 0;

    // Audio was stripped from the project (a load that could not keep it).
    virtual BOOL HasAudioRemoved() = 0;
};

// The bridge of a project without an audio engine: no clip holds audio events (none can be made)
// and there are no engine tracks or clips, so there is nothing to register, re-time, update or
// hold back.
class CNoEngineAudBridge : public CSeqAudBridge {
public:
    void AddAudioEvent(CStream*, CEvent*) override {}
    void RemoveAudioEvent(CStream*, CEvent*) override {}
    void RemoveAllAudio(CStream*) override {}
    void Refresh() override {}
    void OnTimeMapsChanged() override {}
    void OnFirstClipChanged(CStream*) override {}
    void CopyTrackSettings(CTrack*, CTrack*) override {}
    void SwapEngineTracks(CTrack*, CTrack*) override {}
    void OnClipChanged(CStream*) override {}
    void OnClipMoved(CStream*) override {}
    void UpdateSoloStates() override {}
    void UpdateTrackMute(CTrack*, BOOL) override {}
    void UpdateTrackRecordArm(CTrack*, BOOL) override {}
    void UpdateTrackInput(CTrack*, LONG) override {}
    CAudTrack* GetAudTrack(LONG) override { return nullptr; }
    void RemoveTrack(CTrack*) override {}
    void SetPaused(BOOL) override {}
    void MoveTrackTo(LONG, CSeqAudBridge*) override {}
    BOOL HasAudioRemoved() override { return FALSE; }
};
