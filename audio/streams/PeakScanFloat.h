// Waveform peaks of 32-bit float audio: (minimum, maximum) pairs, one per run of source frames,
// carried across calls through the request record the integer kernels use. A request whose
// sample size is not 4 bytes is left alone.
#pragma once

#include "audio/engine/PeakKernels.h"

// Mono pairs are (minimum, maximum), 8 bytes; stereo pairs (minimum 0, minimum 1, maximum 0,
// maximum 1), 16 bytes. A finished pair restarts at (+3.4028235e38, -3.4028235e38).
// The destination must have room for every pair the countdown finishes plus the unfinished one.
void ScanPeaksMono(PeakRequest* request);
void ScanPeaksStereo(PeakRequest* request);
