#include <vector>

#include "model/engine/SynthRack.h"
#include "model/Track.h"

BOOL CTrack::HasSynthSource() {
    if (!IsAudioTrack()) return FALSE;
    if (IsInputFromSynth()) return TRUE;
    IMidiPlugInServices* services = GetMidiPlugInServices();
    if (!services) return FALSE;
    std::vector<GUID> synths;
    services->CollectChainSynths(this, &synths);
    return synths.empty() ? FALSE : TRUE;
}
