// The loop construction view over a ten-minute loop clip (mono clicks, one every half second,
// 44.1 kHz, in tempo mode) on the headless display: a paint of the pane and both rulers at 0.03125,
// 1 and 100000 samples a pixel, each beside a plain fill of the same pixels in the same run
// ("frame_ms", goal at most 16.7 ms, one frame at 60 Hz; "ratio" the paint over the fill), the
// first paint after a zoom (the peak buffer read for it) and the paints after (the peaks ready);
// and the play timer's idle ticks, which repaint nothing ("repaints", counted over the ticks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/loopcon/LoopConstrView.h"
#include "app/views/loopcon/LoopEdits.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameGoalMs = 16.7;
constexpr LONG kRate = 44100, kTenMinutes = 600 * kRate;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool WriteClicks(const std::string& path, IErrorUI* errors) {
    return benchfiles::WriteWave(path, errors, 1, kRate, 16, kTenMinutes, [](BYTE* bytes, LONG first, LONG n) {
        auto* out = reinterpret_cast<int16_t*>(bytes);
        for (LONG i = 0; i < n; ++i) {
            const LONG at = (first + i) % (kRate / 2);
            out[i] = at < 220 ? int16_t((at / 22) % 2 ? -20000 : 20000) : int16_t(0);
        }
    });
}

struct Scene {
    benchfiles::Workspace work;
    benchui::AudioProgram run{"loop_view_bench"};
    std::vector<std::unique_ptr<CUndoComposite>> imports;
    CLoopConstrView* view = nullptr;
    BOOL looping = FALSE;
    std::string why;

    Scene() {
        if (!run.Open("loop_view_bench", [](CFenwirthApp& app) {
                app.ViewRegistry().Register(CLoopConstrViewFactory::GetViewKey(), &LoopConstrViewFactory());
            })) {
            why = run.why;
            return;
        }
        CFenwirthDoc* doc = run.program.ActiveDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        why = "no project";
        if (!seq) return;
        const std::string wave = work.folder + "/clicks.wav";
        why = "no wave file";
        if (!work.ready || !WriteClicks(wave, work.errors)) return;
        why = "the import failed";
        if (!benchui::ImportOnNewTracks(seq, TalvoWidePath(wave), 1, &imports)) return;
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track)) || !track || track->GetClipCount() < 1) return;
        CStream* clip = track->GetClipAt(0);
        loopedit::CLoopEdits(doc, clip).ToggleTempoMode();
        const CStreamLoopRemix* loop = clip->FindLoopRemix();
        looping = loop && loop->IsLooping();
        why = "no selection";
        if (!doc->GetSelection() || !doc->GetSelection()->SelectStream(clip)) return;
        run.program.main->ShowWindow(SW_SHOW);
        run.program.main->SendMessage(WM_COMMAND, 33434, 0);
        benchui::Pump();
        for (POSITION at = doc->GetFirstViewPosition(); at && !view;)
            view = dynamic_cast<CLoopConstrView*>(doc->GetNextView(at));
        CWnd* loopFrame = view ? view->GetParentFrame() : nullptr;
        why = "no loop construction view";
        if (!view || !loopFrame || view->GetShownStream() != clip) {
            view = nullptr;
            return;
        }
        loopFrame->ShowWindow(SW_SHOW);
        loopFrame->MoveWindow(0, 0, 1200, 700);
        benchui::Pump();
    }
};

// The pane and both rulers painted where the view lays them out, then the same pixels filled.
void PaintAndFill(CLoopConstrView* view, double* paint, double* fill) {
    const RECT pane = view->PaneRect();
    const LoopViewMetrics& m = view->Metrics();
    const RECT panePx{0, 0, pane.right - pane.left, pane.bottom - pane.top};
    const RECT ruler{0, 0, pane.right - pane.left, m.rulerHeight};
    const RECT scale{0, 0, m.rulerWidth, pane.bottom};
    HDC dc = ::GetDC(view->m_hWnd);
    CDC* cdc = CDC::FromHandle(dc);
    const auto t0 = Clock::now();
    view->PaintPane(cdc, panePx);
    view->PaintHorizRuler(cdc, ruler);
    view->PaintVertRuler(cdc, scale);
    const auto t1 = Clock::now();
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc, &panePx, brush);
    FillRect(dc, &ruler, brush);
    FillRect(dc, &scale, brush);
    DeleteObject(brush);
    const auto t2 = Clock::now();
    ::ReleaseDC(view->m_hWnd, dc);
    *paint += Seconds(t0, t1);
    *fill += Seconds(t1, t2);
}

void Report(benchmark::State& state, double paint, double fill, BOOL looping) {
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["frame_ms"] = paint / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    state.counters["loop"] = looping ? 1 : 0;
    benchgoal::Met(state, paint / n * 1e3 <= kFrameGoalMs);
}

const float kZooms[] = {0.03125f, 1.0f, 100000.0f};

// One program for every run: the ten-minute clip is looped once. It goes before the process ends.
std::unique_ptr<Scene> g_scene;
Scene& TheScene() {
    if (!g_scene) g_scene = std::make_unique<Scene>();
    return *g_scene;
}

// Every paint after the first at the zoom: the peaks the pane reads are there.
void BM_LoopViewPaintPeaksReady(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.view) return state.SkipWithError(scene.why.c_str());
    scene.view->SetSamplesPerPixel(kZooms[state.range(0)]);
    double paint = 0, fill = 0, unused = 0;
    PaintAndFill(scene.view, &unused, &unused);
    for (auto _ : state) PaintAndFill(scene.view, &paint, &fill);
    state.counters["samples_per_px"] = kZooms[state.range(0)];
    Report(state, paint, fill, scene.looping);
}

// The first paint at the zoom, the peak buffer read for it: the zoom goes to another value and
// back outside the measure before each.
void BM_LoopViewPaintPeaksNotReady(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.view) return state.SkipWithError(scene.why.c_str());
    const float zoom = kZooms[state.range(0)];
    double paint = 0, fill = 0, unused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.view->SetSamplesPerPixel(zoom == 1.0f ? 2.0f : 1.0f);
        PaintAndFill(scene.view, &unused, &unused);
        scene.view->SetSamplesPerPixel(zoom);
        state.ResumeTiming();
        PaintAndFill(scene.view, &paint, &fill);
    }
    state.counters["samples_per_px"] = zoom;
    Report(state, paint, fill, scene.looping);
}

// The play timer's tick with nothing playing: no repaint is asked for.
void BM_LoopViewIdleTick(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.view) return state.SkipWithError(scene.why.c_str());
    scene.view->OnTimer(CLoopConstrView::kPlayTimer);
    const ULONGLONG before = scene.view->TimerRepaints();
    LONG ticks = 0;
    for (auto _ : state) {
        scene.view->OnTimer(CLoopConstrView::kPlayTimer);
        ++ticks;
    }
    state.counters["ticks"] = ticks;
    state.counters["repaints"] = double(scene.view->TimerRepaints() - before);
    benchgoal::Met(state, scene.view->TimerRepaints() == before);
}

}  // namespace

BENCHMARK(BM_LoopViewPaintPeaksReady)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopViewPaintPeaksNotReady)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopViewIdleTick)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
