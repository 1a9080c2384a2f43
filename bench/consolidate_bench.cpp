// Consolidating audio that lies outside a project's audio folder: clips that each play a whole
// stereo 16-bit WAV from elsewhere are written into new files of the audio folder by the project's
// audio link, beside "sox in.wav out.wav" copying the same files in the same run. "MBps" is the
// link's rate over the source bytes, "sox_MBps" sox's, "ratio" the link's time over sox's. The
// argument is the outside audio in MB, spread over eight files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/AudDocument.h"
#include "model/SeqAudioLink.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "tests/app_audio/ModelSession.h"
#include "bench/BenchMachine.h"
#include "bench/BenchSession.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 8;

std::string Folder() { return benchmachine::Folder("consolidate"); }

bool SetUpMachine() { return benchmachine::SetUpMachine(Folder()); }

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ConsolidateOutsideAudio(benchmark::State& state) {
    const long megabytes = static_cast<long>(state.range(0));
    if (!SetUpMachine()) return state.SkipWithError("no virtual devices");
    benchmachine::Resources resources;
    // Seconds of stereo 16-bit audio at 44.1 kHz per file.
    const double seconds = double(megabytes) * 1048576.0 / kFiles / (44100.0 * 4.0);
    std::vector<std::string> sources;
    std::uintmax_t bytes = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = Folder() + "/outside/in" + std::to_string(i) + ".wav";
        const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                                 " sine " + std::to_string(220 + 40 * i) + " 2>/dev/null";
        if (std::system(make.c_str()) != 0) return state.SkipWithError("sox could not make the sources");
        sources.push_back(path);
        bytes += fs::file_size(path);
    }
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    double link = 0.0, sox = 0.0;
    {
        benchmachine::Session machine(Folder());
        if (!machine.Ok()) return state.SkipWithError("no project");
        clipstest::ModelSession& session = machine.model;
        for (auto _ : state) {
            for (const std::string& path : sources)
                if (!session.Import(session.NewAudioTrack(), path, 0)) return state.SkipWithError("import failed");
            auto t0 = std::chrono::steady_clock::now();
            if (!CSeqAudioLink(session.project).ConsolidateExternalAudio(FALSE)) state.SkipWithError("nothing consolidated");
            const double ours = Seconds(t0);
            t0 = std::chrono::steady_clock::now();
            for (const std::string& path : sources)
                if (std::system(("sox '" + path + "' '" + Folder() + "/sox-copy.wav'").c_str()) != 0)
                    state.SkipWithError("sox failed");
            sox += Seconds(t0);
            link += ours;
            state.SetIterationTime(ours);
        }
    }
    const double mb = double(bytes) / 1048576.0 * double(state.iterations());
    state.counters["MBps"] = link > 0.0 ? mb / link : 0.0;
    state.counters["sox_MBps"] = sox > 0.0 ? mb / sox : 0.0;
    state.counters["ratio"] = sox > 0.0 ? link / sox : 0.0;
    fs::remove_all(Folder());
}

}  // namespace

BENCHMARK(BM_ConsolidateOutsideAudio)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
