// The costs of an undoable edit, each beside a reference measured in the same run ("x_..." is
// how many times the reference's time the edit takes):
// - Quantize done, undone and redone over 100,000 notes on 100 tracks, beside a copy of the same
//   events;
// - undo and redo of an edit of one clip in a project of 1,000 tracks (the pause the engines see
//   is the swap), beside a memcpy of the clip's events;
// - every other event of a 1,000,000-event clip selected one by one in the selection's index
//   ranges, beside a plain loop marking the same indices;
// - the modified flag set from another thread, beside one atomic store.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "bench/BenchSongs.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/IndexRanges.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/ProjectOpen.h"

namespace {

using benchsongs::Folder;
using benchsongs::MakeSong;
using benchsongs::Project;

// The timed part changes the document for good: after the redo the clips stay quantized, so the
// second and third passes quantize what the first one left. Ratios come from times summed over the
// passes, not from a mean of per-pass ratios.
void QuantizeDoUndoRedo(benchmark::State& state) {
    Project p(MakeSong(100, 1000, "quantize.mid"));
    if (p.clips.size() != 100) return state.SkipWithError("the project did not open");
    // The selection is built once, before the loop, and every pass runs its command against it;
    // selecting is therefore not part of the measured time.
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    QuantizeOptions options;
    options.resolution = 240;
    double edit = 0, copy = 0;
    size_t events = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The three steps are chained so that each runs only if the one before succeeded: no undo
        // is tried after a failed command, and no redo after a failed undo.
        const BOOL ok = p.doc.RunCommand(new CCmdQuantize(options)) && p.doc.GetUndoHistory().Undo() &&
                        p.doc.GetUndoHistory().Redo();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("the command failed");
        edit += std::chrono::duration<double>(t1 - t0).count();
        // With UseManualTime the reported time is the span handed over here, so the reference copy
        // below does not count in it.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The reference: every event copied once.
        auto t2 = std::chrono::steady_clock::now();
        // Reset in each pass, so the "events" counter gives the events of one pass, not the sum
        // over three.
        events = 0;
        for (CStream* clip : p.clips) {
            std::vector<CEvent> copies;
            // Reserving first keeps regrowth of the vector out of the reference, which then pays
            // for one allocation per clip and the copies.
            copies.reserve(static_cast<size_t>(clip->GetEventCount()));
            for (LONG i = 0; i < clip->GetEventCount(); ++i) copies.push_back(*clip->GetEventAt(i));
            events += copies.size();
            benchmark::DoNotOptimize(copies.data());
        }
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        state.PauseTiming();
        // Emptied after each pass, so a pass does not start with the commands of earlier ones in
        // the history.
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(events);
    // For example, 30 ms of edits in all against 10 ms of copying gives 3; a copy time of zero
    // gives 0 instead of a division by zero.
    state.counters["x_copy"] = copy > 0 ? edit / copy : 0;
}
BENCHMARK(QuantizeDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The command runs once, before the loop. Each pass undoes and redoes that same command, which
// returns clip and history to where they were, so nothing has to be cleared between passes.
void OneClipSwap(benchmark::State& state) {
    Project p(MakeSong(1000, 100, "tracks.mid"));
    // This check also guards the index 500 used next.
    if (p.clips.size() != 1000) return state.SkipWithError("the project did not open");
    CStream* clip = p.clips[500];
    p.doc.GetSelection()->SelectStream(clip);
    if (!p.doc.RunCommand(new CCmdTranspose(1))) return state.SkipWithError("the command failed");
    // Only the number of events comes from the clip; the events themselves are
    // default-constructed, as a memcpy's cost depends on the size. The target takes its size from
    // the source, which must stay declared first.
    std::vector<CEvent> source(static_cast<size_t>(clip->GetEventCount())), target(source.size());
    double swap = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const BOOL ok = p.doc.GetUndoHistory().Undo() && p.doc.GetUndoHistory().Redo();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("undo or redo failed");
        // An undo and a redo are two swaps, so half the span is the time of one: a pair taking 40
        // µs counts as 20 µs.
        swap += std::chrono::duration<double>(t1 - t0).count() / 2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / 2);
        auto t2 = std::chrono::steady_clock::now();
        // The cast to void* keeps compilers from warning about a raw write over a class type.
        std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof(CEvent));
        benchmark::DoNotOptimize(target.data());
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
    state.counters["x_memcpy"] = copy > 0 ? swap / copy : 0;
}
BENCHMARK(OneClipSwap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// The ranges start empty in each pass, and the Add calls come in ascending order, so this measures
// building the selection from front to back.
void SelectEveryOtherEvent(benchmark::State& state) {
    constexpr LONG kEvents = 1000000;
    double select = 0, plain = 0;
    for (auto _ : state) {
        CIndexRanges ranges;
        auto t0 = std::chrono::steady_clock::now();
        for (LONG i = 0; i < kEvents; i += 2) ranges.Add(i, i + 1);
        auto t1 = std::chrono::steady_clock::now();
        select += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Allocated and zeroed before t2 is taken, so the plain loop's time covers the marking
        // alone.
        std::vector<char> marks(kEvents);
        auto t2 = std::chrono::steady_clock::now();
        for (LONG i = 0; i < kEvents; i += 2) marks[static_cast<size_t>(i)] = 1;
        benchmark::DoNotOptimize(marks.data());
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        // Each of the 500,000 Add calls must leave a range of its own; a lower count would mean
        // neighbours were joined and the timing stood for less work.
        if (ranges.GetCount() != kEvents / 2) state.SkipWithError("ranges merged");
    }
    state.counters["x_loop"] = plain > 0 ? select / plain : 0;
}
BENCHMARK(SelectEveryOtherEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ModifiedFromAnotherThread(benchmark::State& state) {
    Project p(MakeSong(1, 1, "one.mid"));
    constexpr int kCalls = 1000000;
    double marked = 0, plain = 0;
    std::atomic<bool> flag{false};
    for (auto _ : state) {
        // The clock is read inside the thread, so starting and joining it are not measured. The
        // lambda captures locals by reference, which the join below makes sound: the thread is
        // over before the sums are read or the next pass begins.
        std::thread([&] {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kCalls; ++i) p.doc.SetModifiedFlag(TRUE);
            auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kCalls; ++i) flag.store(true, std::memory_order_release);
            auto t2 = std::chrono::steady_clock::now();
            marked += std::chrono::duration<double>(t1 - t0).count();
            plain += std::chrono::duration<double>(t2 - t1).count();
            // The time covers a million calls, so the milliseconds reported read as nanoseconds
            // per call: 5 ms means 5 ns each.
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }).join();
    }
    state.counters["x_store"] = plain > 0 ? marked / plain : 0;
}
BENCHMARK(ModifiedFromAnotherThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
