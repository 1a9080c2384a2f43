// The offline effects over a long 24-bit stereo clip (made with sox; the argument is its length in
// seconds, 600 by default), each beside one plain block-by-block read of the same clip in the same
// run. "fps" is the effect's frames per second of clip; "read_fps" the plain read's, and "ratio"
// the effect's time over the read's: normalize and DC removal read the clip twice, which shows here.
// The gate and the pulse finder only analyse: they read the clip once and write nothing.
// Reverse and the linear fade also run beside sox doing the same to the same file in the same run:
// "sox_fps" is sox's frames per second, "x_sox" the effect's time over sox's.
// Remove Silence's gate over a 16-bit stereo clip of 0.36 s tones and 0.36 s silences (the
// argument is its length in minutes, 60 by default: 10,000 transitions), beside a memcpy of the
// clip's samples in the same run: "transitions" is what the gate found, "x_memcpy" its time over
// the copy's, "realtime_x" the clip's seconds per second of gating.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "audio/dxframework/offline/AudFxFindPulse.h"
#include "audio/dxframework/offline/AudFxGate.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "bench/BenchFiles.h"
#include "bench/BenchSoxClip.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"

namespace {

namespace fs = std::filesystem;


// The run's folder, made before the files over it and removed after them.
struct OwnFolder {
    std::string dir;
    OwnFolder() {
        std::string tmpl = (fs::temp_directory_path() / "talvo-offlinefx-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        dir = made ? made : ".";
    }
    ~OwnFolder() { fs::remove_all(dir); }
};

struct Rig : OwnFolder, benchfiles::SoxClipFiles {
    std::unique_ptr<CAudClip> owned;
    CAudClip* clip = nullptr;
    LONG frames = 0;

    // synth: sox's synth arguments from the length on.
    explicit Rig(const std::string& synth, LONG rate = 48000, int bits = 24) : SoxClipFiles(dir, synth, rate, bits) {
        owned = Clip();
        clip = owned.get();
        if (clip) frames = clip->GetLength();
    }
    ~Rig() {
        owned.reset();
        table.reset();
    }
};

Rig& TheRig(long seconds) {
    static Rig rig(std::to_string(seconds) + " sine 440 brownnoise vol 0.5 dcshift 0.01");
    return rig;
}

double PlainReadSeconds(Rig& rig) {
    std::vector<BYTE> block(size_t(AUDFX_BLOCK) * 6);
    const auto t0 = std::chrono::steady_clock::now();
    for (LONG at = 0; at < rig.frames; at += AUDFX_BLOCK) {
        const LONG n = std::min<LONG>(AUDFX_BLOCK, rig.frames - at);
        if (!rig.clip->ReadFrames(at, at + n, block.data())) return 0;
        benchmark::DoNotOptimize(block.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RunEffect(benchmark::State& state, const std::function<std::unique_ptr<CAudFx>()>& make) {
    Rig& rig = TheRig(long(state.range(0)));
    if (!rig.clip || rig.frames <= 0) {
        state.SkipWithError("no clip: is sox installed?");
        return;
    }
    const std::string out = rig.dir + "/out.wav";
    double effect = 0, read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        read += PlainReadSeconds(rig);
        fs::remove(out);
        auto fx = make();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!fx->ApplyToClip(&rig.fileSys, *rig.clip, TalvoWidePath(out).c_str(), 0, -1, nullptr)) {
            state.SkipWithError("the effect failed");
            return;
        }
        effect += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    fs::remove(out);
    const double runs = double(state.iterations());
    state.counters["fps"] = effect > 0 ? rig.frames * runs / effect : 0;
    state.counters["read_fps"] = read > 0 ? rig.frames * runs / read : 0;
    state.counters["ratio"] = read > 0 ? effect / read : 0;
}

// The effect and sox's effect of the same name over the clip's file, each timed on its own.
void RunBesideSox(benchmark::State& state, const std::function<std::unique_ptr<CAudFx>()>& make,
                  const std::string& soxEffect) {
    Rig& rig = TheRig(long(state.range(0)));
    if (!rig.clip || rig.frames <= 0) {
        state.SkipWithError("no clip: is sox installed?");
        return;
    }
    const std::string out = rig.dir + "/out.wav", soxOut = rig.dir + "/sox.wav";
    const std::string sox = "sox '" + rig.dir + "/in.wav' '" + soxOut + "' " + soxEffect + " 2>/dev/null";
    double effect = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        fs::remove(soxOut);
        const auto s0 = std::chrono::steady_clock::now();
        if (std::system(sox.c_str()) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
        reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        auto fx = make();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!fx->ApplyToClip(&rig.fileSys, *rig.clip, TalvoWidePath(out).c_str(), 0, -1, nullptr)) {
            state.SkipWithError("the effect failed");
            return;
        }
        effect += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    fs::remove(out);
    fs::remove(soxOut);
    const double runs = double(state.iterations());
    state.counters["fps"] = effect > 0 ? rig.frames * runs / effect : 0;
    state.counters["sox_fps"] = reference > 0 ? rig.frames * runs / reference : 0;
    state.counters["x_sox"] = reference > 0 ? effect / reference : 0;
}

GainParams gain{-6, -144, -144, -6, FALSE, FALSE};
NormalizeParams normalize{-1};
RemoveDcParams dc;
const EqBand peak[] = {{3, 0, 1000, 0, 1, 6, 0}, {2, 1, 8000, 0, 2, 0, -60}, {0, 0, 0, 0, 0, 0, 0}};

void BM_Gain(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxGain>(&gain); }); }
void BM_Fade(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxFade>(GetFadeCurve(4)); }); }
void BM_Reverse(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxReverse>(); }); }
void BM_ReverseBesideSox(benchmark::State& s) {
    RunBesideSox(s, [] { return std::make_unique<CAudFxReverse>(); }, "reverse");
}
void BM_FadeBesideSox(benchmark::State& s) {
    RunBesideSox(s, [] { return std::make_unique<CAudFxFade>(GetFadeCurve(2)); }, "fade t " + std::to_string(s.range(0)));
}
void BM_Normalize(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxNormalize>(&normalize); }); }
void BM_RemoveDc(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxRemoveDc>(&dc); }); }
// A peak and a low-pass: three sections a channel.
void BM_Eq(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxEq>(48000, peak); }); }
void BM_Gate(benchmark::State& s) { RunEffect(s, [] { return std::make_unique<CAudFxGate>(48000, GetGateDefaults(0)); }); }
void BM_FindPulse(benchmark::State& s) {
    RunEffect(s, [] { return std::make_unique<CAudFxFindPulse>(48000, GetPulseDefaults()); });
}

