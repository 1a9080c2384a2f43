/*
 * Tells whether an audio track has a soft synth as its source, on its input or in its plug-in
 * chain.
 */
#include <vector>

#include "model/engine/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"

BOOL CTrack::HasSynthSource() {
    if (!IsAudioTrack()) return FALSE;
    if (IsInputFromSynth()) return TRUE;
    std::vector<GUID> synths;
    ProjectServicesOf(GetProject()).midiPlugIns->CollectChainSynths(this, &synths);
    return synths.empty() ? FALSE : TRUE;
}
