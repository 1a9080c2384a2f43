// The macro language at size, each beside a reference measured in the same run:
// - the per-event pass of a one-line body (every note an octave up) over 100,000 selected notes
//   on 100 tracks, as one undo step, beside a plain loop making the same edit on a copy of the
//   events (goal: at most 30 times the loop's time);
// - a "while" of 1,000,000 turns beside a plain loop of as many turns ("x_loop" only: the
//   language reads its lists again on every turn, by design).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/macro/EvlAppHost.h"
#include "bench/BenchGoal.h"
#include "bench/BenchSongs.h"
#include "commands/selection/TrkEvtSelection.h"
#include "macro/EvlInterp.h"
#include "model/Event.h"
#include "model/Track.h"

namespace {

using benchsongs::MakeSong;
using benchsongs::Project;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct QuietHost : CEvlPlatformHost {
    int warnings = 0;
    void WarningBox(const WCHAR*) override { ++warnings; }
    void WarningBoxById(UINT) override { ++warnings; }
    BOOL EscapePressed() override { return FALSE; }
};

double OctaveUpByLoop(const std::vector<CStream*>& clips) {
    const auto t0 = std::chrono::steady_clock::now();
    for (CStream* clip : clips) {
        std::vector<CEvent> copies;
        copies.reserve(static_cast<size_t>(clip->GetEventCount()));
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent ev = *clip->GetEventAt(i);
            if (ev.GetKind() == EventKind::NOTE) ev.SetData1ClearFlag(ev.GetKey() + 12);
            copies.push_back(ev);
        }
        benchmark::DoNotOptimize(copies.data());
    }
    return Seconds(t0);
}

void ForEachEventOverSelectedNotes(benchmark::State& state) {
    Project p(MakeSong(100, 1000, "macro.mid"));
    if (p.clips.size() != 100) return state.SkipWithError("the project did not open");
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    CEvlProjectDocument document(p.doc);
    QuietHost host;
    EvlRunRequest r;
    r.host = &host;
    r.document = &document;
    r.text = u"(do NIL)\n(if (== Event.Kind NOTE) (+= Note.Key 12))\n";
    double pass = 0, loop = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RunEvl(r);
        const double t = Seconds(t0);
        pass += t;
        state.SetIterationTime(t);
        loop += OctaveUpByLoop(p.clips);
        state.PauseTiming();
        p.doc.GetUndoHistory().Undo();
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    if (host.warnings) return state.SkipWithError("the macro failed");
    benchgoal::ReportAtMost(state, loop > 0 ? pass / loop : 0, 30.0);
}
BENCHMARK(ForEachEventOverSelectedNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void WhileOfAMillionTurns(benchmark::State& state) {
    QuietHost host;
    WCHAR result[32];
    EvlRunRequest r;
    r.host = &host;
    r.text = u"(do (long i 0) (while (< i 1000000) (++ i)) i)";
    r.result = result;
    r.capacity = 32;
    double run = 0, loop = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RunEvlText(r);
        const double t = Seconds(t0);
        run += t;
        state.SetIterationTime(t);
        const auto t1 = std::chrono::steady_clock::now();
        volatile long i = 0;
        while (i < 1000000) i = i + 1;
        loop += Seconds(t1);
    }
    if (host.warnings) return state.SkipWithError("the macro failed");
    state.counters["x_loop"] = loop > 0 ? run / loop : 0;
}
BENCHMARK(WhileOfAMillionTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