// Tone, silence, tone...: 0.36 s each, so an hour holds 5,000 silences.
void BM_RemoveSilenceGate(benchmark::State& state) {
    const long minutes = long(state.range(0));
    const long pairs = std::max(1L, minutes * 60 * 1000 / 720);
    static Rig rig("0.36 sine 440 gain -6 pad 0 0.36 repeat " + std::to_string(pairs - 1), 44100, 16);
    if (!rig.clip || rig.frames <= 0) {
        state.SkipWithError("no clip: is sox installed?");
        return;
    }
    std::vector<BYTE> samples(size_t(rig.frames) * 4), copy(samples.size());
    for (LONG at = 0; at < rig.frames; at += AUDFX_BLOCK) {
        const LONG n = std::min<LONG>(AUDFX_BLOCK, rig.frames - at);
        if (!rig.clip->ReadFrames(at, at + n, samples.data() + size_t(at) * 4)) {
            state.SkipWithError("the clip cannot be read");
            return;
        }
    }
    GateParams params = *GetGateDefaults(1);
    params.holdMs = 0;
    double gate = 0, reference = 0;
    long found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto c0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), samples.data(), samples.size());
        benchmark::DoNotOptimize(copy.data());
        reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        CAudFxGate fx(44100, &params);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!fx.ApplyToClip(nullptr, *rig.clip, nullptr, 0, -1, nullptr)) {
            state.SkipWithError("the gate failed");
            return;
        }
        gate += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        found = fx.GetGateResults().GetCount();
    }
    const double runs = double(state.iterations());
    state.counters["transitions"] = double(found);
    state.counters["x_memcpy"] = reference > 0 ? gate / reference : 0;
    state.counters["realtime_x"] = gate > 0 ? rig.frames / 44100.0 * runs / gate : 0;
}

}  // namespace

BENCHMARK(BM_Gain)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Fade)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Reverse)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReverseBesideSox)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FadeBesideSox)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Normalize)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemoveDc)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Eq)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Gate)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FindPulse)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemoveSilenceGate)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
