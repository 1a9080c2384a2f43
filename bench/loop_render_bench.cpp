// The 12 loop renderers on a resident stereo loop of one second at 44.1 kHz, rendering blocks of
// 4096 output frames with the plan a stream would use for each case (resample at a pitch ratio,
// shorten to 0.9 of the loop, lengthen to 2.5 loops): output frames per second ("frames_per_s"),
// and the time against a memcpy of the same output bytes in the same run ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/clips/ClipStream.h"

namespace {

constexpr LONG kLoopBenchL = 44100;
constexpr LONG kLoopBenchBlock = 4096;

using LoopBenchVariant = void (*)(const AudLoopRender&);

void BM_LoopRender(benchmark::State& state) {
    const int kind = int(state.range(0));   // 0 resample, 1 shorten, 2 lengthen
    const bool floatSource = state.range(1) != 0;
    const bool mix64 = state.range(2) != 0;
    static const LoopBenchVariant table[3][2][2] = {
        {{LoopResampleInt16ToFloat, LoopResampleInt16ToDouble}, {LoopResampleFloatToFloat, LoopResampleFloatToDouble}},
        {{LoopShortenInt16ToFloat, LoopShortenInt16ToDouble}, {LoopShortenFloatToFloat, LoopShortenFloatToDouble}},
        {{LoopLengthenInt16ToFloat, LoopLengthenInt16ToDouble}, {LoopLengthenFloatToFloat, LoopLengthenFloatToDouble}},
    };
    std::vector<int16_t> s16(2 * kLoopBenchL);
    std::vector<float> s32(2 * kLoopBenchL);
    for (size_t k = 0; k < s16.size(); ++k) {
        s32[k] = float(0.5 * std::sin(0.0137 * double(k)));
        s16[k] = int16_t(s32[k] * 32767.0f);
    }
    const LONG stretched = kind == 1 ? kLoopBenchL * 9 / 10 : kind == 2 ? kLoopBenchL * 5 / 2 : kLoopBenchL;
    const double ratio = kind == 0 ? std::pow(2.0, 3.0 / 12.0) : 1.0;
    const AudLoopPlan plan = PlanLoopRender(kLoopBenchL, kind == 0 ? LONG(kLoopBenchL / ratio) : stretched, ratio,
                                            44100, kind != 0);
    AudLoopRender a;
    a.source = floatSource ? static_cast<const void*>(s32.data()) : static_cast<const void*>(s16.data());
    std::vector<double> out(2 * kLoopBenchBlock), copy(2 * kLoopBenchBlock), from(2 * kLoopBenchBlock, 0.25);
    a.out = out.data();
    a.ratio = kind == 0 ? ratio : 1.0;
    a.gainLeft = a.gainRight = floatSource ? 0.8 : 0.8 / 32768.0;
    a.sourceStride = 2;
    a.secondChannelIndex = 1;
    a.outChannels = 2;
    a.loopLength = kLoopBenchL;
    a.crossfadeStart = plan.crossfadeStart;
    a.crossfadeLength = plan.crossfadeLength;
    a.jump = plan.jump;
    a.overlap = plan.overlap;
    a.needed = plan.needed;
    a.slices = plan.slices;
    const LoopBenchVariant variant = table[kind][floatSource][mix64];
    const LONG pass = kind == 0 ? LONG(kLoopBenchL / ratio) : stretched;
    const size_t outBytes = size_t(2 * kLoopBenchBlock) * (mix64 ? 8 : 4);
    LONG at = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        a.first = at;
        a.last = at + std::min(kLoopBenchBlock, pass - at);
        variant(a);
        benchmark::DoNotOptimize(out.data());
        at = a.last >= pass ? 0 : a.last;
    }
    const double perCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           double(state.iterations());
    const int calls = 20000;
    auto m0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(copy.data(), from.data(), outBytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    const double memcpyPerCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() / calls;
    state.counters["frames_per_s"] = double(kLoopBenchBlock) / perCall;
    state.counters["memcpy_frames_per_s"] = double(kLoopBenchBlock) / memcpyPerCall;
    state.counters["ratio"] = perCall / memcpyPerCall;
}
BENCHMARK(BM_LoopRender)->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})->ArgNames({"case", "float_src", "mix64"});

}  // namespace

BENCHMARK_MAIN();
