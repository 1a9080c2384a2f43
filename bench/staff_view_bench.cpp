// The staff view over a project of 256 tracks holding 100,000 sixteenth notes, opened in the
// program's frame on the headless display, its 24 staves shown (as many as the view holds):
// - a page (31 measures) laid out and drawn whole (the rhythm of every staff and measure, then every symbol)
//   beside a plain fill of the same pixels ("frame_ms", goal at most 16.7 ms);
// - a now-time hint during playback (the line moved by one column pair) and a paging step (the
//   next page laid out and drawn), each against 16.7 ms;
// - the hit test of one mouse move beside a plain loop over the page's drawn noteheads;
// - one mouse move of the draw tool (its ghost, hit test and audition) and one of a select drag
//   carrying a note, each against 16.7 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/staff/StaffTools.h"
#include "app/views/staff/StaffView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "bench/BenchStaffView.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 256;
constexpr int kNotesPerTrack = 391;  // 256 x 391 = 100,096 notes
constexpr int kPpq = 960;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A format 1 file: every track sixteenths one after the other, keys climbing from a start of its own.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(kTracks, kPpq);
    for (int t = 0; t < kTracks; ++t) {
        std::vector<unsigned char> body;
        for (int i = 0; i < kNotesPerTrack; ++i) {
            const unsigned char key = static_cast<unsigned char>(55 + (t + i) % 24);
            benchui::PutVarLen(&body, 0);
            body.insert(body.end(), {0x90, key, 100});
            benchui::PutVarLen(&body, kPpq / 4);
            body.insert(body.end(), {0x80, key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
    }
    return benchui::WriteFileBytes(path, f);
}

struct Scene {
    benchui::ProgramScene program;
    CStaffView* view = nullptr;
    CFenwirthDoc* doc = nullptr;
    std::string why;

    Scene() {
        view = benchui::OpenStaffViewOnEveryTrack(
            program, "staff_view_bench", [](const std::string& path) { return WriteSong(path); }, &why,
            [](CMainFrame* main, CMDIChildWnd* frame) {
                main->ShowWindow(SW_SHOW);
                // Wide enough for the 31 measures of sixteenths a layout holds, high enough for 24 staves.
                frame->MoveWindow(0, 0, 12400, 3400);
            });
        if (!view) return;
        doc = view->GetProjectDocument();
        why = "staves: " + std::to_string(view->Staves().size()) + ", measures " + std::to_string(view->Row().size());
    }
    bool ok() const { return view && view->Staves().size() == size_t(CStaffView::kMaxStaves) && !view->Row().empty(); }
};

std::unique_ptr<Scene> g_scene;

void Fill(CWnd* window, const RECT& rc) {
    HDC dc = ::GetDC(window->m_hWnd);
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    ::ReleaseDC(window->m_hWnd, dc);
}

// Each step: the page laid out again (another first measure, then back) and drawn whole, then
// the same pixels filled once.
void BM_StaffPageLayoutAndDraw(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    CStaffView* view = scene.view;
    RECT rc;
    view->GetClientRect(&rc);
    double frames = 0, fills = 0;
    int first = 0;
    for (auto _ : state) {
        first = (first + 1) % 8;
        const auto t0 = Clock::now();
        view->SetFirstMeasure(first);
        view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        Fill(view, rc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    state.counters["staves"] = double(view->Staves().size());
    state.counters["measures"] = double(view->Row().size());
    state.counters["heads"] = double(view->Heads().size());
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}

// A now-time hint as playback sends it: the line moves a little within the page.
void BM_StaffNowTimeHint(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    CStaffView* view = scene.view;
    view->SetFirstMeasure(0);
    view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const MeasureSpan& last = view->Row().back();
    const LONG span = std::max<LONG>(1, last.tick);
    double hints = 0;
    LONG now = 0;
    for (auto _ : state) {
        now = (now + 30) % span;
        const auto t0 = Clock::now();
        view->OnUpdate(nullptr, kHintNowTime, CFenwirthDoc::HintObject(now));
        view->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW);
        hints += Seconds(t0, Clock::now());
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["hint_ms"] = hints / n * 1e3;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, hints / n * 1e3 <= kFrameGoalMs);
}

// The now time past the page's edge: the next page laid out and drawn.
void BM_StaffPagingStep(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    CStaffView* view = scene.view;
    double steps = 0;
    for (auto _ : state) {
        // Back on the first page with the now time at its start, untimed.
        view->OnUpdate(nullptr, kHintNowTime, CFenwirthDoc::HintObject(0));
        view->SetFirstMeasure(0);
        view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const MeasureSpan& last = view->Row().back();
        const LONG past = last.tick + last.ticks;
        const auto t0 = Clock::now();
        view->OnUpdate(nullptr, kHintNowTime, CFenwirthDoc::HintObject(past));
        view->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW);
        steps += Seconds(t0, Clock::now());
        if (view->FirstMeasure() == 0) {
            state.SkipWithError("the page did not turn");
            return;
        }
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["page_ms"] = steps / n * 1e3;
    state.counters["turned_to"] = double(view->FirstMeasure());
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, steps / n * 1e3 <= kFrameGoalMs);
}

// One mouse move's hit test beside one plain pass over the same noteheads' boxes.
void BM_StaffHitTest(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    CStaffView* view = scene.view;
    view->SetFirstMeasure(0);
    view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const std::vector<HeadBox> heads = view->Heads();
    RECT rc;
    view->GetClientRect(&rc);
    double hits = 0, loops = 0;
    int x = 0, y = 0, found = 0;
    for (auto _ : state) {
        x = (x + 37) % std::max<LONG>(1, rc.right);
        y = (y + 23) % std::max<LONG>(1, rc.bottom);
        const auto t0 = Clock::now();
        found += view->HitTest(POINT{x, y}).code;
        const auto t1 = Clock::now();
        int any = 0;
        for (const HeadBox& h : heads)
            if (x >= h.box.left && x < h.box.right && y >= h.box.top && y < h.box.bottom) {
                any = 1;
                break;
            }
        benchmark::DoNotOptimize(any);
        const auto t2 = Clock::now();
        hits += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(found);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["heads"] = double(heads.size());
    state.counters["hit_us"] = hits / n * 1e6;
    state.counters["loop_us"] = loops / n * 1e6;
    benchgoal::Report(state, hits > 0 ? loops / hits : 0, 0.1);
}

// Mouse moves over the page's middle with the view's tool, `press` held down on a notehead (then
// dropped with a cancel, so that nothing is written); each move against the frame goal.
void RunToolMoves(benchmark::State& state, int tool, bool press) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    CStaffView* view = scene.view;
    view->SetFirstMeasure(0);
    view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    view->SelectTool(tool);
    const std::vector<HeadBox>& heads = view->Heads();
    if (heads.empty()) {
        state.SkipWithError("no noteheads drawn");
        return;
    }
    const HeadBox head = heads[heads.size() / 2];
    const int x0 = (head.box.left + head.box.right) / 2, y0 = (head.box.top + head.box.bottom) / 2;
    const int step = std::max(1, view->Metrics().staffSpace / 2);
    if (press) view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
    double moves = 0;
    int k = 0;
    for (auto _ : state) {
        ++k;
        // Up and down a step or two, a little sideways: every move lands on another line or space.
        const int x = x0 + (k % 7) - 3, y = y0 - ((k % 4) + 1) * step;
        const auto t0 = Clock::now();
        view->SendMessage(WM_MOUSEMOVE, press ? MK_LBUTTON : 0, MAKELPARAM(x, y));
        view->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW);
        moves += Seconds(t0, Clock::now());
    }
    if (press) {
        view->SendMessage(WM_CANCELMODE, 0, 0);
        view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x0, y0));
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["heads"] = double(heads.size());
    state.counters["move_ms"] = moves / n * 1e3;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, moves / n * 1e3 <= kFrameGoalMs);
}

void BM_StaffDrawToolMove(benchmark::State& state) { RunToolMoves(state, CStaffTool::kDrawTool, false); }
void BM_StaffSelectDragMove(benchmark::State& state) { RunToolMoves(state, CStaffTool::kSelectTool, true); }

BENCHMARK(BM_StaffPageLayoutAndDraw)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StaffNowTimeHint)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StaffPagingStep)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StaffHitTest)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_StaffDrawToolMove)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StaffSelectDragMove)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "staff view: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
