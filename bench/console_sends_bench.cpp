// The console's control-refresh pass over 64 bus strips that each show two send rows, in the
// program on the headless display: the pane's refresh timer (timer 2) and every strip painted
// again, beside a plain fill of the same strips' pixels measured in the same run ("frame_ms",
// goal at most 16.7 ms, one frame at 60 Hz; "ratio" the pass over the fill). The sends play from
// each of the 64 buses into two further buses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "app/AudioEngineOpen.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerSendRows.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrips = 64, kReturns = 2;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(smf, 1, sizeof smf, f) == sizeof smf;
    return std::fclose(f) == 0 && ok;
}

// The program's settings in a folder of the run's own, with the automation server registered in
// it: the send rows' controls bind to the automation document.
struct Settings {
    Settings() {
        char pattern[] = "/tmp/console_sends_bench_XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            home = made;
            setenv("TALVO_HOME", made, 1);
        }
        if (!getenv("TALVO_AUDIO")) setenv("TALVO_AUDIO", "virtual", 1);
    }
    ~Settings() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    std::string home;
};

struct Scene {
    Settings settings;
    RegisteredAutomationServer server;
    struct OpenEngine {
        std::unique_ptr<CAppAudioEngine> engine;
        ~OpenEngine() {
            if (engine && engine->IsOpen()) engine->Close();
        }
    } audio;
    std::u16string audIni;
    benchui::ProgramScene program;
    CMixerBaseView* buses = nullptr;
    int sendRows = 0;
    std::string why = "no automation server";

    Scene() {
        if (!server.registered) return;
        const std::u16string ini(settings.home.begin(), settings.home.end());
        audIni = ini + u"/AUD.INI";
        AppAudioParts parts;
        parts.audIniPath = audIni.c_str();
        audio.engine = std::make_unique<CAppAudioEngine>(parts);
        why = "no audio engine";
        if (audio.engine->Open(kDriverModeMME, nullptr, nullptr) != kAudioOpenOk) return;
        program.audio = audio.engine.get();
        why = program.why;
        // The console's factory, as the program's neighbours give it.
        if (!program.Open("console_sends_bench", WriteSong, [](CFenwirthApp& app) {
                app.ViewRegistry().Register(CMixerViewFactory::GetViewKey(), &MixerViewFactory());
            }))
            return;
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
