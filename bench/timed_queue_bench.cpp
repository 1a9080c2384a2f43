// The engine's timed event queue: n entries (1, 100, 511) queued at one time or at random times,
// then performed as they fall due, beside a std::multimap keyed by time holding the same entries
// and performing them the same way, in the same run (vs_multimap: the queue's time over the
// map's; the goal is at most 1.0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "bench/BenchGoal.h"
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

// The play position moves on so far between two looks at what is due.
constexpr LONG kLookTicks = 480;

// What the queue keeps of an entry besides its time: kind, item, source and argument.
struct MapEntry {
    int kind;
    LONG item;
    IDeferredMidiSource* source;
    DWORD argument;
};
constexpr int kBankKind = 0;

// One round of the map: every entry inserted, then at each look the due ones performed and
// erased in order, as the queue's round does.
void MapRound(const std::vector<LONG>& times, ITimedEventTarget* target) {
    std::multimap<LONG, MapEntry> map;
    LONG bank = 0;
    for (LONG t : times) map.emplace(t, MapEntry{kBankKind, bank++, nullptr, 0});
    for (LONG now = 0; !map.empty(); now += kLookTicks) {
        while (!map.empty() && map.begin()->first <= now) {
            const MapEntry& e = map.begin()->second;
            if (e.kind == kBankKind) target->SendBank(e.item);
            map.erase(map.begin());
        }
    }
}

void QueueRound(const std::vector<LONG>& times, CTimedEventQueue& queue) {
    LONG bank = 0;
    for (LONG t : times) queue.AddBank(t, bank++);
    for (LONG now = 0; !queue.IsEmpty(); now += kLookTicks) queue.ProcessDueEvents(now);
}

void QueueAndPerform(benchmark::State& state, bool equal) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<LONG> times = Times(n, equal);
    CountingTarget counting;
    ITimedEventTarget* target = &counting;
    benchmark::DoNotOptimize(target);  // the map performs through the interface, as the queue does
    CTimedEventQueue queue(target, 0);
    // Rounds are timed by the block: a clock reading costs about as much as a round of one entry.
    const int rounds = std::max(1, 1024 / n);
    double seconds = 0, mapSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) QueueRound(times, queue);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) MapRound(times, target);
        mapSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(counting.sum);
    const double entries = double(n) * double(rounds) * double(state.iterations());
    state.counters["entries/s"] = entries / seconds;
    state.counters["multimap_entries/s"] = entries / mapSeconds;
    state.counters["vs_multimap"] = seconds / mapSeconds;
    benchgoal::ReportAtMost(state, seconds / mapSeconds, 1.0);
}

void BM_TimedQueueEqualTimes(benchmark::State& state) { QueueAndPerform(state, true); }
void BM_TimedQueueRandomTimes(benchmark::State& state) { QueueAndPerform(state, false); }

}  // namespace

BENCHMARK(BM_TimedQueueEqualTimes)->Arg(1)->Arg(100)->Arg(511);
BENCHMARK(BM_TimedQueueRandomTimes)->Arg(1)->Arg(100)->Arg(511);
BENCHMARK_MAIN();
