// One frame of the track window's track pane over a project of 256 tracks on the headless
// display: the strips placed for the top row (a new one every frame, as scrolling gives) and every
// strip in sight painted, beside a plain fill of the pane's pixels in the same run. "frame_ms" is
// the frame's time (goal: at most 16.7 ms, one frame at 60 Hz), "ratio" the frame over the fill.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 256;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The program's frame and project template in this process, with the song open in its track
// window at 1200 x 800.
struct Scene {
    benchui::ProgramScene program;
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;

    Scene() {
        if (!program.Open("track_pane_bench", [](const std::string& path) { return benchui::WriteNoteSong(path, kTracks); })) return;
        frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        if (!frame) return;
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        pane = frame->GetTrackView();
    }
    bool ok() const { return pane && int(pane->GetStrips().size()) == kTracks; }
};

void BM_TrackPaneFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 strips");
        return;
    }
    CTrackView* pane = scene.pane;
    RECT rc;
    pane->GetClientRect(&rc);
    double frames = 0, fills = 0;
    int top = 0;
    for (auto _ : state) {
        // A frame: the strips placed for the new top row, then every strip in sight painted.
        top = (top + 7) % (kTracks - 40);
        const auto t0 = Clock::now();
        pane->SetTopStrip(top);
        pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
        pane->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const auto t1 = Clock::now();
        // The reference: the same pixels filled once.
        HDC dc = ::GetDC(pane->m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(pane->m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    state.counters["tracks"] = kTracks;
    state.counters["pane_px"] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_TrackPaneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
