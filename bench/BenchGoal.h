// A benchmark's figure beside its reference from the same run: the ratio, the goal, and "goal met"
// or "goal missed" as the label, with the counter "met" (1 or 0) that scripts/bench-goals reads.
// Never a failure: a busy machine must not fail a run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

namespace benchgoal {

// Every goal ends here, so that each prints its label and its counter alike. `more`, when given,
// goes before the verdict in the label.
inline void Met(benchmark::State& state, bool met, const std::string& more = std::string()) {
    state.counters["met"] = met ? 1 : 0;
    state.SetLabel((more.empty() ? std::string() : more + ", ") + (met ? "goal met" : "goal missed"));
}

// A ratio of reference over work that is to reach `goal`.
inline void Report(benchmark::State& state, double ratio, double goal) {
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    Met(state, ratio >= goal);
}

// A ratio of work over reference that is to stay at or under `goal`.
inline void ReportAtMost(benchmark::State& state, double ratio, double goal, bool alsoMet = true) {
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    Met(state, ratio <= goal && alsoMet);
}

// A figure in ms (a frame, a step) that is to stay at or under goalMs.
inline void ReportMs(benchmark::State& state, double ms, double goalMs) {
    state.counters["goal_ms"] = goalMs;
    Met(state, ms <= goalMs);
}

// A frame of drawing beside a plain fill of the same pixels, both summed over the run's
// iterations: each per iteration in ms, their ratio, and the goal of one frame (goalMs) as the label.
inline void ReportFrame(benchmark::State& state, double frameSeconds, double fillSeconds, double goalMs) {
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["frame_ms"] = frameSeconds / n * 1e3;
    state.counters["fill_ms"] = fillSeconds / n * 1e3;
    state.counters["ratio"] = fillSeconds > 0 ? frameSeconds / fillSeconds : 0;
    state.counters["goal_ms"] = goalMs;
    Met(state, frameSeconds / n * 1e3 <= goalMs);
}

// A figure that is to stay within `goal` times its reference from the same run, both summed over
// the run's iterations: each per iteration in ms under its name, their ratio and the goal; "goal
// met" only when the ratio keeps to it and `alsoMet` holds (no allocation, nothing dropped).
inline void ReportWithin(benchmark::State& state, const char* name, double seconds, const char* refName,
                         double refSeconds, double goal, bool alsoMet = true) {
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    const double ratio = refSeconds > 0 ? seconds / refSeconds : 0;
    state.counters[name] = seconds / n * 1e3;
    state.counters[refName] = refSeconds / n * 1e3;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    Met(state, ratio <= goal && alsoMet);
}

// Seconds per copy of `floats` samples, the reference beside a render of the same buffer.
inline double MemcpySeconds(float* to, const float* from, size_t floats) {
    const int calls = 20000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(to, from, floats * sizeof(float));
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// A render of `block` frames per call at `rate`: its ns per frame and share of real time beside
// the copy's; the goal (where it applies) is to stay under `limit` of real time.
inline void ReportRealTimeShare(benchmark::State& state, double perCall, double memcpyPerCall, long block, double rate,
                                double limit, bool goalApplies) {
    const double nsPerFrame = perCall * 1e9 / double(block);
    state.counters["ns_per_frame"] = nsPerFrame;
    state.counters["memcpy_ns_per_frame"] = memcpyPerCall * 1e9 / double(block);
    const double share = nsPerFrame / (1e9 / rate);
    state.counters["real_time_share"] = share;
    state.counters["memcpy_ratio"] = perCall / memcpyPerCall;
    Report(state, limit / share, goalApplies ? 1.0 : 0.0);
}

}  // namespace benchgoal
