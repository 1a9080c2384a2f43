// One clip's event store at a million events: filling it in random time order, then finding
// events by time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/Track.h"


namespace {

constexpr LONGLONG kTick = 65536;

class BenchTrack : public CTrack {
public:
    BenchTrack() : CTrack(nullptr) {}
    BOOL InsertClipAt(LONG index, CStream* s) override {
        if (index < 0) return FALSE;
        clips.insert(clips.begin() + index, s);
        return TRUE;
    }
    BOOL RemoveClip(CStream* s) override {
        for (auto it = clips.begin(); it != clips.end(); ++it)
            if (*it == s) {
                clips.erase(it);
                return TRUE;
            }
        return FALSE;
    }
    LONG GetClipCount() override { return static_cast<LONG>(clips.size()); }
    CStream* GetClipAt(LONG i) override { return i >= 0 && i < GetClipCount() ? clips[static_cast<size_t>(i)] : nullptr; }
    void InvalidateEventCount() override {}
    BOOL IsAudioTrack() override { return FALSE; }
    std::vector<CStream*> clips;
};

std::vector<LONGLONG> RandomTimes(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    // About 20 minutes at 120 BPM, with fractions of ticks.
    std::uniform_int_distribution<LONGLONG> time(0, 2400LL * 3840 * kTick);
    std::vector<LONGLONG> out(n);
    for (LONGLONG& t : out) t = time(rng);
    return out;
}

CEvent NoteAt(LONGLONG fixed) {
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetFixedTicks(fixed);
    return e;
}

// The bulk path a file import takes: append in arrival order with the allocation kept, then
// one stable sort of the whole store.
void BM_InsertRandomBulk(benchmark::State& state) {
    const auto times = RandomTimes(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        BenchTrack track;
        CStream* s = CStream::Create(&track, 1, 0);
        CStreamImp& store = *s->GetStore();
        store.SetKeepAllocation(TRUE);
        for (LONGLONG t : times) store.AppendEvent(NoteAt(t));
        store.SetKeepAllocation(FALSE);
        store.SetTimeBase(CXTime(nullptr, 0));
        benchmark::DoNotOptimize(store.GetEventAt(0));
        state.PauseTiming();
        CStream::Destroy(s);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertRandomBulk)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Each event placed at its time on arrival (binary search, then the tail moves up): quadratic in
// the count, so it stops well below a million.
void BM_InsertRandomPlaced(benchmark::State& state) {
    const auto times = RandomTimes(static_cast<size_t>(state.range(0)), 2);
    for (auto _ : state) {
        BenchTrack track;
        CStream* s = CStream::Create(&track, 1, 0);
        CStreamImp& store = *s->GetStore();
        for (LONGLONG t : times) store.InsertEvents(store.UpperBound(nullptr, t), NoteAt(t), 1, FALSE);
        benchmark::DoNotOptimize(store.GetEventAt(0));
        state.PauseTiming();
        CStream::Destroy(s);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertRandomPlaced)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Events appended one at a time in time order, as a recording or an edit adds them, with the
// store's own growth; the reference is a std::vector of the same records grown by push_back in
// the same run ("store/vector": the store's time over the vector's).
void BM_AppendInOrder(benchmark::State& state) {
    const LONG n = static_cast<LONG>(state.range(0));
    double storeSeconds = 0, vectorSeconds = 0;
    for (auto _ : state) {
        BenchTrack track;
        CStream* s = CStream::Create(&track, 1, 0);
        CStreamImp& store = *s->GetStore();
        const auto t0 = std::chrono::steady_clock::now();
        for (LONG i = 0; i < n; ++i) store.AppendEvent(NoteAt(LONGLONG(i) * kTick));
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<CEvent> reference;
        for (LONG i = 0; i < n; ++i) reference.push_back(NoteAt(LONGLONG(i) * kTick));
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.GetEventAt(0));
        benchmark::DoNotOptimize(reference.data());
        const double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
        storeSeconds += a;
        vectorSeconds += b;
        state.SetIterationTime(a);
        state.PauseTiming();
        CStream::Destroy(s);
        state.ResumeTiming();
    }
    state.counters["store/vector"] = vectorSeconds > 0 ? storeSeconds / vectorSeconds : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendInOrder)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A million lookups by time in a clip of a million events.
void BM_FindByTime(benchmark::State& state) {
    const LONG n = static_cast<LONG>(state.range(0));
    BenchTrack track;
    CStream* s = CStream::Create(&track, n, 0);
    CStreamImp& store = *s->GetStore();
    store.SetKeepAllocation(TRUE);
    for (LONGLONG t : RandomTimes(static_cast<size_t>(n), 3)) store.AppendEvent(NoteAt(t));
    store.SetKeepAllocation(FALSE);
    store.SetTimeBase(CXTime(nullptr, 0));
    const auto queries = RandomTimes(1000000, 4);
    for (auto _ : state) {
        LONGLONG sum = 0;
        for (LONGLONG t : queries) sum += store.LowerBound(nullptr, t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<LONGLONG>(queries.size()));
    CStream::Destroy(s);
}
BENCHMARK(BM_FindByTime)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
