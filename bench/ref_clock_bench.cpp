// Reading the engine reference clock while the engine plays (a full reading of the position
// every 20 ms, the millisecond counter between) beside reading the machine's monotonic clock
// with clock_gettime, which is what every reading of the clock costs at the least.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>

#include "audio/streams/AudRefClock.h"
#include "bench/BenchGoal.h"
#include "foundation/DebugLog.h"

namespace {

constexpr int kReadings = 100000;

// An engine that plays at 44.1 kHz from the moment it was made.
class CPlayingEngine final : public IAudRefClockEngine {
public:
    DWORD Milliseconds() override { return DWORD(GetPerfMilliseconds()); }
    LONG SampleRate() override { return 44100; }
    BOOL HasEngine() override { return TRUE; }
    BOOL SamplePosition(LONGLONG* position) override {
        *position = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start).count() *
                    441 / 10000;
        return TRUE;
    }
    BOOL IsStreaming() override { return TRUE; }
    LONG LoopPassCount() override { return 0; }
    LONGLONG LoopLength() override { return 0; }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

double MonotonicSeconds(int readings) {
    const auto t0 = std::chrono::steady_clock::now();
    LONGLONG sum = 0;
    for (int i = 0; i < readings; ++i) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        sum += LONGLONG(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EngineClockReading(benchmark::State& state) {
    CPlayingEngine engine;
    std::atomic<IAudRefTimeSource*> none{nullptr};
    CAudRefClock* clock = CAudRefClock::Create(engine, &none);
    if (!clock) return state.SkipWithError("no clock");
    double ours = 0.0, reference = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        REFERENCE_TIME sum = 0;
        for (int i = 0; i < kReadings; ++i) {
            REFERENCE_TIME t = 0;
            clock->GetTime(&t);
            sum += t;
        }
        benchmark::DoNotOptimize(sum);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours += took;
        reference += MonotonicSeconds(kReadings);
        state.SetIterationTime(took);
    }
    clock->Release();
    state.SetItemsProcessed(state.iterations() * kReadings);
    state.counters["ns_per_reading"] = ours * 1e9 / double(state.iterations() * kReadings);
    state.counters["clock_gettime_ns"] = reference * 1e9 / double(state.iterations() * kReadings);
    // At most three times what clock_gettime costs.
    benchgoal::Report(state, ours > 0.0 ? 3.0 * reference / ours : 0.0, 1.0);
}
BENCHMARK(BM_EngineClockReading)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
