#include "app/views/clips/EnvelopeSegments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/CurveTypes.h"
#include "model/XTime.h"

namespace {

double ValueAt(const EnvelopeSegment& s, LONGLONG t) {
    if (s.curve == MP_CURVE_JUMP || s.length <= 0 || t >= s.End()) return s.endValue;
    if (t <= s.start) return s.startValue;
    return s.startValue + (s.endValue - s.startValue) * double(t - s.start) / double(s.length);
}

}  // namespace

BOOL InsertEnvelopeNode(std::vector<EnvelopeSegment>* segments, LONGLONG t, double value) {
    if (t < 0) return FALSE;
    std::vector<EnvelopeSegment>& v = *segments;
    // The last segment that starts at or before t.
    LONG i = -1;
    for (LONG k = 0; k < LONG(v.size()); ++k)
        if (v[size_t(k)].start <= t) i = k;
    value = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    if (i < 0) {
        EnvelopeSegment s;
        s.start = t;
        s.length = v.empty() ? 0 : v.front().start - t;
        s.curve = v.empty() ? MP_CURVE_JUMP : MP_CURVE_LINEAR;
        s.startValue = s.endValue = value;
        v.insert(v.begin(), s);
        return TRUE;
    }
    EnvelopeSegment& left = v[size_t(i)];
    if (left.start == t) return FALSE;  // a node is there already
    const double at = ValueAt(left, t);
    if (left.curve != MP_CURVE_JUMP && t < left.End()) {
        // Split: both parts meet at the new node.
        EnvelopeSegment second = left;
        second.start = t;
        second.length = left.End() - t;
        second.startValue = at;
        left.length = t - left.start;
        left.endValue = at;
        v.insert(v.begin() + i + 1, second);
        return TRUE;
    }
    if (left.curve == MP_CURVE_JUMP) {
        // The held value runs on as a line to the node.
        left.curve = MP_CURVE_LINEAR;
        left.length = t - left.start;
        left.endValue = at;
        return TRUE;
    }
    EnvelopeSegment bridge;
    bridge.start = left.End();
    bridge.length = t - bridge.start;
    bridge.startValue = bridge.endValue = at;
    bridge.curve = MP_CURVE_LINEAR;
    v.insert(v.begin() + i + 1, bridge);
    return TRUE;
}

BOOL InsertEnvelopeNodePairs(std::vector<EnvelopeSegment>* segments, const std::vector<std::pair<LONGLONG, LONGLONG>>& pairs) {
    BOOL changed = FALSE;
    for (const auto& [first, second] : pairs)
        for (LONGLONG t : {first, second})
            if (InsertEnvelopeNode(segments, t, 0.0)) changed = TRUE;
    return changed;
}

std::vector<EnvelopeNode> EnvelopeNodes(const std::vector<EnvelopeSegment>& segments) {
    std::vector<EnvelopeNode> nodes;
    for (size_t i = 0; i < segments.size(); ++i) {
        const EnvelopeSegment& s = segments[i];
        nodes.push_back({s.start, s.startValue, LONG(i), FALSE});
        if (s.curve == MP_CURVE_JUMP || s.length <= 0) continue;
        if (i + 1 < segments.size() && segments[i + 1].start == s.End()) continue;
        nodes.push_back({s.End(), s.endValue, LONG(i), TRUE});
    }
    return nodes;
}

LONGLONG EarliestEditedNodeTime(LONGLONG previous, bool previousHasEvent, bool seconds, LONGLONG oneSample) {
    if (!previousHasEvent) return previous;
    if (seconds) return previous > INT64_MAX - std::max<LONGLONG>(1, oneSample) ? INT64_MAX : previous + std::max<LONGLONG>(1, oneSample);
    return LONGLONG(CXTime(nullptr, previous).GetRoundedTicks()) * xtime::kFixedPerTick;
}

