// The audio thread's cycle per device buffer, through a graph whose output source plays float PCM
// held in memory: the cycle collects the buffer the virtual output has played, pulls the source
// once and the output service converts the pull into the device's buffer. Its time as a fraction
// of the buffer's duration at 44.1 kHz, for 64, 256 and 1024 frames: mean, 99th percentile and
// largest. Beside it, in the same run, a memcpy of the bytes the pull hands over ("ratio": the
// cycle's mean over the memcpy's mean).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "bench/BenchPcmSource.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Sync.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using benchsupport::BenchPcmSource;

constexpr LONG kRate = benchsupport::kPcmRate;

// One virtual output, paced by the real clock, in a settings folder of its own.
struct Rig {
    std::filesystem::path dir;
    CConfig config{nullptr};
    bool ok = false;

    Rig() {
        dir = std::filesystem::temp_directory_path() / ("audio_thread_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        TalvoWaveDevice out;
        out.name = u"Bench Out";
        out.wavPath = (dir / "out.wav").string();
        TalvoWaveSetup setup;
        setup.outputs = {out};
        if (!TalvoWaveSetVirtualDevices(setup) || SelectDriverCore(TheWaveDevSet(), kDriverModeMME, &config) != S_OK) return;
        std::string ini = (dir / "AUD.INI").string();
        config.SetPath(std::u16string(ini.begin(), ini.end()).c_str());
        config.m_profiledMME = 1;
        config.m_defaultSampleRate = kRate;
        config.m_bitsPerSample = 16;
        config.m_mainInput = -1;
        config.m_latencyMsec = 50;  // buffers of 5120 frames: every benchmarked size fits
        TheWaveDevSet().AttachConfig(&config);
        if (BuildDeviceList(config, TheWaveDevSet()) != S_OK) return;
        ok = TheWaveDevSet().Initialize() == S_OK;
    }
    ~Rig() {
        TheWaveDevSet().Shutdown();
        TheWaveDevSet().AttachConfig(nullptr);
        ReleaseDriverCore(TheWaveDevSet());
        TalvoWaveResetVirtualDevices();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

void BM_AudioThreadCycle(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("no virtual device set");
        return;
    }
    CWaveDevSet& set = TheWaveDevSet();
    const LONG frames = LONG(state.range(0));
    const double bufferSeconds = double(frames) / kRate;
    BenchPcmSource source(frames);
    devsettest::TestEngine engine(&source);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, set, TheWaveDevSet().RenderTimer(), &hr);  // never started: the benchmark runs its cycles
    if (hr != S_OK || set.Prepare(FALSE) != S_OK) {
        state.SkipWithError("the device set did not prepare");
        return;
    }
    set.m_bufferFrames = frames;
    if (set.Run(FALSE) != S_OK) {
        state.SkipWithError("the device set did not run");
        return;
    }
    CWaveDev* out = set.m_mainOutput;
    HANDLE done = GetBufferDoneEvent(set);
    thread.Run();  // the first cycle fills the ring

    std::vector<BYTE> src(source.PullBytes(), 0x5A), dst(source.PullBytes());
    std::vector<double> cycles, copies;
    cycles.reserve(size_t(state.max_iterations));
    copies.reserve(size_t(state.max_iterations));
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Until the device has played a buffer and said so (not timed): the cycle's own wait for
        // the driver's event then returns at once, and only its work is measured.
        while (CAudioThread::IsDeviceBufferDone(out) != S_OK && engine.events.load() == 0) std::this_thread::yield();
        if (done && WaitForSingleObject(done, 100) == WAIT_OBJECT_0) SetEvent(done);
        const LONG before = source.pulls.load(std::memory_order_relaxed);
        const auto t0 = Clock::now();
        thread.Run();
        const auto t1 = Clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const LONG pulled = source.pulls.load(std::memory_order_relaxed) - before;
        const double cycle = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(cycle);
        if (pulled > 0) cycles.push_back(cycle / pulled);
        copies.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    set.Stop();
    if (engine.events.load() != 0) {
        state.SkipWithError("the virtual output failed");
        return;
    }
    if (cycles.empty()) return;
    std::sort(cycles.begin(), cycles.end());
    const double mean = Mean(cycles), copy = Mean(copies);
    state.counters["mean_fraction"] = mean / bufferSeconds;
    state.counters["p99_fraction"] = cycles[cycles.size() * 99 / 100] / bufferSeconds;
    state.counters["max_fraction"] = cycles.back() / bufferSeconds;
    state.counters["memcpy_fraction"] = copy / bufferSeconds;
    state.counters["ratio"] = copy > 0 ? mean / copy : 0;
    state.counters["buffers"] = double(cycles.size());
}
// Real-time pacing: a fixed number of buffers per size (about 3, 6 and 7 s of audio).
BENCHMARK(BM_AudioThreadCycle)->Arg(64)->Iterations(2000)->UseManualTime();
BENCHMARK(BM_AudioThreadCycle)->Arg(256)->Iterations(1000)->UseManualTime();
BENCHMARK(BM_AudioThreadCycle)->Arg(1024)->Iterations(300)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
