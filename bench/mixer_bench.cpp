// One mixer of 64 stereo inputs at 64 and 256 frames per cycle, against the same sum through the
// mixing kernels alone, all at unity gain (the parameter collection is a test stand-in, so its
// cost is left out). Prints the ratio of the two (mixer time / kernel time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "audio/engine/MixKernels.h"
#include "audio/graph/mixer/Mixer.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace {

// Times one mixing cycle of 64 inputs two ways, once through a mixer object and once through
// direct kernel calls, at 64 and 256 frames. The reporter copies each run's time into the two
// global arrays, where slot 0 holds 64 frames and slot 1 holds 256. After the runs, main divides
// the arrays slot by slot, so the ratios exist only once both benchmarks have reported.
constexpr int kInputs = 64;
double g_mixerNs[2] = {};
double g_kernelNs[2] = {};

void BM_Mixer(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    // A stereo float frame takes 8 bytes, so 64 frames give 512 and 256 give 2048.
    mixtest::Engine engine(kInputs * 2 + 16, LONG(frames * 8));
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    CMixer::CreateMixer(&mixer, &host, services);
    for (int i = 0; i < kInputs; ++i) {
        mixer->AddInputStream(nullptr);
        mixer->EnableInputStream(i, TRUE);
    }
    std::vector<float> data(frames * 2, 0.25f);
    std::vector<IMediaSample*> samples(kInputs);
    for (auto _ : state) {
        // Samples are made anew for each cycle with the clock stopped, so only feeding the inputs
        // and pulling the output is timed.
        state.PauseTiming();
        for (int i = 0; i < kInputs; ++i) samples[size_t(i)] = mixtest::MakeFloatSample(engine, data.data(), frames, 2);
        state.ResumeTiming();
        for (int i = 0; i < kInputs; ++i) mixer->ProcessInput(i, samples[size_t(i)]);
        IMediaSample* out = nullptr;
        mixer->ProcessOutput(0, &out);
        state.PauseTiming();
        // out stays null if the mixer delivers nothing.
        if (out) out->Release();
        for (IMediaSample* s : samples) s->Release();
        state.ResumeTiming();
    }
    delete mixer;
}

void BM_Kernels(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    std::vector<std::vector<float>> in(kInputs, std::vector<float>(frames * 2, 0.25f));
    std::vector<float> out(frames * 2 + 4);
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) {
            MixParams p = {};
            p.destination = out.data();
            p.source = in[size_t(i)].data();
            p.frameCount = frames;
            p.leftGain = p.rightGain = 1.0;
            p.sourceSampleWidth = 4;
            p.sourceChannels = p.destinationChannels = 2;
            // The flag is false for input 0 and true for the other 63; out is not cleared between
            // cycles.
            p.Mix(i != 0, nullptr, 32);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Mixer)->Arg(64)->Arg(256);
BENCHMARK(BM_Kernels)->Arg(64)->Arg(256);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base call keeps the usual console table.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // "BM_Mixer/256" goes to slot 1, "BM_Mixer/64" to slot 0.
            int slot = r.benchmark_name().find("/256") != std::string::npos ? 1 : 0;
            double ns = r.GetAdjustedRealTime();
            if (r.benchmark_name().rfind("BM_Mixer", 0) == 0) g_mixerNs[slot] = ns;
            else g_kernelNs[slot] = ns;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A kernel time still at zero, as when a filter leaves that benchmark out, skips the line and
    // avoids dividing by zero.
    for (int k = 0; k < 2; ++k)
        if (g_kernelNs[k] > 0)
            std::printf("ratio mixer/kernels at %d frames: %.2f\n", k ? 256 : 64, g_mixerNs[k] / g_kernelNs[k]);
    benchmark::Shutdown();
    return 0;
}
