// One idle pass of the program while the transport plays, with 20 open views of the playing
// project: the now-time update reads the transport's tick, and every view hears hint 14. Printed
// beside a plain loop making the same calls (the project's now time read, each view's OnUpdate)
// measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/IdleUpdate.h"
#include "app/ProjectEngineObjects.h"
#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/BaseDocument.h"

namespace {

constexpr int kViews = 20;

class IdleView : public CView {
public:
    LONG shown = 0;
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject* object) override {
        if (hint == kHintNowTime) shown = NowTicksOfHint(object);
    }
};

class IdleDoc : public CDocument, public CBaseDocument {
public:
    // Kept by the bench, not deleted with its last view.
    explicit IdleDoc(CSeq* seq) : m_seq(seq) { m_bAutoDelete = FALSE; }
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

struct IdleSetup {
    CProjectEngineObjects engine;
    CSeq* seq = nullptr;
    std::unique_ptr<IdleDoc> doc;
    std::vector<std::unique_ptr<IdleView>> views;
    IdleSetup() {
        ProjectServices services;
        services.engineObjects = &engine;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        doc = std::make_unique<IdleDoc>(seq);
        for (int i = 0; i < kViews; ++i) {
            views.push_back(std::make_unique<IdleView>());
            doc->AddView(views.back().get());
        }
    }
    ~IdleSetup() {
        for (auto& v : views) doc->RemoveView(v.get());
        views.clear();
        doc.reset();
        if (seq) CSeq::Close(seq);
    }
};

IdleSetup& Setup() {
    static IdleSetup s;
    return s;
}

// The same calls as one pass, written out by hand.
void PlainPass(IdleSetup& s, LONG tick) {
    LONG now = 0;
    s.seq->GetNowTicks(&now);
    benchmark::DoNotOptimize(now);
    for (auto& v : s.views) v->OnUpdate(nullptr, kHintNowTime, reinterpret_cast<CObject*>(static_cast<intptr_t>(tick)));
}

double SecondsPerPlainPass() {
    IdleSetup& s = Setup();
    double best = 1e9;
    LONG tick = 0;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) PlainPass(s, ++tick);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 2000);
    }
    return best;
}

void Report(benchmark::State& state) {
    static const double reference = SecondsPerPlainPass();
    state.counters["views"] = kViews;
    state.counters["plain_loop_ns"] = reference * 1e9;
    state.counters["times_plain_loop"] =
        benchmark::Counter(double(state.iterations()) * reference, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdlePass20Views(benchmark::State& state) {
    IdleSetup& s = Setup();
    CNowTimeUpdater updater(40);
    ULONGLONG clock = 1000;
    LONG tick = 0;
    for (auto _ : state) {
        // Every pass is one the delta lets through, with the transport a little further on.
        clock += 40;
        ++tick;
        benchmark::DoNotOptimize(updater.Update(s.doc.get(), s.doc.get(), TRUE, clock, &tick));
    }
    if (s.views.back()->shown != tick) state.SkipWithError("the views did not hear the now time");
    Report(state);
}

void BM_PlainLoop20Views(benchmark::State& state) {
    IdleSetup& s = Setup();
    LONG tick = 0;
    for (auto _ : state) PlainPass(s, ++tick);
    Report(state);
}

}  // namespace

BENCHMARK(BM_IdlePass20Views);
BENCHMARK(BM_PlainLoop20Views);
BENCHMARK_MAIN();
