// A MIDI file of N system-exclusive messages, each a bank of its own, read into a fresh project,
// beside the same kind of file with 2N of them read in the same run. A load whose cost grows
// linearly with its banks takes twice as long for twice as many; the goal is at most 2.5 times
// ("growth", the fastest 2N load over the fastest N load). "ratio" is 2.5 over that growth, so
// that a ratio of 1 or more meets the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchSmf.h"
#include "bench/BenchSmfProject.h"
#include "model/Seq.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr double kGrowthGoal = 2.5;

using Bytes = std::vector<BYTE>;

using benchsmf::Be;
using benchsmf::Project;

// One track of banks messages a quarter note apart (960 ticks: never grouped into one bank),
// each of 12 bytes that differ from bank to bank.
Bytes BankFile(int banks) {
    Bytes body;
    for (int i = 0; i < banks; ++i) {
        if (i > 0) body.insert(body.end(), {0x87, 0x40});  // 960 as a variable-length number
        else body.push_back(0x00);
        body.insert(body.end(),
                    {0xF0, 11, 0x43, 0x10, 0x4C, BYTE(i & 0x7F), BYTE((i >> 7) & 0x7F), 1, 2, 3, 4, 5, 0xF7});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    Be(&file, 960, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    Be(&file, static_cast<DWORD>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Seconds of one read into a fresh project (its making and closing not counted); 0 when the
// file did not read whole.
double LoadSeconds(benchmark::State& state, const Bytes& file, int banks) {
    state.PauseTiming();
    auto p = std::make_unique<Project>();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    LONG status = -1;
    SmfReadInfo info;
    ReadStandardMidiFile(file.data(), file.size(), p->seq, &status, &info, u"banks");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    const BOOL whole = status == kSmfOk && p->seq->GetSysxBankCount() == banks &&
                       p->seq->GetPlayedSysxBank(static_cast<SHORT>(banks - 1)) != nullptr;
    p.reset();
    state.ResumeTiming();
    return whole ? seconds : 0.0;
}

void BM_SmfBanksLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Bytes once = BankFile(n), twice = BankFile(2 * n);
    double bestOnce = 0.0, bestTwice = 0.0;
    for (auto _ : state) {
        // Alternated, so that a busy spell of the machine slows both sizes alike.
        const double a = LoadSeconds(state, once, n), b = LoadSeconds(state, twice, 2 * n);
        if (a <= 0.0 || b <= 0.0) {
            state.SkipWithError("the file did not read whole");
            return;
        }
        bestOnce = bestOnce == 0.0 ? a : std::min(bestOnce, a);
        bestTwice = bestTwice == 0.0 ? b : std::min(bestTwice, b);
    }
    state.counters["n_ms"] = bestOnce * 1e3;
    state.counters["twice_n_ms"] = bestTwice * 1e3;
    if (bestOnce <= 0.0) return;
    const double growth = bestTwice / bestOnce;
    state.counters["growth"] = growth;
    benchgoal::Report(state, kGrowthGoal / growth, 1.0);
}

}  // namespace

// The reader takes at most 8192 banks from a file: 4096 against 8192.
BENCHMARK(BM_SmfBanksLoad)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