namespace {

// The node moved to (t, value) with t held to lo .. hi; the time it went to.
LONGLONG MoveNodeWithin(std::vector<EnvelopeSegment>& v, const EnvelopeNode& node, LONGLONG t, double value,
                        LONGLONG lo, LONGLONG hi) {
    value = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    t = std::clamp(t, lo, hi);
    EnvelopeSegment& s = v[size_t(node.segment)];
    if (node.isEnd) {
        s.length = std::max<LONGLONG>(0, t - s.start);
        s.endValue = value;
        return t;
    }
    const LONGLONG oldStart = s.start, end = s.End();
    if (node.segment > 0) {
        EnvelopeSegment& before = v[size_t(node.segment) - 1];
        if (before.curve != MP_CURVE_JUMP && before.End() == oldStart) {
            before.length = std::max<LONGLONG>(0, t - before.start);
            before.endValue = value;
        }
    }
    s.start = t;
    s.startValue = value;
    if (s.curve == MP_CURVE_JUMP) s.endValue = value;
    // A line of length 0 has no end node (EnvelopeNodes): it moves whole, and never grows an end
    // that the nodes after it, held only by the nodes, could be moved past.
    else if (s.length > 0) s.length = std::max<LONGLONG>(0, end - t);
    return t;
}

// The nodes at the places (ascending, all inside nodes) moved to their times and values in
// turn, each held between its neighbours as they stand when it moves. The node list is read once:
// a per-node reading made a drag of many nodes quadratic.
void MoveNodesInTurn(std::vector<EnvelopeSegment>& v, const std::vector<EnvelopeNode>& nodes,
                     std::vector<size_t> moving, const std::vector<LONGLONG>& to, const std::vector<double>& values,
                     bool leadingFirst) {
    std::vector<LONGLONG> times(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) times[k] = nodes[k].time;
    if (leadingFirst) std::reverse(moving.begin(), moving.end());
    for (size_t k : moving) {
        if (nodes[k].segment < 0 || size_t(nodes[k].segment) >= v.size()) continue;
        const LONGLONG lo = k > 0 ? times[k - 1] : 0, hi = k + 1 < nodes.size() ? times[k + 1] : INT64_MAX;
        times[k] = MoveNodeWithin(v, nodes[k], to[k], values[k], lo, hi);
    }
}

}  // namespace

void MoveEnvelopeNode(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node, LONGLONG t, double value) {
    std::vector<EnvelopeSegment>& v = *segments;
    if (node.segment < 0 || size_t(node.segment) >= v.size()) return;
    // Between the neighbouring nodes' times.
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(v);
    LONGLONG lo = 0, hi = INT64_MAX;
    for (size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k].segment == node.segment && nodes[k].isEnd == node.isEnd) {
            if (k > 0) lo = nodes[k - 1].time;
            if (k + 1 < nodes.size()) hi = nodes[k + 1].time;
        }
    MoveNodeWithin(v, node, t, value, lo, hi);
}

void MoveEnvelopeNodes(std::vector<EnvelopeSegment>* segments, const std::set<size_t>& which, LONGLONG dt, double dv) {
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(*segments);
    std::vector<size_t> moving;
    for (size_t k : which)
        if (k < nodes.size()) moving.push_back(k);
    if (moving.empty()) return;
    if (!std::isfinite(dv)) dv = 0.0;
    LONGLONG lo = INT64_MIN, hi = INT64_MAX;
    double top = 0.0, bottom = 1.0;
    for (size_t k : moving) {
        const EnvelopeNode& n = nodes[k];
        if (k == 0) lo = std::max(lo, -n.time);
        else if (!which.count(k - 1)) lo = std::max(lo, nodes[k - 1].time - n.time);
        if (k + 1 < nodes.size() && !which.count(k + 1)) hi = std::min(hi, nodes[k + 1].time - n.time);
        top = std::max(top, n.value);
        bottom = std::min(bottom, n.value);
    }
    dt = std::clamp(dt, std::min<LONGLONG>(lo, 0), std::max<LONGLONG>(hi, 0));
    dv = std::clamp(dv, -bottom, 1.0 - top);
    std::vector<LONGLONG> to(nodes.size());
    std::vector<double> values(nodes.size());
    for (size_t k : moving) to[k] = nodes[k].time + dt, values[k] = nodes[k].value + dv;
    // The node leading the way moves first, so that the ones behind it are not held by it.
    MoveNodesInTurn(*segments, nodes, std::move(moving), to, values, dt > 0);
}

void StretchEnvelopeNodes(std::vector<EnvelopeSegment>* segments, const std::set<size_t>& which, LONGLONG pressTime,
                          LONGLONG dt) {
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(*segments);
    std::vector<size_t> moving;
    for (size_t k : which)
        if (k < nodes.size()) moving.push_back(k);
    if (moving.empty()) return;
    const LONGLONG earliest = nodes[moving.front()].time, latest = nodes[moving.back()].time;
    std::vector<LONGLONG> to(nodes.size());
    std::vector<double> values(nodes.size());
    for (size_t k : moving) {
        const LONGLONG t = nodes[k].time;
        values[k] = nodes[k].value;
        // One node, or all at one time, moves whole: there is nothing to stretch.
        double factor = 1.0;
        if (latest > earliest) {
            if (pressTime < t) factor = latest > pressTime ? double(latest - t) / double(latest - pressTime) : 1.0;
            else factor = pressTime > earliest ? double(t - earliest) / double(pressTime - earliest) : 1.0;
        }
        to[k] = std::max<LONGLONG>(0, t + LONGLONG(std::trunc(double(dt) * std::clamp(factor, 0.0, 1.0))));
    }
    // The nodes moving furthest ahead go first, so that none is held by one that has yet to move.
    MoveNodesInTurn(*segments, nodes, std::move(moving), to, values, dt > 0);
}

