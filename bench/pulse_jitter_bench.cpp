// The MIDI effects' pulse: how far each pulse lands from its 25 ms grid (p99, in ms) over 60 s
// with 1 and with 16 clients, beside a bare clock_nanosleep loop at the same period run at the
// same time on a thread of the priority the pulse asks for, so both see the same load
// (vs_bare_ms: the pulse's p99 minus the bare loop's; the goal is at most 2 ms). The label is the
// schedule the pulse thread got, then the verdict. TALVO_PULSE_SECONDS shortens the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "midiplugins/host/InputPulse.h"
#include "platform/win/Errors.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPeriodMs = 25;

double Seconds() {
    const char* text = std::getenv("TALVO_PULSE_SECONDS");
    const double s = text ? std::atof(text) : 60.0;
    return s > 0 ? s : 60.0;
}

// |t_i - (t_0 + i x period)| in milliseconds: its p99 and maximum, and how many gaps between
// ticks were over one and a half periods (a stall; the pulse then restarts its cadence from then,
// and the grid of the first tick counts it as off from there on).
struct Deviation {
    double p99 = 0, max = 0;
    int longGaps = 0;
};

Deviation DeviationOf(const std::vector<Clock::time_point>& times) {
    Deviation out;
    if (times.size() < 2) return out;
    std::vector<double> d;
    for (size_t i = 1; i < times.size(); ++i) {
        const double due = double(i) * kPeriodMs;
        const double at = std::chrono::duration<double, std::milli>(times[i] - times[0]).count();
        d.push_back(std::abs(at - due));
        if (std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count() > 1.5 * kPeriodMs) ++out.longGaps;
    }
    std::sort(d.begin(), d.end());
    out.p99 = d[std::min(d.size() - 1, static_cast<size_t>(double(d.size()) * 0.99))];
    out.max = d.back();
    return out;
}

Deviation BareLoop(double seconds) {
    const int count = static_cast<int>(seconds * 1000 / kPeriodMs);
    std::vector<Clock::time_point> times;
    times.reserve(static_cast<size_t>(count));
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < count; ++i) {
        times.push_back(Clock::now());
        next.tv_nsec += kPeriodMs * 1000000L;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return DeviationOf(times);
}

// Each pulse pass calls every client once, as the engine's input pass calls each held effect.
class Engine : public IMidiInputEngine {
public:
    // Room for every pulse, so no pass stops to grow the record.
    Engine(int clients, double seconds) : m_clients(clients) { m_times.reserve(static_cast<size_t>(seconds * 1000 / kPeriodMs) + 64); }
    void RunDueScheduledActions() override {}
    BOOL HasUnreadInput() override { return FALSE; }
    HRESULT ProcessMidiInputRing() override { return S_OK; }
    HRESULT RunMidiInputPass(CMidiDataQueue*, LONG) override {
        const Clock::time_point now = Clock::now();
        volatile int work = 0;
        for (int c = 0; c < m_clients; ++c) work = work + c;
        std::lock_guard<std::mutex> g(m_lock);
        m_times.push_back(now);
        return S_OK;
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_times;
    }

private:
    int m_clients;
    std::mutex m_lock;
    std::vector<Clock::time_point> m_times;
};

void BM_PulseDeviation(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const double seconds = Seconds();
    constexpr LONG kPriorityOption = 2;  // "InputThreadPriority" 2: highest
    Deviation pulse, bareLoop;
    double pulses = 0;
    std::string schedule = "schedule not read";
    for (auto _ : state) {
        std::thread bare([&bareLoop, seconds] {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
            bareLoop = BareLoop(seconds);
        });
        HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        CInputEventWaiter waiter(event);
        Engine engine(clients, seconds);
        {
            CMfxInputPulseThread thread({&engine, &waiter, kPeriodMs, kPriorityOption, 3000});
            thread.Start();
            thread.Resume();
            std::vector<CPulseHolds*> holds;
            for (int c = 0; c < clients; ++c) {
                holds.push_back(new CPulseHolds(&thread));
                holds.back()->Begin();
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            TalvoThreadSchedule got{};
            if (thread.GetAppliedSchedule(&got)) schedule = got.text;
            thread.Stop();
            for (CPulseHolds* h : holds) delete h;
        }
        CloseHandle(event);
        bare.join();
        const std::vector<Clock::time_point> times = engine.Times();
        pulse = DeviationOf(times);
        pulses = double(times.size());
    }
    state.counters["goal_ms"] = 2.0;
    benchgoal::Met(state, pulse.p99 - bareLoop.p99 <= 2.0, schedule);
    state.counters["pulse_p99_ms"] = pulse.p99;
    state.counters["bare_p99_ms"] = bareLoop.p99;
    state.counters["vs_bare_ms"] = pulse.p99 - bareLoop.p99;
    state.counters["pulse_max_ms"] = pulse.max;
    state.counters["bare_max_ms"] = bareLoop.max;
    state.counters["pulse_stalls"] = pulse.longGaps;
    state.counters["bare_stalls"] = bareLoop.longGaps;
    state.counters["pulses"] = pulses;
    state.counters["pulses_due"] = seconds * 1000 / kPeriodMs;
}

}  // namespace

BENCHMARK(BM_PulseDeviation)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
