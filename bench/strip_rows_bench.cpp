// The track window's strip rows at 2046 tracks: FindStripAtY (a binary search over the rows'
// positions) and SyncStripStates (every row checked for its state, positions recomputed), each
// printed beside a plain loop over the same rows' states measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/views/strips/TVStateManager.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/Document.h"
#include "ui/framework/views/BaseDocument.h"

namespace {

constexpr int kRows = 2046;

// Minimal document standing between the strip manager and the sequence: no current track, no
// template, and a track's index and id treated as the same number.
class RowsDoc : public CDocument, public CBaseDocument {
public:
    // A std::unique_ptr owns this document, so the framework must not delete it as well.
    explicit RowsDoc(CSeq* seq) : m_seq(seq) { m_bAutoDelete = FALSE; }
    LONG GetCurrentTrack() override { return -1; }
    void SetCurrentTrack(LONG, BOOL) override {}
    LONG TrackIndexToId(LONG index) override { return index; }
    LONG TrackIdToIndex(LONG id) override { return id; }
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return m_seq; }
    CBaseDocTemplate* GetDocTemplate() override { return nullptr; }

private:
    CSeq* m_seq;
};

struct Rows {
    CProjectEngineObjects engine;
    CSeq* seq = nullptr;
    std::unique_ptr<RowsDoc> doc;
    CTVStateManager manager;
    std::vector<int> ids;
    int bottom = 0;
    Rows() {
        ProjectServices services;
        services.engineObjects = &engine;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        for (LONG id = 1; id <= kRows; ++id) CTrack::Create(seq, id, 0, TRUE);
        seq->GetFolders()->Refresh();
        doc = std::make_unique<RowsDoc>(seq);
        manager.SetDocument(doc.get());
        // The document has to be set first. The ids are then read back from the manager in row
        // order, not assumed to run from 1 to kRows.
        manager.SyncStripStates(0);
        for (int i = 0; i < manager.GetStripCount(0); ++i) {
            int id = -1;
            manager.GetStripIdAt(0, i, &id);
            ids.push_back(id);
            // Sizes cycle from 18 to 57 (row 39 gets 57, row 40 is back at 18), so a row's
            // position can't be had by dividing y by one fixed height.
            manager.SetStripSize(0, i, 18 + i % 40, 3, FALSE);
        }
        StripState last;
        manager.GetStripStateAt(0, int(ids.size()) - 1, &last);
        // Read only after the resizing, since it bounds the y values looked up later.
        bottom = last.y + last.height;
    }
    ~Rows() {
        // The document holds a bare pointer to the sequence, so it goes first; the engine objects,
        // being a member, outlive both.
        doc.reset();
        if (seq) CSeq::Close(seq);
    }
};

Rows& Setup() {
    // Built once on first use and shared by all the benchmarks, which call this before their timed
    // loops.
    static Rows r;
    return r;
}

// Every row's state read, as a walk over the rows that does nothing else.
long long PlainWalk(Rows& r) {
    long long sum = 0;
    for (int id : r.ids) {
        StripState s;
        r.manager.GetStripState(id, &s);
        sum += s.y;
    }
    return sum;
}

double SecondsPerPlainWalk() {
    Rows& r = Setup();
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(PlainWalk(r));
        // Each round averages 20 walks and the lowest average wins, which drops rounds slowed by
        // other load.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20);
    }
    return best;
}

void Report(benchmark::State& state) {
    static const double reference = SecondsPerPlainWalk();
    state.counters["rows"] = double(Setup().ids.size());
    state.counters["plain_walk_ns"] = reference * 1e9;
    // The rate divides by the run's time and the inversion turns that over, giving time per
    // iteration over time per walk. With a 1 us walk, 1000 iterations in 2 ms give 0.001 / 0.002 =
    // 0.5, shown as 2.
    state.counters["times_plain_walk"] =
        benchmark::Counter(double(state.iterations()) * reference, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FindStripAtY(benchmark::State& state) {
    Rows& r = Setup();
    int y = 0, index = 0, id = 0;
    for (auto _ : state) {
        // The large step lands far from the previous row each time, and the remainder keeps y
        // between 0 and bottom - 1.
        y = (y + 7919) % r.bottom;
        benchmark::DoNotOptimize(r.manager.FindStripAtY(0, y, nullptr, &id, &index));
    }
    if (id < 0) state.SkipWithError("no row found");
    Report(state);
}

void BM_SyncStripStates(benchmark::State& state) {
    Rows& r = Setup();
    // Nothing changes between calls, so this is the cost of a pass over unchanged rows.
    for (auto _ : state) benchmark::DoNotOptimize(r.manager.SyncStripStates(0));
    Report(state);
}

// Its times_plain_walk should come out near 1, which checks the shared reference.
void BM_PlainWalk(benchmark::State& state) {
    Rows& r = Setup();
    for (auto _ : state) benchmark::DoNotOptimize(PlainWalk(r));
    Report(state);
}

}  // namespace

BENCHMARK(BM_FindStripAtY);
BENCHMARK(BM_SyncStripStates);
BENCHMARK(BM_PlainWalk);
BENCHMARK_MAIN();
