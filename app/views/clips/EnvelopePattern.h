// What the envelope tool writes while it draws: freehand points, or a repeating pattern (sine,
// triangle, saw, square, random) whose period follows the snap, laid over the envelope from where
// the last step reached to the pointer. The written points then replace the envelope's segments
// over their span by lines through them. Times are absolute fixed-point ticks, values 0 .. 1.
#pragma once

#include <map>
#include <vector>

#include "app/views/clips/EnvelopeSegments.h"
#include "platform/win/Types.h"

enum EnvelopeDrawShape : int {
    kDrawFreehand = 0,
    kDrawSine = 1,
    kDrawTriangle = 2,
    kDrawSaw = 3,
    kDrawSquare = 4,
    kDrawRandom = 5,
};

// A bar of 4/4 in fixed ticks: the period without a snap, and the longest one.
inline constexpr LONGLONG kPatternBar = 3840LL << 16;

// The period: the snap's resolution (fixed ticks; 0 or less without a snap), a bar when that is
// no longer than a tick or longer than a bar; halved with Alt, doubled with Ctrl (without Alt).
LONGLONG EnvelopePatternPeriod(LONGLONG snap, BOOL alt, BOOL ctrl);

// The points of one drawing step of a pattern shape (1 .. 5) from the cursor time to t (either
// way), the levels scaled by the amplitude about the base and held to 0 .. 1, in the order
// walked. random gives 0 .. kRand15Max. Nothing for other shapes or a period below 1.
void EnvelopePatternPoints(int shape, LONGLONG period, LONGLONG cursor, LONGLONG t, double amplitude, double base,
                           int (*random)(), std::map<LONGLONG, double>* out);

// The segments with the written points laid in: the segments over the points' span give way to
// lines from point to point, a segment reaching into the span from before ends at its start, and
// the value of the last point holds to what follows. Nothing changes without points.
void WriteEnvelopePoints(std::vector<EnvelopeSegment>* segments, const std::map<LONGLONG, double>& points);
