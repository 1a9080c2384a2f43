// Tracks > Freeze Track in a project document of the program's own parts on the virtual devices:
// one audio track holding one clip (a 16-bit stereo WAV of two sines made by sox) is frozen,
// which renders the track with the 5 s tail through the offline mixdown into a file of the
// project's audio folder, and undone. With "FastBounce" on and off, beside the track's own real
// time measured by the same clock: reports "realtime_x" (seconds of audio per second of freeze,
// the tail counted) and "freeze_s" (seconds per freeze). The 10-minute case is the realistic
// size; the 10-second one keeps the program from rotting in CI.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppRegKey.h"
#include "app/documents/AudioFileImport.h"
#include "bench/BenchDocument.h"
#include "bench/BenchMachine.h"
#include "commands/UndoHistory.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app_audio/ModelSession.h"

namespace {

constexpr double kTailSeconds = 5.0;

std::string Folder() { return benchmachine::Folder("freeze"); }

// The wave files freezes wrote into the data folder, deleted.
int RemoveFreezeFiles() {
    int removed = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder() + "/data"))
        if (e.path().filename().string().rfind("Freeze", 0) == 0 && std::filesystem::remove(e.path())) ++removed;
    return removed;
}

void BM_FreezeTrack(benchmark::State& state) {
    const LONG seconds = LONG(state.range(0));
    const BOOL fast = state.range(1) ? TRUE : FALSE;
    if (std::system("sox --version > /dev/null 2>&1") != 0) return state.SkipWithError("sox is missing");
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    const std::string clip = Folder() + "/outside/clip" + std::to_string(seconds) + ".wav";
    if (std::system(("sox -n -r 44100 -c 2 -b 16 '" + clip + "' synth " + std::to_string(seconds) +
                     " sine 220 sine 330 vol 0.1 2>/dev/null")
                        .c_str()) != 0)
        return state.SkipWithError("sox could not make the clip");
    benchmachine::Resources resources;
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    {
        CAppRegKey key(u"FreezeSettings", TRUE);
        key.WriteBinary(u"FreezeTailDuration", &kTailSeconds, sizeof(kTailSeconds));
        key.WriteDWord(u"FastBounce", fast ? 1 : 0);
    }
    double frozenSeconds = 0, audioSeconds = 0;
    {
        benchmachine::ProgramDocument program(Folder());
        if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
        CFenwirthMFCDoc* doc = program.doc.get();
        CSeq* seq = doc->GetSeq();
        const LONG track = clipstest::NewAudioTrack(program.engine, seq);
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        LONG index = seq->TrackIdToIndex(track);
        CXTime at(seq->GetTimeServer(), 0);
        if (!ImportAudioFile(group.get(), seq, doc, &index, &at, FALSE, 0, TalvoWidePath(clip).c_str(), FALSE,
                             nullptr) ||
            !doc->GetUndoHistory().Add(group.release()))
            return state.SkipWithError("the clip was not imported");
        doc->SetCurrentTrack(track, FALSE);
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            doc->OnTrackFreeze();
            frozenSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (doc->GetTrack(track)->GetStrip().GetFreezeMode() != 1) return state.SkipWithError("the freeze failed");
            audioSeconds += seconds + kTailSeconds;
            state.PauseTiming();
            const bool undone = doc->GetUndoHistory().Undo();
            RemoveFreezeFiles();
            state.ResumeTiming();
            if (!undone) return state.SkipWithError("the undo failed");
        }
    }
    std::filesystem::remove_all(Folder());
    state.counters["realtime_x"] = frozenSeconds > 0 ? audioSeconds / frozenSeconds : 0.0;
    state.counters["freeze_s"] = state.iterations() ? frozenSeconds / double(state.iterations()) : 0.0;
}

}  // namespace

// Seconds of the track, FastBounce.
BENCHMARK(BM_FreezeTrack)
    ->Args({10, 1})
    ->Args({10, 0})
    ->Args({600, 1})
    ->Args({600, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
