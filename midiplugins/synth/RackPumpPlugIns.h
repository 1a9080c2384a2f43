// The playback pump's soft-synth side over a project's synth rack: events for a synth port go
// into the rack entry's queue in project ticks, where the synth's render takes those of each
// buffer's tick range; transport notices reach the synths. Track MIDI effects and live input go
// to the services given for them (none: no effects, no live input to synths).
//
// The rack is read through the list its last edit published, without a lock, so events reach
// the synths while the interface thread edits the rack; a synth an edit is loading or letting go
// gets no transport notice meanwhile. The queues take their own short locks and are bounded, so a
// synth nobody renders fills its queue and then refuses.
#pragma once

#include <atomic>

#include "seqengine/PlaybackPump.h"

class CSynthRack;

class CRackPumpPlugIns final : public IPumpPlugIns {
public:
    // rack: the rack every project plays to (null: each project's own); effects: the tracks'
    // MIDI-effect inserts and live input.
    explicit CRackPumpPlugIns(CSynthRack* rack = nullptr, IPumpPlugIns* effects = nullptr)
        : m_rack(rack), m_effects(effects) {}

    LONG GetTrackEffectCount(CSeq* project, LONG trackId) override;
    BOOL ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                             CPumpEventQueue* out) override;
    BOOL ProcessClipEffects(CSeq* project, IClipMidiChain* chain, LONG from, LONG last, CPumpEventQueue* in,
                            CPumpEventQueue* out) override {
        return m_effects ? m_effects->ProcessClipEffects(project, chain, from, last, in, out) : FALSE;
    }
    void NotifyClipTransport(CSeq* project, IClipMidiChain* chain, LONG port, BOOL muted, int kind, LONG startTick,
                             LONG stopTick) override {
        if (m_effects) m_effects->NotifyClipTransport(project, chain, port, muted, kind, startTick, stopTick);
    }
    BOOL HasSynth(CSeq* project, LONG synthIndex) override;
    BOOL SynthWantsRunningTime(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverToSynth(CSeq* project, LONG synthIndex, const CPumpEventQueue& events, LONG trackIndex) override;
    LONG GetEarliestSynthTime(CSeq* project) override;
    void FlushSynthQueues(CSeq* project) override;
    void ShiftSynthQueues(CSeq* project, LONG ticks) override;
    // No synth here asks the pump to wait for its tail.
    BOOL HasTailingSynth(CSeq*) override { return FALSE; }
    void NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) override;
    BOOL ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) override;
    BOOL SynthAcceptsLiveInput(CSeq* project, LONG synthIndex) override;
    BOOL DeliverLiveInput(CSeq* project, LONG synthIndex, CMidiDataQueue* messages, LONG trackIndex) override;

    // Events refused because their synth had no queue or its queue was full.
    LONG RefusedCount() const { return m_refused.load(std::memory_order_relaxed); }

private:
    CSynthRack* RackOf(CSeq* project) const;

    CSynthRack* m_rack;
    IPumpPlugIns* m_effects;
    std::atomic<LONG> m_refused{0};
};
