// Attribute search of the connection group collection, against a linear scan of the same records
// measured in the same run:
// - Advise of 10,000 connections, one group each ("advise_per_s");
// - FindByAttribute fully specified and with a wildcard container number ("full_per_s",
//   "wild_per_s"), beside a linear scan with the same match ("scan_per_s");
// - "full_over_scan": the fully specified finds' rate over the scan's; the goal is at least 20.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "automation/ConnectionGroup.h"
#include "bench/BenchGoal.h"
#include "tests/automation/AutomationFakes.h"

namespace {

using namespace fwauto;
using namespace fwauto::test;
using Clock = std::chrono::steady_clock;

// With 500 tracks this gives 20 parameters a track, and the queries' i % 20 relies on that
// quotient: change either constant and some queries may ask for a parameter no connection has.
constexpr int kConnections = 10000;
constexpr int kTracks = 500;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_AttributeSearchAgainstScan(benchmark::State& state) {
    FakeTimeServer timeServer;
    FakeDoc* doc = FakeDoc::Create(&timeServer);
    auto groups = doc->Groups();
    std::vector<FakeConnection*> conns;
    std::vector<ComPtr<IParamConnectionGroup>> made;
    std::vector<CConnectionAttributes> records;
    for (int i = 0; i < kConnections; ++i) {
        // The remainder picks the track and the quotient the parameter, so no pair repeats: i =
        // 1234 gives track 234, parameter 2.
        Attributes a = TrackParam(i % kTracks, static_cast<DWORD>(i / kTracks));
        conns.push_back(FakeConnection::Create(a));
        records.emplace_back(a.type, a.container, a.number, a.containerGuid, a.category, a.clsid, a.paramType,
                             a.paramNumber, nullptr, 0);
    }
    // Times and find counts add up over both rounds; each rate is taken once, after the loop.
    double advise = 0, full = 0, wild = 0, scan = 0;
    long fullFinds = 0, wildFinds = 0, scans = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // The advise time covers creating the group and storing its pointer as well as the Advise
        // call.
        for (auto* c : conns) {
            ComPtr<IParamConnectionGroup> g;
            groups->Create(nullptr, nullptr, &g);
            g->Advise(c);
            made.push_back(g);
        }
        advise += Seconds(t0);

        GUID any = GUID_NULL, track = CONTAINER_TRACK, type = IndexToGuid(40), category = CATEGORY_MIXER;
        GUID containerGuid = TrackParam(0, 0).containerGuid;
        t0 = Clock::now();
        // Since 20 divides 500, the pairs repeat after 500 finds: i = 537 asks for track 37,
        // parameter 17, and each of the 500 pairs is asked for four times.
        for (int i = 0; i < 2000; ++i, ++fullFinds) {
            ComPtr<IEnumParamConnectionGroups> e;
            ULONG n = 0;
            groups->FindByAttribute(&any, &track, i % kTracks, &containerGuid, &category, &any, &type,
                                    static_cast<DWORD>(i % 20), nullptr, &e, &n);
            benchmark::DoNotOptimize(n);
        }
        full += Seconds(t0);
        t0 = Clock::now();
        // The container number is left open, so only the parameter number varies: 20 different
        // queries, ten times each.
        for (int i = 0; i < 200; ++i, ++wildFinds) {
            ComPtr<IEnumParamConnectionGroups> e;
            ULONG n = 0;
            groups->FindByAttribute(&any, &track, kAnyContainer, &containerGuid, &category, &any, &type,
                                    static_cast<DWORD>(i % 20), nullptr, &e, &n);
            benchmark::DoNotOptimize(n);
        }
        wild += Seconds(t0);
        t0 = Clock::now();
        // 200 scans already make two million Matches calls; the differing counts don't skew the
        // comparison, as each rate divides by its own.
        for (int i = 0; i < 200; ++i, ++scans) {
            const CConnectionAttributes query(GUID_NULL, track, i % kTracks, containerGuid, category, GUID_NULL, type,
                                              static_cast<DWORD>(i % 20), nullptr, 0);
            int hits = 0;
            // No early exit: every record is tested, whether or not one has matched.
            for (const auto& r : records) hits += r.Matches(query);
            benchmark::DoNotOptimize(hits);
        }
        scan += Seconds(t0);

        state.PauseTiming();
        // Each connection leaves its group so that the next round advises it afresh; the pause
        // keeps this out of the benchmark's own time.
        for (auto* c : conns) {
            ComPtr<IParamConnectionGroup> g;
            c->GetConnectionGroup(&g);
            if (g) g->Unadvise(c);
        }
        made.clear();
        state.ResumeTiming();
    }
    // Only advise needs the rounds as a factor, because the find and scan counters already run
    // across them.
    const double rounds = static_cast<double>(state.iterations());
    state.counters["advise_per_s"] = kConnections * rounds / advise;
    state.counters["full_per_s"] = fullFinds / full;
    state.counters["wild_per_s"] = wildFinds / wild;
    state.counters["scan_per_s"] = scans / scan;
    state.counters["full_over_scan"] = (fullFinds / full) / (scans / scan);
    benchgoal::Report(state, (fullFinds / full) / (scans / scan), 20.0);
    for (auto* c : conns) c->Release();
    groups = nullptr;
    doc->Release();
}
BENCHMARK(BM_AttributeSearchAgainstScan)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
