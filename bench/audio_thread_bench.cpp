// The audio thread's work per device buffer (the graph's pull of PCM held in memory and the
// output service converting it into the device's buffer) as a fraction of the buffer's duration
// at 44.1 kHz, for 64, 256 and 1024 frames: mean, 99th percentile and largest. Beside it, a
// memcpy of the same bytes in the same run ("ratio": mean over the memcpy's mean).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/dshow/MediaSample.h"
#include "platform/mm/WaveVirtual.h"
#include "bench/BenchSample.h"

namespace {

using benchsupport::BenchSample;


// A device set with one paused virtual output: deliveries convert into its buffers (once its
// ring is full they overwrite the queued buffers, which is the same work without the submit).
struct Rig {
    std::filesystem::path dir;
    CConfig config{nullptr};
    bool ok = false;

    Rig() {
        dir = std::filesystem::temp_directory_path() / ("audio_thread_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        TalvoWaveDevice out;
        out.name = u"Bench Out";
        TalvoWaveSetup setup;
        setup.outputs = {out};
        if (!TalvoWaveSetVirtualDevices(setup) || SelectDriverCore(kDriverModeMME) != S_OK) return;
        std::string ini = (dir / "AUD.INI").string();
        config.SetPath(std::u16string(ini.begin(), ini.end()).c_str());
        config.m_profiledMME = 1;
        config.m_defaultSampleRate = 44100;
        config.m_mainInput = -1;
        SetConfigObject(&config);
        if (BuildDeviceList(config) != S_OK) return;
        ok = TheWaveDevSet().Initialize() == S_OK && TheWaveDevSet().Prepare(FALSE) == S_OK;
    }
    ~Rig() {
        TheWaveDevSet().Shutdown();
        SetConfigObject(nullptr);
        ReleaseDriverCore();
        TalvoWaveResetVirtualDevices();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void Report(benchmark::State& state, std::vector<double>& seconds, double memcpyMean, double bufferSeconds) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    double sum = 0;
    for (double s : seconds) sum += s;
    double mean = sum / double(seconds.size());
    state.counters["mean_fraction"] = mean / bufferSeconds;
    state.counters["p99_fraction"] = seconds[seconds.size() * 99 / 100] / bufferSeconds;
    state.counters["max_fraction"] = seconds.back() / bufferSeconds;
    state.counters["memcpy_fraction"] = memcpyMean / bufferSeconds;
    state.counters["ratio"] = memcpyMean > 0 ? mean / memcpyMean : 0;
}

void BM_AudioThreadBuffer(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("no virtual device set");
        return;
    }
    CWaveDevSet& set = TheWaveDevSet();
    const LONG frames = LONG(state.range(0));
    set.m_bufferFrames = frames;
    std::vector<float> pcm(size_t(frames) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
    std::vector<BYTE> src(size_t(frames) * 4), dst(size_t(frames) * 4);
    BenchSample sample;
    sample.data = reinterpret_cast<BYTE*>(pcm.data());
    sample.length = LONG(pcm.size() * sizeof(float));
    std::vector<double> seconds, copies;
    seconds.reserve(1 << 20);
    copies.reserve(1 << 20);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        set.DeliverOutput(0, &sample, 2);
        set.PollCompletedBuffers();
        auto t1 = Clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        auto t2 = Clock::now();
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        copies.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    double copySum = 0;
    for (double c : copies) copySum += c;
    Report(state, seconds, copies.empty() ? 0 : copySum / double(copies.size()), double(frames) / 44100.0);
}
BENCHMARK(BM_AudioThreadBuffer)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
