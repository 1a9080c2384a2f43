// Jitter of note times on the virtual MIDI output: the sequencer core plays 10,000 notes on its
// 1 ms multimedia timer on the real clock. Output 0 loops back into input 0, whose callback
// stamps each note-on with the monotonic clock (the capture's own stamps are whole
// milliseconds). The lag of each note behind its ideal time, less the median lag, is its
// jitter; the counters are in microseconds and include the loopback's hand-over to the input
// thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/JitterArrivals.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "seqengine/SeqCore.h"
#include "tests/support/NullSeqCore.h"

namespace {

using jitterbench::Arrivals;
using jitterbench::Clock;
using jitterbench::OnInput;
using jitterbench::Percentile;

constexpr int kRuns = 5;
constexpr int kNotesPerRun = 2000;  // one play buffer holds them
constexpr LONG kSpacing = 6;        // ticks: 3 ms at 125 beats per minute
constexpr LONG kDuration = 4;

// 125 beats per minute at 960 ticks a quarter: two ticks a millisecond.
double TickUs(LONG tick) { return tick * 500.0; }

struct NoHost : NullSeqHost {};

void BM_MidiNoteJitter(benchmark::State& state) {
    // Settings from a scratch file that does not exist: every option at its default (1 ms).
    const jitterbench::MidiBenchSetup setup("midi_jitter");
    if (setup.Error()) {
        state.SkipWithError(setup.Error());
        return;
    }
    NoHost host;
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    Arrivals arrivals;
    arrivals.times.resize(kNotesPerRun);
    if (!core->Initialize(&host, nullptr, nullptr) || core->OpenMidiOut(&out, 0) != MMSYSERR_NOERROR ||
        midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(&OnInput), reinterpret_cast<DWORD_PTR>(&arrivals),
                   CALLBACK_FUNCTION) != MMSYSERR_NOERROR ||
        midiInStart(in) != MMSYSERR_NOERROR) {
        state.SkipWithError("sequencer core or MIDI devices failed to open");
        return;
    }
    core->SetTrackMuteBits(1, 0, 0);  // gives track 1 its play record
    SeqSyncRecord record;

    std::vector<double> lags;  // microseconds behind the ideal time
    size_t lost = 0;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            arrivals.count.store(0);
            SeqPlayBuffer* b = core->GetPlayBuffer(0);
            b->readIndex = b->writeIndex = 0;
            for (int i = 0; i < kNotesPerRun; ++i) {
                const DWORD key = 36 + static_cast<DWORD>(i % 48);
                b->entries[b->writeIndex++] = {static_cast<DWORD>(i * kSpacing),
                                               SeqPlayKindMsg(kPlayShortMsg, 0x400090 | key << 8), out,
                                               static_cast<DWORD>(kDuration), 1};
            }
            b->startTick = 0;
            b->endTick = kNotesPerRun * kSpacing + kDuration + 2;
            b->filled = 1;
            b->wrap = 0;
            if (!core->SelectSyncMode(0, record)) {
                state.SkipWithError("internal sync mode refused");
                return;
            }
            core->SetTempo(12500);
            if (!core->PrepareStart(0)) {
                state.SkipWithError("PrepareStart failed");
                return;
            }
            core->SelectPlayBuffer(0);
            const Clock::time_point origin = Clock::now();
            if (!core->BeginPlay(0)) {
                state.SkipWithError("BeginPlay failed");
                return;
            }
            const auto deadline = origin + std::chrono::microseconds(static_cast<long long>(
                                               TickUs(b->endTick) + 2000000));
            while (arrivals.count.load(std::memory_order_acquire) < kNotesPerRun && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            core->StopPlay();
            const size_t got = arrivals.count.load(std::memory_order_acquire);
            lost += kNotesPerRun - got;
            for (size_t i = 0; i < got; ++i) {
                const double at = std::chrono::duration<double, std::micro>(arrivals.times[i] - origin).count();
                lags.push_back(at - TickUs(static_cast<LONG>(i) * kSpacing));
            }
        }
    }
    const double medianLag = Percentile(lags, 0.5);
    std::vector<double> jitter;
    jitter.reserve(lags.size());
    for (double l : lags) jitter.push_back(std::fabs(l - medianLag));
    state.counters["notes"] = static_cast<double>(lags.size());
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["lag_median_us"] = medianLag;
    state.counters["jitter_median_us"] = Percentile(jitter, 0.5);
    state.counters["jitter_p99_us"] = Percentile(jitter, 0.99);
    state.counters["jitter_max_us"] = jitter.empty() ? 0 : *std::max_element(jitter.begin(), jitter.end());

    midiInStop(in);
    midiInClose(in);
    core->Shutdown();
    core->CloseMidiOut(out);
    core.reset();
}
BENCHMARK(BM_MidiNoteJitter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
