// The Process menu's edits at size, each beside a reference measured in the same run ("x_..." is
// how many times the reference's time the edit takes):
// - Transpose, Groove Quantize, Length and Fit to Time (its event and tempo modes) done, undone and
//   redone over 100,000 selected notes on 100 tracks (the undo record made each time), beside a
//   plain copy of the same events;
// - Split Clips every measure of a clip of 1,000 to 4,000 measures, done and undone, beside a
//   plain loop that reads the window of each clip the split made (the sizes show how the time
//   grows with the count), with the pieces linked and each with its own events;
// - MIDI to Shapes of 25,000 and 100,000 controller events beside a plain copy of them;
// - an edit of 64 tracks of 100,000 events each made and swapped in (Transpose +1), beside a
//   memcpy of the events' bytes;
// - 20 undo and redo pairs of that edit, with the process's resident memory before and after
//   ("rss_growth_kb": a swap exchanges what it holds, so the figure should stay near 0).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/BenchSongs.h"
#include "commands/edit/ClipCommands.h"
#include "commands/groove/GrooveQuantize.h"
#include "commands/midi/FitToTime.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/MidiToShapes.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Track.h"

namespace {

using benchsongs::MakeSong;
using benchsongs::Project;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The events of the clips copied once, as a plain loop would.
double CopyEvents(const std::vector<CStream*>& clips) {
    const auto t0 = std::chrono::steady_clock::now();
    for (CStream* clip : clips) {
        std::vector<CEvent> copies;
        copies.reserve(static_cast<size_t>(clip->GetEventCount()));
        for (LONG i = 0; i < clip->GetEventCount(); ++i) copies.push_back(*clip->GetEventAt(i));
        benchmark::DoNotOptimize(copies.data());
    }
    return Seconds(t0);
}

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void DoUndoRedo(benchmark::State& state, const std::function<CFenwCommand*(CTrkEvtSelection*)>& make) {
    Project p(MakeSong(100, 1000, "process.mid"));
    if (p.clips.size() != 100) return state.SkipWithError("the project did not open");
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    double edit = 0, copy = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const BOOL ok =
            p.doc.RunCommand(make(p.doc.GetSelection())) && p.doc.GetUndoHistory().Undo() && p.doc.GetUndoHistory().Redo();
        const double t = Seconds(t0);
        if (!ok) state.SkipWithError("the command failed");
        edit += t;
        state.SetIterationTime(t);
        copy += CopyEvents(p.clips);
        state.PauseTiming();
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["x_copy"] = copy > 0 ? edit / copy : 0;
}

void TransposeDoUndoRedo(benchmark::State& state) {
    DoUndoRedo(state, [](CTrkEvtSelection*) { return new CCmdTranspose(1); });
}
BENCHMARK(TransposeDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void GrooveQuantizeDoUndoRedo(benchmark::State& state) {
    static GroovePtr groove = [] {
        GroovePtr g = CreateGroovePattern(960, 16, 16, 17, u"", nullptr);
        for (size_t i = 1; i < 17; ++i) g->steps[i].length = 240;
        return g;
    }();
    GrooveQuantizeOptions options;
    options.resolution = 240;
    DoUndoRedo(state, [&options](CTrkEvtSelection*) { return new CCmdGrooveQuantize(options, *groove); });
}
BENCHMARK(GrooveQuantizeDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void LengthDoUndoRedo(benchmark::State& state) {
    DoUndoRedo(state, [](CTrkEvtSelection*) { return new CCmdLength(150, TRUE, TRUE); });
}
BENCHMARK(LengthDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The range made to end two thirds of the way: its events scaled, or its tempos.
void FitToTime(benchmark::State& state, BOOL events) {
    DoUndoRedo(state, [events](CTrkEvtSelection* s) {
        return new CCmdFitToTime(s->GetFrom() + (s->GetThru() - s->GetFrom()) * 2 / 3, events);
    });
}
void FitToTimeEventsDoUndoRedo(benchmark::State& state) { FitToTime(state, TRUE); }
void FitToTimeTemposDoUndoRedo(benchmark::State& state) { FitToTime(state, FALSE); }
BENCHMARK(FitToTimeEventsDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FitToTimeTemposDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void SplitEveryMeasure(benchmark::State& state, BOOL keepLinked) {
    // Notes 250 ticks apart: 15.36 of them fill a measure of 4/4.
    const int measures = static_cast<int>(state.range(0));
    Project p(MakeSong(1, measures * 3840 / 250, "long.mid"));
    if (p.clips.size() != 1) return state.SkipWithError("the project did not open");
    CTrack* track = p.clips[0]->GetTrack();
    SplitClipsOptions options;
    options.type = 1;
    options.startMeasure = 1;
    options.interval = 1;
    options.keepLinked = keepLinked;
    double split = 0, loop = 0;
    LONG pieces = 0;
    for (auto _ : state) {
        p.doc.GetSelection()->Clear();
        p.doc.GetSelection()->SelectStream(track->GetClipAt(0));
        const auto t0 = std::chrono::steady_clock::now();
        if (!p.doc.RunCommand(new CCmdSplitClips(options))) state.SkipWithError("the split failed");
        const double t = Seconds(t0);
        split += t;
        state.SetIterationTime(t);
        pieces = track->GetClipCount();
        const auto t1 = std::chrono::steady_clock::now();
        LONGLONG sum = 0;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            LONGLONG start = 0, end = 0;
            GetStreamWindow(track->GetClipAt(i), &start, &end);
            sum += end - start;
        }
        benchmark::DoNotOptimize(sum);
        loop += Seconds(t1);
        state.PauseTiming();
        if (!p.doc.GetUndoHistory().Undo()) state.SkipWithError("undo failed");
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["clips"] = static_cast<double>(pieces);
    state.counters["x_loop"] = loop > 0 ? split / loop : 0;
}
void SplitEveryMeasureLinked(benchmark::State& state) { SplitEveryMeasure(state, TRUE); }
void SplitEveryMeasureUnlinked(benchmark::State& state) { SplitEveryMeasure(state, FALSE); }
BENCHMARK(SplitEveryMeasureLinked)->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SplitEveryMeasureUnlinked)->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// MIDI to Shapes of 100,000 volume changes on one track (every value a new one, two on some
// ticks), done, beside a plain loop over the same events.
void MidiToShapesOfManyControllers(benchmark::State& state) {
    const LONG count = static_cast<LONG>(state.range(0));
    Project p(MakeSong(1, 1, "shapes.mid"));
    if (p.clips.size() != 1) return state.SkipWithError("the project did not open");
    CStream* clip = p.clips[0];
    CTrack* track = clip->GetTrack();
    for (LONG i = 0; i < count; ++i) {
        CEvent ev(EventKind::CONTROL, 7, static_cast<int>(i % 127));
        ev.SetTicks(i - i / 7);  // every seventh on the tick of the one before
        clip->PlaceEvent(clip->GetEventCount(), &ev);
    }
    clip->CommitEdit();
    double convert = 0, loop = 0;
    for (auto _ : state) {
        p.doc.GetSelection()->Clear();
        p.doc.GetSelection()->SelectTrack(track->GetId(), TRUE);
        const auto t0 = std::chrono::steady_clock::now();
        if (!p.doc.RunCommand(new CCmdMidiToShapes(CCmdMidiToShapes::kController, 7, -1)))
            state.SkipWithError("the conversion failed");
        const double t = Seconds(t0);
        convert += t;
        state.SetIterationTime(t);
        state.PauseTiming();
        if (!p.doc.GetUndoHistory().Undo()) state.SkipWithError("undo failed");
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
        loop += CopyEvents({clip});
    }
    state.counters["x_copy"] = loop > 0 ? convert / loop : 0;
}
BENCHMARK(MidiToShapesOfManyControllers)->Arg(25000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void SixtyFourTracksCreateAndSwap(benchmark::State& state) {
    Project p(MakeSong(64, 100000, "wide.mid"));
    if (p.clips.size() != 64) return state.SkipWithError("the project did not open");
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    size_t bytes = 0;
    for (CStream* clip : p.clips) bytes += static_cast<size_t>(clip->GetEventCount()) * sizeof(CEvent);
    std::vector<unsigned char> source(bytes, 1), target(bytes);
    double edit = 0, copy = 0, undoRedo = 0;
    long growth = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!p.doc.RunCommand(new CCmdTranspose(1))) state.SkipWithError("the command failed");
        const double t = Seconds(t0);
        edit += t;
        state.SetIterationTime(t);
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        copy += Seconds(t1);
        state.PauseTiming();
        // One pair first, so what the first swaps allocate once is not counted as growth.
        p.doc.GetUndoHistory().Undo();
        p.doc.GetUndoHistory().Redo();
        const long before = ResidentKb();
        const auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            if (!p.doc.GetUndoHistory().Undo() || !p.doc.GetUndoHistory().Redo()) state.SkipWithError("undo failed");
        }
        undoRedo += Seconds(t2) / 40;
        growth = ResidentKb() - before;
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(bytes / sizeof(CEvent));
    state.counters["x_memcpy"] = copy > 0 ? edit / copy : 0;
    state.counters["swap_x_memcpy"] = copy > 0 ? undoRedo / copy : 0;
    state.counters["rss_growth_kb"] = static_cast<double>(growth);
}
BENCHMARK(SixtyFourTracksCreateAndSwap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
