#include "midiplugins/synth/MidiPlugInServices.h"

#include "midiplugins/synth/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"

CMidiPlugInServices::CMidiPlugInServices(IMidiPlugInServices* chains)
    : m_chains(chains ? chains : AbsentProjectServices().midiPlugIns) {}

void CMidiPlugInServices::CollectChainSynths(CTrack* track, std::vector<GUID>* out) {
    if (!out) return;
    const size_t before = out->size();
    m_chains->CollectChainSynths(track, out);
    if (out->size() != before || !track || !track->IsAudioTrack()) return;
    // The synths the track's own bin hosts: their rack entries name the track as their owner.
    CSynthRack* rack = track->GetProject() ? track->GetProject()->GetSynthRack() : nullptr;
    for (LONG i = 0; rack && i < rack->GetEntryCount(); ++i) {
        GUID owner{};
        LONG number = 0;
        if (rack->GetSynthOwner(i, &owner, &number) != S_OK || owner != CONTAINER_TRACK || number != track->GetId())
            continue;
        if (const GUID* id = rack->GetSynthId(i)) out->push_back(*id);
    }
}

ISynthRack* CMidiPlugInServices::GetSynthRack(CSeq* project) {
    CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
    return rack;
}

LONG CMidiPlugInServices::GetMidiFxPlugInCount(CSeq* project, LONG trackId) {
    return m_chains->GetMidiFxPlugInCount(project, trackId);
}

IFxChain* CMidiPlugInServices::GetMidiFxChain(CSeq* project, LONG trackId, BOOL create) {
    return m_chains->GetMidiFxChain(project, trackId, create);
}
