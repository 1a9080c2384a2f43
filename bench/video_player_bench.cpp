// The video player on the headless renderer, the engine clock following a scripted 48 kHz engine
// (the tests' surroundings), over a 640×480 25 fps mpeg4 clip ffmpeg makes in the run:
// - LoopJump: one pass of a 0.4 s loop (2.0-2.4 s) each iteration; the video jumps at each wrap
//   the engine makes. "landing" is the mean distance in frames of the first frame shown after a
//   wrap from the loop start's frame 50 (goal at most 1); "run", "seek", "pause" and "stop" the
//   player's measured durations in milliseconds, averaged over the passes.
// - SeekToFrame: a seek of paused video to a frame and the run until that frame is shown, beside
//   "ffmpeg -ss t -i f -frames:v 1 -f null -" decoding the same frame; "ratio" is ours over
//   ffmpeg's (goal at most 1.5).
// - ExportAvi: the player's AVI export (FFV1 pictures, 16-bit PCM sound) of an n-second 640×480
//   clip with a sox-made stereo WAV beside it, against "ffmpeg -i v -i a -c:v ffv1 -c:a pcm_s16le
//   out.avi" over the same files in the same run; "ratio" is ours over ffmpeg's (goal at most
//   1.3).
// The Timeline* families run the same measures with the track composed through the editing
// timeline: the clip trimmed by its last frame (frame numbers unchanged) for the loop and the seek,
// and the clip cut in two halves placed end to end for the export, so the output matches ffmpeg's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "tests/video/VideoPlayerEnvironment.h"
#include "video/VideoClip.h"
#include "video/VideoPlayer.h"

