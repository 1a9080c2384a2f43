/*
 * Turns envelope segments into a flat node list and answers drawing, hit-testing and editing from
 * it. Build copies the segments and lays out the nodes; SpanPoints and HitTest then read
 * neighbouring nodes, reach the curve through eventIndex in that copy, and share CurveY so that
 * the curve hit is the curve drawn. Edits go into the nodes through Nodes(), and WriteBack returns
 * a new segment list without changing the cache, so Build has to run again to show it. The
 * searches are binary and need the nodes ordered by samples.
 */
#include "app/views/clips/ShapeCache.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "foundation/CurveTypes.h"
#include "foundation/props/FaderTaper.h"
#include "model/ShapeEvent.h"

namespace {

// NaN has to be caught before std::clamp, which would pass it on to a cast to a pixel row.
// Infinities of either sign also become 0, not the nearer limit.
double Unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

bool KnownCurve(LONG c) {
    return c == MP_CURVE_LINEAR || c == MP_CURVE_SQUARE || c == MP_CURVE_INVSQUARE || c == MP_CURVE_SINE;
}

double Gain(double position) { return double(FaderPositionToGain(float(Unit(position)))); }

// Far right of any lane, yet safe to add a border to.
constexpr LONG kFarX = INT32_MAX / 4;

}  // namespace

// A border of 3 gives 5 pixels, 0 gives 3, and 500 is held to 64 and gives 66.
LONG ShapeCacheSettings::Tolerance() const { return std::max<LONG>(std::clamp<LONG>(hitTestBorder, 0, 64), 1) + 2; }

double ShapeDisplay::ToDisplay(double p) const {
    double d = faderScaled ? std::min(Gain(p) * 0.5, 1.0) : Unit(p);
    return inverted ? 1.0 - d : d;
}

// Undoes ToDisplay in reverse order, inversion first. Gains above 2.0 were cut off at the top, so
// they do not come back from a round trip.
double ShapeDisplay::FromDisplay(double v) const {
    double d = Unit(v);
    if (inverted) d = 1.0 - d;
    return faderScaled ? std::min(double(GainToFaderPosition(float(2.0 * d))), 1.0) : d;
}

// With a band from 10 to 111, h is 100 and the last row is 110: position 0.25 gives row 85,
// position 1 gives row 10. A band of one row or less has no height to divide and gives its top.
LONG CShapeCache::DisplayToY(const RECT& band, double position) {
    const LONG h = band.bottom - band.top - 1;
    if (h < 1) return band.top;
    return LONG(std::floor(band.bottom - 1 - Unit(position) * h + 0.5));
}

double CShapeCache::YToDisplay(const RECT& band, LONG y) {
    const LONG h = band.bottom - band.top - 1;
    return h > 0 ? std::clamp(double(band.bottom - 1 - y) / h, 0.0, 1.0) : 0.0;
}

// Only a segment's end can be joined, so a start after a jump or a boundary stays separate. Both
// limits are strict: with the default settings 999 samples and 0.04 apart joins, 1000 samples does
// not.
bool CShapeCache::IsJoinable(LONGLONG samples, double v) const {
    if (m_nodes.empty() || m_nodes.back().kind != kShapeEnd) return false;
    const LONGLONG d = m_nodes.back().samples - samples;
    return (d < 0 ? -d : d) < m_settings.horizontalSnap && std::fabs(m_nodes.back().value - v) < m_settings.verticalSnap;
}

// Sample positions are taken from the axis here and do not follow a later change of a node's time;
// the searches see a moved node's new place only after another Build.
void CShapeCache::Add(int kind, LONGLONG t, double v, LONG index, IShapeAxis& axis) {
    CShapeCacheItem n;
    n.kind = kind;
    n.time = n.originalTime = t;
    n.samples = axis.ShapeTimeToSamples(t);
    n.value = n.originalValue = Unit(v);
    n.eventIndex = index;
    m_nodes.push_back(n);
}

