// The audio bridge's cost per clip: 10,000 clips added one at a time to tracks of a project on the
// program's engine objects, each add handing the engine its track's list whole, beside the same
// clips added with the bridge held back and every track's list built once at the end, in the same
// run. The argument is the tracks the clips are spread over. A clip added rebuilds only its own
// track, so adding them one at a time costs about half a track's clips of placing each: the goal
// is a ratio of at most a quarter of the clips a track holds (at least 4), which a bridge that
// walks every clip of the project at each add misses by far.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProjectAudioBridge.h"
#include "bench/BenchGoal.h"
#include "bench/BenchMachine.h"
#include "bench/BenchSession.h"
#include "model/Seq.h"
#include "tests/app_audio/ModelSession.h"

namespace {

constexpr int kClips = 10000;
constexpr LONG kClipFrames = 2205;

std::string Folder() { return benchmachine::Folder("audio-bridge"); }

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The clips on new tracks, one after the other along each; false when one could not be made.
bool AddClips(clipstest::ModelSession& session, int trackCount, const std::string& wave) {
    std::vector<LONG> tracks;
    for (int t = 0; t < trackCount; ++t) tracks.push_back(session.NewAudioTrack());
    if (std::find(tracks.begin(), tracks.end(), -1) != tracks.end()) return false;
    for (int c = 0; c < kClips; ++c)
        if (!session.Import(tracks[size_t(c % trackCount)], wave, LONG(c / trackCount) * kClipFrames)) return false;
    return true;
}

void BM_AddClipsOneAtATime(benchmark::State& state) {
    const int trackCount = int(state.range(0));
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    const std::string wave = Folder() + "/outside/tone.wav";
    if (std::system(("sox -n -r 44100 -c 1 -b 16 '" + wave + "' synth 0.05 sine 440 2>/dev/null").c_str()) != 0)
        return state.SkipWithError("sox could not make the clip's file");
    benchmachine::Resources resources;
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    double oneByOne = 0.0, once = 0.0;
    for (auto _ : state) {
        benchmachine::Session machine(Folder());
        if (!machine.Ok()) return state.SkipWithError("no project");
        auto* bridge = dynamic_cast<CProjectAudioBridge*>(machine.model.project->GetAudioBridge());
        if (!bridge) return state.SkipWithError("no audio bridge");
        auto t0 = std::chrono::steady_clock::now();
        if (!AddClips(machine.model, trackCount, wave)) return state.SkipWithError("a clip was not made");
        const double each = Seconds(t0);
        // The same again on tracks of their own, every list built once when the bridge resumes.
        t0 = std::chrono::steady_clock::now();
        bridge->SetPaused(TRUE);
        if (!AddClips(machine.model, trackCount, wave)) return state.SkipWithError("a clip was not made");
        bridge->SetPaused(FALSE);
        once += Seconds(t0);
        oneByOne += each;
        state.SetIterationTime(each);
        if (bridge->GetAudioEventCount() != 2 * kClips) return state.SkipWithError("the engine lost clips");
    }
    const double goal = std::max(4.0, double(kClips) / trackCount / 4.0);
    benchgoal::ReportWithin(state, "one_at_a_time_ms", oneByOne, "once_ms", once, goal);
    std::filesystem::remove_all(Folder());
}

}  // namespace

BENCHMARK(BM_AddClipsOneAtATime)->Arg(25)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
