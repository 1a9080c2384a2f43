// A song of 10,000 tempo changes and 10,000 markers, one a tick apart so that all of them lie in
// sight, opened in the program's frame on the headless display: the Tempo view's graph repainted,
// and the piano roll's time ruler repainted, each beside a plain fill of the same pixels in the same
// run ("frame_ms", goal at most 16.7 ms, one frame at 60 Hz; "ratio" the frame over the fill); and
// a free-hand stroke across 4000 pixels of the graph over the song's 10,000 tempos beside a copy of
// those entries (goal: within 50 times the copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/ruler/TimeRulerView.h"
#include "app/views/tempo/TempoView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameGoalMs = 16.7;
constexpr int kPpq = 960, kEntries = 10000;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The first track: a tempo and a marker every tick, the tempo swinging between 60 and 180; the
// second: a note a quarter, so that the piano roll has a track.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(2, kPpq);
    std::vector<unsigned char> body;
    for (int i = 0; i < kEntries; ++i) {
        benchui::PutVarLen(&body, i == 0 ? 0u : 1u);
        const unsigned us = 60000000u / unsigned(60 + (i * 7) % 121);
        body.insert(body.end(), {0xFF, 0x51, 3, static_cast<unsigned char>(us >> 16), static_cast<unsigned char>(us >> 8),
                                 static_cast<unsigned char>(us)});
        char name[16];
        const int n = std::snprintf(name, sizeof name, "M%d", i + 1);
        body.insert(body.end(), {0, 0xFF, 0x06, static_cast<unsigned char>(n)});
        body.insert(body.end(), name, name + n);
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    benchui::AppendTrackChunk(&f, body);
    std::vector<unsigned char> notes;
    for (int i = 0; i < 16; ++i) {
        benchui::PutVarLen(&notes, i == 0 ? 0u : unsigned(kPpq / 2));
        notes.insert(notes.end(), {0x90, 60, 100});
        benchui::PutVarLen(&notes, kPpq / 2);
        notes.insert(notes.end(), {0x80, 60, 0});
    }
    notes.insert(notes.end(), {0, 0xFF, 0x2F, 0});
    benchui::AppendTrackChunk(&f, notes);
    return benchui::WriteFileBytes(path, f);
}

struct Scene {
    benchui::ProgramScene program;
    CTempoView* graph = nullptr;
    CTimeRulerView* ruler = nullptr;
    CMDIChildWnd* tempoFrame = nullptr;
    CMDIChildWnd* rollFrame = nullptr;
    std::vector<TempoEntry> song;  // the tempos as the song opened, which each stroke replaces
    std::string why;

    Scene() {
        const bool open = program.Open("tempo_ruler_bench", [](const std::string& path) { return WriteSong(path); },
                                       [](CFenwirthApp& app) {
                                           app.ViewRegistry().Register(CTempoViewFactory::GetViewKey(),
                                                                       &TempoViewFactory());
                                           app.ViewRegistry().Register(CPianoRollViewFactory::GetViewKey(),
                                                                       &PianoRollViewFactory());
                                       });
        why = program.why;
        if (!open) return;
        CMainFrame* main = program.main;
        main->ShowWindow(SW_SHOW);
        main->SendMessage(WM_COMMAND, CTempoViewFactory::GetViewKey(), 0);
        benchui::Pump();
        tempoFrame = main->MDIGetActive();
        auto* host = dynamic_cast<CTempoViewHost*>(static_cast<CWnd*>(tempoFrame));
        why = "no tempo window became active";
        if (!host) return;
        tempoFrame->MoveWindow(0, 0, 1200, 700);
        benchui::Pump();
        graph = host->GetGraph();
        main->SendMessage(WM_COMMAND, CPianoRollViewFactory::GetViewKey(), 0);
        benchui::Pump();
        auto* roll = dynamic_cast<CPianoRollViewMDIFrame*>(main->MDIGetActive());
        why = "no piano roll window became active";
        if (!roll) return;
        roll->MoveWindow(0, 0, 1200, 700);
        benchui::Pump();
        ruler = roll->GetTimeRuler();
        rollFrame = roll;
        why = graph && ruler ? "" : "no graph or no ruler";
    }
    // The window measured in front, so that the repaint reaches it.
    void Front(CMDIChildWnd* frame) {
        program.main->MDIActivate(frame);
        benchui::Pump();
    }
    bool ok() const {
        CSeq* seq = graph ? graph->GetProject() : nullptr;
        return why.empty() && seq && seq->GetTempoMap() && seq->GetTempoMap()->GetCount() == kEntries;
    }
};

