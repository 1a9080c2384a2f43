// A minute of a song on the virtual clock, the process pinned to one core beside the same minute
// unpinned: the now time where each ends, and their drift in device buffers (goal: within one).
// The audio thread streams over the virtual sound card on kernel streaming at real-time priority,
// the card's own threads at a lower one; each 10 ms step of the clock waits, up to 100 ms of real
// time, until the thread has given the card what the step played. "song": the main output plays
// PCM and the now time is the device set's position; "input only": the main output is closed and
// the now time is the frames of the main input's buffers that came back, the configuration in which
// an audio thread that polled its device kept the card's thread, and the clock, from a lone core.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "bench/BenchGoal.h"
#include "bench/BenchPcmSource.h"
#include "platform/mm/WaveVirtual.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/VirtualClock.h"

namespace {

constexpr ULONGLONG kSongMs = 60000, kStepMs = 10;

// Every thread of the process on these CPUs, as `taskset -a` puts them; threads made later take
// their maker's.
bool PinProcess(const cpu_set_t& cpus) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ok &= sched_setaffinity(std::atoi(e->d_name), sizeof cpus, &cpus) == 0;
    closedir(d);
    return ok;
}

struct Minute {
    bool ok = false;
    const char* error = "";
    LONGLONG nowFrames = 0;
    LONG bufferFrames = 0;
    int lateSteps = 0;  // steps after which the thread had not caught up within the wait
};

Minute PlayAMinute(bool inputOnly) {
    Minute m;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pinned_clock_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TalvoClockUseVirtual(true);
    TalvoClockSet(1000000);
    TalvoWaveDevice out, in;
    out.name = u"Bench Out";
    out.wavPath = (dir / "out.wav").string();
    in.name = u"Bench In";
    TalvoWaveSetup setup;
    setup.outputs = {out};
    setup.inputs = {in};
    CWaveDevSet& set = TheWaveDevSet();
    CConfig config(nullptr);
    const std::string ini = (dir / "AUD.INI").string();
    bool ready = TalvoWaveSetVirtualDevices(setup) && SelectDriverCore(set, kDriverModeKS, &config) == S_OK;
    if (ready) {
        config.SetPath(std::u16string(ini.begin(), ini.end()).c_str());
        config.m_profiledKS = 1;
        config.m_defaultSampleRate = benchsupport::kPcmRate;
        config.m_bitsPerSample = 16;
        config.m_mainOutput = 0;
        config.m_mainInput = 0;
        set.AttachConfig(&config);
        ready = BuildDeviceList(config, set) == S_OK && set.Initialize() == S_OK;
    }
    if (ready && inputOnly)
        for (LONG i = 0; i < set.m_outputCount; ++i) ready &= set.EnableOutput(i, FALSE) == S_OK;
    if (ready && set.Prepare(TRUE) == S_OK) {
        benchsupport::BenchPcmSource source(set.m_bufferFrames);
        devsettest::TestEngine engine(&source);
        HRESULT hr = E_FAIL;
        CAudioThread thread(&engine, set, set.RenderTimer(), &hr);
        set.SetPosition(0);  // the shared set keeps the last minute's position otherwise
        if (hr == S_OK && thread.Start() == S_OK && set.Run(FALSE) == S_OK && set.m_mainInput &&
            set.m_mainInput->m_handle) {
            DriverStreamHandle* input = set.m_mainInput->m_handle;
            DriverStreamHandle* output = set.m_mainOutput ? set.m_mainOutput->m_handle : nullptr;
            const bool outputOpen = output && output->deviceHandle;
            // The frames a returned packet of the input carried.
            const auto inputFrames = [&] {
                const LONG align = input->format.Format.nBlockAlign;
                return align && input->headers ? LONG(input->headers[0].dwBytesRecorded) / align : 0;
            };
            const auto now = [&] {
                return outputOpen ? set.GetPosition() : LONGLONG(input->totalFinished) * inputFrames();
            };
            // From the end of the first step: how long the card took to start is not drift.
            LONGLONG first = 0;
            m.ok = true;
            for (ULONGLONG t = 0; t < kSongMs && m.ok; t += kStepMs) {
                if (!TalvoMmAdvance(kStepMs)) {
                    m.ok = false;
                    m.error = "the card's threads did not finish a step within ten seconds";
                    break;
                }
                // Caught up: every buffer the step gave back is with the card again.
                const auto caught = [&] {
                    return outputOpen ? output->queuedCount >= output->baseBufferCount
                                      : input->queuedCount >= input->bufferCount;
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                while (!caught() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!caught()) ++m.lateSteps;
                if (t == 0) first = now();
            }
            m.nowFrames = now() - first;
            m.bufferFrames = outputOpen ? set.m_bufferFrames : inputFrames();
            thread.Stop();
            set.Stop();
        } else {
            m.error = "the device set did not stream";
        }
    } else {
        m.error = "no virtual device set on kernel streaming";
    }
    set.Shutdown();
    set.AttachConfig(nullptr);
    ReleaseDriverCore(set);
    TalvoMmWaitIdle();
    TalvoWaveResetVirtualDevices();
    TalvoClockUseVirtual(false);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return m;
}

void BM_NowTimePinnedToOneCore(benchmark::State& state) {
    const bool inputOnly = state.range(0) != 0;
    cpu_set_t own;
    if (sched_getaffinity(0, sizeof own, &own) != 0) {
        state.SkipWithError("sched_getaffinity failed");
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &one);
            break;
        }
    Minute free, pinned;
    for (auto _ : state) {
        free = PlayAMinute(inputOnly);
        if (!PinProcess(one)) {
            state.SkipWithError("the process could not be pinned");
            return;
        }
        pinned = PlayAMinute(inputOnly);
        PinProcess(own);
    }
    if (!free.ok || !pinned.ok) {
        state.SkipWithError(!free.ok ? free.error : pinned.error);
        return;
    }
    const double buffer = double(free.bufferFrames > 0 ? free.bufferFrames : 1);
    const double drift = double(pinned.nowFrames - free.nowFrames) / buffer;
    state.counters["unpinned_s"] = double(free.nowFrames) / benchsupport::kPcmRate;
    state.counters["pinned_s"] = double(pinned.nowFrames) / benchsupport::kPcmRate;
    state.counters["drift_buffers"] = drift;
    state.counters["buffer_frames"] = buffer;
    state.counters["late_steps_unpinned"] = free.lateSteps;
    state.counters["late_steps_pinned"] = pinned.lateSteps;
    state.counters["goal_buffers"] = 1;
    benchgoal::Met(state, std::abs(drift) <= 1.0);
}
BENCHMARK(BM_NowTimePinnedToOneCore)->ArgName("input_only")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
