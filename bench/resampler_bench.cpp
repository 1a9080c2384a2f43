// The resampler on stereo 32-bit float input in buffers of 4096 frames, 44.1 -> 48 kHz and
// 48 -> 44.1 kHz: input samples per second ("samples_per_s"), and its time against a memcpy of
// the same input bytes measured in the same run ("ratio": resampler time over memcpy time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/streams/AudResampler.h"

namespace {

// Times CAudResampler on a fixed sine buffer for one pair of rates per run, then divides its mean
// time per call by that of a memcpy of the same buffer. One resampler, set up before the clock
// starts, serves every call, so the measured loop holds little beyond Process. The copy is timed
// after that loop and reaches the results only through the counters.
constexpr DWORD kResBenchFrames = 4096;

// Gives the mean over calls, like the resampler's own figure; calls must be above zero and out at
// least as long as in.
double MemcpySecondsPerCall(const std::vector<float>& in, std::vector<float>& out, int calls) {
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        // Nobody reads the copy, so without these two calls the compiler could drop it.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

void BM_ResampleStereo(benchmark::State& state) {
    const DWORD inRate = DWORD(state.range(0)), outRate = DWORD(state.range(1));
    std::vector<float> in(2 * kResBenchFrames), copy(2 * kResBenchFrames);
    for (size_t k = 0; k < in.size(); ++k) in[k] = float(0.5 * std::sin(0.0137 * double(k)));
    CAudResampler r;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 2;
    f.nSamplesPerSec = inRate;
    f.wBitsPerSample = 32;
    // Two channels of four bytes make 8 bytes a frame, so 44100 Hz gives 352800 bytes per second
    // below.
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = 8 * inRate;
    if (FAILED(r.Init(&f, outRate))) {
        state.SkipWithError("Init failed");
        return;
    }
    DWORD got = 0;
    double* out = nullptr;
    // Ten calls before the clock starts keep first-use costs out of the mean.
    for (int k = 0; k < 10; ++k) r.Process(kResBenchFrames, in.data(), &got, &out);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        r.Process(kResBenchFrames, in.data(), &got, &out);
        benchmark::DoNotOptimize(out);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double perCall = seconds / double(state.iterations());
    const double memcpyPerCall = MemcpySecondsPerCall(in, copy, 20000);
    // Input samples of both channels count: 8192 a call, so a call of 1 ms would give 8,192,000
    // per second.
    state.counters["samples_per_s"] = double(2 * kResBenchFrames) / perCall;
    state.counters["memcpy_samples_per_s"] = double(2 * kResBenchFrames) / memcpyPerCall;
    state.counters["ratio"] = perCall / memcpyPerCall;
    state.counters["taps"] = double(r.GetTaps());
}
BENCHMARK(BM_ResampleStereo)->Args({44100, 48000})->Args({48000, 44100});

}  // namespace

BENCHMARK_MAIN();
