// The cost of publishing a clip edit to the play thread: one note put in its place in a clip of
// 100,000 and the played clips table refreshed (what the idle does after the edit), beside a
// plain copy of the clip's 100,000 events in the same run. Goal: the publish at most a tenth of
// the copy, so that publishing never copies the whole clip (only the chunk the note fell in is
// read again).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchSmfProject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/PlayedClips.h"

namespace {

constexpr long kEvents = 100000;

CEvent Note(LONG tick, int key) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE));
    e.SetKey(key);
    e.data2 = 100;
    e.SetTicks(tick);
    e.SetDuration(60);
    return e;
}

void BM_PublishOneEventInABigClip(benchmark::State& state) {
    benchsmf::Project project;
    if (!project.seq) {
        state.SkipWithError("no project");
        return;
    }
    CTrack* track = CTrack::Create(project.seq, 0, 0, 0);
    if (!track) {
        state.SkipWithError("no track");
        return;
    }
    project.eng.topology.order.push_back(0);
    CStream* clip = CStream::Create(track, 8, CStream::kListedClip);
    if (!clip) {
        state.SkipWithError("no clip");
        return;
    }
    clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(kEvents) * 120 * 65536), 0);
    for (long i = 0; i < kEvents; ++i) clip->AppendEvent(Note(static_cast<LONG>(i * 120), 60 + i % 12));
    CPlayedClipsSlot slot;
    slot.Refresh(project.seq, TRUE);

    double publishSeconds = 0, copySeconds = 0;
    std::vector<CEvent> copy;
    copy.reserve(static_cast<size_t>(kEvents) + 1);
    LONG tick = 30;
    for (auto _ : state) {
        // A different part of the clip each round.
        tick = (tick + 7919 * 120) % static_cast<LONG>(kEvents * 120);
        CEvent note = Note(tick, 72);
        const LONG at = clip->UpperBoundTicks(CXTime(clip->GetAbsoluteStart().PeekConverter(),
                                                     static_cast<LONGLONG>(tick) * 65536));
        if (FAILED(clip->AddEvent(at, &note, 0))) {
            state.SkipWithError("no room for the note");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        slot.Refresh(project.seq);
        const auto t1 = std::chrono::steady_clock::now();
        copy.clear();
        for (long i = 0; i < kEvents; ++i) copy.push_back(*clip->GetEventAt(static_cast<LONG>(i)));
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = std::chrono::steady_clock::now();
        publishSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        // Undone, so that every round edits a clip of the same size.
        clip->RemoveEvents(at, 1);
    }
    const double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["publish_ms"] = publishSeconds / n * 1e3;
    state.counters["copy_ms"] = copySeconds / n * 1e3;
    // Lower is better: the goal is met when the copy takes ten times the publish or more.
    benchgoal::Report(state, publishSeconds > 0 ? copySeconds / publishSeconds : 0, 10.0);
}
BENCHMARK(BM_PublishOneEventInABigClip)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
