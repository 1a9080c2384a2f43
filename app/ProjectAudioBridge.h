// The project's audio clips on its engine document's track streams. The model registers every
// audio event of its clips here; each change rebuilds the clip list of the track concerned on the
// editing thread, from the clips as they stand (event start, clip window, fades, mute, volume and
// pan taken at that moment), and swaps it into the track's record inside a short edit of the
// audio source, so the streaming threads only ever see a whole list. While the project loads or
// the bridge is paused, the tracks are only marked and rebuilt afterwards (Flush).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "model/SeqAudBridge.h"
#include "model/Stream.h"

class CAudDocument;
class CProjectEngineObjects;
class CAudEvent;
class CSeqAudioLink;
class CSeq;
class CTrackGraphSource;
class CAudClip;
class CStreamLoopRemix;

// The engine's copies of a looping clip's audio pieces as a loop stream plays them (its beats in
// slices, or a whole loop); oneShot tells whether the file marks it a one-shot. Empty when memory
// runs out.
std::vector<std::unique_ptr<CAudClip>> EngineLoopClips(const CStreamLoopRemix& remix,
                                                       const std::vector<const CAudClip*>& audio, LONG rate,
                                                       BOOL* oneShot);
class CProjectAudioBridge final : public CSeqAudBridge, public IStreamAdviseSink {
public:
    // engine: the project's engine document, which outlives the bridge (the project deletes its
    // bridge before its audio document).
    // objects: the engine objects whose synths follow the project's tempo (null: none).
    CProjectAudioBridge(CSeq* project, CAudDocument* engine, CProjectEngineObjects* objects = nullptr);
    ~CProjectAudioBridge() override;
    CProjectAudioBridge(const CProjectAudioBridge&) = delete;
    CProjectAudioBridge& operator=(const CProjectAudioBridge&) = delete;

    void AddAudioEvent(CStream* stream, CEvent* event) override;
    void RemoveAudioEvent(CStream* stream, CEvent* event) override;
    void RemoveAllAudio(CStream* stream) override;
    // Every track's clips again.
    void Refresh() override;
    // Loop tracks follow the tempo map and the key as they stand now: copies are swapped in.
    void OnTimeMapsChanged() override;
    void OnFirstClipChanged(CStream* stream) override { UpdateEngineClip(stream); }
    void OnClipChanged(CStream* stream) override { UpdateEngineClip(stream); }
    void OnClipMoved(CStream* stream) override { UpdateEngineClip(stream); }
    CAudTrack* GetAudTrack(LONG trackId) override;
    // The engine document deletes the track (its stream and bus go).
    void RemoveTrack(CTrack* track) override;
    void SetPaused(BOOL paused) override;
    // The track (already in the other bridge's project) leaves this engine document with its
    // clips; the other bridge gives it an engine track of its document and registers its clips.
    void MoveTrackTo(LONG trackId, CSeqAudBridge* newBridge) override;
    BOOL HasAudioRemoved() override { return FALSE; }
    // The engine track records from the record input its track is armed on.
    void UpdateTrackRecordArm(CTrack* track, BOOL armed) override;
    void UpdateTrackInput(CTrack* track, LONG input) override;
    // The track's output changed: an audio track without an engine track gets one with its clips,
    // input and record arm; a MIDI track's engine track records nothing. Nothing while the project
    // loads, whose finish makes each audio track's engine track once.
    void UpdateTrackOutput(CTrack* track);
    // Through the project's engine link: the engine track is muted while the transport or a
    // scrub mutes the track; every engine track takes its strip's solo, and the project's synth
    // outputs hear the tracks' mute bits again; an exchange keeps each engine track's own mute
    // and solo.
    void UpdateTrackMute(CTrack* track, BOOL hard) override;
    void UpdateSoloStates() override;
    void SwapEngineTracks(CTrack* a, CTrack* b) override;
    // Copying an engine track's own settings onto a duplicate's is not built: the duplicate's
    // engine track keeps its defaults (said once in the debug output).
    void CopyTrackSettings(CTrack* from, CTrack* to) override;
    CSeqAudioLink& Link() { return *m_link; }

