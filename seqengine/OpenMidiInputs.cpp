/*
 * Reads device numbers off one list of the opened inputs, copied or held by the caller, so an edit
 * meanwhile cannot mix two states.
 */
#include "seqengine/OpenMidiInputs.h"

#include "seqengine/MidiDevices.h"

std::vector<LONG> COpenMidiInputs::GetDeviceIds() {
    std::vector<LONG> ids;
    for (CMidiInDev* dev : GetDevices())
        if (dev) ids.push_back(static_cast<LONG>(dev->GetDeviceId()));
    return ids;
}

CMidiInDev* COpenMidiInputs::FindByNumber(const Held& held, DWORD number) {
    for (size_t i = 0; i < held.Count(); ++i)
        if (CMidiInDev* dev = held.At(i); dev && dev->GetDeviceId() == number) return dev;
    return nullptr;
}
