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

double Candidate(LONG curve, double t, double length, double a, double b) {
    double v = 0.0;
    EvaluateCurve(&v, t, curve, 0.0, length, a, b);
    return v;
}

// points[i] for i up to the run length.
template <class Points>
LONG Fit(const Points& points, LONG* k) {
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

}  // namespace

LONG FitShapeCurve(const std::vector<Point>& points, LONG* k) { return Fit(points, k); }

namespace {

// The nodes from the current one on, with room before it: the finished ones leave at the front,
// and a removal after the current node moves that one node forward rather than the rest back.
class Work {
public:
    explicit Work(std::vector<Node>* nodes) : m_nodes(nodes) {
        m_in.reserve(nodes->size() + kRoom);
        m_in.resize(kRoom);
        m_in.insert(m_in.end(), nodes->begin(), nodes->end());
        m_out.reserve(nodes->size());
    }
    ~Work() { *m_nodes = std::move(m_out); }
    // Relative to the current node.
    Node& operator[](LONG i) { return m_in[m_pos + static_cast<size_t>(i)]; }
    LONG Left() const { return static_cast<LONG>(m_in.size() - m_pos); }
    void Advance() {
        m_out.push_back(m_in[m_pos]);
        ++m_pos;
    }
    // The node after the current one; an Advance follows every insertion.
    void InsertAfterCurrent(const Node& node) {
        if (m_pos == 0) {
            m_in.insert(m_in.begin(), kRoom, Node());
            m_pos += kRoom;
            m_scanned = m_in.size() + 1;
        }
        --m_pos;
        m_in[m_pos] = m_in[m_pos + 1];
        m_in[m_pos + 1] = node;
    }
    void RemoveAfterCurrent(LONG count) {
        const size_t c = static_cast<size_t>(count);
        m_in[m_pos + c] = m_in[m_pos];
        m_pos += c;
    }
    // The first node after the current one that is not point-like, relative (Left() when none).
    // Only the current node and the one after it change between two calls, so a run scanned
    // before is not scanned again.
    LONG FirstSegmentAfterCurrent() {
        if (m_scanned > m_in.size() || m_scanned < m_pos + 2) {
            m_scanned = m_pos + 1;
            while (m_scanned < m_in.size() && m_in[m_scanned].PointLike()) ++m_scanned;
        } else if (!m_in[m_pos + 1].PointLike()) {
            return 1;
        }
        return static_cast<LONG>(m_scanned - m_pos);
    }

private:
    static constexpr size_t kRoom = 2;
    std::vector<Node>* m_nodes;
    std::vector<Node> m_in, m_out;
    size_t m_pos = kRoom;
    size_t m_scanned = static_cast<size_t>(-1);
};

// The run's points read from the nodes where they stand.
struct RunPoints {
    Work* work;
    double t0, first;
    Point operator[](LONG i) const {
        if (i == 0) return {0.0, first};
        const Node& n = (*work)[i];
        return {n.start - t0, n.v0};
    }
};

void Thin(std::vector<Node>* nodes) {
    Work w(nodes);
    LONG remaining = w.Left();
    // Every pass either moves the current node on or turns its jump into a segment; the bound
    // only guards against a range whose times are not numbers.
    for (LONG guard = 4 * remaining + 8; w.Left() > 1 && guard > 0; --guard) {
        // The run: the current node's end and the point-like nodes after it.
        const LONG segment = w.FirstSegmentAfterCurrent();
        LONG k = segment < remaining ? segment : remaining;
        const RunPoints points{&w, w[0].End(), w[0].EndLevel()};
        LONG r = Fit(points, &k);
        LONG lastAt = std::max<LONG>(k - 1, 1);
        const double tLast = w[lastAt].start;
        const double vLast = w[lastAt].v0;
        if (k == 1) {
            const double gap = w[lastAt].start - w[0].End();
            if (!w[0].IsJump()) {
                Node jump = w[0];
                jump.start = w[0].End();
                jump.v0 = jump.v1 = w[0].EndLevel();
                jump.SetCurve(MP_CURVE_JUMP);
                w.InsertAfterCurrent(jump);
                w.Advance();
            }
            if (gap >= kHoldThreshold) {
                Node& first = w[0];
                first.SetCurve(MP_CURVE_LINEAR);
                first.duration = gap - kRampLength;
                first.v1 = first.v0;
            }
            k = 2;
            r = MP_CURVE_LINEAR;
        }
        if (!w[0].IsJump()) {
            const Node first = w[0];
            if (w[1].IsJump()) {
                w[1].start = first.End();
                w[1].v0 = first.EndLevel();
            } else {
                Node copy = first;
                copy.start = first.End();
                copy.v0 = first.EndLevel();
                w.InsertAfterCurrent(copy);
                r = MP_CURVE_LINEAR;
            }
            w.Advance();
            --remaining;
            --k;
        }
        Node& node = w[0];
        node.SetCurve(r);
        node.duration = tLast - node.start;
        node.v1 = vLast;
        if (k > 1) {
            w.RemoveAfterCurrent(k - 1);
            remaining -= k - 1;
        }
    }
    while (w.Left() > 0) w.Advance();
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
    shapethin::Thin(&nodes);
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
