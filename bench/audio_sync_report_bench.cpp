// The audio thread's position reports in audio sync while a stop sends 255 note-offs: each report
// (the timer face's follow, as the time-advise sink makes it) is timed on a thread of its own
// every 200 us, once with nothing else running and once while another thread starts 255 notes
// and stops them again and again, the stop holding the core's state lock across its note-offs.
// p99 and max of both in microseconds, and the loaded over the quiet figures (goal: within 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/JitterArrivals.h"
#include "platform/mm/Midi.h"
#include "seqengine/SeqCore.h"
#include "seqengine/TimerManager.h"
#include "tests/support/NullSeqCore.h"

namespace {

using Clock = std::chrono::steady_clock;
using jitterbench::Percentile;

constexpr int kReports = 5000;
constexpr int kNotes = 255;

struct NoHost : NullSeqHost {};

// Reports every 200 us; the time each took in microseconds.
std::vector<double> TimeReports(ITimerCore* face) {
    std::vector<double> took;
    took.reserve(kReports);
    DWORD t = 0;
    for (int i = 0; i < kReports; ++i) {
        t += 192000;  // 200 us at 960 a quarter and 120 beats a minute, near enough
        const Clock::time_point before = Clock::now();
        face->AdvanceTimerTo(t);
        took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return took;
}

void BM_AudioSyncReportsDuringStop(benchmark::State& state) {
    const jitterbench::MidiBenchSetup setup("audio_sync_report");
    if (setup.Error()) {
        state.SkipWithError(setup.Error());
        return;
    }
    NoHost host;
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    HMIDIOUT out = nullptr;
    SeqSyncRecord record;
    if (!core->Initialize(&host, nullptr, nullptr) || core->OpenMidiOut(&out, 0) != MMSYSERR_NOERROR ||
        !core->SelectSyncMode(0, record)) {
        state.SkipWithError("sequencer core or MIDI output failed to open");
        return;
    }
    core->SetTrackMuteBits(1, 0, 0);
    ITimerCore* face = core->GetTimerFace();
    std::vector<double> quiet, loaded;
    long stops = 0;
    for (auto _ : state) {
        quiet = TimeReports(face);
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            while (!done.load()) {
                SeqPlayBuffer* b = core->GetPlayBuffer(0);
                b->readIndex = b->writeIndex = 0;
                for (int i = 0; i < kNotes; ++i)
                    b->entries[b->writeIndex++] = {0, SeqPlayKindMsg(kPlayShortMsg, 0x400090u | (i % 128u) << 8 | (i / 128u)),
                                                   out, 1000000, 1};
                b->startTick = 0;
                b->endTick = 100000;
                b->filled = 1;
                b->wrap = 0;
                if (!core->PrepareStart(0)) break;
                core->SelectPlayBuffer(0);
                if (!core->BeginPlay(0)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the notes go out
                core->StopPlay();
                ++stops;
            }
        });
        loaded = TimeReports(face);
        done = true;
        stopper.join();
    }
    const double quietP99 = Percentile(quiet, 0.99), loadedP99 = Percentile(loaded, 0.99);
    const double quietMax = *std::max_element(quiet.begin(), quiet.end());
    const double loadedMax = *std::max_element(loaded.begin(), loaded.end());
    state.counters["stops"] = static_cast<double>(stops);
    state.counters["quiet_p99_us"] = quietP99;
    state.counters["quiet_max_us"] = quietMax;
    state.counters["stop_p99_us"] = loadedP99;
    state.counters["stop_max_us"] = loadedMax;
    state.counters["p99_ratio"] = quietP99 > 0 ? loadedP99 / quietP99 : 0;
    benchgoal::ReportAtMost(state, quietP99 > 0 ? loadedP99 / quietP99 : 0, 1.5, quietP99 > 0);
    state.counters["max_ratio"] = quietMax > 0 ? loadedMax / quietMax : 0;
    core->Shutdown();
    core->CloseMidiOut(out);
    core.reset();
}
BENCHMARK(BM_AudioSyncReportsDuringStop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
