// The hardware inputs an engine has opened, in port order: what a project's views, its effects
// and its live input number the inputs by.
#pragma once

#include <vector>

#include "seqengine/OpenMidiDevices.h"

class CMidiInDev;

class COpenMidiInputs : public COpenMidiDevices<CMidiInDev> {
public:
    // The device ids in port order (editing side).
    std::vector<LONG> GetDeviceIds();
    // Any thread: the input with the device number among those held (null: none); no lock, no
    // allocation.
    static CMidiInDev* FindByNumber(const Held& held, DWORD number);
};
