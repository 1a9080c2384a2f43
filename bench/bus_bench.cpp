// A kind 0 bus of 16 stereo inputs and 2 sends into a 4-port renderer, and a 5.1 buffer
// distributed onto the ports with bass management, each at 64 and 256 frames. Prints the time per
// cycle as a fraction of the buffer's duration at 44.1 kHz (median, 99th percentile, largest)
// and, as the reference measured in the same run, the ratio against summing the 16 inputs with
// the mixing kernels alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/engine/MixKernels.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace {

// Times a bus feeding a renderer, a surround distribution and a bare mixing loop, each at two
// buffer sizes. The first two go through Cycles, which takes its own clock readings around the
// work alone, and Report, which sorts and prints them. Each benchmark leaves its median in a
// global array, in slot 0 for 64 frames and slot 1 for 256. Once all have run, main divides the
// first two by the kernel medians, so leaving out the kernel benchmark leaves out the ratios.
constexpr int kInputs = 16;

// Accepts each write and drops the sample, so the measured cycles contain no device output.
class BenchPorts final : public IEngineOutputPorts {
public:
    LONG GetOutputPortCount() override { return 4; }
    HRESULT WriteOutputPort(LONG, IMediaSample*, DWORD) override { return S_OK; }
    HRESULT SetOutputPortActive(LONG, BOOL) override { return S_OK; }
};

void Report(const char* what, DWORD frames, std::vector<double>& ns) {
    // Sorts the caller's vector in place, and callers then read their median from its middle. It
    // must not be empty. With 5,000 cycles the median is entry 2,500 and the 99th percentile entry
    // 4,950; 64 frames last about 1.45 ms.
    std::sort(ns.begin(), ns.end());
    const double buffer = 1e9 * frames / 44100.0;
    std::printf("%s %u frames: median %.4f p99 %.4f max %.4f of the buffer\n", what, unsigned(frames),
                ns[ns.size() / 2] / buffer, ns[ns.size() * 99 / 100] / buffer, ns.back() / buffer);
}

double g_busNs[2] = {}, g_surroundNs[2] = {}, g_kernelNs[2] = {};

// Times one cycle with the sample set-up outside the timed span.
template <class Prepare, class Cycle, class Done>
std::vector<double> Cycles(benchmark::State& state, Prepare prepare, Cycle cycle, Done done) {
    std::vector<double> ns;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        // Read after ResumeTiming and again before PauseTiming, so the cost of those two calls
        // stays out of the stored times.
        const auto t0 = std::chrono::steady_clock::now();
        cycle();
        ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
        state.PauseTiming();
        done();
        state.ResumeTiming();
    }
    return ns;
}

// The kind 0 bus: 16 stereo inputs, output 0 and two sends, each into a port of 4.
void BM_BusIntoRenderer(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    bustest::Rig rig(kInputs * 2 + 64, LONG(frames * 8));
    CAudioBus* raw = nullptr;
    rig.Make(0, &raw);
    // Takes ownership of the bus handed back through the raw pointer.
    std::unique_ptr<CAudioBus> bus(raw);
    for (int i = 0; i < kInputs; ++i) {
        bus->AddInputStream(nullptr);
        bus->EnableInputStream(i, TRUE);
    }
    // Starts at 1 because only the two sends are added here; with output 0 the bus has the three
    // outputs that the cycle reads.
    for (int o = 1; o < 3; ++o) {
        bus->AddOutputStream(nullptr);
        bus->EnableOutputStream(o, TRUE);
    }
    // Declared before the renderer so that it is destroyed after it, since the renderer is given
    // its address.
    BenchPorts ports;
    CHwRenderer* r = nullptr;
    CHwRenderer::Create(&r, &rig.engine, &ports);
    std::unique_ptr<CHwRenderer> renderer(r);
    renderer->SetSampleRate(44100);
    for (LONG i = 1; i <= 4; ++i) renderer->EnableInputStream(i, TRUE);
    // Matches the three ProcessInput calls of each cycle: inputs 1 to 4 are enabled, but only 1 to
    // 3 are fed.
    renderer->SetExpectedInputs(3);
    bus->Run();
    std::vector<float> stereo(frames * 2, 0.25f);
    std::vector<IMediaSample*> in(kInputs);
    std::vector<double> ns = Cycles(
        state,
        [&] {
            // Fresh samples for each cycle; the last callback releases them, so references do not
            // pile up over 5,000 cycles.
            for (int i = 0; i < kInputs; ++i) in[size_t(i)] = mixtest::MakeFloatSample(rig.engine, stereo.data(), frames, 2);
        },
        [&] {
            renderer->BeginCycle();
            // All 16 inputs go in before the first output is asked for, so each output can hold
            // the whole mix.
            for (int i = 0; i < kInputs; ++i) bus->ProcessInput(i, in[size_t(i)]);
            for (LONG o = 0; o < 3; ++o) {
                IMediaSample* out = nullptr;
                if (bus->ProcessOutput(o, &out) == S_OK && out) {
                    // Bus outputs count from 0 and the renderer inputs used here from 1, so output
                    // 2 goes to input 3. The reference to the output is dropped once it has been
                    // passed on.
                    renderer->ProcessInput(o + 1, out);
                    out->Release();
                }
            }
        },
        [&] {
            for (IMediaSample* s : in) s->Release();
        });
    renderer->Flush();
    Report("bus into renderer", frames, ns);
    // Report has already sorted the times, so the middle one is the median.
    g_busNs[frames == 64 ? 0 : 1] = ns[ns.size() / 2];
}

