// The markers view over a song of 10,000 markers opened in the program's frame on the headless
// display: the list filled again (as after every marker edit) and its page repainted, beside a
// plain fill of the list's pixels ("frame_ms" within 16.7 ms, "ratio" the refill and repaint over
// the fill): the refill's cost is one empty line a marker, the text drawn only for the lines shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/views/markers/MarkersView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameGoalMs = 16.7;
constexpr int kPpq = 960, kMarkers = 10000;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One track of markers a quarter apart, "M1" to "M10000", and a note so that the song has a track.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(2, kPpq);
    std::vector<unsigned char> body;
    for (int i = 0; i < kMarkers; ++i) {
        benchui::PutVarLen(&body, i == 0 ? 0u : unsigned(kPpq));
        char name[16];
        const int n = std::snprintf(name, sizeof name, "M%d", i + 1);
        body.insert(body.end(), {0xFF, 0x06, static_cast<unsigned char>(n)});
        body.insert(body.end(), name, name + n);
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    benchui::AppendTrackChunk(&f, body);
    benchui::AppendTrackChunk(&f, {0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
    return benchui::WriteFileBytes(path, f);
}

struct Scene {
    benchui::ProgramScene program;
    CMarkersView* view = nullptr;
    std::string why;

    Scene() {
        const bool open = program.Open("markers_list_bench", [](const std::string& path) { return WriteSong(path); },
                                       [](CFenwirthApp& app) {
                                           app.ViewRegistry().Register(CMarkersViewFactory::GetViewKey(),
                                                                       &MarkersViewFactory());
                                       });
        why = program.why;
        if (!open) return;
        CMainFrame* main = program.main;
        main->SendMessage(WM_COMMAND, CMarkersViewFactory::GetViewKey(), 0);
        benchui::Pump();
        auto* frame = dynamic_cast<CFrameWnd*>(main->MDIGetActive());
        why = "no markers window became active";
        if (!frame) return;
        main->ShowWindow(SW_SHOW);
        view = dynamic_cast<CMarkersView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        why = "the markers window has no markers view";
        if (!view) return;
        frame->MoveWindow(0, 0, 700, 600);
        benchui::Pump();
        why.clear();
    }
    bool ok() const { return why.empty() && view && view->GetMarkers() && view->GetMarkers()->GetCount() == kMarkers; }
};

std::unique_ptr<Scene> g_scene;

void BM_FillList(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no markers view: " + scene.why).c_str());
        return;
    }
    CListBoxMv& list = scene.view->GetList();
    RECT rc;
    list.GetClientRect(&rc);
    double frames = 0, fills = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.view->FillList();
        list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(list.m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(list.m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.counters["markers"] = kMarkers;
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "markers view: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
