// Rebuilding the slices of a ten-minute stereo loop clip (1200 beats at 120 beats a minute,
// 44.1 kHz) from 1,000 or 10,000 user markers: the whole rebuild (joining the slices, merging
// the marker lists and cutting the clip again) against sorting the same number of marker
// positions in the same run ("ratio") and against copying the clip's marker list, as the loop
// view's slicing preview rebuilds the clip once for each value typed ("copy_ratio"), and the peak
// memory the process reached ("peak_kb").
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "model/Event.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

constexpr LONG kTenMinutes = 44100 * 600;

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_LoopRebuild(benchmark::State& state) {
    const LONG markers = static_cast<LONG>(state.range(0));
    FakeClipProject p;
    CStream* s = p.NewClip();
    FakeAudEvent audio(kTenMinutes);
    CEvent wave;
    wave.InitAsAudio(&audio);
    s->AppendEvent(wave);
    CStreamLoopRemix* r = s->GetLoopRemix();
    if (r->EnableBeatMode(1200) != 1) {
        state.SkipWithError("beat mode refused");
        return;
    }
    CLoopMarkerManager& m = r->GetMarkers();
    const LONG step = kTenMinutes / (markers + 1);
    for (LONG i = 1; i <= markers; ++i)
        m.AddMarker(CLoopMarkerManager::kUser, m.SamplesToFixedTicks(static_cast<LONGLONG>(i) * step), FALSE, FALSE, -1);
    std::mt19937_64 random(7);
    std::vector<LONGLONG> positions(static_cast<size_t>(markers));
    double rebuild = 0.0, reference = 0.0, copying = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        r->Rebuild(TRUE);
        auto t1 = std::chrono::steady_clock::now();
        for (LONGLONG& x : positions) x = static_cast<LONGLONG>(random() >> 8);
        auto t2 = std::chrono::steady_clock::now();
        std::sort(positions.begin(), positions.end());
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(positions.data());
        auto t4 = std::chrono::steady_clock::now();
        std::vector<LoopMarker> copy = m.GetMarkers();
        benchmark::DoNotOptimize(copy.data());
        auto t5 = std::chrono::steady_clock::now();
        copying += std::chrono::duration<double>(t5 - t4).count();
        // The stand-in bridge logs every call; the log is not the rebuild's memory.
        p.bridge.calls.clear();
        p.bridge.calls.shrink_to_fit();
        rebuild += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["slices"] = static_cast<double>(s->GetEventCount());
    state.counters["ratio"] = reference > 0.0 ? rebuild / reference : 0.0;
    state.counters["copy_ratio"] = copying > 0.0 ? rebuild / copying : 0.0;
    state.counters["peak_kb"] = static_cast<double>(PeakKb());
}

}  // namespace

BENCHMARK(BM_LoopRebuild)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
