// The audio metronome in the program: each project's click voice, attached to the project's
// audio engine objects (its source node in the project's graph, a stereo stream playing the loop
// player's output into the main output bus, and the loop player made by its class id), switched
// on and off by the sequencer's transport, told of the pump's starts and stops, and followed by
// the render engine through the click's output beside the soft synths'.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "midiplugins/host/MetronomeClickVoice.h"
#include "platform/com/ComPtr.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqTimerProject.h"

class CAppAudioEngine;
class CSeq;
struct IMfxSoftSynth;

class CProgramAudioClick final : public ISeqMetronomeSynth {
public:
    // audio: the program's audio engine (its graph parts carry the click's output).
    explicit CProgramAudioClick(CAppAudioEngine* audio);
    ~CProgramAudioClick();
    CProgramAudioClick(const CProgramAudioClick&) = delete;
    CProgramAudioClick& operator=(const CProgramAudioClick&) = delete;

    // The click object of a project whose metronome uses the audio click, attached to its audio
    // engine objects now when it is not yet (the project's metronome settings go in first and
    // the sample files move to the click folder). FALSE when it cannot be attached.
    BOOL HasAudioClick(CSeq* project);
    // The transport's switch: the node sounds or is silenced and the player plays or not.
    void SetAudioClick(CSeq* project, BOOL on);
    // The sequencer binds and lets go of a project: the player goes to and from its soft-synth
    // host context, and the click's output plays the bound project's player.
    void AttachProject(CSeq* project);
    void DetachProject(CSeq* project);
    // Attaches the project's click (as HasAudioClick would); the voice's result.
    HRESULT AttachClick(CSeq* project);
    // Takes the click's nodes out of the project's graph; its settings go back to the project.
    HRESULT DetachClick(CSeq* project);
    // The project's voice (null: none yet).
    MetronomeClickVoice* VoiceOf(CSeq* project);

    // Pump thread: a start (kind 0) or stop (kind 2) notice for the bound project's click.
    void NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick);

    // ---- ISeqMetronomeSynth (the audio clock's stop, any thread: no allocation, no lock)
    BOOL HasMetronomeSynth(CSeq* project) override;
    void DisableMetronomeSynth(CSeq* project) override;

private:
    class Graph;
    struct Click;
    Click* Find(CSeq* project);
    // The bound project's player for the pump's notices (null: none); waits for notices inside.
    void PublishNotices(CSeq* project, IMfxSoftSynth* synth);

    CAppAudioEngine* m_audio;
    std::map<CSeq*, std::unique_ptr<Click>> m_clicks;
    CSeq* m_bound = nullptr;
    std::atomic<CSeq*> m_noticeProject{nullptr};
    std::atomic<IMfxSoftSynth*> m_noticeSynth{nullptr};
    std::atomic<LONG> m_noticesInside{0};
};

// The pump's plug-in side with the audio click's transport notices added: everything else goes
// to the plug-ins given.
class CClickPumpPlugIns final : public IPumpPlugIns {
public:
    CClickPumpPlugIns(IPumpPlugIns* inner, CProgramAudioClick* click) : m_inner(inner), m_click(click) {}
    LONG GetTrackEffectCount(CSeq* project, LONG trackId) override { return m_inner->GetTrackEffectCount(project, trackId); }
    BOOL ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                             CPumpEventQueue* out) override {
        return m_inner->ProcessTrackEffects(project, trackId, from, last, in, out);
    }
    BOOL ProcessClipEffects(CSeq* project, IClipMidiChain* chain, LONG from, LONG last, CPumpEventQueue* in,
                            CPumpEventQueue* out) override {
        return m_inner->ProcessClipEffects(project, chain, from, last, in, out);
    }
    void NotifyClipTransport(CSeq* project, IClipMidiChain* chain, LONG port, BOOL muted, int kind, LONG startTick,
                             LONG stopTick) override {
        m_inner->NotifyClipTransport(project, chain, port, muted, kind, startTick, stopTick);
    }
    BOOL HasSynth(CSeq* project, LONG synthIndex) override { return m_inner->HasSynth(project, synthIndex); }
    BOOL SynthWantsRunningTime(CSeq* project, LONG synthIndex) override {
        return m_inner->SynthWantsRunningTime(project, synthIndex);
    }
    BOOL DeliverToSynth(CSeq* project, LONG synthIndex, const CPumpEventQueue& events, LONG trackIndex) override {
        return m_inner->DeliverToSynth(project, synthIndex, events, trackIndex);
    }
    LONG GetEarliestSynthTime(CSeq* project) override { return m_inner->GetEarliestSynthTime(project); }
    void FlushSynthQueues(CSeq* project) override { m_inner->FlushSynthQueues(project); }
    void ShiftSynthQueues(CSeq* project, LONG ticks) override { m_inner->ShiftSynthQueues(project, ticks); }
    BOOL HasTailingSynth(CSeq* project) override { return m_inner->HasTailingSynth(project); }
    // The tracks' and the rack's notices, then the click's (after the buses', before the rack's
    // in the rule; no notice reaches both, so the order between them is not heard).
    void NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) override {
        m_inner->NotifyTransport(project, kind, startTick, stopTick, flags);
        if (m_click) m_click->NotifyTransport(project, kind, startTick, stopTick);
    }
    BOOL ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) override {
        return m_inner->ProcessTrackInput(project, trackId, in, out);
    }
    BOOL SynthAcceptsLiveInput(CSeq* project, LONG synthIndex) override {
        return m_inner->SynthAcceptsLiveInput(project, synthIndex);
    }
    BOOL DeliverLiveInput(CSeq* project, LONG synthIndex, CMidiDataQueue* messages, LONG trackIndex) override {
        return m_inner->DeliverLiveInput(project, synthIndex, messages, trackIndex);
    }

private:
    IPumpPlugIns* m_inner;
    CProgramAudioClick* m_click;
};