void CShapeCache::Build(const std::vector<EnvelopeSegment>& segments, IShapeAxis& axis, double neutral,
                        LONGLONG start) {
    const std::vector<CShapeCacheItem> before = std::move(m_nodes);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    m_nodes.clear();
    m_segments = segments;
    if (segments.empty()) {
        Add(kShapeBoundary, start, neutral, -1, axis);
        RestoreSelection(before);
        return;
    }
    // An upper bound, two nodes a segment and two boundaries; jumps and joins need fewer.
    m_nodes.reserve(segments.size() * 2 + 2);
    Add(kShapeBoundary, 0, segments.front().startValue, -1, axis);
    for (size_t k = 0; k < segments.size(); ++k) {
        const EnvelopeSegment& s = segments[k];
        const LONG i = LONG(k);
        if (s.curve == MP_CURVE_JUMP) {
            Add(kShapeJump, s.start, s.startValue, i, axis);
            continue;
        }
        const LONGLONG samples = axis.ShapeTimeToSamples(s.start);
        if (IsJoinable(samples, Unit(s.startValue))) {
            // The joined node replaces the end before it and carries the later segment's index, so
            // the earlier segment is eventIndex - 1, which WriteBack relies on. Two joined
            // segments give boundary, start 0, joined 1, end 1, boundary.
            m_nodes.pop_back();
            Add(kShapeJoined, s.start, s.startValue, i, axis);
        } else {
            Add(kShapeStart, s.start, s.startValue, i, axis);
        }
        Add(kShapeEnd, s.End(), s.endValue, i, axis);
    }
    // The end boundary lies past every node, however long the project (a 32-bit sample count
    // ends about three hours in at 192 kHz).
    CShapeCacheItem last = m_nodes.back();
    last.kind = kShapeBoundary;
    last.eventIndex = -1;
    last.selected = FALSE;
    // Time and value stay those of the last real node. Code that places this node must therefore
    // test samples for the end mark first, as its time would put it on top of that node.
    last.samples = kShapeEndSamples;
    m_nodes.push_back(last);
    RestoreSelection(before);
}

void CShapeCache::RestoreSelection(const std::vector<CShapeCacheItem>& before) {
    // A node is recognised by its place, kind and segment index and not by its time, so the
    // selection survives a move that leaves the order alone.
    for (size_t k = 0; k < before.size() && k < m_nodes.size(); ++k)
        if (before[k].selected && before[k].kind == m_nodes[k].kind && before[k].eventIndex == m_nodes[k].eventIndex)
            m_nodes[k].selected = TRUE;
}

size_t CShapeCache::FindNodeBefore(LONGLONG s) const {
    // Of several nodes at the same sample the last is found: with nodes at 0, 0 and 100, s = 0
    // gives place 1, where FindNodeAtOrAfter gives 0.
    const auto past = std::upper_bound(m_nodes.begin(), m_nodes.end(), s,
                                       [](LONGLONG v, const CShapeCacheItem& n) { return v < n.samples; });
    if (past == m_nodes.begin() || past == m_nodes.end()) return npos;
    return size_t(past - m_nodes.begin()) - 1;
}

size_t CShapeCache::FindNodeAtOrAfter(LONGLONG s) const {
    const auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), s,
                                     [](const CShapeCacheItem& n, LONGLONG v) { return n.samples < v; });
    return at == m_nodes.end() ? npos : size_t(at - m_nodes.begin());
}

// The earlier node names the segment whose curve applies. Start 0 to joined 1 is segment 0
// although the indexes differ, while end 0 to start 1 is a gap and is held. Jumps and unknown
// curves count as held too.
bool CShapeCache::SpanIsSegment(size_t a) const {
    if (a + 1 >= m_nodes.size()) return false;
    const CShapeCacheItem &na = m_nodes[a], &nb = m_nodes[a + 1];
    if (na.eventIndex < 0 || size_t(na.eventIndex) >= m_segments.size()) return false;
    if (na.eventIndex != nb.eventIndex && na.kind != kShapeJoined && nb.kind != kShapeJoined) return false;
    const EnvelopeSegment& s = m_segments[size_t(na.eventIndex)];
    return s.curve != MP_CURVE_JUMP && KnownCurve(s.curve);
}