namespace {

// A start node where the segment before ends, both lines meeting there.
bool IsJoint(const std::vector<EnvelopeSegment>& v, LONG i) {
    return i > 0 && size_t(i) < v.size() && v[size_t(i) - 1].curve != MP_CURVE_JUMP && v[size_t(i) - 1].length > 0 &&
           v[size_t(i) - 1].End() == v[size_t(i)].start;
}

void HoldValue(EnvelopeSegment* s, LONGLONG at, double value) {
    s->start = at;
    s->length = 0;
    s->curve = MP_CURVE_JUMP;
    s->startValue = s->endValue = value;
}

}  // namespace

BOOL DeleteEnvelopeNode(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node) {
    std::vector<EnvelopeSegment>& v = *segments;
    const LONG i = node.segment;
    if (i < 0 || size_t(i) >= v.size()) return FALSE;
    EnvelopeSegment& s = v[size_t(i)];
    if (node.isEnd) {
        // An end node: its segment goes when a joint starts it, else it holds its start value.
        if (IsJoint(v, i)) v.erase(v.begin() + i);
        else HoldValue(&s, s.start, s.startValue);
        return TRUE;
    }
    if (s.curve == MP_CURVE_JUMP || s.length <= 0) {
        v.erase(v.begin() + i);
        return TRUE;
    }
    if (IsJoint(v, i)) {
        // The segment before reaches over the one that goes.
        EnvelopeSegment& before = v[size_t(i) - 1];
        before.length += s.length;
        before.endValue = s.endValue;
        v.erase(v.begin() + i);
        return TRUE;
    }
    // A lone start: the segment goes when a joint ends it, else it holds its end value.
    if (IsJoint(v, i + 1)) v.erase(v.begin() + i);
    else HoldValue(&s, s.End(), s.endValue);
    return TRUE;
}

BOOL SetEnvelopeSegmentKind(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node, LONG curve) {
    std::vector<EnvelopeSegment>& v = *segments;
    const LONG i = node.segment;
    if (i < 0 || size_t(i) >= v.size()) return FALSE;
    EnvelopeSegment& s = v[size_t(i)];
    if (!node.isEnd && s.curve != MP_CURVE_JUMP) {
        if (s.curve == curve) return FALSE;
        if (curve != MP_CURVE_JUMP) {
            s.curve = curve;
            return TRUE;
        }
        // Held: the value at the left node runs to the right one, and both nodes stay.
        const bool leftJoint = IsJoint(v, i), rightJoint = IsJoint(v, i + 1);
        if (leftJoint && rightJoint) {
            v.erase(v.begin() + i);
        } else if (leftJoint) {
            HoldValue(&s, s.End(), s.endValue);
        } else if (rightJoint) {
            HoldValue(&s, s.start, s.startValue);
        } else {
            EnvelopeSegment end = s;
            HoldValue(&end, s.End(), s.endValue);
            HoldValue(&s, s.start, s.startValue);
            v.insert(v.begin() + i + 1, end);
        }
        return TRUE;
    }
    // From a held value or an end: a new segment to the next node, when there is one.
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(v);
    for (size_t k = 0; k + 1 < nodes.size(); ++k) {
        if (nodes[k].segment != node.segment || nodes[k].isEnd != node.isEnd) continue;
        const EnvelopeNode& next = nodes[k + 1];
        if (curve == MP_CURVE_JUMP) return FALSE;
        if (!node.isEnd) {
            // A held value becomes a line of the kind to the next node.
            s.curve = curve;
            s.length = next.time - s.start;
            s.endValue = next.value;
            return s.length > 0 ? TRUE : FALSE;
        }
        EnvelopeSegment bridge;
        bridge.start = node.time;
        bridge.length = next.time - node.time;
        bridge.startValue = node.value;
        bridge.endValue = next.value;
        bridge.curve = curve;
        if (bridge.length <= 0) return FALSE;
        v.insert(v.begin() + i + 1, bridge);
        return TRUE;
    }
    return FALSE;
}
