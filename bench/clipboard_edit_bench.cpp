// The costs of Copy, Delete Hole and Search, each beside a reference measured in the same run
// ("x_..." is how many times the reference's time the operation takes):
// - Copy of a selection over 1,000 clips into the clipboard holder, each on a store of its own and
//   all linked to one store, beside a memcpy of their event records;
// - Delete Hole over a tempo map and a meter map of 10,000 entries each (done and undone),
//   beside a plain loop moving the same entries' ticks;
// - Search for the last of 1,000,000 events, beside a plain loop reading every event's time;
// - Copy, then Paste (done and undone), of 100,000 events in one clip, and of 1,000 clips repeated
//   10 times as linked clips, beside a memcpy of the event records copied and pasted (the copy's
//   own share of the time in "copy_ms");
// - Cut with the span removed (done and undone) over a project of 1,000,000 events, beside a plain
//   loop moving every event's time by the span;
// - the undo and the redo of an edit of a 100,000-point envelope (the swap, which holds the
//   streams' locks), beside a memcpy of its points.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "bench/BenchSongs.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/filter/EventSearch.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/model/ShapeSegments.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

using benchsongs::Folder;
using benchsongs::MakeSong;
using benchsongs::Project;

// Copy of 1,000 clips of 100 notes each; linked: every clip on the first clip's store.
void CopyOf(benchmark::State& state, bool linked) {
    Project p(MakeSong(1000, 100, linked ? "copy-linked.mid" : "copy.mid"));
    if (p.clips.size() != 1000) return state.SkipWithError("the project did not open");
    if (linked)
        for (size_t i = 1; i < p.clips.size(); ++i)
            if (!p.clips[i]->ShareStoreOf(p.clips[0])) return state.SkipWithError("a clip refused the store");
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    double copy = 0, reference = 0;
    std::vector<CEvent> target;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CCmdCopy command;
        if (!command.Do(p.doc.GetSelection()) || !GetClipboardHolder().HasData()) state.SkipWithError("Copy failed");
        auto t1 = Clock::now();
        copy += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
        auto t2 = Clock::now();
        for (CStream* clip : p.clips) {
            target.resize(static_cast<size_t>(clip->GetEventCount()));
            for (LONG i = 0; i < clip->GetEventCount(); ++i)
                std::memcpy(static_cast<void*>(&target[static_cast<size_t>(i)]), clip->GetEventAt(i), sizeof(CEvent));
            benchmark::DoNotOptimize(target.data());
        }
        reference += Seconds(t2, Clock::now());
    }
    ResetClipboardHolder();
    state.counters["x_memcpy"] = reference > 0 ? copy / reference : 0;
}

