// The project information report of a project of 256 MIDI tracks holding 100,096 notes, written
// through the report log into a file, beside a plain write of the same bytes into a file in the
// same run. "x_plain" is how many times the plain write's time the report takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/report/ProjectInfo.h"
#include "app/report/ReportLog.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchSongs.h"
#include "platform/com/ComPtr.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 256;
constexpr int kNotesPerTrack = 391;

// The shared song of many tracks of notes, moved to where the program opens it.
bool WriteSong(const std::string& path) {
    const std::string made = benchsongs::MakeSong(kTracks, kNotesPerTrack, "project_report.mid");
    const bool moved = std::rename(made.c_str(), path.c_str()) == 0;
    std::error_code ignored;
    std::filesystem::remove(benchsongs::Folder(), ignored);
    return moved;
}

void BM_ProjectReport(benchmark::State& state) {
    benchui::AudioProgram run("project_report_bench");
    if (!run.Open("project_report_bench", {}, WriteSong)) {
        state.SkipWithError(run.why.c_str());
        return;
    }
    CFenwirthDoc* doc = run.program.main->GetActiveProjectDoc();
    if (!doc) {
        state.SkipWithError("no project document");
        return;
    }
    const std::string report = run.settings.home + "/report.xml", plain = run.settings.home + "/plain.xml";
    const std::u16string wide(report.begin(), report.end());
    double reportSeconds = 0, plainSeconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ComPtr<IReportLog> log;
        CProjectInfo info(doc);
        if (FAILED(CreateReportLog(&log)) || FAILED(log->Open(wide.c_str(), 8)) || FAILED(log->SetLevel(0, 15)) ||
            !info.WriteReport(log.Get())) {
            state.SkipWithError("the report was not written");
            return;
        }
        log = nullptr;
        const auto t1 = Clock::now();
        state.PauseTiming();
        std::ifstream in(report, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        bytes = text.size();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        {
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
        }
        const auto t3 = Clock::now();
        reportSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["tracks"] = doc->GetTrackCount(FALSE);
    state.counters["bytes"] = double(bytes);
    state.counters["report_ms"] = reportSeconds / n * 1e3;
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["x_plain"] = plainSeconds > 0 ? reportSeconds / plainSeconds : 0;
}

}  // namespace

BENCHMARK(BM_ProjectReport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
