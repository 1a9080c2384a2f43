// Moved to the library that calls it; kept so that includes by the old path still work.
#pragma once

#include "model/engine/DrumMap.h"
