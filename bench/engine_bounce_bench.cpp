// Offline bounce of a 32-track project through the program's own engine: a project of the
// program's engine objects on the virtual devices, each audio track one imported clip (a 60 s
// 16-bit stereo WAV made by sox), rendered by the render engine's offline pass (fast, the disk
// reads on the same thread) into a 16-bit WAV, the process held to one core. Beside it, in the
// same run, sox -m of the same 32 files into one WAV. Reports "realtime_x" (audio seconds per
// second of our bounce), "sox_realtime_x", "ratio" (our speed over sox's, beside the goal of
// 2), "max_step" (the largest difference from sox's samples, in 16-bit steps) and "first_off"
// (the first frame more than a step off, -1 for none).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"
#include "bench/BenchGoal.h"
#include "bench/BenchMachine.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "tests/app_audio/ModelSession.h"

namespace {

constexpr LONG kTracks = 32;
constexpr LONG kRate = 44100;
constexpr LONG kSeconds = 60;
constexpr LONG kFrames = kRate * kSeconds;

std::string Folder() { return benchmachine::Folder("engine-bounce"); }

// The main mix as 16-bit stereo frames, rounded as a 16-bit file would hold it.
class PcmCapture final : public IOfflineCapture {
public:
    PcmCapture() { m_pcm.reserve(size_t(kFrames) * 2); }
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        for (LONG f = 0; f < frames; ++f)
            for (LONG c = 0; c < 2; ++c) {
                const LONG i = f * channels + std::min<LONG>(c, channels - 1);
                double v = 0;
                if (data) v = sampleBytes == 8 ? reinterpret_cast<const double*>(data)[i] : reinterpret_cast<const float*>(data)[i];
                m_pcm.push_back(int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L)));
            }
        return S_OK;
    }
    std::vector<int16_t>& Pcm() { return m_pcm; }

private:
    std::vector<int16_t> m_pcm;
};

struct NoSynths final : ISoftSynthPump {
    HRESULT Reset() override { return S_OK; }
    HRESULT Pump(LONG) override { return S_OK; }
    BOOL IsDone(LONG position, LONG frames) override { return position >= frames; }
    HRESULT Locate() override { return S_OK; }
};

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> Samples(const std::string& path) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char id[4];
    uint32_t size = 0;
    std::fseek(f, 12, SEEK_SET);
    while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
        if (std::memcmp(id, "data", 4) == 0) {
            out.resize(size / 2);
            out.resize(std::fread(out.data(), 2, out.size(), f));
            break;
        }
        std::fseek(f, long(size + (size & 1)), SEEK_CUR);
    }
    std::fclose(f);
    return out;
}

void BM_EngineBounce32Tracks(benchmark::State& state) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) return state.SkipWithError("sox is missing");
    // One core: the threads the engine makes from here on inherit it.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return state.SkipWithError("cannot hold to one core");
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    benchmachine::Resources resources;
    std::vector<std::string> files;
    std::string inputs;
    for (LONG t = 0; t < kTracks; ++t) {
        const std::string path = Folder() + "/outside/t" + std::to_string(t) + ".wav";
        const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(kSeconds) +
                                 " sine " + std::to_string(200 + 37 * t) + " sine " + std::to_string(300 + 41 * t) +
                                 " vol 0.02 2>/dev/null";
        if (std::system(make.c_str()) != 0) return state.SkipWithError("sox could not make the clips");
        files.push_back(path);
        inputs += " -v 1 '" + path + "'";
    }
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    double ours = 0, sox = 0;
    int maxStep = 0;
    double firstOff = -1;  // the first frame more than one step from sox's
    {
        AppAudioParts parts;
        const std::u16string ini = TalvoWidePath(Folder() + "/AUD.INI");
        parts.audIniPath = ini.c_str();
        clipstest::ModelSession session(parts);
        if (!session.project || !session.Document()) return state.SkipWithError("no project");
        for (const std::string& path : files)
            if (!session.Import(session.NewAudioTrack(), path, 0)) return state.SkipWithError("import failed");
        CRenderEngineUse render;
        if (!render) return state.SkipWithError("no render engine");
        for (auto _ : state) {
            PcmCapture capture;
            NoSynths pump;
            OfflineRenderRequest request;
            request.frames = kFrames;
            request.pump = &pump;
            request.fast = TRUE;
            request.capture = &capture;
            if (render->SetPosition(0) != S_OK) return state.SkipWithError("no position");
            auto t0 = std::chrono::steady_clock::now();
            const HRESULT hr = render->RenderOffline(&request);
            const std::string outPath = Folder() + "/bounce.raw";
            FILE* out = std::fopen(outPath.c_str(), "wb");
            const bool written = out && std::fwrite(capture.Pcm().data(), 2, capture.Pcm().size(), out) == capture.Pcm().size();
            if (out) std::fclose(out);
            ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (hr != S_OK || !written) return state.SkipWithError("the bounce failed");
            const std::string soxPath = Folder() + "/sox.wav";
            t0 = std::chrono::steady_clock::now();
            if (std::system(("sox -m" + inputs + " '" + soxPath + "' 2>/dev/null").c_str()) != 0)
                return state.SkipWithError("sox failed");
            sox += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const std::vector<int16_t> theirs = Samples(soxPath);
            if (theirs.size() != capture.Pcm().size()) return state.SkipWithError("the bounce's length differs from sox's");
            for (size_t i = 0; i < theirs.size(); ++i) {
                const int step = std::abs(int(theirs[i]) - capture.Pcm()[i]);
                if (step > 1 && firstOff < 0) firstOff = double(i / 2);
                maxStep = std::max(maxStep, step);
            }
        }
    }
    std::filesystem::remove_all(Folder());
    const double runs = double(state.iterations());
    state.counters["realtime_x"] = ours > 0 ? kSeconds * runs / ours : 0.0;
    state.counters["sox_realtime_x"] = sox > 0 ? kSeconds * runs / sox : 0.0;
    benchgoal::Report(state, ours > 0 ? sox / ours : 0.0, 2.0);
    state.counters["max_step"] = maxStep;
    state.counters["first_off"] = firstOff;
}
BENCHMARK(BM_EngineBounce32Tracks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
