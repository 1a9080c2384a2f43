// The audio engine's record of one project track: its mixing settings as the engine sees them
// and its clip list. It serves the model's face of the engine track. Changed on the
// user-interface thread; the streaming threads read gain, phase and the archive flag as atomics
// and the clip list only while no edit runs (the audio source's edit guard).
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "audio/streams/tracks/ClipList.h"
#include "model/engine/AudTrack.h"

namespace aud {

class CAudTrack final : public ::CAudTrack {
public:
    CAudTrack();
    ~CAudTrack() override;

    // ---- the model's face. The record is not attached to a topology manager yet: it stands
    // for the track's node, so the node's channel setting is the record's mode (1 mono, 2 stereo).
    void SetBusValue(DWORD value) override;
    DWORD GetBusValue() override { return DWORD(m_phase.load()); }
    DWORD GetNodeValue() override { return DWORD(m_channelMode.load(std::memory_order_relaxed)); }
    // The track's channel mode: 1 plays the track in mono, 2 in stereo. The record stands for
    // the track's node here, so the mode asked for always takes: S_OK.
    HRESULT Rebuild(LONG routeValue) override;
    void SetInputEcho(BOOL echo) override { m_inputEcho.store(echo ? TRUE : FALSE); }
    IAudioProcessor* GetGraphNode() override { return nullptr; }

    // ---- record
    void CopyFrom(const CAudTrack& other);
    void SetGainDb(float db);
    double GetGainDb() const;
    void SetGain(float gain) { m_gain.store(gain); }
    float GetGain() const { return m_gain.load(); }
    // 1 normal, 0 inverted.
    void SetPhase(LONG phase) { m_phase.store(phase ? 1 : 0); }
    LONG GetPhase() const { return m_phase.load(); }
    // The gain the streams apply: negated for an inverted phase.
    double GetSignedGain() const { return double(m_gain.load()) * (m_phase.load() ? 1.0 : -1.0); }
    void SetArchived(BOOL on) { m_archived.store(on); }
    BOOL IsArchived() const { return m_archived.load(); }
    void SetSolo(BOOL on) { m_solo = on; }
    BOOL GetSolo() const { return m_solo; }
    // 1: muted by the transport or a scrub; the stream then plays silence.
    void SetMute(DWORD muted) { m_mute.store(muted ? 1 : 0); }
    DWORD GetMute() const { return m_mute.load(); }
    // The engine's pan, -18 (left) .. +18 (right); the strip's own pan is what the bus applies.
    void SetPan(float pan) { m_pan.store(pan); }
    float GetPan() const { return m_pan.load(); }
    BOOL GetInputEcho() const { return m_inputEcho.load(); }
    // Input monitoring: the stream plays the track's live input.
    BOOL IsMonitoring() const { return m_inputEcho.load(); }
    void SetRecordArmed(BOOL armed) { m_recordArmed.store(armed ? TRUE : FALSE); }
    BOOL IsRecordArmed() const { return m_recordArmed.load(); }
    // The record input the track takes its live audio from; -1 for none.
    void SetInput(LONG input) { m_input.store(input); }
    LONG GetInput() const { return m_input.load(); }
    // The strip's time offset in frames, as a loop stream plays it (the clip list's entries are
    // placed with it already): positive later.
    void SetTimeOffsetFrames(LONG frames) { m_timeOffset.store(frames, std::memory_order_relaxed); }
    LONG GetTimeOffsetFrames() const { return m_timeOffset.load(std::memory_order_relaxed); }
    LONG GetGraphId() const { return m_graphId; }
    void SetGraphId(LONG id) { m_graphId = id; }
    LONG GetMaxClipChannels() const { return m_maxClipChannels; }
    // 1 mono, 2 stereo (Rebuild's mode); the streams read it on every buffer.
    LONG GetChannelMode() const { return m_channelMode.load(std::memory_order_relaxed); }

    // ---- clips (inside the source's edit guard while it streams)
    CAudClipList& Clips() { return m_clips; }
    const CAudClipList& Clips() const { return m_clips; }
    LONG PlaceClip(LONG start, CAudClip* clip, IClipWindow* window, IClipPlaySettings* settings, BOOL link);
    BOOL RemoveClip(LONG start, CAudClip* clip, IClipWindow* window);
    BOOL RemoveClipAt(LONG index, LONG count) { return m_clips.RemoveAt(index, count); }
    void RemoveAllClips() { m_clips.RemoveAll(); }
    // Takes the entries of a list built off the streaming threads, handing the old ones back in
    // built (to be released after the edit).
    void ReplaceClips(CAudClipList& built);
    // 2 when a clip meeting [from, to) is stereo or panned off centre, else 1 (to < 0: the end).
    LONG GetMaxChannelsInRange(LONG from, LONG to) const;

private:
    LONG m_graphId = -1;
    LONG m_sourceStreamId = -1;
    std::atomic<BOOL> m_archived{FALSE};
    std::atomic<BOOL> m_recordArmed{FALSE};
    BOOL m_solo = FALSE;
    std::atomic<BOOL> m_inputEcho{FALSE};
    std::atomic<LONG> m_phase{1};
    std::atomic<LONG> m_channelMode{2};
    LONG m_maxClipChannels = 1;
    std::atomic<LONG> m_input{-1};
    std::atomic<float> m_gain{1.0f};
    std::atomic<DWORD> m_mute{0};
    std::atomic<float> m_pan{0.0f};
    std::atomic<LONG> m_timeOffset{0};
    std::u16string m_name;
    std::u16string m_description;
    __int64 m_created = 0;
    __int64 m_modified = 0;
    CAudClipList m_clips;
};

}  // namespace aud
