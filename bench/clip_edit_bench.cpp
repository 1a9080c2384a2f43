// The clip edits at size, each beside a reference measured in the same run ("x_..." is how many
// times the reference's time the edit takes):
// - the crossfade's search for overlapping pairs over 10,000 clips that each overlap the next,
//   beside a plain loop over the same clips;
// - Apply Trimming of 1,000 linked clips (a long clip split at every measure, each piece hiding
//   the others' events), done, beside a memcpy of the events' bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/documents/AudioProcessCommands.h"
#include "bench/BenchSongs.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Track.h"

namespace {

using benchsongs::MakeSong;
using benchsongs::Project;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void CrossfadePairSearch(benchmark::State& state) {
    const LONG n = static_cast<LONG>(state.range(0));
    std::vector<std::pair<LONG, LONG>> clips;
    for (LONG i = 0; i < n; ++i) clips.emplace_back(i * 1000, 1500);
    double search = 0, loop = 0;
    size_t pairs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto found = CCmdAudXFade::FindPairs(clips, 0, 0x7FFFFFFF);
        const double t = Seconds(t0);
        search += t;
        state.SetIterationTime(t);
        pairs = found.size();
        const auto t1 = std::chrono::steady_clock::now();
        LONGLONG sum = 0;
        for (const auto& [start, length] : clips) sum += start + length;
        benchmark::DoNotOptimize(sum);
        loop += Seconds(t1);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["x_loop"] = loop > 0 ? search / loop : 0;
}
BENCHMARK(CrossfadePairSearch)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void ApplyTrimmingOfLinkedClips(benchmark::State& state) {
    // 4,000 notes a track 250 ticks apart: 1,000,000 ticks, 260 measures; four tracks.
    Project p(MakeSong(4, 4000, "trim.mid"));
    if (p.clips.empty()) return state.SkipWithError("the song did not open");
    SplitClipsOptions options;
    options.type = 1;
    options.startMeasure = 1;
    options.interval = 1;
    options.keepLinked = TRUE;
    CTrkEvtSelection* selection = p.doc.GetSelection();
    selection->Clear();
    for (CStream* clip : p.clips) selection->SelectStream(clip);
    if (!p.doc.RunCommand(new CCmdSplitClips(options))) return state.SkipWithError("the split failed");
    std::vector<CStream*> pieces;
    CSeq* seq = p.doc.GetSeq();
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t)
            for (LONG c = 0; c < t->GetClipCount(); ++c) pieces.push_back(t->GetClipAt(c));
    }
    double trim = 0, copy = 0;
    for (auto _ : state) {
        selection->Clear();
        for (CStream* piece : pieces) selection->SelectStream(piece);
        const auto t0 = std::chrono::steady_clock::now();
        if (!p.doc.RunCommand(new CCmdApplyTrimming)) state.SkipWithError("the trimming failed");
        const double t = Seconds(t0);
        trim += t;
        state.SetIterationTime(t);
        const auto t1 = std::chrono::steady_clock::now();
        for (CStream* piece : pieces) {
            std::vector<CEvent> bytes(static_cast<size_t>(piece->GetEventCount()));
            for (LONG i = 0; i < piece->GetEventCount(); ++i)
                std::memcpy(static_cast<void*>(&bytes[size_t(i)]), piece->GetEventAt(i), sizeof(CEvent));
            benchmark::DoNotOptimize(bytes.data());
            for (CEvent& e : bytes) std::memset(static_cast<void*>(&e), 0, sizeof e);
        }
        copy += Seconds(t1);
        state.PauseTiming();
        if (!p.doc.GetUndoHistory().Undo()) state.SkipWithError("undo failed");
        state.ResumeTiming();
    }
    state.counters["clips"] = static_cast<double>(pieces.size());
    state.counters["x_memcpy"] = copy > 0 ? trim / copy : 0;
}
BENCHMARK(ApplyTrimmingOfLinkedClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
