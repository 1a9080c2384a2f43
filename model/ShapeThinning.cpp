#include "model/ShapeThinning.h"

#include <algorithm>
#include <cmath>

#include "foundation/CurveTypes.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/XTime.h"

namespace shapethin {
namespace {

constexpr double kSampleStep = 0.005;
constexpr double kSnapMargin = 0.00045;
constexpr double kToleranceNumerator = 0.02;
constexpr double kToleranceAtZero = 0.01;
constexpr double kHoldThreshold = 0.01;
constexpr double kRampLength = 0.005;

// A node in seconds: the stream's own form is rewritten once the whole range is done.
struct Node {
    double start = 0.0;
    double duration = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
    LONG curve = MP_CURVE_JUMP;

    bool IsJump() const { return curve == MP_CURVE_JUMP; }
    bool PointLike() const { return IsJump() || duration == 0.0; }
    double End() const { return IsJump() ? start : start + duration; }
    double EndLevel() const { return IsJump() ? v0 : v1; }
    // Curve 1 carries no duration.
    void SetCurve(LONG c) {
        curve = c;
        if (c == MP_CURVE_JUMP) duration = 0.0;
    }
};

LONG CollectNodePoints(const std::vector<Node>& nodes, LONG c, LONG m, std::vector<Point>* points) {
    points->clear();
    const double t0 = nodes[c].End();
    points->push_back({0.0, nodes[c].EndLevel()});
    for (LONG i = c + 1; i < c + m; ++i) {
        points->push_back({nodes[i].start - t0, nodes[i].v0});
        if (!nodes[i].PointLike()) return i - c;
    }
    return m;
}

double Candidate(LONG curve, double t, double length, double a, double b) {
    double v = 0.0;
    EvaluateCurve(&v, t, curve, 0.0, length, a, b);
    return v;
}

}  // namespace

LONG FitShapeCurve(const std::vector<Point>& points, LONG* k) {
    LONG r = 1;
    if (*k <= 0) return 1;
    while (*k >= 2) {
        const LONG n = *k;
        const double length = points[n - 1].x, a = points[0].y, b = points[n - 1].y;
        LONG j = 0;
        double step = kSampleStep;
        if (points[1].x < kSampleStep) {
            j = 1;
            step = points[1].x;
        }
        double t = step, w = step / kSampleStep;
        double e2 = 0.0, e4 = 0.0, e8 = 0.0;
        bool retry = false;
        for (;;) {
            const double target = points[j].y;
            const double d2 = target - Candidate(MP_CURVE_LINEAR, t, length, a, b);
            const double d4 = target - Candidate(MP_CURVE_SQUARE, t, length, a, b);
            const double d8 = target - Candidate(MP_CURVE_INVSQUARE, t, length, a, b);
            e2 += d2 * d2 * w;
            e4 += d4 * d4 * w;
            e8 += d8 * d8 * w;
            const double tolerance = t == 0.0 ? kToleranceAtZero : kToleranceNumerator / t;
            if (e2 > tolerance && e4 > tolerance && e8 > tolerance) {
                *k = std::min(j + 1, n - 1);
                retry = true;
                break;
            }
            if (j == n - 1) break;
            const double d = points[j + 1].x - t;
            if (d <= kSampleStep + kSnapMargin) {
                ++j;
                step = d;
            } else {
                step = kSampleStep;
            }
            w = step / kSampleStep;
            t += step;
        }
        if (retry) continue;
        r = MP_CURVE_LINEAR;
        if (e2 > e4) r = e8 <= e4 ? MP_CURVE_INVSQUARE : MP_CURVE_SQUARE;
        else if (e2 > e8) r = MP_CURVE_INVSQUARE;
        return r;
    }
    return 1;
}

namespace {

void Thin(std::vector<Node>* nodesIn, LONG s, LONG n) {
    std::vector<Node>& nodes = *nodesIn;
    std::vector<Point> points;
    points.reserve(500);
    LONG cur = s, next = s + 1, remaining = n;
    // Every pass either moves cur on or turns its jump into a segment; the bound only guards
    // against a range whose times are not numbers.
    for (LONG guard = 4 * n + 8; cur < s + n - 1 && guard > 0; --guard) {
        LONG k = CollectNodePoints(nodes, cur, remaining, &points);
        LONG r = FitShapeCurve(points, &k);
        LONG lastIndex = cur + std::max<LONG>(k - 1, 1);
        const double tLast = nodes[lastIndex].start;
        const double vLast = nodes[lastIndex].v0;
        if (k == 1) {
            const double gap = nodes[lastIndex].start - nodes[cur].End();
            if (!nodes[cur].IsJump()) {
                Node jump = nodes[cur];
                jump.start = nodes[cur].End();
                jump.v0 = jump.v1 = nodes[cur].EndLevel();
                jump.SetCurve(MP_CURVE_JUMP);
                nodes.insert(nodes.begin() + cur + 1, jump);
                ++cur;
                ++next;
                ++n;
                ++lastIndex;
            }
            if (gap >= kHoldThreshold) {
                Node& first = nodes[cur];
                first.SetCurve(MP_CURVE_LINEAR);
                first.duration = gap - kRampLength;
                first.v1 = first.v0;
            }
            k = 2;
            r = MP_CURVE_LINEAR;
        }
        LONG node = cur;
        if (!nodes[cur].IsJump()) {
            const Node first = nodes[cur];
            if (nodes[next].IsJump()) {
                nodes[next].start = first.End();
                nodes[next].v0 = first.EndLevel();
            } else {
                Node copy = first;
                copy.start = first.End();
                copy.v0 = first.EndLevel();
                nodes.insert(nodes.begin() + next, copy);
                r = MP_CURVE_LINEAR;
            }
            node = next;
            ++cur;
            ++next;
            --remaining;
            --k;
        }
        nodes[node].SetCurve(r);
        nodes[node].duration = tLast - nodes[node].start;
        nodes[node].v1 = vLast;
        if (k > 1) {
            nodes.erase(nodes.begin() + next, nodes.begin() + next + (k - 1));
            n -= k - 1;
            remaining -= k - 1;
        }
    }
}

}  // namespace
}  // namespace shapethin

