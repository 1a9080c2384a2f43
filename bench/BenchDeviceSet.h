// The device set a benchmark program hands to the engine parts it builds (the program's own is
// its composition root's).
#pragma once

#include "audio/engine/WaveDevSet.h"

inline CWaveDevSet& BenchDeviceSet() {
    static CWaveDevSet set;
    return set;
}
