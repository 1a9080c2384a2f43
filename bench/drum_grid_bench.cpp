// The drum grid's row rebuild, as every update hint runs it, over a drum track of 50,000 hits in
// four clips (a 16-entry map; the hits on 24 notes, so 8 of them get rows of their own), beside a
// plain loop over the same events that only reads each note's key ("ratio": the loop over the
// rebuild, so 1 is as fast as the loop; the goal is half as fast).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/views/pianoroll/DrumGridUI.h"
#include "bench/BenchGoal.h"
#include "midiplugins/DrumMap.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHits = 50000, kClips = 4;

void BM_DrumRowsRebuild(benchmark::State& state) {
    CProjectEngineObjects engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CSeq* project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    CTrack* track = project ? CTrack::Create(project, 0, 0, 0) : nullptr;
    IUnknown* made = CreateDrumMapObject();
    IDrumMap* map = nullptr;
    if (!track || !made || FAILED(made->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)))) {
        state.SkipWithError("no project or drum map");
        if (made) made->Release();
        if (project) CSeq::Close(project);
        return;
    }
    made->Release();
    for (LONG n = 36; n < 52; ++n) {
        DrumMapKey key;
        key.note = n;
        DrumMapEntry entry;
        entry.outNote = n;
        map->AddEntry(&key, &entry);
    }
    std::vector<CStream*> clips;
    for (int c = 0; c < kClips; ++c) {
        CStream* clip = CStream::Create(track, kHits / kClips, CStream::kListedClip);
        if (!clip) break;
        for (int i = 0; i < kHits / kClips; ++i) {
            CEvent e(EventKind::NOTE, 36 + (i * 7 + c) % 24, 100);
            e.SetTicks(static_cast<LONG>(c) * 10000000 + i * 120);
            e.SetDuration(60);
            clip->AppendEvent(e);
        }
        clips.push_back(clip);
    }
    CDrumGridUI ui;
    double rebuild = 0, loop = 0;
    long sum = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        ui.RefreshRows(map, clips);
        benchmark::DoNotOptimize(ui.GetRowCount());
        const auto b = Clock::now();
        for (CStream* clip : clips)
            for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i)
                if (const CEvent* e = clip->GetEventAt(i); e && e->GetKind() == EventKind::NOTE) sum += e->GetKey();
        benchmark::DoNotOptimize(sum);
        const auto c = Clock::now();
        rebuild += std::chrono::duration<double>(b - a).count();
        loop += std::chrono::duration<double>(c - b).count();
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["rows"] = ui.GetRowCount();
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["loop_ms"] = loop / n * 1e3;
    benchgoal::Report(state, rebuild > 0 ? loop / rebuild : 0, 0.5);
    ui.RefreshRows(nullptr, {});
    map->Release();
    CSeq::Close(project);
}
BENCHMARK(BM_DrumRowsRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
