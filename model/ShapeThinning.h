// Runs of envelope nodes that are mere points (one per recorded or converted value) cleaned up in
// place: thinning fits each run with one curve, ramps join each jump to the next node.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CStream;

namespace shapethin {

// A point of a run: seconds after the run's first node ends, and the value there.
struct Point {
    double x;
    double y;
};

// Shortens *k to the longest leading run the staircase of points allows and returns the curve
// that follows it best (2 linear, 4 or 8 quadratic); 1 with *k of 1 when no two points fit.
LONG FitShapeCurve(const std::vector<Point>& points, LONG* k);

}  // namespace shapethin

// The nodes [first, first + count) of an envelope stream: each run of point-like nodes becomes one
// curved segment, an isolated step a hold and a 5 ms ramp. E_INVALIDARG for a negative count.
HRESULT ThinShapeNodes(CStream* stream, LONG first, LONG count);
// Each jump of [from - 1, from - 1 + count) becomes a line to the next node.
HRESULT RampJumpNodes(CStream* stream, LONG from, LONG count);
