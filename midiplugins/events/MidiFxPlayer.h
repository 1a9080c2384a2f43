// The tracks' MIDI-effect chains as the playback pump and live input run them: a track's events
// for one window go through the effects its chain plays, the output of one the input of the next,
// and live input through their input filters. The chain is found through the insert table the
// project's last change published and read through the play list its last edit published, so
// neither an insert added or removed nor a chain edited while the project plays is seen half-changed.
//
// This is the effects half of the pump's plug-in side: the synth rack's pump plug-ins hand their
// effect calls here (it has no synths of its own). The playback scratch is made at construction
// and bounded: a window holding more events than it has room for plays dry rather than allocate
// on the pump thread.
#pragma once

#include "seqengine/DeferredMidi.h"
#include "seqengine/PlaybackPump.h"

class CMidiEventQueue;
class CMidiFxChain;
struct MidiFxPlayList;

class CMidiFxPlayer final : public IPumpPlugIns {
public:
    // Room for this many records per window in each scratch queue.
    static constexpr int kScratchRecords = 8192;
    CMidiFxPlayer();
    ~CMidiFxPlayer();
    CMidiFxPlayer(const CMidiFxPlayer&) = delete;
    CMidiFxPlayer& operator=(const CMidiFxPlayer&) = delete;

    // Effects the track's chain plays now (bypassed ones and placeholders not counted).
    LONG GetTrackEffectCount(CSeq* project, LONG trackId) override;
    // Records the effects cannot take (system exclusive, texts, what the scratch refuses) go
    // around the chain unchanged; of what the effects give, system exclusive of up to 16 bytes
    // is kept and other buffer records are dropped (the play block has no room for them).
    BOOL ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                             CPumpEventQueue* out) override;
    // The same for a clip's own chain, before its track's.
    BOOL ProcessClipEffects(CSeq* project, IClipMidiChain* chain, LONG from, LONG last, CPumpEventQueue* in,
                            CPumpEventQueue* out) override;
    BOOL HasSynth(CSeq*, LONG) override { return FALSE; }
    BOOL SynthWantsRunningTime(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverToSynth(CSeq*, LONG, const CPumpEventQueue&, LONG) override { return FALSE; }
    LONG GetEarliestSynthTime(CSeq*) override { return -1; }
    void FlushSynthQueues(CSeq*) override {}
    void ShiftSynthQueues(CSeq*, LONG) override {}
    BOOL HasTailingSynth(CSeq*) override { return FALSE; }
    // Where what the effects give at a start or loop notice waits for its tick, played on the
    // track's output (null: it is not played). What they give at a stop is not played: the
    // transport has stopped.
    void SetDeferredMidi(CTimedEventQueue* queue) { m_deferredQueue = queue; }
    const CDeferredMidi& GetDeferredMidi() const { return m_deferred; }

    // Flag 1: every effect of every MIDI track's chain (bypassed ones too) gets the start, loop
    // or stop notice.
    void NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) override;
    // Every effect of the clip's chain (bypassed ones too) gets the notice.
    void NotifyClipTransport(CSeq* project, IClipMidiChain* chain, LONG port, BOOL muted, int kind, LONG startTick,
                             LONG stopTick) override;
    BOOL ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) override;
    BOOL SynthAcceptsLiveInput(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverLiveInput(CSeq*, LONG, CMidiDataQueue*, LONG) override { return FALSE; }

private:
    // The notice to every effect of the list; what the playing ones give at a start or loop waits
    // for its tick on the port when defer is set.
    void NotifyList(const MidiFxPlayList& list, int kind, LONG startTick, LONG stopTick, LONG port, bool defer);
    // The effects of the list over 'in' into 'out'; FALSE when none plays.
    BOOL RunPlayList(const MidiFxPlayList& list, LONG from, LONG last, CPumpEventQueue* in, CPumpEventQueue* out);
    // f(the track's chain, null without one) with the project's insert table held for f.
    template <class F>
    static auto WithChain(CSeq* project, LONG trackId, F f) -> decltype(f(nullptr));

    CMidiEventQueue* m_a;
    CMidiEventQueue* m_b;
    CMidiEventQueue* m_notice;
    CTimedEventQueue* m_deferredQueue = nullptr;
    CDeferredMidi m_deferred;
};
