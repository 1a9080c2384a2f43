// One minute of stereo 44.1 kHz audio (tones over noise) through the time-stretch plug-in's
// filter, made through the class registry and run as the host runs it, beside soundstretch on
// the same 16-bit file (a child process in the same run), at a time ratio of 1.5 (soundstretch's
// -tempo=-33.3). Each iteration runs both, one after the other, so that a load on the machine
// falls on both alike; the figures are the best of the iterations for each. Counters: "ours_s",
// "soundstretch_s" (best wall seconds) and "ratio" (soundstretch's best over ours). Goals: algorithm 2 (SoundTouch) within 1.3x soundstretch's time (ratio at
// least 1/1.3), algorithm 0 (splice) within 1x (ratio at least 1).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchProcess.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/StretchGraph.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Input {
    std::string wav;
    std::vector<uint8_t> pcm;  // 16-bit interleaved stereo
};

const benchprocess::ScratchFolder& Folder() {
    static const benchprocess::ScratchFolder folder("talvo-stretch-filter-bench-");
    return folder;
}

const Input* MakeInput(int seconds) {
    static Input in;
    static int made = 0;
    if (made == seconds) return &in;
    if (Folder().path.empty()) return nullptr;
    const size_t frames = size_t(44100) * size_t(seconds);
    std::vector<int16_t> pcm(frames * 2);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t f = 0; f < frames; ++f) {
        const double t = double(f) / 44100;
        for (int c = 0; c < 2; ++c) {
            const double v = 0.25 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.1 * std::sin(2 * M_PI * 1250.0 * t) +
                             0.05 * noise(random);
            pcm[f * 2 + size_t(c)] = int16_t(std::lround(v * 32767.0));
        }
    }
    probewav::Wav format;
    format.channels = 2;
    format.rate = 44100;
    in.wav = Folder().path + "/in.wav";
    const auto header = probewav::Header(format, pcm.size() * 2);
    std::ofstream file(in.wav, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    file.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    if (!file) return nullptr;
    in.pcm.resize(pcm.size() * 2);
    std::memcpy(in.pcm.data(), pcm.data(), in.pcm.size());
    made = seconds;
    return &in;
}

bool Registered() {
    static const bool done = [] {
        if (Folder().path.empty()) return false;
        setenv("TALVO_HOME", Folder().path.c_str(), 1);
        CoInitialize(nullptr);
        return SUCCEEDED(stretchgraph::RegisterModule(TALVO_STRETCH_LIBRARY));
    }();
    return done;
}

void BM_FilterBesideSoundstretch(benchmark::State& state) {
    const LONG algorithm = LONG(state.range(0));
    const int seconds = int(state.range(1));
    const Input* in = MakeInput(seconds);
    if (!in || !Registered()) {
        state.SkipWithError("no input or no registered plug-in");
        return;
    }
    double ours = 0, theirs = 0;  // the best of the iterations
    for (auto _ : state) {
        IBaseFilter* filter = nullptr;
        ITimeStretch* stretch = nullptr;
        if (FAILED(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&filter))) ||
            FAILED(filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch)))) {
            state.SkipWithError("the plug-in cannot be made");
            return;
        }
        stretch->put_TimeRatio(1.5);
        stretch->put_Algorithm(algorithm);
        AM_MEDIA_TYPE type{};
        SetWaveMediaTypeFormat(&type, 1, 2, 44100, 16, nullptr);
        std::vector<uint8_t> out;
        stretchgraph::RunOptions options;
        options.reserveBytes = in->pcm.size() * 2;
        const auto t0 = Clock::now();
        const HRESULT hr = stretchgraph::Run(filter, type, in->pcm, 4096 * 4, &out, options);
        const auto t1 = Clock::now();
        FreeMediaType(type);
        stretch->Release();
        filter->Release();
        if (FAILED(hr)) {
            state.SkipWithError("the run failed");
            return;
        }
        const std::string command = "soundstretch '" + in->wav + "' '" + Folder().path + "/ref.wav' -tempo=-33.3 >/dev/null 2>&1";
        const auto t2 = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("soundstretch failed");
            return;
        }
        const auto t3 = Clock::now();
        const double oursNow = std::chrono::duration<double>(t1 - t0).count();
        const double theirsNow = std::chrono::duration<double>(t3 - t2).count();
        if (ours == 0 || oursNow < ours) ours = oursNow;
        if (theirs == 0 || theirsNow < theirs) theirs = theirsNow;
    }
    state.counters["ours_s"] = ours;
    state.counters["soundstretch_s"] = theirs;
    benchgoal::Report(state, ours > 0 ? theirs / ours : 0, algorithm == 2 ? 1 / 1.3 : 1.0);
}

}  // namespace

BENCHMARK(BM_FilterBesideSoundstretch)
    ->ArgNames({"algorithm", "seconds"})
    ->Args({2, 60})
    ->Args({0, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
