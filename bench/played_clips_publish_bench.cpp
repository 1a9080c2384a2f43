// The cost of publishing a clip edit to the play thread: one note put in its place in a clip of
// 100,000 and the played clips table refreshed (what the idle does after the edit), beside a
// plain copy of the clip's 100,000 events in the same run, both straight into the clip and the
// note tools' way (edit a duplicate, exchange it in). Goal: the publish at most a tenth of the
// copy, so that publishing never copies the whole clip (only the chunk the note fell in is read
// again).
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

// A clip of kEvents notes on a track of its own in the project (null: none could be made).
CStream* BigClip(benchsmf::Project& project) {
    CTrack* track = project.seq ? CTrack::Create(project.seq, 0, 0, 0) : nullptr;
    if (!track) return nullptr;
    project.eng.topology.order.push_back(0);
    CStream* clip = CStream::Create(track, 8, CStream::kListedClip);
    if (!clip) return nullptr;
    clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(kEvents) * 120 * 65536), 0);
    for (long i = 0; i < kEvents; ++i) clip->AppendEvent(Note(static_cast<LONG>(i * 120), 60 + i % 12));
    return clip;
}

// The place of a note in the clip, a different part of it each round.
LONG NextNote(CStream* clip, LONG* tick, CEvent* note) {
    *tick = (*tick + 7919 * 120) % static_cast<LONG>(kEvents * 120);
    *note = Note(*tick, 72);
    return clip->UpperBoundTicks(CXTime(clip->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(*tick) * 65536));
}

// The publish of what the round edited, then the reference copy of the clip's events.
struct PublishAndCopy {
    CPlayedClipsSlot slot;
    std::vector<CEvent> copy;
    double publishSeconds = 0, copySeconds = 0;

    void Round(CSeq* project, CStream* clip) {
        const auto t0 = std::chrono::steady_clock::now();
        slot.Refresh(project);
        const auto t1 = std::chrono::steady_clock::now();
        copy.clear();
        for (long i = 0; i < kEvents; ++i) copy.push_back(*clip->GetEventAt(static_cast<LONG>(i)));
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = std::chrono::steady_clock::now();
        publishSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    void Report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
        state.counters["publish_ms"] = publishSeconds / n * 1e3;
        state.counters["copy_ms"] = copySeconds / n * 1e3;
        // Lower is better: the goal is met when the copy takes ten times the publish or more.
        benchgoal::Report(state, publishSeconds > 0 ? copySeconds / publishSeconds : 0, 10.0);
    }
};

void BM_PublishOneEventInABigClip(benchmark::State& state) {
    benchsmf::Project project;
    CStream* clip = BigClip(project);
    if (!clip) {
        state.SkipWithError("no clip");
        return;
    }
    PublishAndCopy run;
    run.copy.reserve(static_cast<size_t>(kEvents) + 1);
    run.slot.Refresh(project.seq, TRUE);
    LONG tick = 30;
    for (auto _ : state) {
        CEvent note;
        const LONG at = NextNote(clip, &tick, &note);
        if (FAILED(clip->AddEvent(at, &note, 0))) {
            state.SkipWithError("no room for the note");
            return;
        }
        run.Round(project.seq, clip);
        // Undone, so that every round edits a clip of the same size.
        clip->RemoveEvents(at, 1);
    }
    run.Report(state);
}
BENCHMARK(BM_PublishOneEventInABigClip)->Unit(benchmark::kMillisecond)->Iterations(20);

// The note tools' way: the clip duplicated into a scratch project, one note put into the copy, the
// copy's contents exchanged into the clip; only the publish after the exchange is timed, beside
// the same plain copy.
void BM_PublishANoteToolsEditInABigClip(benchmark::State& state) {
    benchsmf::Project project, scratch;
    CStream* clip = BigClip(project);
    CTrack* scratchTrack = scratch.seq ? CTrack::Create(scratch.seq, 0, 0, 0) : nullptr;
    if (!clip || !scratchTrack) {
        state.SkipWithError("no clip");
        return;
    }
    scratch.eng.topology.order.push_back(0);
    PublishAndCopy run;
    run.copy.reserve(static_cast<size_t>(kEvents) + 1);
    run.slot.Refresh(project.seq, TRUE);
    LONG tick = 30;
    for (auto _ : state) {
        CStream* edited = clip->Duplicate(scratchTrack, 2, 1, nullptr, 0);
        if (!edited) {
            state.SkipWithError("no copy");
            return;
        }
        CEvent note;
        const LONG at = NextNote(edited, &tick, &note);
        edited->AddEvent(at, &note, 0);
        clip->ExchangeContents(edited);
        run.Round(project.seq, clip);
        // The copy (now holding the clip's events before the edit) goes, as the undo history
        // drops it; the note comes out again so that every round edits a clip of the same size.
        CStream::Destroy(edited);
        clip->RemoveEvents(at, 1);
    }
    run.Report(state);
}
BENCHMARK(BM_PublishANoteToolsEditInABigClip)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
