// Process > Apply Track Effects in a project document of the program's own parts on the virtual
// devices: one audio track holding 100 clips (a quarter second of sox's tone each, half a second
// apart) and the test effects' gain in its bin, all selected. Each iteration runs the command
// (the renders into new clips, the delete of the originals, the gain taken out of the bin) and
// undoes it, beside the same renders alone (the bounce into clips over the same selection with
// the track's effects) undone the same way, in the same run. Counters: "apply_s" and "bounces_s"
// (seconds per run) and "ratio" (the command's time over the bounces').
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/documents/ApplyTrackEffects.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/BounceSelectionToClips.h"
#include "app/documents/TrackFreeze.h"
#include "app/views/strips/StripEffectsBin.h"
#include "bench/BenchDocument.h"
#include "bench/BenchMachine.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"

namespace {

constexpr LONG kClips = 100;

std::string Folder() { return benchmachine::Folder("applyfx"); }

// The renders go where the program sends them: the document's render of a track's range.
class DocRenderer final : public IFreezeRenderer {
public:
    explicit DocRenderer(CFenwirthMFCDoc* doc) : m_doc(doc) {}
    HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL fast,
                             BOOL trackEffects, CUndoComposite* group, CStream** made) override {
        return m_doc->RenderFreezeClip(track, from, thru, channels, fast, trackEffects, group, made);
    }

private:
    CFenwirthMFCDoc* m_doc;
};

void RemoveRenders() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder() + "/data"))
        if (e.path().filename().string().rfind("Freeze", 0) == 0) std::filesystem::remove(e.path());
}

void BM_ApplyTrackEffectsBesideTheBounces(benchmark::State& state) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) return state.SkipWithError("sox is missing");
    if (!benchmachine::SetUpMachine(Folder())) return state.SkipWithError("no virtual devices");
    const std::string clip = Folder() + "/outside/tone.wav";
    if (std::system(("sox -n -r 44100 -c 2 -b 16 '" + clip + "' synth 0.25 sine 440 vol 0.25 2>/dev/null").c_str()) != 0)
        return state.SkipWithError("sox could not make the clip");
    benchmachine::Resources resources;
    benchmachine::Server server(u"" TALVO_FW14AUTO_PATH);
    if (!server.registered) return state.SkipWithError("no automation server");
    if (!probereg::Register(kParamGainFilterClass, TALVO_GAIN_FILTER)) return state.SkipWithError("no gain");
    double applied = 0, bounced = 0;
    {
        benchmachine::ProgramDocument program(Folder());
        if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
        CFenwirthMFCDoc* doc = program.doc.get();
        CSeq* seq = doc->GetSeq();
        const LONG track = clipstest::NewAudioTrack(program.engine, seq);
        for (LONG i = 0; i < kClips; ++i) {
            auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
            LONG index = seq->TrackIdToIndex(track);
            CXTime at = clipstest::SampleTime(seq, i * 22050);
            if (!ImportAudioFile(group.get(), seq, doc, &index, &at, FALSE, 0, TalvoWidePath(clip).c_str(), FALSE,
                                 nullptr) ||
                !doc->GetUndoHistory().Add(group.release()))
                return state.SkipWithError("the clips were not imported");
        }
        if (doc->GetTrack(track)->GetClipCount() != kClips) return state.SkipWithError("not every clip came in");
        {
            CStripFxBinCore core(doc, track);
            PlugInInfo info;
            info.clsid = kParamGainFilterClass;
            std::strcpy(info.name, "Param Gain");
            if (core.InsertPlugIn(info, -1) != S_OK) return state.SkipWithError("the gain is not in the bin");
        }
        const auto select = [&] {
            CTrkEvtSelection* s = doc->GetSelection();
            s->Clear();
            s->SelectTrack(track, TRUE);
            CXTime end;
            doc->GetTrack(track)->GetEnd(&end, TRUE);
            s->SelectTracksInRange(0, end.GetFixedTicks());
            return s;
        };
        DocRenderer renderer(doc);
        for (auto _ : state) {
            const auto b0 = std::chrono::steady_clock::now();
            auto bounce = CCmdBounceSelectionToClips::Create(select(), &renderer, 2, TRUE);
            bounced += std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
            if (!bounce) return state.SkipWithError("the bounces failed");
            state.PauseTiming();
            // The renders beside the clips they render; the command keeps only the renders.
            const LONG renders = doc->GetTrack(track)->GetClipCount() - kClips;
            const bool bounceUndone = bounce->Undo();
            bounce.reset();
            RemoveRenders();
            CTrkEvtSelection* selection = select();
            state.ResumeTiming();
            if (!bounceUndone) return state.SkipWithError("the bounces were not undone");
            const auto a0 = std::chrono::steady_clock::now();
            auto apply = CreateCmdApplyTrackEffects(doc, selection, &renderer, TRUE);
            applied += std::chrono::duration<double>(std::chrono::steady_clock::now() - a0).count();
            if (!apply) return state.SkipWithError("the command failed");
            state.PauseTiming();
            const LONG left = doc->GetTrack(track)->GetClipCount();
            const bool kept = renders > 0 && left == renders;
            const bool undone = apply->Undo();
            apply.reset();
            RemoveRenders();
            state.ResumeTiming();
            if (!kept) return state.SkipWithError("the command left other clips than the renders");
            if (!undone) return state.SkipWithError("the command was not undone");
        }
    }
    std::filesystem::remove_all(Folder());
    const double runs = double(state.iterations());
    state.counters["apply_s"] = runs > 0 ? applied / runs : 0;
    state.counters["bounces_s"] = runs > 0 ? bounced / runs : 0;
    state.counters["ratio"] = bounced > 0 ? applied / bounced : 0;
}

}  // namespace

BENCHMARK(BM_ApplyTrackEffectsBesideTheBounces)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
