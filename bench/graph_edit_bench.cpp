// Graph edits while the render thread streams: the audio-graph benchmark's graph of 64 tracks
// (each with a main output and two sends into two project buses, an output bus, a renderer that
// keeps nothing) at 64 frames and 48 kHz, under render plans. The render thread runs its cycles
// on the buffer's real-time grid; an editing thread switches a track's send at both ends and
// publishes the new plan 100 times a second, as the last leave of an edit guard does. Printed:
// the render thread's cycle time (median, 99th percentile, largest) with the edits against the
// same graph in the same run without them, and the time from a publish to the first cycle that
// runs the new plan (median and largest, also as a fraction of the buffer's duration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace {

constexpr double kRate = 48000.0;
constexpr DWORD kFrames = 64;
constexpr int kTracks = 64;
constexpr int kCycles = 3000;  // 4 s of buffers

using Clock = std::chrono::steady_clock;

struct Run {
    std::vector<double> cycleNs;   // sorted
    std::vector<double> takeNs;    // publish to first cycle on the plan, sorted
    bool failed = false;
    static double At(const std::vector<double>& v, double q) { return v.empty() ? 0 : v[size_t(double(v.size() - 1) * q)]; }
};

Run Stream(bool edits) {
    Run run;
    schedtest::MixGraph graph(kTracks, kFrames, 1, false, kTracks * 8 + 256, true);
    const auto buffer = std::chrono::nanoseconds(long(1e9 * kFrames / kRate));
    std::atomic<bool> done{false};
    std::atomic<long long> publishedAt{0};  // ns since start of the last publish
    std::atomic<LONG> publishedGeneration{0};
    std::vector<double> takes;
    takes.reserve(1024);
    const Clock::time_point start = Clock::now();
    auto now = [&] { return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(); };

    std::thread editor;
    if (edits)
        editor = std::thread([&] {
            LONG generation = 1;
            int k = 0;
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Track 0 keeps both sends, so that no project bus is ever left without input.
                const int track = 1 + k % (kTracks - 1);
                graph.SwitchSend(track, 1 + (k / (kTracks - 1)) % 2, (k / (2 * (kTracks - 1))) % 2 ? TRUE : FALSE);
                ++k;
                publishedAt.store(now());
                graph.Publish();
                publishedGeneration.store(++generation);
                graph.plans.FreeRetired();
            }
        });

    run.cycleNs.reserve(kCycles);
    schedtest::TimeCritical renderThread;
    LONG seen = graph.plans.TakenGeneration();
    Clock::time_point deadline = Clock::now();
    for (int c = 0; c < kCycles + 64; ++c) {
        deadline += buffer;
        std::this_thread::sleep_until(deadline);
        const auto t0 = Clock::now();
        if (FAILED(graph.Cycle(nullptr, c))) run.failed = true;
        const auto t1 = Clock::now();
        if (c >= 64) run.cycleNs.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        const LONG taken = graph.plans.TakenGeneration();
        if (taken != seen && taken == publishedGeneration.load()) {
            const long long at = publishedAt.load();
            const long long t = (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(t0 - start).count();
            if (takes.size() < takes.capacity()) takes.push_back(double(std::max(0LL, t - at)));
        }
        seen = taken;
    }
    done.store(true);
    if (editor.joinable()) editor.join();
    if (graph.failures.load() != 0) run.failed = true;
    std::sort(run.cycleNs.begin(), run.cycleNs.end());
    std::sort(takes.begin(), takes.end());
    run.takeNs = std::move(takes);
    return run;
}

void BM_GraphEdits(benchmark::State& state) {
    Run quiet, edited;
    for (auto _ : state) {
        quiet = Stream(false);
        edited = Stream(true);
    }
    if (quiet.failed || edited.failed || quiet.cycleNs.empty() || edited.cycleNs.empty()) {
        state.SkipWithError(quiet.failed || quiet.cycleNs.empty() ? "cycles without edits failed" : "cycles with edits failed");
        return;
    }
    const double buffer = 1e9 * kFrames / kRate;
    const double medianRatio = Run::At(edited.cycleNs, 0.5) / Run::At(quiet.cycleNs, 0.5);
    const double p99Ratio = Run::At(edited.cycleNs, 0.99) / Run::At(quiet.cycleNs, 0.99);
    const double maxRatio = edited.cycleNs.back() / quiet.cycleNs.back();
    state.counters["median_vs_quiet"] = medianRatio;
    state.counters["p99_vs_quiet"] = p99Ratio;
    state.counters["max_vs_quiet"] = maxRatio;
    state.counters["take_median_of_buffer"] = Run::At(edited.takeNs, 0.5) / buffer;
    state.counters["take_max_of_buffer"] = edited.takeNs.empty() ? 0 : edited.takeNs.back() / buffer;
    std::printf("%d tracks, %u frames: cycle median %.1f us (%.2f x without edits), p99 %.1f us (%.2f x), "
                "largest %.1f us (%.2f x); %zu plans taken %.0f us after the publish (median), %.0f us at most "
                "(%.2f buffers)\n",
                kTracks, unsigned(kFrames), Run::At(edited.cycleNs, 0.5) / 1e3, medianRatio,
                Run::At(edited.cycleNs, 0.99) / 1e3, p99Ratio, edited.cycleNs.back() / 1e3, maxRatio,
                edited.takeNs.size(), Run::At(edited.takeNs, 0.5) / 1e3,
                edited.takeNs.empty() ? 0.0 : edited.takeNs.back() / 1e3,
                edited.takeNs.empty() ? 0.0 : edited.takeNs.back() / buffer);
}

BENCHMARK(BM_GraphEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
