// The wave profiler: measures the input formats and DMA block sizes of every driver entry that
// has an input in use and writes them to the entry's section of AUD.INI.
#pragma once

#include "platform/win/Types.h"

// askAtStart: the automatic run's long question (no parent); else the short one. 1 when the run
// ended without error, else 0.
int RunWaveProfiler(BOOL askAtStart, HWND parent);
