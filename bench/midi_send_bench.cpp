// Latency of a short message sent to one virtual MIDI output every half millisecond by a thread
// of its own, as the timer pass sends: first with nothing else going on, then while another
// output opens and closes 50 times, each open taking 20 ms inside the device (as the General
// MIDI synth's does while it loads its SoundFont) and each close 5 ms. p99 and max of each
// in microseconds, and the busy figures over the quiet ones (goal: within 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/JitterArrivals.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using jitterbench::Percentile;

// Sends until `stop` (or `count` sends), each send's duration in microseconds.
std::vector<double> SendEveryHalfMillisecond(HMIDIOUT out, size_t count, const std::atomic<bool>& stop) {
    std::vector<double> us;
    us.reserve(count);
    for (DWORD key = 0; us.size() < count && !stop.load(); key = (key + 1) % 128) {
        const auto start = SteadyClock::now();
        midiOutShortMsg(out, 0x400090 | key << 8);
        us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        std::this_thread::sleep_until(start + std::chrono::microseconds(500));
    }
    return us;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void BM_MidiSendWhileAnotherOutputOpens(benchmark::State& state) {
    HMIDIOUT out = nullptr;
    if (TalvoMidiSetupTools(TalvoMidiDefaultSetup()) != MMSYSERR_NOERROR ||
        midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        state.SkipWithError("the virtual MIDI output does not open");
        return;
    }
    TalvoMidiOutFaults slow;
    slow.duringOpen = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    slow.duringClose = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    TalvoMidiOutSetFaults(1, slow);
    std::vector<double> quiet;
    std::vector<double> busy;
    for (auto _ : state) {
        const std::atomic<bool> never{false};
        quiet = SendEveryHalfMillisecond(out, 2500, never);
        TalvoMidiOutClearCapture(0);

        std::atomic<bool> stop{false};
        std::thread sender([&] { busy = SendEveryHalfMillisecond(out, 1000000, stop); });
        for (int cycle = 0; cycle < 50; ++cycle) {
            HMIDIOUT other = nullptr;
            if (midiOutOpen(&other, 1, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) midiOutClose(other);
        }
        stop.store(true);
        sender.join();
        TalvoMidiOutClearCapture(0);
    }
    TalvoMidiOutSetFaults(1, TalvoMidiOutFaults{});
    midiOutClose(out);
    const double quietP99 = Percentile(quiet, 0.99);
    const double busyP99 = Percentile(busy, 0.99);
    state.counters["sends_quiet"] = static_cast<double>(quiet.size());
    state.counters["sends_busy"] = static_cast<double>(busy.size());
    state.counters["quiet_p99_us"] = quietP99;
    state.counters["quiet_max_us"] = Max(quiet);
    state.counters["busy_p99_us"] = busyP99;
    state.counters["busy_max_us"] = Max(busy);
    state.counters["p99_ratio"] = quietP99 > 0 ? busyP99 / quietP99 : 0;
    benchgoal::ReportAtMost(state, quietP99 > 0 ? busyP99 / quietP99 : 0, 1.5, quietP99 > 0);
    state.counters["max_ratio"] = Max(quiet) > 0 ? Max(busy) / Max(quiet) : 0;
}

}  // namespace

BENCHMARK(BM_MidiSendWhileAnotherOutputOpens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
