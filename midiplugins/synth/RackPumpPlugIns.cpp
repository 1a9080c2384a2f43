#include "midiplugins/synth/RackPumpPlugIns.h"

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/engine/MfxSoftSynth.h"
#include "seqengine/PumpEventQueue.h"

namespace {

using PumpEntry = CSynthRack::PumpEntry;

// f(entries, count) over the rack's published list; without a rack, over no entries.
template <class F>
auto ReadRack(CSynthRack* rack, F f) {
    return rack ? rack->ReadForPump(f) : f(static_cast<const PumpEntry*>(nullptr), 0);
}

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
    return ReadRack(RackOf(project), [&](const PumpEntry* entries, int count) {
        return synthIndex >= 0 && synthIndex < count && entries[synthIndex].queue ? TRUE : FALSE;
    });
}

BOOL CRackPumpPlugIns::DeliverToSynth(CSeq* project, LONG synthIndex, const CPumpEventQueue& events, LONG trackIndex) {
    // Inserted inside the read: the queue stays while it is filled, and no reference is taken,
    // so the pump never frees a queue an edit let go.
    return ReadRack(RackOf(project), [&](const PumpEntry* entries, int count) {
        CMidiEventQueue* queue = synthIndex >= 0 && synthIndex < count ? entries[synthIndex].queue.Get() : nullptr;
        if (!queue) {
            m_refused.fetch_add(events.GetCount(), std::memory_order_relaxed);
            return FALSE;
        }
        for (int i = 0; i < events.GetCount(); ++i) {
            const PumpSlot& slot = events.At(i);
            if (FAILED(queue->InsertTagged(&slot.event, DWORD(trackIndex))))
                m_refused.fetch_add(1, std::memory_order_relaxed);
        }
        return TRUE;
    });
}

LONG CRackPumpPlugIns::GetEarliestSynthTime(CSeq* project) {
    return ReadRack(RackOf(project), [](const PumpEntry* entries, int count) {
        LONG earliest = -1;
        for (int i = 0; i < count; ++i) {
            LONG t = 0;
            if (entries[i].queue && entries[i].queue->GetFirstTime(&t) && (earliest < 0 || t < earliest)) earliest = t;
        }
        return earliest;
    });
}

void CRackPumpPlugIns::FlushSynthQueues(CSeq* project) {
    ReadRack(RackOf(project), [](const PumpEntry* entries, int count) {
        for (int i = 0; i < count; ++i)
            if (entries[i].queue) entries[i].queue->RemoveDispatched(TRUE);
        return 0;
    });
}

void CRackPumpPlugIns::ShiftSynthQueues(CSeq* project, LONG ticks) {
    ReadRack(RackOf(project), [ticks](const PumpEntry* entries, int count) {
        for (int i = 0; i < count; ++i)
            if (entries[i].queue) entries[i].queue->OffsetTimes(int(ticks));
        return 0;
    });
}

void CRackPumpPlugIns::NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) {
    if (m_effects && (flags & 1)) m_effects->NotifyTransport(project, kind, startTick, stopTick, 1);
    if (!(flags & 2)) return;
    ReadRack(RackOf(project), [&](const PumpEntry* entries, int count) {
        for (int i = 0; i < count; ++i) {
            IMfxSoftSynth* synth = entries[i].softSynth.Get();
            if (!synth) continue;
            if (kind == 0) synth->OnPlayStart(startTick);
            else if (kind == 1) synth->OnPlayLoop(startTick, stopTick);
            else synth->OnPlayStop(stopTick);
        }
        return 0;
    });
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
