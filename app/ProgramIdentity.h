// The program's name and versions as its version resource gives them, for the records its
// files carry.
#pragma once

#include "audio/files/BroadcastWave.h"

// "ProductName", "ProductVersion" and "FileVersion" of the program's own module; empty parts
// where the resource has none.
CBroadcastWaveIdentity ProgramBroadcastWaveIdentity();