namespace {

using videotest::ScriptedEngine;
constexpr LONG kRate = ScriptedEngine::kRate;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool Make(const std::string& file) {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=10 -c:v mpeg4 -g 12 -q:v 4 '" +
                            file + "'";
    return std::system(cmd.c_str()) == 0;
}

// How the file lies on the video track.
enum class Layout { Direct, Trimmed, Halves };

constexpr LONGLONG kUnits = 10000000;

// The player over the file's graph, as a document's.
struct Rig {
    explicit Rig(const std::string& folder) : env(folder + "/AUD.INI") {}
    bool Open(const std::string& clip, Layout layout = Layout::Direct) {
        file = clip;
        CVideoFileEntry* entry = nullptr;
        if (FAILED(track.AddFile(AnsiToUtf16(clip, CP_UTF8).c_str(), &entry, TRUE))) return false;
        const int64_t length = entry->length;
        if (layout == Layout::Trimmed && FAILED(entry->SetTrim(0, length - kUnits / 25))) return false;
        if (layout == Layout::Halves) {
            const int64_t half = length / 2 / (kUnits / 25) * (kUnits / 25);
            CVideoFileEntry* second = nullptr;
            if (FAILED(entry->SetTrim(0, half)) || FAILED(track.AddFile(AnsiToUtf16(clip, CP_UTF8).c_str(), &second, TRUE)) ||
                FAILED(second->SetTrim(half, length)))
                return false;
            for (LONG i = 0; i < track.GetCount(); ++i)
                if (track.GetAt(i) == second && FAILED(track.SetStartTime(i, half))) return false;
        }
        HRESULT hr = S_OK;
        graph = std::make_unique<CVideoGraph>(videotest::Environment::Document(), nullptr, &track, env, &hr);
        env.graph = graph.get();
        return SUCCEEDED(hr);
    }
    ~Rig() {
        if (graph) graph->Stop();
    }
    videotest::Environment env;
    std::string file;
    CVideoClipOpener opener{nullptr};  // no thumbnail cache bound
    CVideoFileList track{opener};
    std::unique_ptr<CVideoGraph> graph;
    CVideoPlayer player{env};
};

// The clip made in the workspace and opened; null (the state told why) when either failed.
std::unique_ptr<Rig> OpenRig(benchmark::State& state, const benchfiles::Workspace& space, Layout layout) {
    const std::string file = space.folder + "/clip.avi";
    if (space.folder.empty() || !Make(file)) {
        state.SkipWithError("ffmpeg could not make the file");
        return nullptr;
    }
    auto rig = std::make_unique<Rig>(space.folder);
    if (!rig->Open(file, layout)) {
        state.SkipWithError("the clip did not open");
        return nullptr;
    }
    return rig;
}

void LoopJump(benchmark::State& state, Layout layout) {
    benchfiles::Workspace space;
    std::unique_ptr<Rig> made = OpenRig(state, space, layout);
    if (!made) return;
    Rig& rig = *made;
    constexpr LONGLONG kStart = 2 * kRate, kEnd = 2 * kRate + kRate * 2 / 5;
    rig.player.SetLoopRange(2 * 10000000LL, kEnd * 10000000 / kRate);
    if (FAILED(rig.player.CueAt(nullptr, LONG(kStart)))) return state.SkipWithError("no cue");
    rig.env.engine.Start(kStart, kStart, kEnd);
    rig.player.Run(nullptr);
    LONG seen = 1;
    double landing = 0.0, run = 0.0, seek = 0.0, pause = 0.0;
    int passes = 0;
    for (auto _ : state) {
        size_t before = videotest::ShownFrames(*rig.graph).size();
        for (;;) {
            LONG n = 1;
            const LONGLONG at = rig.env.engine.Position(&n);
            if (n != seen) {
                seen = n;
                const auto t0 = std::chrono::steady_clock::now();
                if (FAILED(rig.player.WrapLoop(TRUE, -(at - kStart) * 10000000 / kRate)))
                    return state.SkipWithError("the jump failed");
                state.SetIterationTime(Seconds(t0));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Until the pass's first frames show, or the engine has wrapped again meanwhile: a loop
        // held off the processor past frame 56 would otherwise wait for ever, the video standing
        // at the loop end for a clock time the wrapped engine never reaches until the next jump.
        std::vector<VideoFrameRecord> frames;
        for (;;) {
            frames = videotest::ShownFrames(*rig.graph);
            if (frames.size() > before + 1 && frames.back().frame <= 56) break;
            LONG n = 1;
            rig.env.engine.Position(&n);
            if (n != seen) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (size_t i = before + 1; i < frames.size(); ++i)
            if (frames[i].frame < frames[i - 1].frame) {
                landing += std::abs(double(frames[i].frame) - 50.0);
                break;
            }
        run += rig.player.RunTimeMs();
        seek += rig.player.SeekTimeMs();
        pause += rig.player.PauseTimeMs();
        ++passes;
    }
    rig.player.Stop(nullptr);
    const double n = passes ? passes : 1;
    state.counters["landing"] = landing / n;
    state.counters["run"] = run / n;
    state.counters["seek"] = seek / n;
    state.counters["pause"] = pause / n;
    state.counters["stop"] = rig.player.StopTimeMs();
    benchgoal::Met(state, landing / n <= 1.0);
}
void BM_LoopJump(benchmark::State& state) { LoopJump(state, Layout::Direct); }
void BM_TimelineLoopJump(benchmark::State& state) { LoopJump(state, Layout::Trimmed); }
BENCHMARK(BM_LoopJump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_TimelineLoopJump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void SeekToFrame(benchmark::State& state, Layout layout) {
    benchfiles::Workspace space;
    std::unique_ptr<Rig> made = OpenRig(state, space, layout);
    if (!made) return;
    Rig& rig = *made;
    double ours = 0.0, theirs = 0.0;
    int i = 0;
    for (auto _ : state) {
        const LONGLONG frame = 13 + (i++ % 9) * 23;
        const LONGLONG samples = frame * kRate / 25;
        rig.player.Stop(nullptr);
        if (FAILED(rig.player.CueAt(nullptr, LONG(samples)))) return state.SkipWithError("no cue");
        // The engine stands at the frame: it is shown as soon as it is decoded.
        rig.env.engine.Start(samples);
        IBaseFilter* renderer = rig.graph->GetVideoRenderer();
        IVideoFrameLog* log = nullptr;
        renderer->QueryInterface(IID_IVideoFrameLog, reinterpret_cast<void**>(&log));
        renderer->Release();
        log->ClearShownFrames();
        auto t0 = std::chrono::steady_clock::now();
        rig.player.Seek(nullptr, samples, TIME_FORMAT_SAMPLE);
        rig.player.Run(nullptr);
        LONG shown = 0;
        while (log->GetShownFrames(nullptr, 0, &shown), shown == 0) std::this_thread::yield();
        const double took = Seconds(t0);
        log->Release();
        ours += took;
        t0 = std::chrono::steady_clock::now();
        const std::string cmd = "ffmpeg -v error -ss " + std::to_string(double(frame) / 25.0) + " -i '" + rig.file +
                                "' -frames:v 1 -f null - </dev/null";
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
        theirs += Seconds(t0);
        state.SetIterationTime(took);
    }
    rig.player.Stop(nullptr);
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = 1.5;
    benchgoal::Met(state, ratio <= 1.5);
}
void BM_SeekToFrame(benchmark::State& state) { SeekToFrame(state, Layout::Direct); }
void BM_TimelineSeekToFrame(benchmark::State& state) { SeekToFrame(state, Layout::Trimmed); }
BENCHMARK(BM_SeekToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);
BENCHMARK(BM_TimelineSeekToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);

void ExportAvi(benchmark::State& state, Layout layout) {
    benchfiles::Workspace space;
    const int seconds = int(state.range(0));
    const std::string clip = space.folder + "/long.avi", sound = space.folder + "/mix.wav";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=" + std::to_string(seconds) +
                             " -c:v mpeg4 -g 12 -q:v 4 '" + clip + "' && sox -n -r 44100 -c 2 -b 16 '" + sound + "' synth " +
                             std::to_string(seconds) + " sine 440 sine 660 gain -6";
    if (space.folder.empty() || std::system(make.c_str()) != 0) return state.SkipWithError("ffmpeg or sox failed");
    Rig rig(space.folder);
    if (!rig.Open(clip, layout)) return state.SkipWithError("the clip did not open");
    AviExportSettings settings;
    settings.outputFileName = AnsiToUtf16(space.folder + "/ours.avi", CP_UTF8);
    settings.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    const std::string theirs = "ffmpeg -v error -y -i '" + clip + "' -i '" + sound + "' -c:v ffv1 -c:a pcm_s16le '" +
                               space.folder + "/theirs.avi' </dev/null";
    double ours = 0.0, reference = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (FAILED(rig.player.ExportAvi(nullptr, &settings, nullptr))) return state.SkipWithError("the export failed");
        const double took = Seconds(t0);
        ours += took;
        t0 = std::chrono::steady_clock::now();
        if (std::system(theirs.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
        reference += Seconds(t0);
        state.SetIterationTime(took);
    }
    const double ratio = reference > 0 ? ours / reference : 0.0;
    state.counters["ratio"] = ratio;
    state.counters["ffmpeg_s"] = reference / double(state.iterations());
    state.counters["goal"] = 1.3;
    benchgoal::Met(state, ratio <= 1.3);
}
void BM_ExportAvi(benchmark::State& state) { ExportAvi(state, Layout::Direct); }
void BM_TimelineExportAvi(benchmark::State& state) { ExportAvi(state, Layout::Halves); }
BENCHMARK(BM_ExportAvi)->Arg(5)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TimelineExportAvi)->Arg(5)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
