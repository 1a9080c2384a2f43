/*
 * Turns one drawing step into timed levels, then turns the gathered levels into envelope segments.
 * EnvelopePatternPeriod gives the cycle length, EnvelopePatternPoints walks the cycles that touch
 * the step and adds points to the caller's map, and WriteEnvelopePoints replaces the segments
 * under that map. The map is keyed by time, so a later point at the same time overwrites the
 * earlier level, and the points are read in time order whichever way the pointer went.
 */
#include "app/views/clips/EnvelopePattern.h"

#include <algorithm>
#include <cmath>

#include "foundation/CurveTypes.h"
#include "platform/win/Rand15.h"

namespace {

struct PatternPoint {
    double phase, level;
};

// Phases are fractions of a period, levels run from -1 to 1. Saw and square put their steep edges
// between two slightly different phases, because the map can hold just one level per time.
const std::vector<PatternPoint>& Table(int shape) {
    static const std::vector<PatternPoint> tables[4] = {
        [] {
            // The factor is 6.28, not two pi, as the drawn sines have always had.
            std::vector<PatternPoint> sine;
            for (int i = 0; i < 16; ++i) sine.push_back({i * 0.0625, std::sin(i * 0.0625 * 6.28)});
            return sine;
        }(),
        {{0.0, 0.0}, {0.25, 1.0}, {0.5, 0.0}, {0.75, -1.0}},
        {{0.0, -1.0}, {0.999, 1.0}},
        {{0.0, -1.0}, {0.005, 1.0}, {0.5, 1.0}, {0.505, -1.0}},
    };
    return tables[std::clamp(shape, 1, 4) - 1];
}

// Level 1 with amplitude 0.5 and base 0.75 gives 1.25, held to 1. A result that is not finite
// falls back to the base.
double Level(double level, double amplitude, double base) {
    const double v = level * amplitude + base;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : std::clamp(base, 0.0, 1.0);
}

// Integer division rounds towards zero, so a negative time needs one step more: -5 with period 4
// gives -8, not -4.
LONGLONG FloorTo(LONGLONG t, LONGLONG period) {
    LONGLONG q = t / period;
    if (t % period != 0 && t < 0) --q;
    return q * period;
}

}  // namespace

LONGLONG EnvelopePatternPeriod(LONGLONG snap, BOOL alt, BOOL ctrl) {
    LONGLONG period = snap;
    // The limit comes before the modifier keys, so a one-bar snap with Ctrl gives two bars.
    if (period <= (1LL << 16) || period > kPatternBar) period = kPatternBar;
    if (alt) period /= 2;
    else if (ctrl) period *= 2;
    return std::max<LONGLONG>(1, period);
}

void EnvelopePatternPoints(int shape, LONGLONG period, LONGLONG cursor, LONGLONG t, double amplitude, double base,
                           int (*random)(), std::map<LONGLONG, double>* out) {
    if (!out || shape < kDrawSine || shape > kDrawRandom || period < 1) return;
    if (!random) random = &Rand15;
    const bool forwards = t >= cursor;
    const LONGLONG lo = std::min(cursor, t), hi = std::max(cursor, t);
    const LONGLONG b0 = FloorTo(cursor, period);
    const auto within = [&](LONGLONG at) { return at >= lo && at <= hi; };
    // Forwards the walk starts at the period boundary at or before the cursor, backwards at the
    // one after it; each round steps a period that way until the boundary has passed t.
    const LONGLONG way = forwards ? 1 : -1;
    // With period 100, cursor 250 and t 420 the rounds start at 200, 300 and 400. Back to t 120
    // they start at 300 and 200, and the phases run leftwards from there.
    for (LONGLONG b = forwards ? b0 : b0 + period; forwards ? b <= t : b >= t; b += way * period) {
        if (shape == kDrawRandom) {
            if (!within(b)) continue;
            const double r = 1.0 - random() * 6.103701895199438e-05;
            (*out)[b] = (*out)[b + way * (period - 1)] = Level(r, amplitude, base);
            continue;
        }
        for (const PatternPoint& p : Table(shape)) {
            const LONGLONG at = b + way * LONGLONG(std::trunc(p.phase * double(period)));
            if (within(at)) (*out)[at] = Level(p.level, amplitude, base);
        }
    }
}

void WriteEnvelopePoints(std::vector<EnvelopeSegment>* segments, const std::map<LONGLONG, double>& points) {
    if (!segments || points.empty()) return;
    const LONGLONG first = std::max<LONGLONG>(0, points.begin()->first), last = points.rbegin()->first;
    std::vector<EnvelopeSegment> before, after;
    for (const EnvelopeSegment& s : *segments) {
        if (s.start < first) {
            EnvelopeSegment kept = s;
            // A line reaching into the drawn span ends where the drawing starts.
            if (kept.curve != MP_CURVE_JUMP && kept.End() > first) {
                // A line from 0 to 1 over 0 .. 100 cut at 40 gets f = 0.4, so it ends at 0.4 with
                // length 40.
                const double f = kept.length > 0 ? double(first - kept.start) / double(kept.length) : 1.0;
                kept.endValue = kept.startValue + (kept.endValue - kept.startValue) * f;
                kept.length = first - kept.start;
            }
            before.push_back(kept);
        } else if (s.start > last) {
            // A segment starting inside the span, both ends included, lands in neither list and so
            // is dropped whole, even if it runs on past the last point.
            after.push_back(s);
        }
    }
    std::vector<EnvelopeSegment> drawn;
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (it->first < 0) continue;
        auto next = std::next(it);
        EnvelopeSegment s;
        s.start = it->first;
        s.startValue = it->second;
        if (next == points.end()) {
            // The last value holds to whatever follows.
            s.curve = MP_CURVE_JUMP;
            s.length = 0;
            s.endValue = it->second;
        } else {
            s.curve = MP_CURVE_LINEAR;
            s.length = next->first - it->first;
            s.endValue = next->second;
        }
        drawn.push_back(s);
    }
    before.insert(before.end(), drawn.begin(), drawn.end());
    before.insert(before.end(), after.begin(), after.end());
    *segments = std::move(before);
}
