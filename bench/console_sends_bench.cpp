// The console's control-refresh pass over 64 bus strips that each show three send rows and their
// channel EQ (bands and response plot), in the program on the headless display: the pane's
// refresh timer (timer 2) and every strip painted again, beside a plain fill of the same strips'
// pixels measured in the same run ("frame_ms", goal at most 16.7 ms, one frame at 60 Hz; "ratio"
// the pass over the fill). The sends play from each of the 64 buses into three further buses.
// Then the now-time broadcast: a new now time makes every binding of the visible strips read its
// parameter again (the pane takes half of its strips a call, so two calls), against the same
// frame ("bindings_per_strip" the mean over the visible strips: 40 on each sending bus, the EQ's
// twenty and four for each send row among them, fewer on the returns).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerSendRows.h"
#include "app/views/console/MixerStripEq.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchConsole.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrips = 64, kReturns = 3;
constexpr double kFrameGoalMs = 16.7;
// The document hint of a new now time, as the panes take it.
constexpr LPARAM kNowTimeHint = 14;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"console_sends_bench"};
    CMixerBaseView* buses = nullptr;
    int sendRows = 0, eqStrips = 0;
    std::string why;

    Scene() {
        if (!run.Open("console_sends_bench", benchui::RegisterConsole)) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        CMainsView* pane = frame ? frame->GetBusView() : nullptr;
        why = "no bus pane in the track window";
        if (!pane) return;
        for (int i = 0; i < kStrips + kReturns; ++i)
            if (!pane->InsertBusAt(FALSE, -1)) break;
        benchui::Pump();
        CFenwirthDoc* doc = frame->GetProjectDocument();
        CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
        why = "no graph";
        if (!graph) return;
        CTopologyManager& t = graph->Manager();
        std::vector<LONG> ids;
        t.GetBusIdList(kPlainBusKind, &ids, kStrips + kReturns);
        why = "too few buses";
        if (ids.size() < size_t(kStrips + kReturns)) return;
        // The last buses are the returns every other bus sends to.
        for (int i = 0; i < kStrips; ++i)
            for (int r = 0; r < kReturns; ++r) {
                const LONG to = ids[size_t(kStrips + r)];
                LONG output = -1, input = -1;
                AddSend(&t, ids[size_t(i)], &to, kPlainBusKind, 0, &output, &input);
            }
        // Every sending bus has its channel EQ, on.
        for (int i = 0; i < kStrips; ++i) {
            CAudioBus* bus = t.BusObject(ids[size_t(i)]);
            if (auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr) bin->EnableEq(TRUE);
        }
        auto* console = benchui::OpenConsole(program);
        why = "no console";
        if (!console) return;
        program.main->ShowWindow(SW_SHOW);
        // Wide enough for every bus strip beside the track pane, the labels and the mains.
        console->GetFrame()->MoveWindow(0, 0, 900 + (kStrips + kReturns) * 76, 1000);
        benchui::Pump();
        buses = console->GetPane(1);
        if (!buses) return;
        // Row 4 with its send rows, rows 6 and 7 with the EQ's current band and its plot;
        // every strip's rows follow the graph.
        for (int module : {4, 6, 7}) buses->GetManager()->SetModuleState(module, 1, TRUE);
        buses->ForwardHint(22, -1);
        benchui::Pump();
        for (CMixerBaseStrip* s : buses->GetStrips()) {
            if (CMixerSendRows* rows = s->GetSendRows()) sendRows += int(rows->Rows().size());
            if (CMixerStripEq* eq = s->GetStripEq(); eq && eq->GetBands().size() == 4) ++eqStrips;
        }
        why.clear();
    }
    bool ok() const { return buses && sendRows >= kStrips * kReturns && eqStrips >= kStrips; }
};

Scene* g_scene = nullptr;

void BM_ConsoleRefreshPassWithSendRows(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console of 64 strips with send rows and EQs: " + scene.why).c_str());
        return;
    }
    std::vector<CMixerBaseStrip*> strips;
    for (CMixerBaseStrip* s : scene.buses->GetStrips())
        if (s->GetSafeHwnd() && s->IsOnScreen()) strips.push_back(s);
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    double pass = 0, fill = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.buses->OnTimerMessage(CMixerBaseView::kRefreshTimer);
        for (CMixerBaseStrip* s : strips) {
            s->Invalidate();
            s->UpdateWindow();
        }
        const auto t1 = Clock::now();
        benchui::FillClientAreas(strips, brush);
        const auto t2 = Clock::now();
        pass += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    DeleteObject(brush);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["strips"] = double(strips.size());
    state.counters["send_rows"] = scene.sendRows;
    state.counters["eq_strips"] = scene.eqStrips;
    state.counters["frame_ms"] = pass / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? pass / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, pass / n * 1e3 <= kFrameGoalMs);
}

void BM_NowTimeBroadcastOverTheBindings(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console of 64 strips with send rows and EQs: " + scene.why).c_str());
        return;
    }
    size_t strips = 0, bindings = 0;
    for (CMixerBaseStrip* s : scene.buses->GetStrips())
        if (s->GetSafeHwnd() && s->IsOnScreen()) {
            ++strips;
            bindings += s->GetBindingCount();
        }
    DWORD now = 1;
    double took = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // A new now time reaches half of the strips a call: two calls reach them all.
        for (int half = 0; half < 2; ++half)
            scene.buses->OnUpdate(nullptr, kNowTimeHint, reinterpret_cast<CObject*>(intptr_t(++now)));
        benchui::Pump();
        took += Seconds(t0, Clock::now());
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["strips"] = double(strips);
    state.counters["bindings_per_strip"] = strips ? double(bindings) / double(strips) : 0;
    state.counters["broadcast_ms"] = took / n * 1e3;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, took / n * 1e3 <= kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_ConsoleRefreshPassWithSendRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NowTimeBroadcastOverTheBindings)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
