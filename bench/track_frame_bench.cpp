// The track window's idle work over a project of 2046 tracks on the headless display: the update
// pass of every item of the main menu and of every bar (as the idle loop and an opened menu run
// them), and fitting the strips to the pane with the refresh of every pane after it, each beside
// a plain loop over the project's tracks in the same run. "pass_ms" and "fit_ms" are the times,
// "ratio" the time over the loop's. Last the track scale repainted beside 64 strips, the strips in
// sight in turn (tall ones with a number scale and with a named keyboard, then plain ones), beside
// a plain fill of the same pixels on the shown window ("frame_ms", goal at most 16.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/panes/TrackScale.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"

namespace {

using Clock = std::chrono::steady_clock;

// The most tracks a song file opens with today (a file of more is refused).
constexpr int kTracks = 2046;
constexpr UINT kMainMenu = 156;
constexpr int kScaled = 64;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Every command of a menu and its submenus.
void CollectCommands(HMENU menu, std::vector<UINT>* out) {
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            CollectCommands(sub, out);
            continue;
        }
        const UINT id = ::GetMenuItemID(menu, i);
        if (id != 0 && id != UINT(-1)) out->push_back(id);
    }
}

struct Scene {
    benchui::ProgramScene program;
    CTrackViewFrame* frame = nullptr;
    CSeq* seq = nullptr;
    std::vector<UINT> commands;

    Scene() {
        if (!program.Open("track_frame_bench", [](const std::string& path) { return benchui::WriteNoteSong(path, kTracks); })) return;
        frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        if (!frame) return;
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        CFenwirthDoc* doc = frame->GetProjectDocument();
        seq = doc ? doc->GetSeq() : nullptr;
        HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMainMenu));
        CollectCommands(menu, &commands);
        if (menu) ::DestroyMenu(menu);
    }
    bool ok() const { return frame && seq && seq->GetTrackCount(FALSE) == kTracks && !commands.empty(); }
    // The reference: one plain pass over the project's tracks.
    LONG Loop() const {
        LONG sum = 0;
        for (LONG i = 0; i < kTracks; ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &track)) && track) sum += track->GetId();
        }
        return sum;
    }
};

void Report(benchmark::State& state, const char* name, double work, double loops) {
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["tracks"] = kTracks;
    state.counters[name] = work / n * 1e3;
    state.counters["loop_ms"] = loops / n * 1e3;
    state.counters["ratio"] = loops > 0 ? work / loops : 0;
}

void BM_IdleUpdatePass(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 2046 tracks");
        return;
    }
    double passes = 0, loops = 0;
    LONG sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Every menu item as an opened menu asks for it, then every bar as the idle loop does.
        for (UINT id : scene.commands) {
            CTestCmdUI ui;
            ui.m_nID = id;
            ui.DoUpdate(scene.program.main, TRUE);
        }
        scene.program.main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        const auto t1 = Clock::now();
        sink += scene.Loop();
        const auto t2 = Clock::now();
        passes += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["items"] = double(scene.commands.size());
    Report(state, "pass_ms", passes, loops);
}

void BM_FitStripsAndRefreshAllPanes(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 2046 tracks");
        return;
    }
    double fits = 0, loops = 0;
    LONG sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.frame->FitStripsToPanes(TRUE, FALSE);
        scene.frame->RefreshAllPanes();
        const auto t1 = Clock::now();
        sink += scene.Loop();
        const auto t2 = Clock::now();
        fits += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(sink);
    Report(state, "fit_ms", fits, loops);
}

void BM_PaintTrackScale(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 2046 tracks");
        return;
    }
    // Shown, so that both the paint and the fill reach the screen.
    scene.program.main->ShowWindow(SW_SHOW);
    scene.frame->ShowWindow(SW_SHOW);
    benchui::Pump();
    CTVStateManager* m = scene.frame->GetStateManager();
    CTrackFrameSplitterWnd& splitter = scene.frame->GetPaneSplitter();
    if (!m || !splitter.GetTrackScale()) {
        state.SkipWithError("no track scale");
        return;
    }
    // The first two strips 90 px tall: a number scale at 1.0, a keyboard with named keys at 24;
    // the others at their height.
    for (int i = 0; i < 2; ++i) {
        int id = -1;
        StripState s;
        if (m->SetStripSize(0, i, 90, 3, FALSE) != S_OK || m->GetStripIdAt(0, i, &id) != S_OK || m->GetStripState(id, &s) != S_OK)
            continue;
        CTVStateManager::SetZoom(s, i % 2 ? 24.0 : 1.0, -1.0);
        m->SetStripState(id, &s);
    }
    scene.frame->RefreshAllPanes();
    splitter.ScaleForTrack(-1);
    benchui::Pump();
    const RECT scale = splitter.GetTrackScale()->GetRect();
    std::vector<int> ids;
    std::vector<RECT> rows;
    for (int i = 0; i < m->GetStripCount(0); ++i) {
        int id = -1;
        StripState s;
        if (m->GetStripIdAt(0, i, &id) != S_OK || m->GetStripState(id, &s) != S_OK || s.flags || s.y < 0) continue;
        if (s.y + s.height > scale.bottom - scale.top) break;
        ids.push_back(id);
        rows.push_back(RECT{scale.left, scale.top + s.y, scale.right, scale.top + s.y + s.height});
    }
    if (ids.empty() || scale.right <= scale.left) {
        state.SkipWithError("no strip in sight beside the scale");
        return;
    }
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double paint = 0, fill = 0, pixels = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kScaled; ++i) splitter.ScaleForTrack(ids[size_t(i) % ids.size()]);
        const auto t1 = Clock::now();
        pixels = 0;
        HDC dc = ::GetDC(splitter.m_hWnd);
        for (int i = 0; i < kScaled; ++i) {
            const RECT& rc = rows[size_t(i) % rows.size()];
            ::FillRect(dc, &rc, brush);
            pixels += double(rc.right - rc.left) * double(rc.bottom - rc.top);
        }
        ::ReleaseDC(splitter.m_hWnd, dc);
        const auto t2 = Clock::now();
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    ::DeleteObject(brush);
    state.counters["strips"] = kScaled;
    state.counters["in_sight"] = double(ids.size());
    state.counters["scale_px"] = pixels;
    benchgoal::ReportFrame(state, paint, fill, kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_IdleUpdatePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitStripsAndRefreshAllPanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTrackScale)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
