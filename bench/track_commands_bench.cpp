// The track commands' costs, each beside a reference measured in the same run ("x_..." is how many
// times the reference's time the command takes; "ratio" the reference over the command, goal met
// at or above "goal"):
// - a property command (volume) done and undone on 256 selected tracks, beside a plain loop
//   setting the same field on them twice;
// - 500 distinct pictures assigned as track icons (master and variants rendered, each checked
//   against every stored icon for equal pixels), beside a memcmp of the same bytes against every
//   stored picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPropertyCommands.h"
#include "app/icons/IconManager.h"
#include "bench/BenchGoal.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Strip.h"
#include "model/Track.h"

namespace {

struct Project {
    Project() {
        services.engineObjects = &engine;
        services.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        doc->m_bAutoDelete = FALSE;
        ok = doc->InitEmptyProject();
    }
    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    BOOL ok = FALSE;
};

void PropertyCommandOn256Tracks(benchmark::State& state) {
    Project p;
    if (!p.ok) return state.SkipWithError("no project");
    std::vector<CTrack*> tracks;
    for (LONG id = 1; id <= 256; ++id) {
        CTrack* t = CTrack::Create(p.doc->GetSeq(), id, 0, TRUE);
        if (!t) return state.SkipWithError("no track");
        tracks.push_back(t);
        p.doc->GetSelection()->SelectTrack(id, TRUE);
    }
    double command = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto action = CTrackPropUndoAction::Make(CTrackPropUndoAction::Kind::Volume);
        action->SetNewValue(0.25);
        const BOOL done = action->Do(p.doc.get()) && action->Undo();
        const auto t1 = std::chrono::steady_clock::now();
        if (!done) return state.SkipWithError("the command failed");
        command += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        const auto t2 = std::chrono::steady_clock::now();
        for (CTrack* t : tracks) {
            const double was = t->GetStrip().GetVolume();
            t->GetStrip().SetVolume(0.25);
            t->GetStrip().SetVolume(was);
        }
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
    state.counters["x_plain"] = plain > 0 ? command / plain : 0;
    // Notifying the views and remembering each track's value: within 50 times the bare stores.
    benchgoal::Report(state, command > 0 ? plain / command : 0, 0.02);
}
BENCHMARK(PropertyCommandOn256Tracks)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void AssignDistinctIcons(benchmark::State& state) {
    constexpr int kIcons = 500, kSide = 64;
    std::vector<CIconBitmap> pictures;
    for (int i = 0; i < kIcons; ++i) {
        CIconBitmap b(kSide, kSide);
        b.Fill(RGB(BYTE(i), BYTE(i >> 8), 90));
        b.SetPixel(i % kSide, 5, RGB(255, 255, 255));
        pictures.push_back(std::move(b));
    }
    double assign = 0, compare = 0;
    for (auto _ : state) {
        CIconManager::Settings s;
        CIconManager library(s);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kIcons; ++i)
            if (library.SetTrackIconFromBitmap(pictures[size_t(i)], u"pic.bmp", i) != S_OK)
                return state.SkipWithError("not assigned");
        const auto t1 = std::chrono::steady_clock::now();
        assign += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The reference: the same pixel comparisons over the stored bitmaps, done as plain memcmp.
        std::vector<const CIconBitmap*> stored;
        for (const auto& [id, record] : library.Icons()) stored.push_back(record.bitmap.get());
        const auto t2 = std::chrono::steady_clock::now();
        size_t equal = 0;
        for (size_t i = 0; i < stored.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (stored[i]->BitsSize() == stored[j]->BitsSize())
                    equal += std::memcmp(stored[i]->Bits(), stored[j]->Bits(), stored[i]->BitsSize()) == 0;
        benchmark::DoNotOptimize(equal);
        compare += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        state.counters["icons"] = double(library.Icons().size());
    }
    state.counters["x_memcmp"] = compare > 0 ? assign / compare : 0;
    // Rendering six variants of each picture costs more than comparing it: within 20 times.
    benchgoal::Report(state, assign > 0 ? compare / assign : 0, 0.05);
}
BENCHMARK(AssignDistinctIcons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
