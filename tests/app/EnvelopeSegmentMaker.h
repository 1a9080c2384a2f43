// A segment of an envelope for the envelope tests, its times in fixed-point ticks.
#pragma once

#include "app/views/clips/EnvelopeSegments.h"

namespace envelope_test {

constexpr LONG kJump = 1, kLine = 2;

inline EnvelopeSegment Seg(LONGLONG start, LONGLONG length, double a, double b, LONG curve = kLine) {
    EnvelopeSegment s;
    s.start = start;
    s.length = length;
    s.startValue = a;
    s.endValue = b;
    s.curve = curve;
    return s;
}

}  // namespace envelope_test