    // The stream's clip (its window, fades, volume, mute) or its track changed: the tracks it
    // was and is on are rebuilt.
    void UpdateEngineClip(CStream* stream);
    // Rebuilds the tracks marked while the project loaded or the bridge was paused.
    void Flush();
    // The track's list rebuilt from its clips in time order (marked only while loading or paused).
    void RebuildTrack(LONG trackId) { Changed(trackId); }
    // Registers the audio of every clip of the track (a track that gets its engine record after
    // its clips, as one put back into the project does), and gives the engine track the track's
    // record arm and input.
    void AddTrackClips(CTrack* track);
    // The audio events registered for the stream.
    LONG GetRegisteredEventCount(CStream* stream) const;
    // Read by the play thread while it plays (lock-free, no allocation): the audio events
    // registered now, and the frame at which the last of them ends (0 without any).
    LONG GetAudioEventCount() const { return m_eventCount.load(std::memory_order_acquire); }
    LONGLONG GetAudioEndFrame() const { return m_endFrame.load(std::memory_order_acquire); }

    STDMETHOD_(void, OnStreamDestroyed)(CStream* stream) override;

private:
    struct Registered {
        LONG trackId = -1;
        std::vector<CAudEvent*> events;  // the audio payloads, stable while their events live
    };
    // What a track's registrations add to the count and the end, kept so that one clip's change
    // re-measures only its own track.
    struct Tally {
        LONG count = 0;
        LONGLONG end = 0;
    };
    LONG TrackIdOf(CStream* stream) const;
    // The stream out of the track's set in the per-track index.
    void Unindex(CStream* stream, LONG trackId);
    // The registration's track, moved in the per-track index.
    void SetTrackOf(CStream* stream, Registered& reg, LONG trackId);
    // The registrations of a track; empty when it has none.
    const std::set<CStream*>& StreamsOf(LONG trackId) const;
    void Forget(CStream* stream);
    // The track's tally measured again from its registrations.
    void Retally(LONG trackId);
    // Drops every registration of the track and empties its engine list.
    void DropTrack(LONG trackId);
    void Changed(LONG trackId);
    void Rebuild(LONG trackId);
    // The count and the end frame handed to the play thread, from the tracks' tallies.
    void Publish();
    // A track with a looping clip plays it on a loop stream; TRUE when it does now.
    BOOL RebuildLoop(LONG trackId);
    CTrackGraphSource* Source() const;
    // Hands the source a copy of the project's time server, which the loop streams read while
    // the project's own is edited; FALSE when none could be made.
    BOOL HandTempoSnapshot(CTrackGraphSource& source);
    // Hands the source the key in force along the timeline: the pitch of the last marker with
    // one at or before each frame, else the marker map's default pitch.
    BOOL HandKeyChanges(CTrackGraphSource& source);

    CSeq* m_project;
    CAudDocument* m_engine;
    CProjectEngineObjects* m_objects;
    std::map<CStream*, Registered> m_streams;
    // Each registered stream under the track it was registered on (the order of m_streams, so a
    // track's list is built in the same order as when every registration was walked).
    std::map<LONG, std::set<CStream*>> m_byTrack;
    std::map<LONG, Tally> m_tallies;
    LONG m_tallied = 0;  // the tallies' counts summed
    std::set<LONG> m_dirty;
    BOOL m_paused = FALSE;
    std::atomic<LONG> m_eventCount{0};
    std::atomic<LONGLONG> m_endFrame{0};
    class CLinkRecords;
    class CLinkProject;
    std::unique_ptr<CLinkRecords> m_linkRecords;
    std::unique_ptr<CLinkProject> m_linkProject;
    std::unique_ptr<CSeqAudioLink> m_link;
};
