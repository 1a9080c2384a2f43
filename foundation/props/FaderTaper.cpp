/*
 * Converts between fader position and linear gain over four exponential segments on a scale of 0
 * to 127. Both directions share the same slopes and offsets, so a change to one must be made in
 * the other.
 */
#include "foundation/props/FaderTaper.h"

#include <cmath>

float FaderPositionToGain(float position) {
    // A window around 101/127 gives exactly 1, free of rounding.
    if (position >= 0.7951756f && position <= 0.7953756f) return 1.0f;
    double x = static_cast<double>(position) * 127.0;
    double gain;
    // Break points belong to the segment below them.
    if (x > 56.96774194)
        gain = std::exp2((x - 101.0) / 26.0);
    else if (x > 35.28767123)
        gain = std::exp2((x - 80.0) / 13.6);
    else if (x > 14.0)
        gain = std::exp2((x - 56.0) / 6.3);
    else if (position > 0.0f)
        gain = std::exp2((x - 30.0) / 2.4);
    else
        gain = 0.0;  // zero, negative or not a number
    return static_cast<float>(gain);
}

float GainToFaderPosition(float gain) {
    if (!(gain > 0.0f)) return 0.0f;  // also not a number
    if (gain == 1.0f) return static_cast<float>(101.0 / 127.0);
    const double kInv127 = 0.007874015748031496;
    const double kLog2E = 1.4426950408889634;
    double g = gain;
    double log2Gain = std::log(g) * kLog2E;
    double position;
    // The limits are the gains at the position break points: 14 gives 2^((14 - 56) / 6.3), about
    // 0.00984.
    if (g <= 0.009843133) {
        position = (log2Gain * 2.4 + 30.0) * kInv127;
        if (!(position > 0.0)) return 0.0f;
    } else if (g <= 0.102402921) {
        position = (log2Gain * 6.3 + 56.0) * kInv127;
    } else if (g <= 0.309165579) {
        position = (log2Gain * 13.6 + 80.0) * kInv127;
    } else {
        position = (log2Gain * 26.0 + 101.0) * kInv127;
        // The top segment reaches 127 at a gain of 2, so greater gains stay at 1.
        if (!(position < 1.0)) return 1.0f;
    }
    return static_cast<float>(position);
}