void CShapeCache::SpanPoints(size_t a, IShapeAxis& axis, const RECT& band, LONG left, LONG right,
                             std::vector<POINT>* out) const {
    out->clear();
    if (a >= m_nodes.size()) return;
    const CShapeCacheItem& na = m_nodes[a];
    const bool hasNext = a + 1 < m_nodes.size();
    const CShapeCacheItem& nb = hasNext ? m_nodes[a + 1] : na;
    const bool toEnd = !hasNext || nb.samples == kShapeEndSamples;
    const LONG xa = na.samples == kShapeEndSamples ? kFarX : axis.ShapeTimeToX(na.time);
    // The closing stretch runs to the right edge of the view, or stays at xa when the node lies
    // beyond it.
    const LONG xb = toEnd ? std::max(right, xa) : axis.ShapeTimeToX(nb.time);
    const LONG ya = ValueToY(band, na.value), yb = ValueToY(band, nb.value);
    if (!SpanIsSegment(a)) {
        // A held value, then the step to the next node.
        out->push_back({xa, ya});
        out->push_back({xb, ya});
        if (!toEnd && yb != ya) out->push_back({xb, yb});
        return;
    }
    const EnvelopeSegment& s = m_segments[size_t(na.eventIndex)];
    const LONG x0 = std::max(xa, left), x1 = std::min(xb, right);
    if (x1 < x0) return;
    const auto yAt = [&](LONG x) { return CurveY(a, x, axis, band); };
    // A stretch at most one column wide has no room for curve samples. When both nodes share a
    // column the two points form a vertical line from ya to yb.
    if (s.curve == MP_CURVE_LINEAR || xa + 1 >= xb) {
        out->push_back({x0, x0 == xa ? ya : yAt(x0)});
        out->push_back({x1, x1 == xb ? yb : yAt(x1)});
        return;
    }
    out->reserve(size_t(x1 - x0) + 1);
    for (LONG x = x0; x <= x1; ++x) out->push_back({x, yAt(x)});
    // A column's time need not be exactly the node's, so the last point is set to the node's own
    // row to make the curve meet it.
    if (x1 == xb) out->back().y = yb;
}

LONG CShapeCache::CurveY(size_t a, LONG x, IShapeAxis& axis, const RECT& band) const {
    const CShapeCacheItem& na = m_nodes[a];
    const CShapeCacheItem& nb = a + 1 < m_nodes.size() ? m_nodes[a + 1] : na;
    // Interpolated in gain where the lane shows gain.
    const double ga = m_display.faderScaled ? Gain(na.value) : na.value,
                 gb = m_display.faderScaled ? Gain(nb.value) : nb.value;
    // Nodes moved past each other would give a negative length; 0 keeps the bounds of std::clamp
    // in order, and the row is then that of the first value.
    const LONGLONG length = std::max<LONGLONG>(0, nb.time - na.time);
    const LONGLONG t = std::clamp(axis.ShapeXToTime(x), na.time, na.time + length);
    double v = ga;
    if (length > 0 && t > na.time && na.eventIndex >= 0 && size_t(na.eventIndex) < m_segments.size())
        EvaluateCurve(&v, double(t - na.time), m_segments[size_t(na.eventIndex)].curve, 0.0, double(length), ga, gb);
    if (!std::isfinite(v)) v = ga;
    // v is already a gain when fader-scaled, so ToDisplay's halving is repeated here; going
    // through ValueToY would convert it twice.
    const double f = m_display.faderScaled ? std::min(std::max(v, 0.0) * 0.5, 1.0) : Unit(v);
    return DisplayToY(band, m_display.inverted ? 1.0 - f : f);
}

