/*
 * Answers each synth question by fetching the project's rack and asking it; a null project or one
 * without a rack gives zero, an empty device or an empty name. Whether an input is in use is read
 * from the project's tracks instead, so that answer needs no rack.
 */
#include "midiplugins/synth/SynthRackLink.h"

#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "seqengine/MidiOutDev.h"

namespace {

CSynthRack* RackOf(CSeq* project) { return project ? project->GetSynthRack() : nullptr; }

}  // namespace

int CSynthRackProjectLink::GetSynthPortCount(CSeq* project) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->GetPortCount() : 0;
}

CMidiOutUse CSynthRackProjectLink::GetSynthPortDevice(CSeq* project, int index) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->UsePort(index) : CMidiOutUse();
}

std::u16string CSynthRackProjectLink::GetSynthPortName(CSeq* project, int index) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->GetPortName(index) : std::u16string();
}

int CSynthRackProjectLink::GetRackInputCount(CSeq* project) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->GetSynthOutputCount() : 0;
}

BOOL CSynthRackProjectLink::IsRackInputInUse(CSeq* project, int index) {
    if (!project || index < 0) return FALSE;
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t || t->GetStrip().IsArchived()) continue;
        // A track stores rack input k as -2 - k, so input 0 is looked for as -2 and input 3 as -5.
        // GetRackInputName passes the rack the same form.
        if (t->GetStrip().GetInput() == -2 - index) return TRUE;
    }
    return FALSE;
}

std::u16string CSynthRackProjectLink::GetRackInputName(CSeq* project, int index) {
    CSynthRack* rack = RackOf(project);
    std::u16string name;
    if (!rack || index < 0 || FAILED(rack->GetOutputName(-2 - index, &name))) return std::u16string();
    return name;
}
