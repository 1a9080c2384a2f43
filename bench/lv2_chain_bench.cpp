// Thirty-two instances of the Debian swh amplifier in an effects bin over a minute of stereo audio
// in 512-frame buffers, beside the same chain of our own gain effect and beside the amplifier's
// own run time (its instances run straight from lilv over planar buffers, no host around them),
// all in the same run. The ratio is the plug-in's own time over the bin's: the goal is that the
// host adds at most 10 % (a ratio of 1/1.1 or more). The test effects' server is entered in a
// registry store of a temporary folder (TALVO_HOME), never the user's, removed at the end.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/audio/fx/BinRig.h"
#include "platform/dshow/PlanarEffect.h"
#include "tests/audio/fx/Lv2Rig.h"

namespace {

constexpr int kChain = 32;
constexpr DWORD kFrames = 512;
constexpr size_t kBuffers = size_t(44100) * 60 / kFrames;

std::map<std::string, double> g_ns;

void RunBin(benchmark::State& state, const CLSID& cls) {
    FxHostServices services = binrig::Bin::Services();
    services.plugIns.maxFrames = kFrames;
    binrig::Bin rig(services);
    for (int i = 0; i < kChain; ++i)
        if (rig.bin.InsertPlugIn(-1, cls, 0) != S_OK) {
            state.SkipWithError("a plug-in did not go in");
            return;
        }
    rig.bin.Processor()->Run();
    IMediaSample* source = rig.MakeSample(std::vector<double>(kFrames * 2, 0.25));
    const LONG length = LONG(kFrames * 2 * MixSampleBytes(rig.bin.MixWidth()));
    for (auto _ : state) {
        for (size_t b = 0; b < kBuffers; ++b) {
            source->SetActualDataLength(length);
            rig.bin.Processor()->ProcessInput(0, source);
            IMediaSample* out = nullptr;
            rig.bin.Processor()->ProcessOutput(0, &out);
            if (out) out->Release();
        }
    }
    source->Release();
    rig.bin.Processor()->Stop();
}

void BM_Lv2Bin(benchmark::State& state) {
    lv2rig::Scan scan;
    const talvo::lv2::PlugInDesc* amp = scan.Find(lv2rig::kAmpUri);
    if (!amp) {
        state.SkipWithError("swh-lv2 is not installed");
        return;
    }
    RunBin(state, amp->clsid);
}

void BM_GainBin(benchmark::State& state) { RunBin(state, kGainFilterClass); }

// The amplifier alone: two mono instances a link of the chain, each buffer through all of them;
// with clean, each link's two channels looked through for NaNs and infinities after it (and
// cleaned where there are some) as the bin does after every effect but the last: the floor of any
// host that keeps a NaN from the next effect.
void Lv2Alone(benchmark::State& state, bool clean) {
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, lv2rig::kAmpUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (!plugin) {
        lilv_node_free(uri);
        lilv_world_free(world);
        state.SkipWithError("swh-lv2 is not installed");
        return;
    }
    // On cache lines of their own, as the bin's channels are.
    alignas(64) float planes[2][kFrames];
    std::fill(&planes[0][0], &planes[0][0] + 2 * kFrames, 0.25f);
    float* const channels[2] = {planes[0], planes[1]};
    float gain = 0;
    std::vector<LilvInstance*> instances;
    for (int i = 0; i < kChain * 2; ++i) {
        LilvInstance* instance = lilv_plugin_instantiate(plugin, 44100, nullptr);
        if (!instance) break;
        float* channel = channels[i % 2];
        lilv_instance_connect_port(instance, 0, &gain);
        lilv_instance_connect_port(instance, 1, channel);
        lilv_instance_connect_port(instance, 2, channel);
        lilv_instance_activate(instance);
        instances.push_back(instance);
    }
    for (auto _ : state) {
        for (size_t b = 0; b < kBuffers; ++b)
            for (size_t i = 0; i < instances.size(); ++i) {
                lilv_instance_run(instances[i], kFrames);
                if (clean && i % 2 && i + 1 < instances.size()) planar::CleanNonFinite(channels, 2, kFrames);
            }
        benchmark::DoNotOptimize(channels[0]);
        benchmark::DoNotOptimize(channels[1]);
    }
    for (LilvInstance* instance : instances) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_node_free(uri);
    lilv_world_free(world);
}

void BM_Lv2Alone(benchmark::State& state) { Lv2Alone(state, false); }
void BM_Lv2AloneCleaned(benchmark::State& state) { Lv2Alone(state, true); }

BENCHMARK(BM_Lv2Bin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainBin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lv2Alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lv2AloneCleaned)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) g_ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/talvo-lv2-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("TALVO_HOME", folder, 1);
    setenv("LV2_PATH", "/usr/lib/lv2", 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bin = g_ns["BM_Lv2Bin"], alone = g_ns["BM_Lv2Alone"], gain = g_ns["BM_GainBin"];
    if (bin > 0 && alone > 0) {
        const double ratio = alone / bin;
        std::printf("32 LV2 amplifiers over a minute: %.1f ms in the bin, %.1f ms alone, %.1f ms for our gain chain; "
                    "plug-in time / bin time %.3f (goal %.3f: %s)\n",
                    bin, alone, gain, ratio, 1 / 1.1, ratio >= 1 / 1.1 ? "goal met" : "goal missed");
        const double cleaned = g_ns["BM_Lv2AloneCleaned"];
        if (cleaned > 0)
            std::printf("the amplifiers alone, looked through for NaNs after each but the last: %.1f ms (%.3f of the plug-in's time; "
                        "bin time over it %.3f)\n",
                        cleaned, alone / cleaned, bin / cleaned);
    }
    benchmark::Shutdown();
    std::string remove = std::string("rm -rf ") + folder;
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
