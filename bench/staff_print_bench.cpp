// The staff view printing a score of about a hundred pages to a PDF file, beside the same number
// of times the printing of its first page alone: pages are laid out in order once each, so a
// whole job costs about as many single pages as it has ("linear", goal at least 0.5; laying
// every page out again from the first would make it about 2 / pages).
// A page turn of the preview: the score's last page printed alone, beside its first page alone
// ("turn_ms" within 167 ms; "ratio" the first page over the last, so 1 is a turn that costs
// the same wherever it lands).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/staff/StaffView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "bench/BenchStaffView.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPpq = 960;
constexpr int kMeasures = 2100;  // of eighths: about 21 a page at the default staff size

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One track of eighths climbing a scale.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(1, kPpq);
    std::vector<unsigned char> body;
    for (int i = 0; i < kMeasures * 8; ++i) {
        const unsigned char key = static_cast<unsigned char>(60 + i % 12);
        benchui::PutVarLen(&body, 0);
        body.insert(body.end(), {0x90, key, 100});
        benchui::PutVarLen(&body, kPpq / 2);
        body.insert(body.end(), {0x80, key, 0});
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    benchui::AppendTrackChunk(&f, body);
    return benchui::WriteFileBytes(path, f);
}

struct Scene {
    benchui::ProgramScene program;
    CStaffView* view = nullptr;
    std::string why;

    Scene() {
        view = benchui::OpenStaffViewOnEveryTrack(program, "staff_print_bench",
                                                  [](const std::string& path) { return WriteSong(path); }, &why);
        if (!view) return;
        why = "no staff";
    }
    bool ok() const { return view && !view->Staves().empty(); }
};

std::unique_ptr<Scene> g_scene;

int PdfPages(const std::string& pdf) {
    FILE* p = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    std::smatch m;
    return std::regex_search(out, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : 0;
}

void BM_StaffPrintWholeScore(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    const std::string pdf = std::string(P_tmpdir) + "/staff_print_bench_" + std::to_string(getpid()) + ".pdf";
    double whole = 0, single = 0;
    int pages = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!scene.view->PrintToFile(pdf.c_str(), TRUE)) {
            state.SkipWithError("the score did not print");
            break;
        }
        const auto t1 = Clock::now();
        if (!scene.view->PrintToFile(pdf.c_str(), TRUE, 1, 1)) {
            state.SkipWithError("the first page did not print");
            break;
        }
        const auto t2 = Clock::now();
        whole += Seconds(t0, t1);
        single += Seconds(t1, t2);
    }
    scene.view->PrintToFile(pdf.c_str(), TRUE);
    pages = PdfPages(pdf);
    if (!std::getenv("TALVO_KEEP_PRINT")) unlink(pdf.c_str());
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["pages"] = pages;
    state.counters["whole_ms"] = whole / n * 1e3;
    state.counters["page_ms"] = single / n * 1e3;
    benchgoal::Report(state, whole > 0 ? pages * single / whole : 0, 0.5);
}

BENCHMARK(BM_StaffPrintWholeScore)->Unit(benchmark::kMillisecond)->Iterations(2);

constexpr double kPageTurnGoalMs = 167;

void BM_StaffPreviewPageTurn(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    const std::string pdf = std::string(P_tmpdir) + "/staff_turn_bench_" + std::to_string(getpid()) + ".pdf";
    if (!scene.view->PrintToFile(pdf.c_str(), TRUE)) {
        state.SkipWithError("the score did not print");
        return;
    }
    const int pages = PdfPages(pdf);
    const UINT last = UINT(std::max(1, pages));
    double lastTurns = 0, firstTurns = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const BOOL turned = scene.view->PrintToFile(pdf.c_str(), TRUE, last, last);
        const auto t1 = Clock::now();
        const BOOL first = scene.view->PrintToFile(pdf.c_str(), TRUE, 1, 1);
        const auto t2 = Clock::now();
        if (!turned || !first) {
            state.SkipWithError("a page did not print");
            break;
        }
        lastTurns += Seconds(t0, t1);
        firstTurns += Seconds(t1, t2);
    }
    unlink(pdf.c_str());
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const double turnMs = lastTurns / n * 1e3;
    state.counters["pages"] = pages;
    state.counters["turn_ms"] = turnMs;
    state.counters["first_ms"] = firstTurns / n * 1e3;
    state.counters["ratio"] = lastTurns > 0 ? firstTurns / lastTurns : 0;
    state.counters["goal_ms"] = kPageTurnGoalMs;
    benchgoal::Met(state, turnMs <= kPageTurnGoalMs);
}

BENCHMARK(BM_StaffPreviewPageTurn)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "staff print: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
