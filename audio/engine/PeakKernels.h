// Waveform overview peaks: integer PCM reduced to (minimum, maximum) pairs, one pair per run of
// source samples, carried across calls through the request record.
#pragma once

#include "platform/win/Types.h"

// Updated in place by the kernels.
struct PeakRequest {
    LONG blockLength;     // added to the countdown at every finished pair
    const void* source;   // first source sample
    LONG sampleCount;     // frames in this call
    void* destination;    // current (unfinished) output pair; advanced past every finished one
    LONG step;            // subtracted from the countdown per frame
    LONG countdown[2];    // per channel, carried between calls
    LONG reserved;
    LONG bytesPerSample;  // 2, 3 (packed) or 4
    LONG wideOutput;      // mono: 32-bit pair values; 24- and 32-bit sources are always wide
};

// Pairs are compared left-justified in 32 bits. Mono pairs: (minimum, maximum), 32-bit values when
// wide, else 16-bit (the upper halves). Stereo pairs, always 16-bit: (minimum 0, minimum 1,
// maximum 0, maximum 1). A fresh overview starts on a pair prepared as (largest, smallest).
// The destination must have room for every pair the countdown finishes plus the unfinished one.
void BuildPeaksMono(PeakRequest* request);
void BuildPeaksStereo(PeakRequest* request);
