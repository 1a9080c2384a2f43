// An audio file into a project's tracks: a stereo 16-bit 48 kHz WAV of sox's making, the argument's
// minutes long, imported with the multichannel option as two mono clips on two new tracks, beside
// "sox in.wav out.wav" copying the same file in the same run. "MBps" is the import's rate over
// the source bytes, "sox_MBps" sox's; "ratio" is sox's time over the import's, with a goal of 0.5
// (the import takes at most twice as long as the copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/documents/AudioFileImport.h"
#include "audio/engine/AudDocument.h"
#include "commands/undo/UndoComposite.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "tests/app_audio/ModelSession.h"
#include "bench/BenchGoal.h"
#include "bench/BenchMachine.h"
#include "bench/BenchSession.h"

namespace {

namespace fs = std::filesystem;

std::string Folder() { return benchmachine::Folder("audio-import"); }

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ImportStereoIntoTwoTracks(benchmark::State& state) {
    const long minutes = static_cast<long>(state.range(0));
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    // The project at the file's rate: the import copies without resampling.
    std::ofstream(Folder() + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=48000\n"
                                            "BitsPerSample=16\nLatencyMsec=50\n[Aud]\nDataDir=" << Folder() << "/data\n";
    benchmachine::Resources resources;
    const std::string source = Folder() + "/outside/in.wav";
    const std::string make = "sox -n -r 48000 -c 2 -b 16 '" + source + "' synth " + std::to_string(minutes * 60) +
                             " sine 440 sine 660 2>/dev/null";
    if (std::system(make.c_str()) != 0) return state.SkipWithError("sox could not make the source");
    const double megabytes = double(fs::file_size(source)) / 1048576.0;
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    double ours = 0.0, sox = 0.0;
    {
        benchmachine::Session machine(Folder());
        if (!machine.Ok()) return state.SkipWithError("no project");
        clipstest::ModelSession& session = machine.model;
        AudioImportOptions options;
        options.multichannel = TRUE;
        const std::u16string path = TalvoWidePath(source);
        for (auto _ : state) {
            CUndoComposite group(kImportAudioUndoName);
            LONG index = session.project->GetTrackCount(FALSE);
            CXTime start = clipstest::SampleTime(session.project, 0);
            auto t0 = std::chrono::steady_clock::now();
            const BOOL imported = ImportAudioFile(&group, session.project, nullptr, &index, &start, FALSE, 0, path.c_str(),
                                                  FALSE, nullptr, nullptr, nullptr, &options);
            const double took = Seconds(t0);
            if (!imported || index != session.project->GetTrackCount(FALSE) || group.IsEmpty())
                return state.SkipWithError("the import failed");
            group.Revert();
            for (const auto& entry : fs::directory_iterator(Folder() + "/data")) fs::remove_all(entry.path());
            t0 = std::chrono::steady_clock::now();
            if (std::system(("sox '" + source + "' '" + Folder() + "/data/sox-copy.wav'").c_str()) != 0)
                return state.SkipWithError("sox failed");
            sox += Seconds(t0);
            fs::remove(Folder() + "/data/sox-copy.wav");
            ours += took;
            state.SetIterationTime(took);
        }
    }
    const double mb = megabytes * double(state.iterations());
    state.counters["MBps"] = ours > 0.0 ? mb / ours : 0.0;
    state.counters["sox_MBps"] = sox > 0.0 ? mb / sox : 0.0;
    benchgoal::Report(state, ours > 0.0 ? sox / ours : 0.0, 0.5);
    fs::remove_all(Folder());
}

}  // namespace

BENCHMARK(BM_ImportStereoIntoTwoTracks)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
