// A step-recorded chord (three notes) entered as one undo step into a clip of 100,000 events,
// beside a copy of the clip's event bytes in the same run ("x_copy" is how many times the copy's
// time the entry takes). Each entry is undone outside the timing, so the clip keeps its size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/StepEntry.h"
#include "bench/BenchSongs.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Stream.h"

namespace {

using benchsongs::MakeSong;
using benchsongs::Project;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void StepChordIntoALargeClip(benchmark::State& state) {
    Project p(MakeSong(1, int(state.range(0)), "steps.mid"));
    if (p.clips.empty()) return state.SkipWithError("the song did not open");
    CStream* clip = p.clips.front();
    stepentry::CStepEntry entry(1);
    entry.settings.flags = stepentry::kKeyFromInput | stepentry::kVelocityFromInput | stepentry::kChannelFromInput;
    std::vector<StepCapture> chord(3);
    chord[0].message = 0x640090u | 60 << 8;
    chord[1].message = 0x640090u | 64 << 8;
    chord[2].message = 0x640090u | 67 << 8;
    // The middle of the clip: the insert index is searched for, not found at either end.
    LONGLONG last = 0;
    clip->GetEventAt(clip->GetEventCount() - 1, &last);
    double enter = 0, copy = 0;
    for (auto _ : state) {
        entry.position = LONG((last >> 16) / 2);
        const auto t0 = std::chrono::steady_clock::now();
        if (!entry.EnterChord(p.doc.GetSelection(), clip, chord)) state.SkipWithError("the chord did not go in");
        const double t = Seconds(t0);
        enter += t;
        state.SetIterationTime(t);
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<CEvent> bytes(static_cast<size_t>(clip->GetEventCount()));
        for (LONG i = 0; i < clip->GetEventCount(); ++i)
            std::memcpy(static_cast<void*>(&bytes[size_t(i)]), clip->GetEventAt(i), sizeof(CEvent));
        benchmark::DoNotOptimize(bytes.data());
        copy += Seconds(t1);
        state.PauseTiming();
        if (!p.doc.GetUndoHistory().Undo()) state.SkipWithError("undo failed");
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(clip->GetEventCount());
    state.counters["x_copy"] = copy > 0 ? enter / copy : 0;
}
BENCHMARK(StepChordIntoALargeClip)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
