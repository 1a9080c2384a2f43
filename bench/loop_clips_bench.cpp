// Loop clips of 16 slices rendered in tempo at 48 kHz, 1, 8 and 32 of them, at shift 0 and +7,
// in buffers of 128 and 512 frames: ns per frame, and the time against a memcpy of the same
// output bytes in the same run ("ratio"). The goal: 32 clips at +7 within 5 % of real time.
// BM_LoadSixtySeconds loads a sox-made 60 s stereo file at 44.1 kHz for a 48 kHz output, against
// sox resampling the same file in the same run: within twice its time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "loopdeck/clips/Beatcell.h"

namespace {

constexpr LONG kRate = 48000;

class SteadyHost final : public IBeatcellHost {
public:
    LONGLONG SamplesToBeatTime(LONGLONG s) override { return std::llround(double(s) * 2.0 * kFineTicksPerQuarter / kRate); }
    LONGLONG BeatTimeToSamples(LONGLONG b) override { return std::llround(double(b) * kRate / (2.0 * kFineTicksPerQuarter)); }
    LONG GetSampleRate() override { return kRate; }
};

void BM_LoopClips(benchmark::State& state) {
    const int clipCount = int(state.range(0));
    const LONG shift = LONG(state.range(1));
    const LONG block = LONG(state.range(2));
    SteadyHost host;
    const WAVEFORMATEX f = BeatcellFloatFormat(2, kRate);
    // Two beats at 100 BPM: 16 slices of 3600 frames, played at 120.
    CBeatcellWave* w = CBeatcellWave::Create(2, kRate, 57600);
    for (LONG i = 0; i < 2 * 57600; ++i) w->Data()[i] = float(0.5 * std::sin(0.0137 * i));
    w->WriteGuardFrame();
    std::vector<CBeatcell*> clips;
    for (int c = 0; c < clipCount; ++c) {
        auto* clip = new CBeatcell(&host, nullptr);
        clip->SetLoopLength(2 * kFineTicksPerQuarter, BTF_FINE_TICKS);
        clip->SetLoopLength(57600, BTF_SAMPLES);
        for (int s = 0; s < 16; ++s) {
            auto slice = std::make_unique<CBeatcellSlice>();
            slice->Bind(w, 3600 * s);
            slice->sampleStart = 3600 * s;
            slice->sampleLength = 3600;
            slice->length = kFineTicksPerQuarter / 8;
            slice->fileSlice = true;
            clip->AddSlice(std::move(slice), s * kFineTicksPerQuarter / 8);
        }
        clip->SetMusicalTime(true);
        clip->SetLooping(true);
        clip->SetTranspose(shift);
        clip->SetLength(kBeatTimeInfinite, BTF_FINE_TICKS);
        clips.push_back(clip);
    }
    w->Release();
    std::vector<float> out(2 * size_t(block)), scratch(2 * size_t(block)), from(2 * size_t(block), 0.25f);
    LONGLONG at = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (CBeatcell* clip : clips) clip->Render(out.data(), f, -1, at, block, scratch.data());
        benchmark::DoNotOptimize(out.data());
        at += block;
    }
    const double perCall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    const double memcpyPerCall = benchgoal::MemcpySeconds(out.data(), from.data(), out.size());
    // The goal is read as real time over 20 times the render's share of it.
    benchgoal::ReportRealTimeShare(state, perCall, memcpyPerCall, block, kRate, 0.05, clipCount == 32 && shift == 7);
    for (CBeatcell* clip : clips) clip->Release();
}

void BM_LoadSixtySeconds(benchmark::State& state) {
    const std::string folder = benchfiles::MakeFolder();
    const std::string in = folder + "/in.wav", ref = folder + "/ref.wav";
    if (folder.empty() ||
        std::system(("sox -n -r 44100 -c 2 -b 16 '" + in + "' synth 60 sine 440 sine 1250 gain -3").c_str()) != 0) {
        state.SkipWithError("sox could not make the file");
        return;
    }
    const WAVEFORMATEX out = BeatcellFloatFormat(2, 48000);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CBeatcell clip(nullptr, nullptr);
        if (FAILED(clip.LoadFile("in", in.c_str(), out, nullptr, true, false, 500))) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(clip.GetWave());
    }
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    double sox = 1e30;
    for (int k = 0; k < 3; ++k) {
        auto s0 = std::chrono::steady_clock::now();
        if (std::system(("sox '" + in + "' -r 48000 '" + ref + "'").c_str()) != 0) break;
        sox = std::min(sox, std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.counters["load_s"] = ours;
    state.counters["sox_s"] = sox;
    benchgoal::Report(state, sox / ours, 0.5);
}

}  // namespace

BENCHMARK(BM_LoadSixtySeconds)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopClips)->ArgsProduct({{1, 8, 32}, {0, 7}, {128, 512}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
