#include "midiplugins/synth/MidiPlugInServices.h"

#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/engine/ProjectServices.h"

CMidiPlugInServices::CMidiPlugInServices(IMidiPlugInServices* chains)
    : m_chains(chains ? chains : AbsentProjectServices().midiPlugIns) {}

void CMidiPlugInServices::CollectChainSynths(CTrack* track, std::vector<GUID>* out) {
    m_chains->CollectChainSynths(track, out);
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
