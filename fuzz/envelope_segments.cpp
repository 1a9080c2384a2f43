// The clip pane's envelope node edits over any envelope: time-ordered segments of any lengths,
// values and kinds (values not numbers included), then inserts, moves (of one node and of several, and stretches), deletions and kind changes
// at any times and values. Nothing may crash, and the segments stay as a stream keeps them: in time
// order without overlaps, lengths not negative, values inside 0..1. Between edits the node cache
// is built over them (nodes in time order between two boundaries), hit-tested and drawn at any
// point, and nodes of it moved anywhere (values not numbers included) are written back into
// segments that are in time order, of no negative length, with values inside 0..1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "app/views/clips/EnvelopeSegments.h"
#include "app/views/clips/ShapeCache.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckOrdered(const std::vector<EnvelopeSegment>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
        Check(v[i].length >= 0 && v[i].start >= 0);
        Check(std::isfinite(v[i].startValue) && v[i].startValue >= 0.0 && v[i].startValue <= 1.0);
        Check(std::isfinite(v[i].endValue) && v[i].endValue >= 0.0 && v[i].endValue <= 1.0);
        if (i > 0) Check(v[i].start >= v[i - 1].End());
    }
}

struct FuzzAxis final : IShapeAxis {
    LONGLONG ShapeTimeToSamples(LONGLONG t) override { return t * 3; }
    LONG ShapeTimeToX(LONGLONG t) override { return LONG(t / 64); }
    LONGLONG ShapeXToTime(LONG x) override { return LONGLONG(x) * 64; }
};

void CheckCache(const std::vector<EnvelopeSegment>& v, FuzzReader& in) {
    FuzzAxis axis;
    ShapeCacheSettings settings;
    settings.hitTestBorder = in.Take<int32_t>();
    settings.horizontalSnap = in.Take<uint16_t>();
    settings.verticalSnap = double(in.Take<uint8_t>()) / 255.0;
    CShapeCache cache(settings);
    ShapeDisplay display;
    const uint8_t flags = in.Take<uint8_t>();
    display.faderScaled = flags & 1;
    display.inverted = flags >> 1 & 1;
    cache.SetDisplay(display);
    cache.Build(v, axis, in.Take<double>());
    const std::vector<CShapeCacheItem>& n = cache.Nodes();
    Check(!n.empty() && n.front().kind == kShapeBoundary && n.back().kind == kShapeBoundary);
    for (size_t k = 1; k < n.size(); ++k) Check(n[k - 1].samples <= n[k].samples);
    const RECT lane{0, 0, 500, 1 + LONG(in.Take<uint8_t>())};
    size_t hit = 0, other = 0;
    const int r = cache.HitTest(in.Take<int16_t>(), in.Take<int16_t>(), axis, lane, &hit, &other);
    Check(r >= 0 && r <= 3 && (r == 0) == (hit == CShapeCache::npos));
    std::vector<POINT> points;
    for (size_t k = 0; k < n.size(); ++k) {
        cache.SpanPoints(k, axis, lane, 0, 500, &points);
        for (const POINT& p : points) Check(p.y >= lane.top && p.y < lane.bottom);
    }
    for (size_t k = 0; k < n.size() && in.n > 0; ++k) {
        if (in.Take<uint8_t>() & 1) continue;
        cache.Nodes()[k].selected = TRUE;
        cache.Nodes()[k].time = in.Take<int32_t>();
        cache.Nodes()[k].value = in.Take<double>();
    }
    std::vector<EnvelopeSegment> out;
    if (!cache.WriteBack(&out)) return;
    Check(out.size() == v.size());
    for (size_t i = 0; i < out.size(); ++i) {
        Check(out[i].length >= 0 && out[i].start >= 0);
        Check(std::isfinite(out[i].startValue) && out[i].startValue >= 0.0 && out[i].startValue <= 1.0);
        Check(std::isfinite(out[i].endValue) && out[i].endValue >= 0.0 && out[i].endValue <= 1.0);
        if (i > 0) Check(out[i].start >= out[i - 1].start);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LONG kCurves[] = {1, 2, 4, 8, 16, 0, -3};
    FuzzReader in{data, size};
    std::vector<EnvelopeSegment> v;
    // Segments as a stream holds them: each from where the one before ends or later.
    LONGLONG at = 0;
    const size_t count = in.Take<uint8_t>() % 32;
    for (size_t i = 0; i < count; ++i) {
        EnvelopeSegment s;
        at += in.Take<uint16_t>();
        s.start = at;
        s.curve = kCurves[in.Take<uint8_t>() % 7];
        s.length = s.curve == 1 ? 0 : in.Take<uint16_t>();
        s.startValue = std::fmod(std::fabs(double(in.Take<uint16_t>())) / 1000.0, 1.0);
        s.endValue = s.curve == 1 ? s.startValue : std::fmod(double(in.Take<uint16_t>()) / 1000.0, 1.0);
        at = s.End();
        v.push_back(s);
    }
    CheckOrdered(v);
    while (in.n > 0) {
        const uint8_t op = in.Take<uint8_t>() % 6;
        const LONGLONG t = LONGLONG(in.Take<int32_t>());
        const double value = in.Take<double>();
        const std::vector<EnvelopeNode> nodes = EnvelopeNodes(v);
        const size_t k = nodes.empty() ? 0 : size_t(uint32_t(t)) % nodes.size();
        switch (op) {
        case 0:
            InsertEnvelopeNode(&v, t, value);
            break;
        case 1:
            if (!nodes.empty()) MoveEnvelopeNode(&v, nodes[k], t < 0 ? 0 : t, value);
            break;
        case 2:
            if (!nodes.empty()) DeleteEnvelopeNode(&v, nodes[k]);
            break;
        case 3: {
            // A few nodes moved together, chosen by the bits of the value's bytes.
            std::set<size_t> which;
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (size_t b = 0; b < 64 && b < nodes.size() + 2; ++b)
                if (bits >> b & 1) which.insert(b);
            if (bits >> 63) StretchEnvelopeNodes(&v, which, LONGLONG(bits >> 32 & 0xFFFF), t);
            else MoveEnvelopeNodes(&v, which, t, double(int8_t(bits >> 56)) / 64.0);
            break;
        }
        case 4:
            CheckCache(v, in);
            break;
        default:
            if (!nodes.empty()) SetEnvelopeSegmentKind(&v, nodes[k], kCurves[size_t(uint32_t(t) >> 8) % 4]);
            break;
        }
        CheckOrdered(v);
    }
    return 0;
}