// A 5.1 buffer distributed onto three ports of 4 with bass management (crossover 120 Hz).
void BM_SurroundWithBassManagement(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    bustest::Rig rig(64, LONG(frames * 8));
    BenchPorts ports;
    CHwRenderer* r = nullptr;
    CHwRenderer::Create(&r, &rig.engine, &ports);
    std::unique_ptr<CHwRenderer> renderer(r);
    renderer->SetSampleRate(44100);
    CSurroundConfig cfg;
    cfg.SelectPreset(17);
    // Channels 0 to 5 map to outputs 3 to 8, which at two outputs a port fill ports 2 to 4,
    // counted from 1.
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = c + 3;  // ports 2 to 4
    cfg.m_bassManagement = TRUE;
    cfg.m_crossover = 2;
    renderer->SetSurroundConfig(&cfg);
    renderer->AddInput(kHwSurround, nullptr);
    // The 5 here is the same input number that the cycle feeds; it is the only one fed, hence one
    // expected input.
    renderer->SetInputStreamChannels(5, 6);
    for (LONG i = 1; i <= 5; ++i) renderer->EnableInputStream(i, TRUE);
    renderer->SetExpectedInputs(1);
    std::vector<float> six(frames * 6);
    // Steps through eleven levels from -0.5 to 0.5 instead of holding one value: sample 1 is 0.2
    // and sample 3 is 0.5.
    for (size_t t = 0; t < six.size(); ++t) six[t] = 0.1f * float((t * 7) % 11) - 0.5f;
    IMediaSample* surround = nullptr;
    std::vector<double> ns = Cycles(
        state, [&] { surround = mixtest::MakeFloatSample(rig.engine, six.data(), frames, 6); },
        [&] {
            renderer->BeginCycle();
            renderer->ProcessInput(5, surround);
        },
        [&] { surround->Release(); });
    renderer->Flush();
    Report("5.1 with bass management", frames, ns);
    g_surroundNs[frames == 64 ? 0 : 1] = ns[ns.size() / 2];
}

void BM_KernelsAlone(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    std::vector<std::vector<float>> in(kInputs, std::vector<float>(frames * 2, 0.25f));
    std::vector<float> out(frames * 2 + 4);
    std::vector<double> ns;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kInputs; ++i) {
            MixParams p = {};
            p.destination = out.data();
            p.source = in[size_t(i)].data();
            p.frameCount = frames;
            p.leftGain = p.rightGain = 1.0;
            p.sourceSampleWidth = 4;
            p.sourceChannels = p.destinationChannels = 2;
            // The flag is false only for the first input, which starts the sum afresh; the other
            // 15 add to it. Without that the sum would grow from cycle to cycle.
            p.Mix(i > 0, nullptr, 32);
        }
        benchmark::DoNotOptimize(out.data());
        ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
    // Sorted here because this benchmark does not call Report.
    std::sort(ns.begin(), ns.end());
    g_kernelNs[frames == 64 ? 0 : 1] = ns[ns.size() / 2];
}

// The sizes are tied to the two slots: the benchmarks put anything other than 64 into slot 1,
// which main labels 256.
BENCHMARK(BM_BusIntoRenderer)->Arg(64)->Arg(256)->Iterations(5000);
BENCHMARK(BM_SurroundWithBassManagement)->Arg(64)->Arg(256)->Iterations(5000);
BENCHMARK(BM_KernelsAlone)->Arg(64)->Arg(256)->Iterations(5000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (int i = 0; i < 2; ++i)
        if (g_kernelNs[i] > 0) {
            std::printf("ratio bus+renderer / kernels alone at %d frames: %.2f\n", i ? 256 : 64, g_busNs[i] / g_kernelNs[i]);
            std::printf("ratio 5.1 distribution / kernels alone at %d frames: %.2f\n", i ? 256 : 64,
                        g_surroundNs[i] / g_kernelNs[i]);
        }
    benchmark::Shutdown();
    return 0;
}
