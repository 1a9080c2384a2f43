// Loop clips of 16 slices rendered in tempo at 48 kHz, 1, 8 and 32 of them, at shift 0 and +7,
// in buffers of 128 and 512 frames: ns per frame, and the time against a memcpy of the same
// output bytes in the same run ("ratio"). The goal: 32 clips at +7 within 5 % of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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
    const int calls = 20000;
    auto m0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(out.data(), from.data(), out.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double memcpyPerCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() / calls;
    const double nsPerFrame = perCall * 1e9 / block;
    state.counters["ns_per_frame"] = nsPerFrame;
    state.counters["memcpy_ns_per_frame"] = memcpyPerCall * 1e9 / block;
    // Share of real time the render takes; the goal is read as real time over 20 times that.
    const double share = nsPerFrame / (1e9 / kRate);
    state.counters["real_time_share"] = share;
    state.counters["memcpy_ratio"] = perCall / memcpyPerCall;
    benchgoal::Report(state, 0.05 / share, clipCount == 32 && shift == 7 ? 1.0 : 0.0);
    for (CBeatcell* clip : clips) clip->Release();
}

}  // namespace

BENCHMARK(BM_LoopClips)->ArgsProduct({{1, 8, 32}, {0, 7}, {128, 512}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
