// File > Import Track Template of a template of 64 audio tracks that play through 8 buses, each
// track with a send to another of them, merged into an empty project document of the program's
// own parts over the engine on the virtual devices, and undone; beside it, in the same run, the
// same file read into a project of its own, as an open reads it. Reports "import_ms" and
// "open_ms" per run and "ratio" (the import's time over the read's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/documents/BusCommands.h"
#include "app/documents/TrackTemplateOptions.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "bench/BenchDocument.h"
#include "bench/BenchMachine.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/File.h"
#include "tests/app_audio/ModelSession.h"

namespace {

constexpr LONG kTracks = 64, kBuses = 8;

std::string Folder() { return benchmachine::Folder("track-template"); }

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The band: the tracks on the buses in turn, each with a send to the next bus; all selected.
bool MakeBand(benchmachine::ProgramDocument& program) {
    CFenwirthMFCDoc* doc = program.doc.get();
    CTopologyManager* graph = &doc->GetProjectGraph()->Manager();
    LONG buses[kBuses] = {};
    for (LONG& bus : buses)
        if (doc->InsertBus(&bus, kPlainBusKind, -1, 1) != S_OK) return false;
    for (LONG t = 0; t < kTracks; ++t) {
        const LONG track = clipstest::NewAudioTrack(program.engine, doc->GetSeq());
        if (track < 0 || RouteStripOutput(graph, track, 0, buses[t % kBuses], nullptr) != S_OK) return false;
        LONG out = -1, in = -1;
        if (AddSend(graph, track, &buses[(t + 1) % kBuses], kPlainBusKind, 0, &out, &in) != S_OK) return false;
        doc->GetSelection()->SelectTrack(track, TRUE);
    }
    return true;
}

void BM_ImportTrackTemplate64Tracks(benchmark::State& state) {
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    benchmachine::Resources resources;
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    double imported = 0, opened = 0;
    {
        benchmachine::ProgramDocument program(Folder());
        if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
        if (!MakeBand(program)) return state.SkipWithError("the band was not made");
        const std::u16string file = TalvoWidePath(Folder() + "/band.FWX");
        if (program.doc->ExportTrackTemplate(file.c_str()) != S_OK) return state.SkipWithError("no template");
        program.doc.reset();
        auto target = std::make_unique<CFenwirthMFCDoc>(program.services, &program.audio, nullptr);
        target->m_bAutoDelete = FALSE;
        if (!target->InitEmptyProject()) return state.SkipWithError("no project");
        program.engine.SetEngineSeq(target->GetSeq());
        const TrackTemplateOptions options;
        const CString noDrumMaps;
        for (auto _ : state) {
            auto t0 = Clock::now();
            const LONG merged = target->MergeFileWith(-1, file.c_str(), options, &noDrumMaps);
            imported += Since(t0);
            if (merged != 0 || target->GetSeq()->GetTrackCount(FALSE) != kTracks)
                return state.SkipWithError("the template was not merged");
            state.PauseTiming();
            const bool undone = target->GetUndoHistory().Undo();
            state.ResumeTiming();
            if (!undone) return state.SkipWithError("the undo failed");
            // The file read as a project alone, as the import reads it before it merges.
            t0 = Clock::now();
            CSeq* read = CSeq::CreateProject(target->SideProjectServices(), nullptr, FALSE, 0);
            LONG result = 0;
            if (read) {
                read->SetReady(TRUE);
                CFile in;
                if (in.Open(file.c_str(), CFile::modeRead | CFile::shareDenyWrite))
                    result = read->LoadFile(&in, file.c_str(), FALSE);
            }
            const LONG tracks = read && result == 22 ? read->GetTrackCount(FALSE) : -1;
            if (read) CSeq::Close(read);
            opened += Since(t0);
            if (tracks != kTracks) return state.SkipWithError("the file did not read as a project");
            state.PauseTiming();
            program.engine.SetEngineSeq(target->GetSeq());
            state.ResumeTiming();
        }
        target.reset();
    }
    std::filesystem::remove_all(Folder());
    const double runs = double(state.iterations());
    state.counters["import_ms"] = runs ? imported * 1000.0 / runs : 0.0;
    state.counters["open_ms"] = runs ? opened * 1000.0 / runs : 0.0;
    state.counters["ratio"] = opened > 0 ? imported / opened : 0.0;
}

}  // namespace

BENCHMARK(BM_ImportTrackTemplate64Tracks)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
