#include "seqengine/OpenMidiInputs.h"

#include "seqengine/MidiDevices.h"

std::vector<LONG> COpenMidiInputs::GetDeviceIds() {
    std::vector<LONG> ids;
    for (CMidiInDev* dev : GetDevices())
        if (dev) ids.push_back(static_cast<LONG>(dev->GetDeviceId()));
    return ids;
}
