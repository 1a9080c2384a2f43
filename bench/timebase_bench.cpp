// A million tick-to-sample and sample-to-tick conversions through a tempo map of 10,000 entries,
// and the same through the time server's fixed-point faces.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/TempoMap.h"
#include "model/TimeServer.h"

namespace {

constexpr LONG kEntries = 10000;
constexpr int kConversions = 1000000;

// Holds the tempo map and both sets of inputs, prepared in advance so that the timed loops do
// nothing but convert and add.
class CBenchMap {
public:
    CBenchMap() : m_server(CreateTimeServer()) {
        CTempoMap* map = m_server->GetTempoMap();
        DWORD seed = 1;
        // Starts at 1, leaving tick 0 as the new server has it. The changes lie 240 ticks apart,
        // from 240 to 2,399,760.
        for (LONG i = 1; i < kEntries; ++i) {
            // A generator with a fixed seed, relying on unsigned wraparound, gives the same map
            // and ticks in every run.
            seed = seed * 1103515245u + 12345u;
            TempoEntry e;
            // The tempo argument ranges from 6000 to 23999. The first seed, 1103527590, shifts
            // down to 16838 and gives 22838.
            MakeTempoEntry(&e, i * 240, 6000 + static_cast<LONG>(seed >> 16) % 18000);
            map->SetTempoEntry(nullptr, e, nullptr);
        }
        const LONG lastTick = kEntries * 240;
        for (int i = 0; i < kConversions; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Ticks are scattered over the whole map, so successive conversions jump about instead
            // of walking forward.
            m_ticks.push_back(static_cast<LONG>(seed % static_cast<DWORD>(lastTick)));
        }
        // Derived from the same ticks, so the reverse conversion covers the same stretch of the
        // map.
        for (LONG t : m_ticks) m_samples.push_back(map->TicksToSamples(t, 48000));
    }
    ~CBenchMap() { m_server->Release(); }
    CTimeServer* m_server;
    std::vector<LONG> m_ticks, m_samples;
};

CBenchMap& Bench() {
    // Built on the first call and shared by the three benchmarks; each calls it before its timed
    // loop.
    static CBenchMap bench;
    return bench;
}

void BM_TicksToSamples(benchmark::State& state) {
    CBenchMap& b = Bench();
    CTempoMap* map = b.m_server->GetTempoMap();
    for (auto _ : state) {
        LONGLONG sum = 0;
        for (LONG t : b.m_ticks) sum += map->TicksToSamples(t, 48000);
        // Keeps the sum alive, without which the conversions could be optimized away.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_TicksToSamples)->Unit(benchmark::kMillisecond);

void BM_SamplesToTicks(benchmark::State& state) {
    CBenchMap& b = Bench();
    CTempoMap* map = b.m_server->GetTempoMap();
    for (auto _ : state) {
        LONGLONG sum = 0;
        for (LONG s : b.m_samples) sum += map->SamplesToTicks(nullptr, s, 48000);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_SamplesToTicks)->Unit(benchmark::kMillisecond);

// Fixed-point ticks to seconds and back, as every time value converts.
void BM_TimeServerRoundTrip(benchmark::State& state) {
    CBenchMap& b = Bench();
    CTimeServer* server = b.m_server;
    for (auto _ : state) {
        LONGLONG sum = 0;
        // The LL factor makes the product 64-bit: tick 2,399,999 becomes 157,286,334,464, far
        // beyond a LONG.
        for (LONG t : b.m_ticks) sum += server->ToUTicks(server->ToSeconds(t * 65536LL, 0), 0.0);
        benchmark::DoNotOptimize(sum);
    }
    // One item here is a full round trip, two conversions, unlike in the benchmarks above.
    state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_TimeServerRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
