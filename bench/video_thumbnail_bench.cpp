// Video pictures beside ffmpeg on the same files, made by ffmpeg in the run (testsrc, 640×480,
// 25 fps, x264 at its defaults):
// - DecodeAndScale: a media detector opens the file, seeks and grabs one frame scaled to 160×120,
//   beside "ffmpeg -ss t -i f -frames:v 1 -s 160x120 -f null -" at the same times; "ratio" is
//   ours over ffmpeg's, goal at most 1.0.
// - ThumbnailPass: a thumbnail grabber takes one 50×37 thumbnail a second over 60 s of video
//   (no cache hits: a new grabber each pass); "realtime" is the pass over 60 s (goal at most
//   0.05), "ratio" the pass over ffmpeg's "-vf fps=1,scale=50:37 -f null -" (goal at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "platform/dshow/MediaDet.h"
#include "platform/win/Text.h"
#include "video/ThumbnailGrabber.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool Make(const std::string& file, int seconds) {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=" +
                            std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p '" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

bool Ffmpeg(const std::string& args) { return std::system(("ffmpeg -v error " + args + " -f null - </dev/null").c_str()) == 0; }

void BM_DecodeAndScale(benchmark::State& state) {
    benchfiles::Workspace space;
    const std::string file = space.folder + "/clip.mp4";
    if (space.folder.empty() || !Make(file, 10)) return state.SkipWithError("ffmpeg could not make the file");
    const std::u16string path = AnsiToUtf16(file, CP_UTF8);
    double ours = 0.0, theirs = 0.0;
    int i = 0;
    for (auto _ : state) {
        const double at = 0.52 + (i++ % 9);
        auto t0 = std::chrono::steady_clock::now();
        IMediaDet* det = nullptr;
        LONG size = 0;
        HRESULT hr = CreateMediaDet(&det);
        if (SUCCEEDED(hr)) hr = det->put_Filename(path.c_str());
        if (SUCCEEDED(hr)) hr = det->GetBitmapBits(at, &size, nullptr, 160, 120);
        std::string buffer(size_t(size > 0 ? size : 0), '\0');
        if (SUCCEEDED(hr)) hr = det->GetBitmapBits(at, &size, buffer.data(), 160, 120);
        if (det) det->Release();
        const double took = Seconds(t0);
        if (FAILED(hr)) return state.SkipWithError("the grab failed");
        ours += took;
        t0 = std::chrono::steady_clock::now();
        if (!Ffmpeg("-ss " + std::to_string(at) + " -i '" + file + "' -frames:v 1 -s 160x120"))
            return state.SkipWithError("ffmpeg failed");
        theirs += Seconds(t0);
        state.SetIterationTime(took);
    }
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = 1.0;
    benchgoal::Met(state, ratio <= 1.0);
}
BENCHMARK(BM_DecodeAndScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);

void BM_ThumbnailPass(benchmark::State& state) {
    benchfiles::Workspace space;
    const std::string file = space.folder + "/long.mp4";
    if (space.folder.empty() || !Make(file, 60)) return state.SkipWithError("ffmpeg could not make the file");
    const std::u16string path = AnsiToUtf16(file, CP_UTF8);
    // Room for every thumbnail of the pass.
    struct Roomy final : IThumbnailCacheLimit {
        LONGLONG CacheLimitBytes() override { return 100 * 1048576; }
    } limit;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CThumbnailGrabber* g = nullptr;
        if (FAILED(CThumbnailGrabber::Acquire(path.c_str(), &limit, &g))) return state.SkipWithError("no grabber");
        bool ok = true;
        for (int s = 0; s < 60 && ok; ++s) {
            HBITMAP bitmap = nullptr;
            ok = SUCCEEDED(g->GetThumbnail(s, &bitmap, nullptr, nullptr, FALSE));
        }
        g->Release();
        const double took = Seconds(t0);
        if (!ok) return state.SkipWithError("a thumbnail failed");
        ours += took;
        t0 = std::chrono::steady_clock::now();
        if (!Ffmpeg("-i '" + file + "' -vf fps=1,scale=50:37")) return state.SkipWithError("ffmpeg failed");
        theirs += Seconds(t0);
        state.SetIterationTime(took);
    }
    const double passes = double(state.iterations());
    const double realtime = ours / passes / 60.0, ratio = theirs > 0 ? ours / theirs : 0.0;
    state.counters["realtime"] = realtime;
    state.counters["realtime_goal"] = 0.05;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = 1.2;
    benchgoal::Met(state, realtime <= 0.05 && ratio <= 1.2);
}
BENCHMARK(BM_ThumbnailPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
