// The hardware outputs an engine has opened, in port order.
#pragma once

#include "seqengine/OpenMidiDevices.h"

class CMidiOutDev;

class COpenMidiOutputs : public COpenMidiDevices<CMidiOutDev> {};
