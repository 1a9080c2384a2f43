// The clip pane's envelope node cache over envelopes of 10^3, 10^4 and 10^5 segments (lines,
// slow curves and sines in turn), the whole envelope fitted into a lane 1600 pixels wide: building
// the nodes, drawing every span into a memory bitmap, and 64 hit tests across the lane, each
// beside a plain loop over the same segments in the same run ("ratio" the work over the loop;
// the hit test's goal is at most 16.7 ms, one frame at 60 Hz, at 10^4). And a drag step of 1,000
// selected nodes among 10,000 beside a copy of the segments (goal: one frame, 16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "app/views/clips/EnvelopeSegments.h"
#include "app/views/clips/ShapeCache.h"
#include "bench/BenchGoal.h"
#include "platform/gdi/Gdi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONG kWidth = 1600, kHeight = 100;
constexpr LONGLONG kSegmentTicks = 480LL * 65536;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<EnvelopeSegment> Envelope(size_t n) {
    static const LONG kinds[] = {2, 4, 16};
    std::vector<EnvelopeSegment> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i].start = LONGLONG(i) * kSegmentTicks;
        v[i].length = kSegmentTicks;
        v[i].startValue = double(i % 7) / 7.0;
        v[i].endValue = double((i + 1) % 7) / 7.0;
        v[i].curve = kinds[i % 3];
    }
    return v;
}

// The whole envelope across the lane; 44.1 kHz at 120 beats a minute (22050 samples a beat).
struct FitAxis final : IShapeAxis {
    LONGLONG ticksPerPixel = 1;
    LONGLONG ShapeTimeToSamples(LONGLONG t) override { return t / 65536 * 22050 / 480; }
    LONG ShapeTimeToX(LONGLONG t) override { return LONG(t / ticksPerPixel); }
    LONGLONG ShapeXToTime(LONG x) override { return LONGLONG(x) * ticksPerPixel; }
};

// The reference: one pass over the segments that reads every field.
double PlainLoop(const std::vector<EnvelopeSegment>& v) {
    double sum = 0;
    for (const EnvelopeSegment& s : v) sum += double(s.start + s.length) + s.startValue + s.endValue + s.curve;
    return sum;
}

void Reference(benchmark::State& state, double work, double plain) {
    state.counters["work_ms"] = work / double(state.iterations()) * 1e3;
    state.counters["loop_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["ratio"] = plain > 0 ? work / plain : 0;
}

void BM_ShapeCacheBuild(benchmark::State& state) {
    const std::vector<EnvelopeSegment> v = Envelope(size_t(state.range(0)));
    FitAxis axis;
    CShapeCache cache;
    double work = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        cache.Build(v, axis, 0.5);
        benchmark::DoNotOptimize(cache.Nodes().data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(PlainLoop(v));
        plain += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    Reference(state, work, plain);
}

void BM_ShapeCacheDraw(benchmark::State& state) {
    const std::vector<EnvelopeSegment> v = Envelope(size_t(state.range(0)));
    FitAxis axis;
    axis.ticksPerPixel = std::max<LONGLONG>(1, LONGLONG(v.size()) * kSegmentTicks / kWidth);
    CShapeCache cache;
    cache.Build(v, axis, 0.5);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const RECT lane{0, 0, kWidth, kHeight};
    std::vector<POINT> points;
    double work = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (size_t k = 0; k + 1 < cache.Nodes().size(); ++k) {
            cache.SpanPoints(k, axis, lane, 0, kWidth, &points);
            if (points.size() >= 2) Polyline(dc, points.data(), int(points.size()));
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(PlainLoop(v));
        plain += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    Reference(state, work, plain);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteObject(pen);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

void BM_ShapeCacheHitTest(benchmark::State& state) {
    const std::vector<EnvelopeSegment> v = Envelope(size_t(state.range(0)));
    FitAxis axis;
    axis.ticksPerPixel = std::max<LONGLONG>(1, LONGLONG(v.size()) * kSegmentTicks / kWidth);
    CShapeCache cache;
    cache.Build(v, axis, 0.5);
    const RECT lane{0, 0, kWidth, kHeight};
    double work = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (LONG i = 0; i < 64; ++i) {
            size_t hit = 0, other = 0;
            benchmark::DoNotOptimize(cache.HitTest(i * kWidth / 64, (i * 37) % kHeight, axis, lane, &hit, &other));
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(PlainLoop(v));
        plain += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    Reference(state, work, plain);
    const double perHitMs = work / double(state.iterations()) / 64 * 1e3;
    state.counters["hit_ms"] = perHitMs;
    state.counters["goal_ms"] = 16.7;
    benchgoal::Met(state, perHitMs <= 16.7);
}

void BM_MoveSelection(benchmark::State& state) {
    // 10,000 nodes (jump segments, a node each); every tenth selected.
    std::vector<EnvelopeSegment> v = Envelope(10000);
    for (EnvelopeSegment& s : v) s.curve = 1, s.length = 0;
    const size_t nodes = EnvelopeNodes(v).size();
    std::set<size_t> selected;
    for (size_t k = 0; k < nodes; k += nodes / 1000) selected.insert(k);
    double work = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::vector<EnvelopeSegment> moved = v;
        MoveEnvelopeNodes(&moved, selected, 65536 * 3, 0.01);
        benchmark::DoNotOptimize(moved.data());
        const auto t1 = Clock::now();
        std::vector<EnvelopeSegment> copy = v;
        benchmark::DoNotOptimize(copy.data());
        plain += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    Reference(state, work, plain);
    state.counters["nodes"] = double(nodes);
    state.counters["selected"] = double(selected.size());
    // A drag step is one frame's work at most.
    const double stepMs = work / double(state.iterations()) * 1e3;
    state.counters["goal_ms"] = 16.7;
    benchgoal::Met(state, stepMs <= 16.7);
}

}  // namespace

BENCHMARK(BM_ShapeCacheBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeCacheDraw)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeCacheHitTest)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveSelection)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
