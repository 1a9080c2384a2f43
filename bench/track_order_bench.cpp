// Arranging tracks, each beside a reference measured in the same run ("x_..." is how many times
// the reference's time the operation takes; "ratio" the reference over it, goal met at or above
// "goal"):
// - 2046 display rows (1946 tracks, 100 folders of 5 members) sorted by each key (0 name ..
//   6 channel), folders as blocks, beside std::stable_sort of the same keys read beforehand;
// - 10 tracks of 200 notes cloned 200 times over (2000 copies with their clips), and the clone
//   undone, beside copying the same notes into plain arrays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "bench/BenchGoal.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/UndoHistory.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/TrackSort.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr LONG kTracks = 1946, kFolders = 100, kMembers = 5;

struct Project {
    // Filled: the sort's tracks and folders; else empty.
    explicit Project(bool filled = true) {
        services.engineObjects = &engine;
        services.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        doc->m_bAutoDelete = FALSE;
        ok = doc->InitEmptyProject() && (!filled || Fill());
    }
    BOOL Fill() {
        CSeq* seq = doc->GetSeq();
        CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
        if (!folders) return FALSE;
        for (LONG id = 1; id <= kTracks; ++id) {
            CTrack* t = CTrack::Create(seq, id, 0, TRUE);
            if (!t) return FALSE;
            // Names and values repeat, so that ties are many.
            const std::string name = "Track " + std::to_string((id * 7919) % 400);
            std::u16string wide(name.begin(), name.end());
            t->SetName(wide.c_str());
            t->GetStrip().SetChannel((id * 31) % 16);
            if (id % 3 == 0) t->SetMute(TRUE);
            if (id % 4 == 0) doc->GetSelection()->SelectTrack(id, TRUE);
        }
        for (LONG f = 0; f < kFolders; ++f) {
            LONG id = 3000 + f;
            CFolderTrack* folder = nullptr;
            if (FAILED(folders->AddFolder(&id, &folder)) || !folder) return FALSE;
            for (LONG m = 0; m < kMembers; ++m) folder->AddTrack(1 + f * 19 + m);
        }
        folders->Refresh();
        return folders->GetItemCount() == kTracks + kFolders;
    }
    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    BOOL ok = FALSE;
};

void SortRowsByKey(benchmark::State& state) {
    Project p;
    if (!p.ok) return state.SkipWithError("no project");
    const int key = int(state.range(0));
    CSeq* seq = p.doc->GetSeq();
    std::vector<LONG> order;
    seq->GetFolders()->GetOrder(&order);
    // The reference: the same keys, read once, stable-sorted.
    struct Keyed {
        LONG value;
        CString name;
        LONG id;
    };
    std::vector<Keyed> keys;
    for (LONG id : order) {
        Keyed k{GetTrackSortKey(seq, p.doc->GetSelection(), id, key, TRUE), CString(), id};
        if (key == kSortByName) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrackById(id, &t)) && t) k.name = t->GetName();
        }
        keys.push_back(std::move(k));
    }
    double sort = 0, plain = 0;
    std::vector<LONG> sorted;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = SortedRowOrder(seq, p.doc->GetSelection(), key, kSortAscending, &sorted);
        const auto t1 = std::chrono::steady_clock::now();
        if (FAILED(hr)) return state.SkipWithError("the sort failed");
        sort += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::vector<Keyed> copy = keys;
        const auto t2 = std::chrono::steady_clock::now();
        std::stable_sort(copy.begin(), copy.end(), [key](const Keyed& a, const Keyed& b) {
            return key == kSortByName ? a.name.Compare(b.name) < 0 : a.value < b.value;
        });
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["x_stable"] = plain > 0 ? sort / plain : 0;
    // Reading each key from the project and sorting the folder blocks apart: within 100 times
    // the bare sort of keys read beforehand (a quadratic or cubic sort would be far beyond).
    benchgoal::Report(state, sort > 0 ? plain / sort : 0, 0.01);
}
BENCHMARK(SortRowsByKey)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void CloneTracksAndUndo(benchmark::State& state) {
    constexpr LONG kSources = 10, kRepetitions = 200, kNotes = 200;
    Project p(false);
    if (!p.ok) return state.SkipWithError("no project");
    CSeq* seq = p.doc->GetSeq();
    CloneRequest request;
    request.repetitions = kRepetitions;
    for (LONG id = 1; id <= kSources; ++id) {
        CTrack* t = CTrack::Create(seq, id, 0, TRUE);
        CStream* clip = t ? CStream::Create(t, 1, 0) : nullptr;
        if (!clip) return state.SkipWithError("no track");
        for (LONG n = 0; n < kNotes; ++n) {
            CEvent note(static_cast<BYTE>(EventKind::NOTE));
            note.SetKey(BYTE(36 + n % 60));
            note.SetDuration(240);
            note.SetTime(CXTime(seq->GetTimeServer(), LONGLONG(n) * 480 * 65536));
            clip->AppendEvent(note);
        }
        request.sources.push_back(id);
    }
    request.position = kSources;
    std::vector<CEvent> notes(size_t(kNotes), CEvent(static_cast<BYTE>(EventKind::NOTE)));
    double clone = 0, undo = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = CloneTracks(seq, p.doc.get(), &p.doc->GetUndoHistory(), request);
        const auto t1 = std::chrono::steady_clock::now();
        const BOOL undone = SUCCEEDED(hr) && p.doc->GetUndoHistory().Undo();
        const auto t2 = std::chrono::steady_clock::now();
        if (FAILED(hr) || !undone) return state.SkipWithError("the clone failed");
        p.doc->GetUndoHistory().Clear();
        clone += std::chrono::duration<double>(t1 - t0).count();
        undo += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        const auto t3 = std::chrono::steady_clock::now();
        for (LONG c = 0; c < kSources * kRepetitions; ++c) {
            std::vector<CEvent> copy = notes;
            benchmark::DoNotOptimize(copy.data());
        }
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t3).count();
    }
    state.counters["x_plain_clone"] = plain > 0 ? clone / plain : 0;
    state.counters["x_plain_undo"] = plain > 0 ? undo / plain : 0;
    // A track with its strip, clip and engine parts made per copy: within 1000 times the bare
    // copies of the notes, clone and undo together.
    benchgoal::Report(state, clone + undo > 0 ? plain / (clone + undo) : 0, 0.001);
}
BENCHMARK(CloneTracksAndUndo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
