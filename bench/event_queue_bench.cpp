// The plug-in event queue: inserts in time order and at random times (10^4 to 10^6 records) and
// dispatch in blocks of 1,000 records, in events/s, each beside appending and walking the same
// records in a std::vector in the same run (vs_vector: the queue's rate over the vector's; the
// goal is at least 0.25 for in-order inserts and for dispatch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/BenchGoal.h"
#include "midiplugins/events/MidiEventQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<MfxEvent> Records(int n, bool inOrder) {
    std::vector<MfxEvent> v(static_cast<size_t>(n));
    std::mt19937 rng(11);
    for (int i = 0; i < n; ++i) {
        MfxEvent& e = v[static_cast<size_t>(i)];
        e.time = inOrder ? i * 10 : static_cast<LONG>(rng() % static_cast<DWORD>(n * 10));
        e.kind = kMfxNote;
        e.SetByte(0, 60 + i % 12);
        e.SetByte(1, 100);
        e.SetDword(3, 120);
    }
    return v;
}

// Seconds to append the records to a vector, and to walk them once.
struct VectorReference {
    double appendSeconds = 0, walkSeconds = 0;
};

VectorReference MeasureVector(const std::vector<MfxEvent>& records) {
    VectorReference ref;
    const int rounds = 5;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        std::vector<CMidiEventQueue::Slot> v;
        for (const MfxEvent& e : records) v.push_back({e, 0});
        const auto t1 = Clock::now();
        LONGLONG sum = 0;
        for (const auto& s : v) sum += s.event.time + s.event.Byte(0);
        benchmark::DoNotOptimize(sum);
        const auto t2 = Clock::now();
        ref.appendSeconds += std::chrono::duration<double>(t1 - t0).count();
        ref.walkSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    ref.appendSeconds /= rounds;
    ref.walkSeconds /= rounds;
    return ref;
}

// goal: the least vs_vector that meets it, 0 where none is set.
void Report(benchmark::State& state, int n, double seconds, double referenceSeconds, double goal) {
    const double rate = double(n) * double(state.iterations()) / seconds;
    state.counters["events/s"] = rate;
    state.counters["vector_events/s"] = double(n) / referenceSeconds;
    state.counters["vs_vector"] = rate / (double(n) / referenceSeconds);
    if (goal > 0) benchgoal::Report(state, rate / (double(n) / referenceSeconds), goal);
}

void Insert(benchmark::State& state, bool inOrder) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<MfxEvent> records = Records(n, inOrder);
    const VectorReference ref = MeasureVector(records);
    double seconds = 0;
    for (auto _ : state) {
        CMidiEventQueue* q = new CMidiEventQueue(nullptr, 128);
        const auto t0 = Clock::now();
        for (const MfxEvent& e : records) q->InsertEvent(&e);
        // Records inserted far from the end wait to be sorted in at the next read: one read is
        // timed with the inserts, so their rate is that of a queue ready to dispatch.
        MfxEvent first;
        q->GetEventAt(0, &first);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(first.time);
        q->Release();
    }
    Report(state, n, seconds, ref.appendSeconds, inOrder ? 0.25 : 0.0);
}

void BM_InsertInOrder(benchmark::State& state) { Insert(state, true); }
void BM_InsertRandom(benchmark::State& state) { Insert(state, false); }

// Reads the one record each call is shown, as a plug-in does.
struct Reader : IMfxEventReceiver {
    LONGLONG sum = 0;
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD tag, IMfxEventQueue* queue) override {
        MfxEvent e;
        if (SUCCEEDED(queue->GetEventAt(0, &e))) sum += e.time + e.Byte(0) + tag;
        return S_OK;
    }
};

void BM_DispatchBlocks(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<MfxEvent> records = Records(n, true);
    const VectorReference ref = MeasureVector(records);
    double seconds = 0;
    Reader reader;
    for (auto _ : state) {
        CMidiEventQueue* q = new CMidiEventQueue(nullptr, 128);
        for (const MfxEvent& e : records) q->InsertEvent(&e);
        const auto t0 = Clock::now();
        // Blocks of 1,000 records: 10 ticks apart, so 10,000 ticks a block.
        for (LONGLONG from = 0; from < LONGLONG(n) * 10; from += 10000) {
            q->DispatchRange(&reader, from << 16, (from + 10000) << 16, FALSE);
            q->RemoveDispatched(FALSE);
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        q->Release();
    }
    benchmark::DoNotOptimize(reader.sum);
    Report(state, n, seconds, ref.walkSeconds, 0.25);
}

}  // namespace

BENCHMARK(BM_InsertInOrder)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRandom)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchBlocks)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
