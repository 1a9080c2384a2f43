#include "midiplugins/synth/RackPumpPlugIns.h"

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/engine/MfxSoftSynth.h"
#include "seqengine/PumpEventQueue.h"

namespace {

// The rack held without waiting for the interface thread.
class CTriedRack {
public:
    explicit CTriedRack(CSynthRack* rack) : m_rack(rack && rack->TryLockForRender() ? rack : nullptr) {}
    ~CTriedRack() {
        if (m_rack) m_rack->UnlockForRender();
    }
    CTriedRack(const CTriedRack&) = delete;
    CTriedRack& operator=(const CTriedRack&) = delete;
    CSynthRack* get() const { return m_rack; }

private:
    CSynthRack* m_rack;
};

}  // namespace

CSynthRack* CRackPumpPlugIns::RackOf(CSeq* project) const {
    if (m_rack) return m_rack;
    return project ? project->GetSynthRack() : nullptr;
}

LONG CRackPumpPlugIns::GetTrackEffectCount(CSeq* project, LONG trackId) {
    return m_effects ? m_effects->GetTrackEffectCount(project, trackId) : 0;
}

BOOL CRackPumpPlugIns::ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                                           CPumpEventQueue* out) {
    return m_effects ? m_effects->ProcessTrackEffects(project, trackId, from, last, in, out) : FALSE;
}

BOOL CRackPumpPlugIns::HasSynth(CSeq* project, LONG synthIndex) {
    CTriedRack rack(RackOf(project));
    return rack.get() && rack.get()->QueueForRender(int(synthIndex)) ? TRUE : FALSE;
}

BOOL CRackPumpPlugIns::DeliverToSynth(CSeq* project, LONG synthIndex, const CPumpEventQueue& events, LONG trackIndex) {
    // Inserted with the rack held: the queue stays while it is filled, and no reference is
    // taken, so the pump never frees a queue an edit let go.
    CTriedRack rack(RackOf(project));
    CMidiEventQueue* queue = rack.get() ? rack.get()->QueueForRender(int(synthIndex)) : nullptr;
    if (!queue) {
        m_refused.fetch_add(events.GetCount(), std::memory_order_relaxed);
        return FALSE;
    }
    for (int i = 0; i < events.GetCount(); ++i) {
        const PumpSlot& slot = events.At(i);
        if (FAILED(queue->InsertTagged(&slot.event, DWORD(trackIndex)))) m_refused.fetch_add(1, std::memory_order_relaxed);
    }
    return TRUE;
}

LONG CRackPumpPlugIns::GetEarliestSynthTime(CSeq* project) {
    CTriedRack rack(RackOf(project));
    if (!rack.get()) return -1;
    LONG earliest = -1;
    const int count = rack.get()->GetPortCount();
    for (int i = 0; i < count; ++i) {
        CMidiEventQueue* queue = rack.get()->QueueForRender(i);
        LONG t = 0;
        if (queue && queue->GetFirstTime(&t) && (earliest < 0 || t < earliest)) earliest = t;
    }
    return earliest;
}

void CRackPumpPlugIns::FlushSynthQueues(CSeq* project) {
    CTriedRack rack(RackOf(project));
    if (rack.get()) rack.get()->ResetEventQueuesHeld();
}

void CRackPumpPlugIns::ShiftSynthQueues(CSeq* project, LONG ticks) {
    CTriedRack rack(RackOf(project));
    if (rack.get()) rack.get()->OffsetQueuedEventsHeld(int(ticks));
}

void CRackPumpPlugIns::NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) {
    if (m_effects && (flags & 1)) m_effects->NotifyTransport(project, kind, startTick, stopTick, 1);
    if (!(flags & 2)) return;
    CTriedRack rack(RackOf(project));
    if (!rack.get()) return;
    const int count = rack.get()->GetPortCount();
    for (int i = 0; i < count; ++i) {
        IMfxSoftSynth* synth = rack.get()->SoftSynthForRender(i);
        if (!synth) continue;
        if (kind == 0) synth->OnPlayStart(startTick);
        else if (kind == 1) synth->OnPlayLoop(startTick, stopTick);
        else synth->OnPlayStop(stopTick);
    }
}

BOOL CRackPumpPlugIns::ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) {
    return m_effects ? m_effects->ProcessTrackInput(project, trackId, in, out) : FALSE;
}

BOOL CRackPumpPlugIns::SynthAcceptsLiveInput(CSeq* project, LONG synthIndex) {
    return m_effects ? m_effects->SynthAcceptsLiveInput(project, synthIndex) : FALSE;
}

BOOL CRackPumpPlugIns::DeliverLiveInput(CSeq* project, LONG synthIndex, CMidiDataQueue* messages, LONG trackIndex) {
    return m_effects ? m_effects->DeliverLiveInput(project, synthIndex, messages, trackIndex) : FALSE;
}
