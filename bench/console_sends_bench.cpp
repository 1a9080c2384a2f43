// The console's control-refresh pass over 64 bus strips that each show two send rows, in the
// program on the headless display: the pane's refresh timer (timer 2) and every strip painted
// again, beside a plain fill of the same strips' pixels measured in the same run ("frame_ms",
// goal at most 16.7 ms, one frame at 60 Hz; "ratio" the pass over the fill). The sends play from
// each of the 64 buses into two further buses.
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
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchHost.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrips = 64, kReturns = 2;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"console_sends_bench"};
    CMixerBaseView* buses = nullptr;
    int sendRows = 0;
    std::string why;

    Scene() {
        // The console's factory, as the program's neighbours give it.
        if (!run.Open("console_sends_bench", [](CFenwirthApp& app) {
                app.ViewRegistry().Register(CMixerViewFactory::GetViewKey(), &MixerViewFactory());
            })) {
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
        // The last two buses are the returns every other bus sends to.
        for (int i = 0; i < kStrips; ++i)
            for (int r = 0; r < kReturns; ++r) {
                const LONG to = ids[size_t(kStrips + r)];
                LONG output = -1, input = -1;
                AddSend(&t, ids[size_t(i)], &to, kPlainBusKind, 0, &output, &input);
            }
        program.main->SendMessage(WM_COMMAND, CMixerViewFactory::GetViewKey(), 0);
        benchui::Pump();
        auto* console = dynamic_cast<CMixerViewFrame*>(program.main->MDIGetActive());
        why = "no console";
        if (!console) return;
        program.main->ShowWindow(SW_SHOW);
        console->GetFrame()->MoveWindow(0, 0, 120 + (kStrips + kReturns) * 76, 1000);
        benchui::Pump();
        buses = console->GetPane(1);
        if (!buses) return;
        // Row 4 with its two send rows; every strip's rows follow the graph.
        buses->GetManager()->SetModuleState(4, 1, TRUE);
        buses->ForwardHint(22, -1);
        benchui::Pump();
        for (CMixerBaseStrip* s : buses->GetStrips())
            if (CMixerSendRows* rows = s->GetSendRows()) sendRows += int(rows->Rows().size());
        why.clear();
    }
    bool ok() const { return buses && sendRows >= kStrips * kReturns; }
};

Scene* g_scene = nullptr;

void BM_ConsoleRefreshPassWithSendRows(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console of 64 strips with send rows: " + scene.why).c_str());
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
        for (CMixerBaseStrip* s : strips) {
            RECT rc;
            s->GetClientRect(&rc);
            HDC dc = ::GetDC(s->m_hWnd);
            FillRect(dc, &rc, brush);
            ::ReleaseDC(s->m_hWnd, dc);
        }
        const auto t2 = Clock::now();
        pass += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    DeleteObject(brush);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["strips"] = double(strips.size());
    state.counters["send_rows"] = scene.sendRows;
    state.counters["frame_ms"] = pass / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? pass / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    state.SetLabel(pass / n * 1e3 <= kFrameGoalMs ? "goal met" : "goal missed");
}

}  // namespace

BENCHMARK(BM_ConsoleRefreshPassWithSendRows)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = new Scene;
    benchmark::RunSpecifiedBenchmarks();
    delete g_scene;
    benchmark::Shutdown();
    return 0;
}
