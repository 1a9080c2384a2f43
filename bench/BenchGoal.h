// A benchmark's figure beside its reference from the same run: the ratio, the goal, and "goal met"
// or "goal missed" as the label. Never a failure: a busy machine must not fail a run.
#pragma once

#include <benchmark/benchmark.h>

namespace benchgoal {

inline void Report(benchmark::State& state, double ratio, double goal) {
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    state.SetLabel(ratio >= goal ? "goal met" : "goal missed");
}

}  // namespace benchgoal
