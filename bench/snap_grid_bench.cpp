// The snap grid's searches beside plain loops of the same run. "ratio" is the plain loop's time
// over the search's: the nearest of 100,000 snap points by the grid's binary search against a
// walk over all of them (goal: at least 100 times faster), and the zero-crossing search over a
// 4096-frame window whose only crossing lies at its far end against a plain scan of the window
// for a sign change (goal: no slower than a third of the scan's speed, ratio at least 0.33).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/SnapGrid.h"
#include "app/views/clips/ZeroCrossing.h"
#include "bench/BenchGoal.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Times spread over the points' range, the same for the search and the walk.
std::vector<LONGLONG> Queries(LONGLONG last, int n) {
    std::vector<LONGLONG> out;
    uint64_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(LONGLONG((x >> 11) % uint64_t(last)));
    }
    return out;
}

void BM_FindNearestSnapPoint(benchmark::State& state) {
    constexpr int kPoints = 100000;
    CSnapPointList list;
    for (int i = 0; i < kPoints; ++i) list.Add((LONGLONG(i) * 960 + (i * 37) % 480) << 16);
    list.Sort();
    const std::vector<LONGLONG> queries = Queries(list.GetAt(kPoints - 1), 256);
    double search = 0, walk = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (LONGLONG q : queries) benchmark::DoNotOptimize(list.FindNearest(q));
        const auto t1 = Clock::now();
        for (LONGLONG q : queries) {
            LONGLONG best = list.GetAt(0);
            for (LONG i = 1; i < kPoints; ++i)
                if (std::llabs(list.GetAt(i) - q) <= std::llabs(best - q)) best = list.GetAt(i);
            benchmark::DoNotOptimize(best);
        }
        const auto t2 = Clock::now();
        search += Seconds(t0, t1);
        walk += Seconds(t1, t2);
    }
    benchgoal::Report(state, search > 0 ? walk / search : 0, 100.0);
}
BENCHMARK(BM_FindNearestSnapPoint)->Unit(benchmark::kMillisecond);

void BM_SnapToZeroCrossing(benchmark::State& state) {
    constexpr LONG kFrames = 4096;
    std::vector<LONG> frames(kFrames, 1000);
    frames[kFrames - 1] = -1000;
    double search = 0, scan = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(NearestZeroCrossing(frames.data(), kFrames, 1, 0));
        const auto t1 = Clock::now();
        for (int k = 0; k < 64; ++k) {
            LONG found = -1;
            for (LONG i = 0; i + 1 < kFrames && found < 0; ++i)
                if ((frames[size_t(i)] > 0) != (frames[size_t(i + 1)] > 0)) found = i;
            benchmark::DoNotOptimize(found);
        }
        const auto t2 = Clock::now();
        search += Seconds(t0, t1);
        scan += Seconds(t1, t2);
    }
    benchgoal::Report(state, search > 0 ? scan / search : 0, 0.33);
}
BENCHMARK(BM_SnapToZeroCrossing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
