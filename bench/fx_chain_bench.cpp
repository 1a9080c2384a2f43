// One stereo engine buffer through an effects bin of 1, 4 and 16 pass-through plug-ins at 64 and
// 512 frames. Prints, per case, the time per buffer as a fraction of the buffer's duration at
// 44100 Hz (real time) and per plug-in beside a memcpy of the buffer measured in the same run; and
// the built-in EQ's 512-point response curve with all four bands on, in calls per second beside
// the 30 calls a second of a meter's refresh. The test effects' server is entered in a registry
// store of a temporary folder (TALVO_HOME), never the user's, removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/fx/BuiltInEq.h"
#include "tests/audio/fx/BinRig.h"

namespace {

std::map<std::string, double> g_ns;

void BM_Bin(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(1));
    FxHostServices services = binrig::Bin::Services();
    services.plugIns.maxFrames = frames;
    binrig::Bin rig(services);
    for (int i = 0; i < state.range(0); ++i)
        if (rig.bin.InsertPlugIn(-1, kPassThroughFilterClass, 0) != S_OK) {
            state.SkipWithError("the pass-through plug-in did not install");
            return;
        }
    rig.bin.Processor()->Run();
    IMediaSample* source = rig.MakeSample(std::vector<double>(frames * 2, 0.25));
    const LONG length = LONG(frames * 2 * MixSampleBytes(rig.bin.MixWidth()));
    for (auto _ : state) {
        source->SetActualDataLength(length);
        rig.bin.Processor()->ProcessInput(0, source);
        IMediaSample* out = nullptr;
        rig.bin.Processor()->ProcessOutput(0, &out);
        if (out) out->Release();
    }
    source->Release();
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * 2 * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_ResponseCurve(benchmark::State& state) {
    IUnknown* hosted = nullptr;
    IEqProxy* proxy = nullptr;
    IMediaParams* params = nullptr;
    if (FAILED(CreateHostedEq(&hosted)) || FAILED(CreateEqProxy(hosted, &proxy)) ||
        FAILED(proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)))) {
        state.SkipWithError("no EQ");
        return;
    }
    for (DWORD band = 0; band < 4; ++band) params->SetParam(16 + band, 1.0f);
    std::vector<float> dB(512);
    float maxAbs = 0;
    for (auto _ : state) {
        proxy->GetResponseCurve(dB.data(), 512, &maxAbs);
        benchmark::DoNotOptimize(dB.data());
    }
    params->Release();
    proxy->Release();
    hosted->Release();
}

BENCHMARK(BM_Bin)->ArgsProduct({{1, 4, 16}, {64, 512}});
BENCHMARK(BM_ResponseCurve);
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(512);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) g_ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string folder = (std::filesystem::temp_directory_path() / "talvo-fxchain-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    setenv("TALVO_HOME", folder.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int plugIns : {1, 4, 16})
        for (int frames : {64, 512}) {
            const double bin = g_ns["BM_Bin/" + std::to_string(plugIns) + "/" + std::to_string(frames)];
            const double copy = g_ns["BM_Memcpy/" + std::to_string(frames)];
            if (bin <= 0 || copy <= 0) continue;
            const double bufferNs = frames * 1e9 / 44100.0;
            std::printf("%2d plug-ins, %3d frames: %.4f of the buffer's duration, %.1f x memcpy per plug-in\n", plugIns,
                        frames, bin / bufferNs, bin / plugIns / copy);
        }
    if (const double curve = g_ns["BM_ResponseCurve"]; curve > 0)
        std::printf("response curve, 512 points, 4 bands: %.0f calls a second, %.0f x a 30 Hz meter\n", 1e9 / curve,
                    1e9 / curve / 30.0);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
