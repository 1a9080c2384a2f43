// Which body the float mixing kernel takes: four floats gained just under 1, whose products the
// plain body forms in double and the vector body in float.
#pragma once

#include "audio/engine/MixKernels.h"

namespace mixcheck {

// True when every product came out as the plain body's; vectorMixing: the switch the record
// carries (null: on).
inline bool FloatMixTakesPlainBody(const std::atomic<bool>* vectorMixing = nullptr) {
    alignas(16) float src[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    alignas(16) float dst[4] = {};
    MixParams p = {};
    p.vectorMixing = vectorMixing;
    p.destination = dst;
    p.source = src;
    p.frameCount = 4;
    p.leftGain = 0.9999999;
    p.sourceSampleWidth = 4;
    p.sourceChannels = p.destinationChannels = 1;
    PickFloatMixKernel(32, 1, 1, TRUE, FALSE)(&p);
    for (int i = 0; i < 4; ++i)
        if (dst[i] != float(0.9999999 * double(src[i]))) return false;
    return true;
}

}  // namespace mixcheck
