// The engine's timed event queue: n entries (1, 100, 511) queued at one time or at random times,
// then performed as they fall due, beside a std::multimap keyed by time holding the same entries
// and performing them the same way, in the same run (vs_multimap: the queue's time over the
// map's; the goal is at most 1.0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "seqengine/TimedEventQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CountingTarget final : ITimedEventTarget {
    LONG sum = 0;
    void SendBank(LONG bank) override { sum += bank; }
    void SendMciCommand(LPCWSTR) override {}
    void SendLongMessage(LONG, const BYTE*, DWORD) override {}
    void SendShortMessage(LONG, DWORD, DWORD) override {}
};

std::vector<LONG> Times(int n, bool equal) {
    std::vector<LONG> v(static_cast<size_t>(n));
    std::mt19937 rng(7);
    for (LONG& t : v) t = equal ? 480 : static_cast<LONG>(rng() % 3840);
    return v;
}

// Seconds for one round of the map: insert every entry, then perform and erase them in order.
double MapRound(const std::vector<LONG>& times, CountingTarget& target) {
    struct Entry {
        LONG bank;
    };
    const auto t0 = Clock::now();
    std::multimap<LONG, Entry> map;
    LONG bank = 0;
    for (LONG t : times) map.emplace(t, Entry{bank++});
    while (!map.empty()) {
        target.SendBank(map.begin()->second.bank);
        map.erase(map.begin());
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void QueueAndPerform(benchmark::State& state, bool equal) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<LONG> times = Times(n, equal);
    CountingTarget target;
    CTimedEventQueue queue(&target, 0);
    double seconds = 0, mapSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        LONG bank = 0;
        for (LONG t : times) queue.AddBank(t, bank++);
        for (LONG now = 0; !queue.IsEmpty(); now += 480) queue.ProcessDueEvents(now);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        mapSeconds += MapRound(times, target);
    }
    benchmark::DoNotOptimize(target.sum);
    const double iterations = double(state.iterations());
    state.counters["entries/s"] = double(n) * iterations / seconds;
    state.counters["multimap_entries/s"] = double(n) * iterations / mapSeconds;
    state.counters["vs_multimap"] = seconds / mapSeconds;
}

void BM_TimedQueueEqualTimes(benchmark::State& state) { QueueAndPerform(state, true); }
void BM_TimedQueueRandomTimes(benchmark::State& state) { QueueAndPerform(state, false); }

}  // namespace

BENCHMARK(BM_TimedQueueEqualTimes)->Arg(1)->Arg(100)->Arg(511);
BENCHMARK(BM_TimedQueueRandomTimes)->Arg(1)->Arg(100)->Arg(511);
BENCHMARK_MAIN();