std::unique_ptr<Scene> g_scene;

void RepaintBesideFill(benchmark::State& state, CWnd* window) {
    RECT rc;
    window->GetClientRect(&rc);
    double frames = 0, fills = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(window->m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(window->m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    state.counters["entries"] = kEntries;
    state.counters["px"] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}

void BM_TempoGraphRepaint(benchmark::State& state) {
    if (!g_scene->ok()) return state.SkipWithError(("no tempo view: " + g_scene->why).c_str());
    g_scene->Front(g_scene->tempoFrame);
    RepaintBesideFill(state, g_scene->graph);
}
BENCHMARK(BM_TempoGraphRepaint)->Unit(benchmark::kMillisecond);

void BM_RulerRepaint(benchmark::State& state) {
    if (!g_scene->ok()) return state.SkipWithError(("no ruler: " + g_scene->why).c_str());
    g_scene->Front(g_scene->rollFrame);
    RepaintBesideFill(state, g_scene->ruler);
}
BENCHMARK(BM_RulerRepaint)->Unit(benchmark::kMillisecond);

// A free-hand stroke drawn left to right across 4000 pixels of the graph (one tempo a column, one
// undo step), beside a copy of the same map's entries ("ratio" the stroke over the copy).
void BM_FreehandStroke4000(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.graph) return state.SkipWithError(("no tempo view: " + scene.why).c_str());
    scene.Front(scene.tempoFrame);
    scene.tempoFrame->MoveWindow(0, 0, 4400, 700);
    benchui::Pump();
    CTempoView* graph = scene.graph;
    RECT rc;
    graph->GetClientRect(&rc);
    if (rc.right < 4000 || rc.bottom < 40) return state.SkipWithError("the graph is not 4000 pixels wide");
    graph->SendMessage(WM_COMMAND, CTempoView::kCmdDrawTool, 0);
    CSeq* seq = graph->GetProject();
    CTempoMap* map = seq->GetTempoMap();
    double strokes = 0, copies = 0;
    std::vector<TempoEntry>& song = scene.song;
    std::vector<TempoEntry> copy;
    if (song.empty())
        for (LONG i = 0, n = map->GetCount(); i < n; ++i) song.push_back(map->GetEntry(i));
    for (auto _ : state) {
        // Each stroke replaces the song's 10,000 tempos, not the few the one before left.
        state.PauseTiming();
        map->ReplaceRange(seq, 0, 0x7FFFFFFF, song.data(), LONG(song.size()));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        copy.clear();
        for (LONG i = 0, n = map->GetCount(); i < n; ++i) copy.push_back(map->GetEntry(i));
        benchmark::DoNotOptimize(copy.data());
        const auto t1 = Clock::now();
        graph->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 20));
        for (int x = 1; x < 4000; ++x)
            graph->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 20 + (x / 8) % (rc.bottom - 40)));
        graph->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3999, 20));
        const auto t2 = Clock::now();
        copies += Seconds(t0, t1);
        strokes += Seconds(t1, t2);
    }
    state.counters["entries"] = double(copy.size());
    benchgoal::ReportWithin(state, "stroke_ms", strokes, "copy_ms", copies, 50);
}
BENCHMARK(BM_FreehandStroke4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "tempo and ruler: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
