// One stereo engine buffer through a plug-in capsule with a pass-through plug-in, at 64, 128 and
// 512 frames and at 32 and 64 bits, and one 5.1 buffer through the surround linker's four
// pass-through instances, each against a memcpy of the same buffer measured in the same run.
// Prints, per case, the time as a fraction of the buffer's duration at 44100 Hz and its ratio to
// the memcpy. The test effects' server is entered in a registry store of a
// temporary folder (TALVO_HOME), never the user's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

namespace {

// Collects the time of each benchmark case under its full name, such as "BM_Capsule/64/32", and
// prints ratios once all have run. The reporter fills this map while the library reports, and main
// looks the cases up by rebuilding the same names. A case that did not run reads as 0 and gets no
// ratio. The store folder is created and put in the environment before the first rig is built, and
// removed at the end.
std::map<std::string, double> g_ns;

void BM_Capsule(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    // Declared before the rig, which is given its address, so that it outlives it.
    const CMixWidth width(WORD(state.range(1)));
    dxrig::Rig rig(&width);
    if (FAILED(rig.Install(kPassThroughFilterClass, 2, frames))) {
        state.SkipWithError("the pass-through plug-in did not install");
        return;
    }
    IMediaSample* source = rig.MakeSample(std::vector<double>(frames * 2, 0.25));
    const LONG length = LONG(frames * 2 * MixSampleBytes(&width));
    for (auto _ : state) {
        // One source sample serves all passes, so its data length is set again before each use.
        source->SetActualDataLength(length);
        rig.capsule.ProcessInput(0, source);
        IMediaSample* out = nullptr;
        rig.capsule.ProcessOutput(0, &out);
        // Each pass gives back the output it received, so buffers are not used up as the loop runs
        // on.
        if (out) out->Release();
    }
    source->Release();
}

void BM_Linker51(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    const CMixWidth width(WORD(state.range(1)));
    linkrig::SurroundRig s(&width);
    // Returning before the loop leaves this case without a measured time.
    if (FAILED(s.Install(17, kPassThroughFilterClass, 2, frames))) {
        state.SkipWithError("the linker did not install");
        return;
    }
    IMediaSample* source = s.Six(frames, [](DWORD n, DWORD) { return 0.1 * double(n + 1); });
    const LONG length = LONG(frames * 2 * MixSampleBytes(&width));
    for (auto _ : state) {
        source->SetActualDataLength(length);
        s.rig.capsule.ProcessInput(0, source);
        IMediaSample* out = nullptr;
        s.rig.capsule.ProcessOutput(0, &out);
        if (out) out->Release();
    }
    source->Release();
    s.rig.capsule.Stop();
}

void BM_Memcpy51(benchmark::State& state) {
    // Six channels of bits / 8 bytes: 64 frames at 32 bits are 1,536 bytes.
    const size_t bytes = size_t(state.range(0)) * 6 * size_t(state.range(1) / 8);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
}

void BM_Memcpy(benchmark::State& state) {
    // The stereo counterpart: 512 frames at 64 bits are 8,192 bytes.
    const size_t bytes = size_t(state.range(0)) * 2 * size_t(state.range(1) / 8);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// Each line makes six cases, frames first and bits second. The loops in main repeat these lists,
// so a size added only here is measured but gets no ratio.
BENCHMARK(BM_Capsule)->ArgsProduct({{64, 128, 512}, {32, 64}});
BENCHMARK(BM_Memcpy)->ArgsProduct({{64, 128, 512}, {32, 64}});
BENCHMARK(BM_Linker51)->ArgsProduct({{64, 128, 512}, {32, 64}});
BENCHMARK(BM_Memcpy51)->ArgsProduct({{64, 128, 512}, {32, 64}});

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The time is per iteration in the benchmark's own unit, nanoseconds by default; main
        // relies on that, so setting another unit on a benchmark would falsify the fractions.
        for (const Run& r : runs) g_ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/talvo-capsule-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("TALVO_HOME", folder, 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int frames : {64, 128, 512})
        for (int bits : {32, 64}) {
            std::string args(1, '/');
            args += std::to_string(frames);
            args += '/';
            args += std::to_string(bits);
            const double capsule = g_ns["BM_Capsule" + args], copy = g_ns["BM_Memcpy" + args];
            // Also skips the linker's line for this size, so that line needs the stereo pair to
            // have run too.
            if (capsule <= 0 || copy <= 0) continue;
            // 512 frames last about 11.6 million ns, or 11.6 ms.
            const double bufferNs = frames * 1e9 / 44100.0;
            std::printf("%d frames, %d bits: %.4f of the buffer's duration, %.1f x memcpy\n", frames, bits,
                        capsule / bufferNs, capsule / copy);
            const double linker = g_ns["BM_Linker51" + args], copy51 = g_ns["BM_Memcpy51" + args];
            if (linker > 0 && copy51 > 0)
                std::printf("5.1 linker, %d frames, %d bits: %.4f of the buffer's duration, %.1f x memcpy\n", frames,
                            bits, linker / bufferNs, linker / copy51);
        }
    benchmark::Shutdown();
    std::string remove = std::string("rm -rf ") + folder;
    // A failed removal of the folder makes the exit code 1 even though the results were printed.
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
