// The stretch engine adapter over one minute of noise and tones (44.1 and 96 kHz, mono and
// stereo; quality codes 201, 203 and 206; time ratios 0.5, 1 and 2 at pitch 1 and pitch factors
// 0.5 and 2 at time 1) beside soundstretch on the same 16-bit file with the matching -tempo and
// -pitch, run as a child process in the same run. Counters: "ours_s" and "soundstretch_s" (wall
// seconds), "realtime_x" (audio seconds per second of ours) and "ratio" (soundstretch's time over
// ours). Goals: code 201 within 3x soundstretch's time (ratio at least 1/3), code 206 within 10x
// (ratio at least 1/10) and faster than real time; code 203 has none.
//
// BM_CallCostStaysFlat feeds ten minutes through the core with the time ratio changed on every
// call and compares the mean time of the first thousand calls with the last thousand: "ratio" is
// first over last, goal at least 0.8 (a curve that grows or scans from its start would slow down).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchProcess.h"
#include "stretch/engine/StretchCore.h"
#include "stretch/engine/StretchEngine.h"
#include "tests/support/ProbeWav.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeconds = 60;

struct Input {
    std::string wav;           // 16-bit file for soundstretch
    std::vector<float> audio;  // the same samples, interleaved floats
};

// A temporary folder for the run, removed with everything in it at exit.
const std::string& Folder() {
    static const benchprocess::ScratchFolder folder("talvo-stretch-bench-");
    return folder.path;
}

// Pink-ish noise under three tones, made once per rate and channel count.
const Input* MakeInput(int rate, int channels) {
    static std::map<std::pair<int, int>, Input> made;
    auto key = std::make_pair(rate, channels);
    auto it = made.find(key);
    if (it != made.end()) return &it->second;
    if (Folder().empty()) return nullptr;
    Input in;
    const size_t frames = static_cast<size_t>(rate) * kSeconds;
    in.audio.resize(frames * channels);
    std::vector<int16_t> pcm(in.audio.size());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float low = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        low = 0.97f * low + 0.03f * noise(random);
        const double t = static_cast<double>(f) / rate;
        for (int c = 0; c < channels; ++c) {
            const double tone = 0.2 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.1 * std::sin(2 * M_PI * 1250.0 * t) +
                                0.05 * std::sin(2 * M_PI * 4400.0 * t);
            const double v = tone + 0.3 * low + 0.05 * noise(random);
            const int16_t s = static_cast<int16_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0));
            pcm[f * channels + c] = s;
            in.audio[f * channels + c] = s / 32768.0f;
        }
    }
    probewav::Wav format;
    format.channels = channels;
    format.rate = rate;
    in.wav = Folder() + "/in_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    const auto header = probewav::Header(format, pcm.size() * 2);
    std::ofstream file(in.wav, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    if (!file) return nullptr;
    return &made.emplace(key, std::move(in)).first->second;
}

// The whole minute through the adapter in host-sized buffers, then flushed; frames out.
long long RunOurs(const Input& in, int channels, int rate, int code, double T, double P) {
    stretch::CStretchEngine engine;
    engine.SetQuality(code);
    if (engine.Setup(T, P, channels, rate) != stretch::CStretchEngine::kOk) return -1;
    std::vector<float> out(8192 * 2 * channels);
    const int block = 4096 * channels;
    long long frames = 0;
    for (size_t at = 0; at < in.audio.size(); at += block) {
        const int n = static_cast<int>(std::min<size_t>(block, in.audio.size() - at));
        int got = 0;
        if (!engine.Process(in.audio.data() + at, n, out.data(), static_cast<int>(out.size()), &got)) return -1;
        frames += got / channels;
    }
    for (;;) {
        int got = 0;
        if (engine.Flush(out.data(), static_cast<int>(out.size()), &got) != 0) break;
        frames += got / channels;
    }
    benchmark::DoNotOptimize(out.data());
    return frames;
}

