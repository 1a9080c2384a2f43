// One frame of the track window's track pane over a project of 256 tracks on the headless
// display: the strips placed for the top row (a new one every frame, as scrolling gives) and every
// strip in sight painted, beside a plain fill of the pane's pixels in the same run. "frame_ms" is
// the frame's time (goal: at most 16.7 ms, one frame at 60 Hz), "ratio" the frame over the fill.
// Also one move of a strip being dragged to another row over the same project: the drop marker
// taken off one strip of the 256 and put on the next, each repainted, beside a plain fill of those
// two strips' pixels.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/strips/TVStripBase.h"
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
        // Painted as a user sees it: the windows on the screen.
        program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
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

// A strip's rectangle in the pane's client coordinates.
RECT StripRect(CTrackView* pane, CTVStripBase* strip) {
    RECT r{};
    ::GetWindowRect(strip->m_hWnd, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(pane->m_hWnd, &a);
    ::ScreenToClient(pane->m_hWnd, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

void BM_StripDragMoveFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 strips");
        return;
    }
    CTrackView* pane = scene.pane;
    pane->SetTopStrip(0);
    pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
    pane->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client;
    pane->GetClientRect(&client);
    // The strips in sight, top to bottom; the first is the one dragged.
    std::vector<std::pair<CTVStripBase*, RECT>> shown;
    for (CTVStripBase* strip : pane->GetStrips()) {
        if (!strip || !strip->GetSafeHwnd() || !strip->IsWindowVisible()) continue;
        const RECT r = StripRect(pane, strip);
        if (r.bottom > r.top && r.top >= client.top && r.bottom <= client.bottom) shown.emplace_back(strip, r);
    }
    if (shown.size() < 4) {
        state.SkipWithError("fewer than four strips in sight");
        return;
    }
    POINT press{(shown[0].second.left + shown[0].second.right) / 2, shown[0].second.top + 4};
    ::ClientToScreen(pane->m_hWnd, &press);
    pane->BeginCapture(press.x, press.y);
    // Picked up by a move of more than 3 pixels.
    pane->StripDragMouseMove(CPoint(int(press.x), int(press.y) + 8));
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    double frames = 0, fills = 0;
    size_t over = 1, was = 1, marked = 0;
    for (auto _ : state) {
        was = over;
        over = over + 1 < shown.size() ? over + 1 : 1;
        const RECT& r = shown[over].second;
        // Over the upper part of the next strip: the marker goes to it from the one before.
        const auto t0 = Clock::now();
        pane->StripDragMouseMove(CPoint((r.left + r.right) / 2, r.top + 2));
        pane->UpdateWindow();
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(pane->m_hWnd);
        FillRect(dc, &shown[was].second, brush);
        FillRect(dc, &r, brush);
        ::ReleaseDC(pane->m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
        if (shown[over].first->GetDropMarker() != 0) ++marked;
    }
    pane->StripDragCancelMode();
    DeleteObject(brush);
    if (marked != size_t(state.iterations())) {
        state.SkipWithError("the strip under the pointer showed no drop marker");
        return;
    }
    state.counters["tracks"] = kTracks;
    state.counters["strips_in_sight"] = double(shown.size());
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_TrackPaneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripDragMoveFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
