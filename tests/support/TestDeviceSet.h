// The device set a test program's fixtures hand to the engines they build, as the program's
// composition root hands its own: one a program, since the driver cores below it are one a process.
#pragma once

#include "audio/engine/WaveDevSet.h"

CWaveDevSet& TheWaveDevSet();