void BM_StretchBesideSoundstretch(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int code = static_cast<int>(state.range(2));
    const double T = state.range(3) / 100.0, P = state.range(4) / 100.0;
    if (std::system("command -v soundstretch > /dev/null 2>&1") != 0) {
        state.SkipWithError("soundstretch is not installed");
        return;
    }
    const Input* in = MakeInput(rate, channels);
    if (!in) {
        state.SkipWithError("no input file");
        return;
    }
    char args[160];
    std::snprintf(args, sizeof args, " -tempo=%.6f -pitch=%.6f > /dev/null 2>&1", (1.0 / T - 1.0) * 100.0,
                  12.0 * std::log2(P));
    const std::string command = "soundstretch '" + in->wav + "' '" + Folder() + "/ss.wav'" + args;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const long long frames = RunOurs(*in, channels, rate, code, T, P);
        const auto t1 = Clock::now();
        const int rc = std::system(command.c_str());
        const auto t2 = Clock::now();
        if (frames < 0 || rc != 0) {
            state.SkipWithError(frames < 0 ? "the engine failed" : "soundstretch failed");
            return;
        }
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    const double realtime = kSeconds * runs / ours;
    state.counters["ours_s"] = ours / runs;
    state.counters["soundstretch_s"] = theirs / runs;
    state.counters["realtime_x"] = realtime;
    if (code == 201) {
        benchgoal::Report(state, theirs / ours, 1.0 / 3.0);
    } else if (code == 206) {
        benchgoal::Report(state, theirs / ours, 1.0 / 10.0);
        if (realtime <= 1.0) state.SetLabel("goal missed");
    } else {
        state.counters["ratio"] = theirs / ours;
    }
}

void StretchCases(benchmark::internal::Benchmark* b) {
    const int ratios[][2] = {{50, 100}, {100, 100}, {200, 100}, {100, 50}, {100, 200}};
    for (int rate : {44100, 96000})
        for (int channels : {1, 2})
            for (int code : {201, 203, 206})
                for (const auto& r : ratios) b->Args({rate, channels, code, r[0], r[1]});
    b->ArgNames({"rate", "ch", "code", "T%", "P%"});
}
BENCHMARK(BM_StretchBesideSoundstretch)->Apply(StretchCases)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CallCostStaysFlat(benchmark::State& state) {
    constexpr int kRate = 44100, kWindow = 1000;
    const int code = static_cast<int>(state.range(0));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    double first = 0, last = 0;
    long long calls = 0;
    for (auto _ : state) {
        stretch::StretchCore* core = stretch::CreateStretchCore(code, 1, kRate);
        if (!core) {
            state.SkipWithError("no core");
            return;
        }
        double capacity = 0;
        stretch::GetStretchCoreParam(stretch::kParamBlockCapacity, &capacity, 0, core);
        std::vector<float> block(2 * static_cast<size_t>(capacity));
        float* chans[1] = {block.data()};
        std::vector<double> cost;
        int position = 0;
        for (int k = 0; position < 600 * kRate; ++k) {
            for (float& x : block) x = noise(random);
            const auto t0 = Clock::now();
            stretch::SetStretchCoreParam(stretch::kParamTime, k % 2 ? 1.1 : 0.9, position, core);
            int made = 0, next = 0;
            position = stretch::ProcessStretchCore(chans, &made, &next, core);
            cost.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        stretch::DestroyStretchCore(core);
        if (cost.size() < 2 * kWindow) {
            state.SkipWithError("too few calls");
            return;
        }
        for (int i = 0; i < kWindow; ++i) {
            first += cost[i];
            last += cost[cost.size() - 1 - i];
        }
        calls = static_cast<long long>(cost.size());
    }
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["first_us"] = first / kWindow / state.iterations();
    state.counters["last_us"] = last / kWindow / state.iterations();
    benchgoal::Report(state, first / last, 0.8);
}
BENCHMARK(BM_CallCostStaysFlat)->Arg(201)->Arg(203)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