namespace {

using shapethin::Node;

// The nodes of [first, first + count) in seconds; false when one is no envelope node.
bool ReadNodes(CStream* stream, LONG first, LONG count, ITimeConvert** conv, std::vector<Node>* out) {
    out->clear();
    for (LONG i = first; i < first + count; ++i) {
        LONGLONG abs = 0;
        const CShapeEvent* shape = stream->GetEventAt(i, &abs)->GetShapeEvent();
        if (!shape) return false;
        if (!*conv) *conv = shape->GetStart().PeekConverter();
        CXTime end;
        shape->GetEnd(&end);
        Node node;
        node.start = CXTime(*conv, abs).GetSeconds();
        node.duration = std::max(0.0, end.GetSeconds() - shape->GetStart().GetSeconds());
        node.v0 = shape->GetStartValue();
        node.v1 = shape->GetEndValue();
        node.curve = shape->GetCurve();
        out->push_back(node);
    }
    return true;
}

LONGLONG FixedAt(ITimeConvert* conv, double seconds) {
    CXTime t;
    t.InitSeconds(conv, seconds);
    return t.GetFixedTicks();
}

// The range [first, first + count) replaced by the nodes, each at its absolute time.
HRESULT WriteNodes(CStream* stream, LONG first, LONG count, ITimeConvert* conv, const std::vector<Node>& nodes) {
    std::vector<CEvent> events;
    events.reserve(nodes.size());
    for (const Node& node : nodes) {
        CShapeEvent* shape = CShapeEvent::Create(conv);
        if (!shape) return E_OUTOFMEMORY;
        const LONGLONG start = FixedAt(conv, node.start);
        shape->SetCurve(node.curve);
        shape->SetStart(CXTime(conv, start));
        if (!node.IsJump()) {
            const CXTime length(conv, std::max<LONGLONG>(0, FixedAt(conv, node.start + node.duration) - start));
            shape->SetLength(&length);
        }
        shape->SetStartValue(node.v0);
        shape->SetEndValue(node.IsJump() ? node.v0 : node.v1);
        CEvent e;
        const BOOL made = e.InitAsShape(shape);
        CShapeEvent::SafeDelete(shape);
        if (!made) return E_OUTOFMEMORY;
        e.SetTime(CXTime(conv, start));
        events.push_back(e);
    }
    stream->RemoveEvents(first, count);
    for (size_t i = 0; i < events.size(); ++i) {
        const HRESULT hr = stream->AddEvent(first + static_cast<LONG>(i), &events[i], 0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT ThinShapeNodes(CStream* stream, LONG first, LONG count) {
    if (count < 0) return E_INVALIDARG;
    if (count < 2) return S_OK;
    if (!stream || first < 0 || first + count > stream->GetEventCount()) return E_INVALIDARG;
    ITimeConvert* conv = nullptr;
    std::vector<Node> nodes;
    if (!ReadNodes(stream, first, count, &conv, &nodes)) return E_INVALIDARG;
    shapethin::Thin(&nodes, 0, count);
    return WriteNodes(stream, first, count, conv, nodes);
}

HRESULT RampJumpNodes(CStream* stream, LONG from, LONG count) {
    if (!stream || count < 0) return E_INVALIDARG;
    const LONG b = std::max<LONG>(from - 1, 0);
    const LONG end = std::min(b + count, stream->GetEventCount());
    if (end - b < 2) return S_OK;
    ITimeConvert* conv = nullptr;
    std::vector<Node> nodes;
    if (!ReadNodes(stream, b, end - b, &conv, &nodes)) return E_INVALIDARG;
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (!nodes[i].IsJump()) continue;
        nodes[i].curve = MP_CURVE_LINEAR;
        nodes[i].duration = nodes[i + 1].start - nodes[i].start;
        nodes[i].v1 = nodes[i + 1].v0;
    }
    return WriteNodes(stream, b, end - b, conv, nodes);
}
