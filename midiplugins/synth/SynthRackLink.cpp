#include "midiplugins/synth/SynthRackLink.h"

#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "seqengine/MidiOutDev.h"

namespace {

CSynthRack* RackOf(CSeq* project) { return project ? project->GetSynthRack() : nullptr; }

}  // namespace

int CSynthRackProjectLink::GetSynthPortCount(CSeq* project) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->GetPortCount() : 0;
}

CMidiOutDev* CSynthRackProjectLink::GetSynthPortDevice(CSeq* project, int index) {
    CSynthRack* rack = RackOf(project);
    if (!rack || !rack->TryLockForRender()) return nullptr;
    CMidiOutDev* port = rack->PortForRender(index);
    rack->UnlockForRender();
    return port;
}

std::u16string CSynthRackProjectLink::GetSynthPortName(CSeq* project, int index) {
    CSynthRack* rack = RackOf(project);
    return rack ? rack->GetPortName(index) : std::u16string();
}
