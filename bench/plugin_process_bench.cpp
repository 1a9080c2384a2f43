// An audio plug-in applied offline as the Process menu applies it: a 16-bit stereo 44.1 kHz clip
// (sox's tone; the argument is its length in seconds, an hour by default) through the test
// effects' gain in the offline graph into a new wave file, beside a plain copy of the same clip's
// samples into a wave file through the same file layer in the same run. "fps" is the plug-in
// run's frames per second of clip, "copy_fps" the copy's, "ratio" the run's time over the copy's;
// "peak_rss_mb" is the process's peak resident memory after the runs and "rss_growth_mb" how far
// the plug-in runs took it past the peak before them (a run that held the clip in memory would
// show the clip's size, 600 MB for the hour).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudAMFilterImp.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "bench/BenchFiles.h"
#include "bench/BenchProcess.h"
#include "bench/BenchSoxClip.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"

namespace {

namespace fs = std::filesystem;


// Each run's file a name of its own, removed after the run.
struct Names final : IAudFxFileNames {
    std::string folder;
    std::vector<std::string> made;
    BOOL MakeFileName(LONG, LPCWSTR, LPCWSTR, std::u16string* path) override {
        made.push_back(folder + "/out-" + std::to_string(made.size()) + ".wav");
        *path = TalvoWidePath(made.back());
        return TRUE;
    }
};

struct Progress final : CAudProgressAdvise {
    BOOL OnProgress(LONG, LONG, LPCWSTR, LPCWSTR, DWORD) override { return TRUE; }
};

double PeakRssMb() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

const benchprocess::ScratchFolder& Folder() {
    static const benchprocess::ScratchFolder folder("talvo-plugin-process-bench-");
    return folder;
}

struct Rig : benchfiles::SoxClipFiles {
    LONG frames = 0;
    explicit Rig(long seconds)
        : SoxClipFiles(Folder().path, std::to_string(seconds) + " sine 440 gain -6", 44100, 16) {
        if (auto clip = Clip()) frames = clip->GetLength();
    }
};

Rig& TheRig(long seconds) {
    static Rig rig(seconds);
    return rig;
}

void BM_GainPlugInBesidePlainCopy(benchmark::State& state) {
    // The plug-in's class in a registry store of the run's own, never the user's.
    if (!std::getenv("TALVO_HOME") && !Folder().path.empty()) setenv("TALVO_HOME", Folder().path.c_str(), 1);
    Rig& rig = TheRig(long(state.range(0)));
    if (rig.frames <= 0) {
        state.SkipWithError("no clip: is sox installed?");
        return;
    }
    if (!probereg::Register(kParamGainFilterClass, TALVO_GAIN_FILTER)) {
        state.SkipWithError("the gain cannot be registered");
        return;
    }
    const std::string dir = Folder().path;
    const std::string copy = dir + "/copy.wav";
    Names names;
    names.folder = dir;
    Progress progress;
    PlugInRun run;
    run.fileSys = &rig.fileSys;
    run.files = rig.table.get();
    run.document = &rig.document;
    run.names = &names;
    run.progress = &progress;
    run.targetBits = 16;
    double plugin = 0, plain = 0, before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(copy);
        std::unique_ptr<CAudClip> source = rig.Clip(), processed = rig.Clip();
        if (!source || !processed) {
            state.SkipWithError("no clip over the input");
            return;
        }
        const auto c0 = std::chrono::steady_clock::now();
        if (!source->WriteToWaveFile(&rig.fileSys, 0, TalvoWidePath(copy).c_str(), 0, 0, nullptr)) {
            state.SkipWithError("the plain copy failed");
            return;
        }
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        source.reset();
        fs::remove(copy);
        IBaseFilter* gain = nullptr;
        if (FAILED(CoCreateInstance(kParamGainFilterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&gain)))) {
            state.SkipWithError("the gain cannot be made");
            return;
        }
        aud::CAudTrack track;
        track.PlaceClip(0, processed.get(), nullptr, nullptr, FALSE);
        before = std::max(before, PeakRssMb());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        BOOL ok = FALSE;
        {
            CAudAMFilterImp command(run, gain);
            ok = command.ProcessSelection({&track}, 0, rig.frames, 1);
        }
        plugin += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        after = std::max(after, PeakRssMb());
        gain->Release();
        track.RemoveAllClips();
        processed.reset();
        for (const std::string& made : names.made) fs::remove(made);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the plug-in run failed");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["fps"] = plugin > 0 ? rig.frames * runs / plugin : 0;
    state.counters["copy_fps"] = plain > 0 ? rig.frames * runs / plain : 0;
    state.counters["ratio"] = plain > 0 ? plugin / plain : 0;
    state.counters["peak_rss_mb"] = after;
    state.counters["rss_growth_mb"] = std::max(0.0, after - before);
}

}  // namespace

BENCHMARK(BM_GainPlugInBesidePlainCopy)->Arg(3600)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