int CShapeCache::HitTest(LONG x, LONG y, IShapeAxis& axis, const RECT& band, size_t* hit, size_t* other) const {
    *hit = *other = npos;
    const LONG border = m_settings.Tolerance();
    size_t pos = FindNodeBefore(axis.ShapeTimeToSamples(axis.ShapeXToTime(x)));
    // Left of the first node the walk starts at it.
    if (pos == npos) pos = m_nodes.empty() ? npos : 0;
    if (pos == npos) return 0;
    const auto nodeX = [&](const CShapeCacheItem& n) {
        return n.samples == kShapeEndSamples ? kFarX : axis.ShapeTimeToX(n.time);
    };
    // Each step tests the node first and then the stretch leading to it, so a point close to both
    // reports the node. The first step has no previous node and tests no stretch.
    for (size_t k = pos, prev = npos; k < m_nodes.size(); prev = k++) {
        const CShapeCacheItem& n = m_nodes[k];
        const LONG xn = nodeX(n), dx = std::abs(xn - x);
        if (dx <= border && std::abs(ValueToY(band, n.value) - y) <= border) {
            *hit = k;
            *other = k + 1 < m_nodes.size() ? k + 1 : npos;
            return n.eventIndex < 0 ? 2 : 1;
        }
        if (prev != npos) {
            const CShapeCacheItem& a = m_nodes[prev];
            const LONG xa = nodeX(a);
            if (xa <= x && x <= xn) {
                const LONG ya = ValueToY(band, a.value), yb = ValueToY(band, n.value);
                int r = 0;
                if (!SpanIsSegment(prev)) {
                    r = std::abs(ya - y) <= border ? 3 : 0;
                } else {
                    const LONG yc = CurveY(prev, x, axis, band);
                    const LONG w = xn - xa;
                    // A steep line crosses many rows within one column, so half its rows per
                    // column are added. For 80 rows over 4 columns that is 10, which with a border
                    // of 5 accepts 15 rows.
                    const LONG tolerance = border + (w > 0 ? (std::abs(ya - yb) / 2) / w : 0);
                    r = std::abs(yc - y) <= tolerance ? 2 : 0;
                }
                if (r) {
                    *hit = prev;
                    *other = k;
                    return r;
                }
            }
        }
        // Nodes run left to right, so once one lies beyond the tolerance to the right of x, no
        // later one can be hit.
        if (dx > border && x < xn) break;
    }
    *hit = *other = npos;
    return 0;
}

void CShapeCache::SaveOriginals() {
    for (CShapeCacheItem& n : m_nodes) n.SaveOriginal();
}

BOOL CShapeCache::WriteBack(std::vector<EnvelopeSegment>* out) const {
    std::vector<EnvelopeSegment> v = m_segments;
    BOOL any = FALSE;
    const auto valid = [&](LONG i) { return i >= 0 && size_t(i) < v.size(); };
    for (const CShapeCacheItem& n : m_nodes) {
        if (!n.selected || !valid(n.eventIndex)) continue;
        any = TRUE;
        EnvelopeSegment& s = v[size_t(n.eventIndex)];
        const double value = Unit(n.value);
        const LONGLONG t = std::max<LONGLONG>(0, n.time);
        switch (n.kind) {
        case kShapeJump:
            s.start = t;
            s.startValue = s.endValue = value;
            break;
        case kShapeStart: {
            // The end is taken before the start changes, so that it stays put: a segment from 100
            // to 150 whose start moves to 120 gets length 30.
            const LONGLONG end = s.End();
            s.start = t;
            s.length = end - t;
            s.startValue = value;
            break;
        }
        case kShapeEnd:
            // Uses the start as it now stands. The start node comes earlier in the list, so when
            // both are selected its move is already in: start 120 and end 170 give length 50.
            s.length = t - s.start;
            s.endValue = value;
            break;
        case kShapeJoined: {
            // Both segments meet at the node, whatever else is selected.
            if (valid(n.eventIndex - 1)) {
                EnvelopeSegment& p = v[size_t(n.eventIndex - 1)];
                p.length = t - p.start;
                p.endValue = value;
            }
            const LONGLONG end = s.End();
            s.start = t;
            s.length = end - t;
            s.startValue = value;
            break;
        }
        default:
            break;
        }
    }
    // Without a selected node *out is left untouched.
    if (!any) return FALSE;
    for (EnvelopeSegment& s : v) {
        // A start moved past its end, say to 170 with the end at 150, leaves -20 and collapses to
        // an empty segment.
        if (s.length < 0) s.length = 0;
        if (s.curve == MP_CURVE_JUMP) s.length = 0;
    }
    // The edits were made on the segments as they were; only now do they take their places.
    std::stable_sort(v.begin(), v.end(), [](const EnvelopeSegment& a, const EnvelopeSegment& b) { return a.start < b.start; });
    *out = std::move(v);
    // The sorted order may differ from m_segments, to which the nodes' eventIndex values still
    // refer.
    return TRUE;
}