void CopyOfAThousandClips(benchmark::State& state) { CopyOf(state, false); }
BENCHMARK(CopyOfAThousandClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void CopyOfAThousandLinkedClips(benchmark::State& state) { CopyOf(state, true); }
BENCHMARK(CopyOfAThousandLinkedClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void DeleteHoleOverLargeMaps(benchmark::State& state) {
    Project p(MakeSong(1, 10, "maps.mid"));
    if (p.clips.size() != 1) return state.SkipWithError("the project did not open");
    CSeq* seq = p.doc.GetSeq();
    CTempoMap* tempos = seq->GetTempoMap();
    CMeterMap* meters = seq->GetMeterMap();
    // A change every measure of 4/4 (3,840 ticks), meters alternating 4/4 and 3/4 every other one.
    for (LONG i = 1; i < 10000; ++i) {
        TempoEntry e;
        MakeTempoEntry(&e, i * 3840, 9000 + (i % 50) * 100);
        tempos->SetTempoEntry(nullptr, e, nullptr);
        MeterEntry m = *meters->GetEntry(0);
        m.measure = 1 + 2 * i;
        m.beats = (i % 2) ? 3 : 4;
        meters->SetMeterEntry(m);
    }
    tempos->Recompute(seq, 0);
    CutOrDeleteOptions options;
    options.events = FALSE;
    options.markers = FALSE;
    options.deleteHole = TRUE;
    std::vector<LONG> ticks(static_cast<size_t>(tempos->GetCount()) + static_cast<size_t>(meters->GetCount()));
    double edit = 0, reference = 0;
    for (auto _ : state) {
        p.doc.GetSelection()->SetTimes(3840LL << 16, 7680LL << 16, FALSE);
        auto t0 = Clock::now();
        const BOOL ok = p.doc.RunCommand(new CCmdDelete(options)) && p.doc.GetUndoHistory().Undo();
        auto t1 = Clock::now();
        if (!ok) state.SkipWithError("Delete Hole failed");
        edit += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
        auto t2 = Clock::now();
        size_t k = 0;
        for (LONG i = 0; i < tempos->GetCount(); ++i) ticks[k++] = tempos->GetEntry(i).tick - 3840;
        for (LONG i = 0; i < meters->GetCount(); ++i) ticks[k++] = meters->GetEntry(i)->tick - 3840;
        benchmark::DoNotOptimize(ticks.data());
        reference += Seconds(t2, Clock::now());
        state.PauseTiming();
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(ticks.size());
    state.counters["x_loop"] = reference > 0 ? edit / reference : 0;
}
BENCHMARK(DeleteHoleOverLargeMaps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void SearchOfAMillionEvents(benchmark::State& state) {
    Project p(MakeSong(20, 50000, "search.mid"));
    if (p.clips.size() != 20) return state.SkipWithError("the project did not open");
    CSeq* seq = p.doc.GetSeq();
    std::vector<LONG> ids;
    seq->GetTrackIds(&ids, FALSE);
    // Only the last note of the last track matches: a key of its own.
    CStream* last = p.clips.back();
    CEvent* ev = last->GetEventAt(last->GetEventCount() - 1);
    ev->SetKey(127);
    ResetEventFilterSlots(1, 0, nullptr);
    GetEventFilterSlot(1)->include[kFilterNote] = TRUE;
    GetEventFilterSlot(1)->ranges[kRangeKey] = {127, 127, FALSE};
    double search = 0, reference = 0;
    LONGLONG sum = 0;
    size_t events = 0;
    for (auto _ : state) {
        LONG found = -1;
        auto t0 = Clock::now();
        if (!SearchEventsInTracks(seq, ids, 0, 0x7FFFFFFF, &found)) state.SkipWithError("nothing found");
        auto t1 = Clock::now();
        search += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
        auto t2 = Clock::now();
        events = 0;
        for (CStream* clip : p.clips)
            for (LONG i = 0; i < clip->GetEventCount(); ++i, ++events) {
                LONGLONG at = 0;
                clip->GetEventAt(i, &at);
                sum += at;
            }
        benchmark::DoNotOptimize(sum);
        reference += Seconds(t2, Clock::now());
    }
    ResetEventFilterSlots(-1, 1, nullptr);
    state.counters["events"] = static_cast<double>(events);
    state.counters["x_loop"] = reference > 0 ? search / reference : 0;
}
BENCHMARK(SearchOfAMillionEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Copy of every clip, then Paste after the song's end, repetitions times, undone again each run.
void CopyAndPasteOf(benchmark::State& state, int tracks, int notes, LONG repetitions) {
    Project p(MakeSong(tracks, notes, "paste.mid"));
    if (p.clips.size() != static_cast<size_t>(tracks)) return state.SkipWithError("the project did not open");
    CTrkEvtSelection* sel = p.doc.GetSelection();
    double copying = 0, paste = 0, reference = 0;
    size_t events = 0;
    std::vector<CEvent> target;
    for (auto _ : state) {
        sel->Clear();
        for (CStream* clip : p.clips) sel->SelectStream(clip);
        auto t0 = Clock::now();
        CCmdCopy copy;
        if (!copy.Do(sel) || !GetClipboardHolder().HasData()) return state.SkipWithError("Copy failed");
        auto t1 = Clock::now();
        CClipboardHolder& holder = GetClipboardHolder();
        PasteOptions options;
        options.pasteTime = holder.GetThru() + (3840LL << 16);
        options.startTrackId = p.doc.GetSeq()->TrackIndexToId(0);
        options.repetitions = repetitions;
        options.repeatLength = holder.GetThru() - holder.GetFrom();
        options.linkRepetitions = TRUE;
        options.tempos = options.meters = options.markers = FALSE;
        sel->Clear();
        const BOOL ok = p.doc.RunPaste(options) && p.doc.GetUndoHistory().Undo();
        auto t2 = Clock::now();
        if (!ok) state.SkipWithError("Paste failed");
        copying += Seconds(t0, t1);
        paste += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t2));
        auto t3 = Clock::now();
        events = 0;
        for (LONG k = 0; k <= repetitions; ++k)
            for (CStream* clip : p.clips) {
                target.resize(static_cast<size_t>(clip->GetEventCount()));
                for (LONG i = 0; i < clip->GetEventCount(); ++i, ++events)
                    std::memcpy(static_cast<void*>(&target[static_cast<size_t>(i)]), clip->GetEventAt(i), sizeof(CEvent));
                benchmark::DoNotOptimize(target.data());
            }
        reference += Seconds(t3, Clock::now());
        state.PauseTiming();
        p.doc.GetUndoHistory().Clear();
        ResetClipboardHolder();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["events"] = static_cast<double>(events);
    state.counters["copy_ms"] = runs > 0 ? copying * 1000 / runs : 0;
    state.counters["x_memcpy"] = reference > 0 ? (copying + paste) / reference : 0;
}

void CopyAndPasteOfAHundredThousandEvents(benchmark::State& state) { CopyAndPasteOf(state, 1, 100000, 1); }
BENCHMARK(CopyAndPasteOfAHundredThousandEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void CopyAndPasteOfAThousandClipsTenTimes(benchmark::State& state) { CopyAndPasteOf(state, 1000, 100, 10); }
BENCHMARK(CopyAndPasteOfAThousandClipsTenTimes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void CutWithTheSpanRemovedOverAMillionEvents(benchmark::State& state) {
    Project p(MakeSong(20, 50000, "cut.mid"));
    if (p.clips.size() != 20) return state.SkipWithError("the project did not open");
    CSeq* seq = p.doc.GetSeq();
    CTrkEvtSelection* sel = p.doc.GetSelection();
    CutOrDeleteOptions options;
    options.deleteHole = TRUE;
    options.markers = FALSE;
    // Measure 2 out of every track: everything after it moves up.
    constexpr LONGLONG kFrom = 3840LL << 16, kThru = 7680LL << 16;
    double cut = 0, reference = 0;
    size_t events = 0;
    std::vector<LONGLONG> moved;
    for (auto _ : state) {
        sel->Clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) sel->SelectTrack(seq->TrackIndexToId(i), TRUE);
        sel->SelectTracksInRange(kFrom, kThru);
        auto t0 = Clock::now();
        const BOOL ok = p.doc.RunCommand(new CCmdCut(options)) && p.doc.GetUndoHistory().Undo();
        auto t1 = Clock::now();
        if (!ok) state.SkipWithError("Cut failed");
        cut += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
        auto t2 = Clock::now();
        events = 0;
        for (CStream* clip : p.clips) {
            moved.resize(static_cast<size_t>(clip->GetEventCount()));
            for (LONG i = 0; i < clip->GetEventCount(); ++i, ++events) {
                LONGLONG at = 0;
                clip->GetEventAt(i, &at);
                moved[static_cast<size_t>(i)] = at >= kThru ? at - (kThru - kFrom) : at;
            }
            benchmark::DoNotOptimize(moved.data());
        }
        reference += Seconds(t2, Clock::now());
        state.PauseTiming();
        p.doc.GetUndoHistory().Clear();
        ResetClipboardHolder();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["x_loop"] = reference > 0 ? cut / reference : 0;
}
BENCHMARK(CutWithTheSpanRemovedOverAMillionEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void UndoAndRedoOfAHundredThousandPointEnvelope(benchmark::State& state) {
    Project p(MakeSong(1, 10, "envelope.mid"));
    if (p.clips.size() != 1) return state.SkipWithError("the project did not open");
    CSeq* seq = p.doc.GetSeq();
    CTrack* track = p.clips[0]->GetTrack();
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* envelope = CStream::Create(track, 100000, 0);
    if (!envelope) return state.SkipWithError("no envelope");
    constexpr LONG kPoints = 100000;
    for (LONG i = 0; i < kPoints; ++i)
        if (!envelope->AppendEvent(MakeSegment(conv, i * 10, 10, (i % 100) / 100.0, ((i + 1) % 100) / 100.0)))
            return state.SkipWithError("the envelope was not filled");
    envelope->CommitEdit();
    envelope->SetLength(CXTime(conv, static_cast<LONGLONG>(kPoints) * 10 * 65536), 0);
    // One Delete of a few segments near the start: its undo record holds the whole envelope.
    CTrkEvtSelection* sel = p.doc.GetSelection();
    sel->Clear();
    sel->SelectTrack(track->GetId(), TRUE);
    sel->SelectTracksInRange(100LL << 16, 200LL << 16);
    CutOrDeleteOptions options;
    options.events = FALSE;
    options.tempos = options.meters = options.markers = FALSE;
    options.trackAutomation = TRUE;
    if (!p.doc.RunCommand(new CCmdDelete(options))) return state.SkipWithError("Delete failed");
    double swaps = 0, reference = 0;
    // Raw bytes: a segment's record owns its shape, which a copy must not free.
    std::vector<unsigned char> points;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const BOOL ok = p.doc.GetUndoHistory().Undo() && p.doc.GetUndoHistory().Redo();
        auto t1 = Clock::now();
        if (!ok) state.SkipWithError("undo or redo failed");
        swaps += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
        auto t2 = Clock::now();
        points.resize(static_cast<size_t>(envelope->GetEventCount()) * sizeof(CEvent));
        for (LONG i = 0; i < envelope->GetEventCount(); ++i)
            std::memcpy(&points[static_cast<size_t>(i) * sizeof(CEvent)], envelope->GetEventAt(i), sizeof(CEvent));
        benchmark::DoNotOptimize(points.data());
        reference += Seconds(t2, Clock::now());
    }
    state.counters["points"] = static_cast<double>(points.size() / sizeof(CEvent));
    state.counters["x_memcpy"] = reference > 0 ? swaps / reference : 0;
}
BENCHMARK(UndoAndRedoOfAHundredThousandPointEnvelope)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
