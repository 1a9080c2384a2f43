// The title bands of 64 track strips painted on the headless display (skins, number box, number,
// separators, name and the mute, solo, arm, echo and lane buttons), beside a plain fill of the same
// pixels in the same run. "x_fill" is how many times the fill's time the bands take; "ratio" the
// fill over the bands, goal met at or above "goal".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/views/strips/TVTrackStrip.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 64;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::ProgramScene program;
    CTrackView* pane = nullptr;
    std::vector<CTVTrackStrip*> shown;

    Scene() {
        if (!program.Open("title_band_bench", [](const std::string& path) { return benchui::WriteNoteSong(path, kTracks); }))
            return;
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        if (!frame) return;
        // Painted as a user sees it: the windows on the screen.
        program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        pane = frame->GetTrackView();
        if (!pane) return;
        pane->SetTopStrip(0);
        pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
        benchui::Pump();
        for (CTVStripBase* s : pane->GetStrips())
            if (auto* strip = dynamic_cast<CTVTrackStrip*>(s); strip && strip->GetSafeHwnd() && strip->IsWindowVisible())
                shown.push_back(strip);
    }
    bool ok() const { return pane && int(pane->GetStrips().size()) == kTracks && !shown.empty(); }
};

void PaintTitleBands(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        const std::string why = "no track window with its strips in sight (" +
                                std::to_string(scene.pane ? scene.pane->GetStrips().size() : 0) + " strips, " +
                                std::to_string(scene.shown.size()) + " shown)";
        return state.SkipWithError(why.c_str());
    }
    double bands = 0, fills = 0, pixels = 0;
    for (auto _ : state) {
        // 64 bands: the strips in sight in turn, as many rounds as it takes.
        const auto t0 = Clock::now();
        for (int i = 0; i < kTracks; ++i) {
            CTVTrackStrip* strip = scene.shown[size_t(i) % scene.shown.size()];
            RECT band = strip->GetTitleBand();
            strip->RedrawWindow(&band, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        const auto t1 = Clock::now();
        // The reference: the same rectangles filled once each.
        pixels = 0;
        HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
        for (int i = 0; i < kTracks; ++i) {
            CTVTrackStrip* strip = scene.shown[size_t(i) % scene.shown.size()];
            const RECT band = strip->GetTitleBand();
            HDC dc = ::GetDC(strip->m_hWnd);
            ::FillRect(dc, &band, brush);
            ::ReleaseDC(strip->m_hWnd, dc);
            pixels += double(band.right - band.left) * double(band.bottom - band.top);
        }
        ::DeleteObject(brush);
        const auto t2 = Clock::now();
        bands += Seconds(t0, t1);
        fills += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["bands"] = kTracks;
    state.counters["band_px"] = pixels;
    state.counters["bands_us"] = bands / n * 1e6;
    state.counters["fill_us"] = fills / n * 1e6;
    state.counters["x_fill"] = fills > 0 ? bands / fills : 0;
    // Skins, text and nine controls over a band cost more than one fill of it: within 50 times.
    benchgoal::Report(state, bands > 0 ? fills / bands : 0, 0.02);
}
BENCHMARK(PaintTitleBands)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
