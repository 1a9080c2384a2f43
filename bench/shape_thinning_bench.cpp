// Thinning 60,000 envelope nodes, ten minutes of a controller recorded at 100 values a second
// (a slow wave with steps between, in the controller's 128 levels), against copying the same
// nodes into a stream in the same run ("ratio", to stay within 10x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/BenchGoal.h"
#include "foundation/CurveTypes.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/ShapeThinning.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

constexpr int kNodes = 60000;

std::vector<CEvent> RecordedNodes(ITimeConvert* conv) {
    std::vector<CEvent> out;
    out.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const double seconds = 0.01 * i;
        // A wave over twenty seconds, with a jump every seven seconds.
        double v = 0.5 + 0.4 * std::sin(seconds * 0.314) + ((i / 700) % 2 ? 0.05 : 0.0);
        v = std::round(v * 127.0) / 127.0;
        CXTime at;
        at.InitSeconds(conv, seconds);
        CShapeEvent* shape = CShapeEvent::Create(conv);
        shape->SetCurve(MP_CURVE_JUMP);
        shape->SetStart(CXTime(conv, at.GetFixedTicks()));
        shape->SetStartValue(v);
        shape->SetEndValue(v);
        CEvent e;
        e.InitAsShape(shape);
        CShapeEvent::SafeDelete(shape);
        e.SetTime(CXTime(conv, at.GetFixedTicks()));
        out.push_back(e);
    }
    return out;
}

void Fill(CStream* s, std::vector<CEvent>& nodes) {
    s->RemoveEvents(0, s->GetEventCount());
    for (CEvent& e : nodes) s->AppendEvent(e);
}

void BM_ThinSixtyThousandNodes(benchmark::State& state) {
    FakeClipProject p;
    CStream* thinned = p.NewClip();
    CStream* copied = p.NewClip();
    std::vector<CEvent> nodes = RecordedNodes(&p.conv);
    double thinning = 0.0, copying = 0.0;
    LONG left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(thinned, nodes);
        copied->RemoveEvents(0, copied->GetEventCount());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        ThinShapeNodes(thinned, 0, thinned->GetEventCount());
        const auto t1 = std::chrono::steady_clock::now();
        for (CEvent& e : nodes) copied->AppendEvent(e);
        const auto t2 = std::chrono::steady_clock::now();
        thinning += std::chrono::duration<double>(t1 - t0).count();
        copying += std::chrono::duration<double>(t2 - t1).count();
        left = thinned->GetEventCount();
    }
    state.counters["nodes_left"] = left;
    benchgoal::ReportAtMost(state, copying > 0.0 ? thinning / copying : 0.0, 10.0);
    while (!p.track.clips.empty()) CStream::Destroy(p.track.clips.back());
}

}  // namespace

BENCHMARK(BM_ThinSixtyThousandNodes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
