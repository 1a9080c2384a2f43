// What the data model asks of the MIDI plug-in side for a project, as the program answers it:
// the project's own synth rack, the synths an audio track's bin hosts (their rack entries name
// the track), and the MIDI effect chains through the services given for them.
#pragma once

#include "model/engine/SynthRack.h"

class CMidiPlugInServices final : public IMidiPlugInServices {
public:
    // chains: answers for the tracks' MIDI effect chains; null: the absent ones (no chain).
    explicit CMidiPlugInServices(IMidiPlugInServices* chains = nullptr);

    void CollectChainSynths(CTrack* track, std::vector<GUID>* out) override;
    // The rack the project was made with.
    ISynthRack* GetSynthRack(CSeq* project) override;
    LONG GetMidiFxPlugInCount(CSeq* project, LONG trackId) override;
    IFxChain* GetMidiFxChain(CSeq* project, LONG trackId, BOOL create) override;

private:
    IMidiPlugInServices* m_chains;
};
